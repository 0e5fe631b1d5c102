#include "net/https.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

namespace zelvo {

QNetworkRequest https_request(const QUrl &url, const QList<QSslCertificate> &extra_ca_certificates)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!extra_ca_certificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(extra_ca_certificates);
        request.setSslConfiguration(tls);
    }
    return request;
}

QNetworkReply *post_keeping_method(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                   const QByteArray &body)
{
    QNetworkReply *reply = manager.post(request, body);
    // The headers of a redirect arrive before the client acts on them, so the reply ends there;
    // should the client ever follow one first, it ends as soon as the client says so, before
    // anything is sent to the new address. (Qt's user-verified redirects would do this more
    // directly, but Qt 6.4 fails a POST on the second hop of those.)
    const auto refuse_method_change = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status <= 399 && status != 307 && status != 308)
            reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, refuse_method_change);
    QObject::connect(reply, &QNetworkReply::redirected, reply, refuse_method_change);
    return reply;
}

void abort_when_idle(QNetworkReply *reply, std::chrono::milliseconds timeout)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(timeout);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    const auto restart = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::socketStartedConnecting, timer, restart);
    QObject::connect(reply, &QNetworkReply::encrypted, timer, restart);
    QObject::connect(reply, &QNetworkReply::requestSent, timer, restart);
    QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::redirected, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

void abort_after(QNetworkReply *reply, std::chrono::milliseconds limit)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start(limit);
}

void abort_when_longer(QNetworkReply *reply, qint64 max_bytes)
{
    // Past this the reply stops taking data from the connection until it is read, so a huge
    // body waits on the server's side rather than in this process.
    reply->setReadBufferSize(max_bytes + 1);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, max_bytes](qint64 received, qint64 total) {
                         if (received > max_bytes || total > max_bytes)
                             reply->abort();
                     });
}

std::optional<QString> decode_utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace zelvo
