#include "menu/main_menu.h"

#include "net/https.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <optional>

namespace zelvo {

QString load_version(const QString &app_dir)
{
    // Anything but a readable UTF-8 file counts as unknown, so the window is built regardless.
    const QString unknown = QStringLiteral("Unknown");
    QFile file(QDir(app_dir).filePath(QStringLiteral("current_version.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return unknown;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return unknown;
    const std::optional<QString> text = decode_utf8(bytes);
    return text ? text->trimmed() : unknown;
}

QString version_file_url(const MenuSettings &settings)
{
    const QString platform = settings.is_windows ? QStringLiteral("windows")
                             : settings.is_mac   ? QStringLiteral("macos")
                                                 : QStringLiteral("linux");
    return settings.site_base_url + QStringLiteral("/latest/zelvo_video_downloader/") + platform +
           QStringLiteral("/current_version.txt");
}

VersionCheck get_latest_version(const MenuSettings &settings)
{
    const VersionCheck offline{QStringLiteral("Unavailable (offline)"), true};

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(
        https_request(QUrl(version_file_url(settings)), settings.extra_ca_certificates));
    abort_when_idle(reply, settings.network_timeout);
    // The window waits for this check, so neither a trickle nor a flood may hold it up.
    abort_after(reply, settings.overall_timeout);
    abort_when_longer(reply, max_version_file_bytes);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The window is not up yet; nothing the user does may run in the middle of building it.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!reply->isFinished() || reply->error() != QNetworkReply::NoError)
        return offline;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return offline;
    const QByteArray body = reply->readAll();
    if (body.size() > max_version_file_bytes)
        return offline;
    const std::optional<QString> text = decode_utf8(body);
    if (!text)
        return offline;
    return {text->trimmed(), false};
}

} // namespace zelvo
