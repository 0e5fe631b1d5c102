#include "usage/usage_report.h"

#include "base/system.h"
#include "net/https.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <mutex>
#include <stdexcept>

namespace zelvo {

namespace {

// A set but empty variable counts as not set, so no settings folder lands in the current folder.
QString parent_or(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

void append_json_string(QByteArray &out, const QString &text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const auto append_escape = [&out](char16_t unit) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4)
            out += hex[(unit >> shift) & 0xf];
    };
    out += '"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'"':
            out += "\\\"";
            break;
        case u'\\':
            out += "\\\\";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        default:
            // QString holds UTF-16, so a character beyond U+FFFF is already its surrogate pair.
            if (unit < 0x20 || unit > 0x7f)
                append_escape(unit);
            else
                out += static_cast<char>(unit);
        }
    }
    out += '"';
}

// Headers of a redirect, which the client goes on to follow (or refuses, and then finishes).
// Qt reports them like any other headers: no redirection target is set while it follows one.
bool is_redirect(const QNetworkReply *reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool redirect_status = status == 301 || status == 302 || status == 303 || status == 305 ||
                                 status == 307 || status == 308;
    return redirect_status && reply->hasRawHeader("Location");
}

bool send_report(const QByteArray &body, const UsageSettings &settings)
{
    QNetworkRequest request =
        https_request(QUrl(settings.site_base_url + QStringLiteral("/api/log_usage.php")),
                      settings.extra_ca_certificates);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    QNetworkAccessManager manager;
    QNetworkReply *reply = post_keeping_method(manager, request, body);
    abort_when_idle(reply, settings.network_timeout);
    abort_after(reply, settings.overall_timeout);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The status line and headers are all we wait for; a redirect's are not the answer yet.
    int answer_status = 0;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [reply, &loop, &answer_status] {
        if (!is_redirect(reply)) {
            answer_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            loop.quit();
        }
    });
    if (!reply->isFinished())
        loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Once the site's own answer is in, the report has arrived: after redirects Qt may flag an
    // unknown error with it, as an earlier hop's connection closes.
    const bool accepted = (answer_status >= 200 && answer_status <= 299) ||
                          (reply->error() == QNetworkReply::NoError && !is_redirect(reply) &&
                           status >= 200 && status <= 299);
    reply->abort();
    delete reply;
    return accepted;
}

// Reports still running when the application object goes away. Their network objects must be
// gone before Qt's own teardown, so they are told to stop then; stopping takes moments, and a
// thread that does not stop in time is left to the process exit.
struct RunningReports {
    std::mutex mutex;
    QList<QThread *> threads;
    bool teardown_hooked = false;
};

RunningReports &running_reports()
{
    static auto *reports = new RunningReports; // used during teardown, so never destroyed
    return *reports;
}

void stop_running_reports()
{
    QList<QThread *> threads;
    {
        RunningReports &reports = running_reports();
        const std::lock_guard lock(reports.mutex);
        threads.swap(reports.threads);
        reports.teardown_hooked = false;
    }
    for (QThread *thread : threads) {
        thread->requestInterruption();
        thread->quit(); // also ends the thread's local event loop, or makes it end at once
    }
    const QDeadlineTimer deadline(std::chrono::seconds(1));
    for (QThread *thread : threads) {
        if (thread->wait(deadline))
            delete thread;
    }
}

} // namespace

QString get_config_dir(bool is_windows, bool is_mac)
{
    const QString home = QDir::homePath();
    QString parent;
    QString name;
    if (is_windows) {
        parent = parent_or("APPDATA", home);
        name = QStringLiteral("Zelvo_Encoder");
    } else if (is_mac) {
        parent = home + QStringLiteral("/Library/Application Support");
        name = QStringLiteral("Zelvo_Encoder");
    } else {
        parent = parent_or("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
        name = QStringLiteral("zelvo_encoder");
    }
    const QString folder = QDir::toNativeSeparators(QDir(parent).filePath(name));
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the settings folder " + folder.toStdString());
    return folder;
}

QString get_or_create_uuid(bool is_windows, bool is_mac)
{
    const QString path = QDir::toNativeSeparators(
        QDir(get_config_dir(is_windows, is_mac)).filePath(QStringLiteral("uuid.txt")));
    if (QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            const bool read = file.error() == QFileDevice::NoError;
            file.close();
            if (read) {
                const std::optional<QString> text = decode_utf8(bytes);
                if (!text)
                    throw std::runtime_error("uuid.txt is not valid UTF-8");
                return text->trimmed();
            }
        }
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Written beside the file and moved into place only when complete, so that a full disk
    // leaves no empty or cut-off id behind and a program starting meanwhile never reads half
    // of one. Flushed first because commit() moves a file whose buffered write failed into
    // place all the same; uncommitted, the temporary file is removed. A failed write only means
    // the next start makes another id.
    const QByteArray bytes = id.toUtf8();
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush())
        file.commit();
    return id;
}

QByteArray usage_report_body(const QString &uuid, const QString &app_name, const QString &version,
                             const QString &platform)
{
    QByteArray body = QByteArrayLiteral("{\"uuid\": ");
    append_json_string(body, uuid);
    body += ", \"app_name\": ";
    append_json_string(body, app_name);
    body += ", \"version\": ";
    append_json_string(body, version);
    body += ", \"platform\": ";
    append_json_string(body, platform);
    body += '}';
    return body;
}

bool ping_usage(const QString &app_name, const QString &version, const UsageSettings &settings)
{
    QString uuid;
    try {
        uuid = get_or_create_uuid(settings.is_windows, settings.is_mac);
    } catch (const std::exception &) {
        return false;
    }
    if (QThread::currentThread()->isInterruptionRequested())
        return false;
    return send_report(usage_report_body(uuid, app_name, version,
                                         system_name(settings.is_windows, settings.is_mac)),
                       settings);
}

void start_usage_report(const QString &app_name, const QString &version, UsageSettings settings)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    QThread *thread =
        QThread::create([app_name, version, settings] { ping_usage(app_name, version, settings); });
    {
        RunningReports &reports = running_reports();
        const std::lock_guard lock(reports.mutex);
        if (!reports.teardown_hooked) {
            qAddPostRoutine(stop_running_reports);
            reports.teardown_hooked = true;
        }
        reports.threads.append(thread);
    }
    QObject::connect(thread, &QThread::finished, app, [thread] {
        RunningReports &reports = running_reports();
        const std::lock_guard lock(reports.mutex);
        if (reports.threads.removeOne(thread))
            thread->deleteLater();
    });
    thread->start();
}

} // namespace zelvo
