#include "net/download.h"

#include "net/https.h"

#include <QBuffer>
#include <QEventLoop>
#include <QFileDevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace zelvo {

namespace {

// How often a download looks at its cancel flag.
constexpr int CANCEL_POLL_MS = 50;
// How much of a body may wait in memory before the reply stops taking it from the connection.
constexpr qint64 READ_BUFFER_BYTES = 256 * 1024;

bool is_success(int status)
{
    return status >= 200 && status <= 299;
}

DownloadError error_of_reply(QNetworkReply::NetworkError error, bool answered)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return DownloadError::Refused;
    case QNetworkReply::TimeoutError:
        return DownloadError::TimedOut;
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::InsecureRedirectError:
        return DownloadError::NotSecure;
    case QNetworkReply::RemoteHostClosedError:
        // Closed after the headers: the body stopped short of its length.
        return answered ? DownloadError::Truncated : DownloadError::BadAnswer;
    case QNetworkReply::TooManyRedirectsError:
        return DownloadError::BadAnswer;
    default:
        break;
    }
    // Qt's numbering: below 200 the network itself or a proxy, the rest the answer.
    if (error < QNetworkReply::ContentAccessDenied)
        return DownloadError::NoConnection;
    return DownloadError::BadAnswer;
}

} // namespace

DownloadResult download_to(const DownloadRequest &request, QIODevice &sink)
{
    DownloadResult result;
    const auto cancel_requested = [&request] { return request.cancel && request.cancel->load(); };
    if (cancel_requested()) {
        result.error = DownloadError::Cancelled;
        return result;
    }
    const DownloadLimits &limits = request.limits;

    // First, so that a thread not started by Qt has an event dispatcher for the network.
    QEventLoop loop;
    QNetworkAccessManager manager;
    QNetworkRequest network_request = https_request(request.url, request.extra_ca_certificates);
    // The body as the server stores it: a length that counts what arrives, and no expansion
    // of a small compressed answer past the size limit.
    network_request.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply *reply = manager.get(network_request);

    bool cancelled = false;
    bool too_large = false;
    // Seen before the size limit below acts on the same numbers, so that its abort is known
    // for what it is.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                     [&](qint64 received, qint64 total) {
                         if (received > limits.max_bytes || total > limits.max_bytes)
                             too_large = true;
                         if (request.progress)
                             request.progress(received, total);
                     });
    abort_when_idle(reply, limits.idle_timeout);
    abort_when_longer(reply, limits.max_bytes);
    // The overall limit as abort_after() sets it, but known for what it is when it acts; a
    // precise timer, since a coarse one may fire a little early.
    bool too_slow = false;
    QTimer overall;
    overall.setSingleShot(true);
    overall.setTimerType(Qt::PreciseTimer);
    QObject::connect(&overall, &QTimer::timeout, &loop, [&] {
        too_slow = true;
        reply->abort();
    });
    overall.start(limits.overall_limit);
    reply->setReadBufferSize(std::min(limits.max_bytes + 1, READ_BUFFER_BYTES));
    bool write_failed = false;
    bool disk_full = false;
    const auto status_now = [reply] {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    const auto take = [&] {
        if (!reply->isOpen())
            return; // aborted
        const QByteArray chunk = reply->readAll();
        // The body of an error answer is read and dropped.
        if (chunk.isEmpty() || cancelled || too_large || write_failed || !is_success(status_now()))
            return;
        if (result.bytes + chunk.size() > limits.max_bytes) {
            too_large = true;
            reply->abort();
            return;
        }
        const qint64 written = sink.write(chunk);
        auto *file = qobject_cast<QFileDevice *>(&sink);
        // A file keeps a little in a buffer of its own; flushed here, a full disk shows now.
        if (written != chunk.size() || (file && !file->flush())) {
            // A write that a full disk cuts short fails with no reason given; the next
            // attempt gives it.
            if (file && file->error() != QFileDevice::ResourceError) {
                if (written >= 0 && written < chunk.size())
                    sink.write(chunk.mid(written));
                file->flush();
            }
            write_failed = true;
            disk_full = file && file->error() == QFileDevice::ResourceError;
            result.detail = sink.errorString();
            reply->abort();
            return;
        }
        result.bytes += written;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (is_success(status_now()) && declared.isValid() &&
            declared.toLongLong() > limits.max_bytes) {
            too_large = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancel_watch;
    QObject::connect(&cancel_watch, &QTimer::timeout, &loop, [&] {
        if (cancel_requested() && !reply->isFinished()) {
            cancelled = true;
            reply->abort();
        }
    });
    if (!reply->isFinished()) {
        cancel_watch.start(CANCEL_POLL_MS);
        loop.exec();
        cancel_watch.stop();
    }
    overall.stop();
    take();

    const int status = status_now();
    result.http_status = status;
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    if (cancelled) {
        result.error = DownloadError::Cancelled;
        return result;
    }
    if (write_failed) {
        result.error = disk_full ? DownloadError::DiskFull : DownloadError::CannotWrite;
        return result;
    }
    if (error != QNetworkReply::NoError)
        result.detail = reply->errorString();
    const bool redirect_or_handshake_refused = error == QNetworkReply::InsecureRedirectError ||
                                               error == QNetworkReply::TooManyRedirectsError ||
                                               error == QNetworkReply::SslHandshakeFailedError;
    if (redirect_or_handshake_refused) {
        result.error = error_of_reply(error, status != 0);
    } else if (status != 0 && !is_success(status)) {
        result.error = DownloadError::HttpStatus;
        result.detail =
            QStringLiteral("HTTP %1 %2")
                .arg(status)
                .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else if (too_large) {
        result.error = DownloadError::TooLarge;
    } else if (too_slow) {
        result.error = DownloadError::TooSlow;
    } else if (error == QNetworkReply::OperationCanceledError) {
        // Besides the cases above, only the wait for the server aborts the reply.
        result.error = DownloadError::TimedOut;
    } else if (error != QNetworkReply::NoError) {
        result.error = error_of_reply(error, status != 0);
    } else if (status == 0) {
        result.error = DownloadError::BadAnswer;
        result.detail = QStringLiteral("no HTTP status");
    } else if (declared.isValid() && declared.toLongLong() != result.bytes) {
        result.error = DownloadError::Truncated;
        result.detail =
            QStringLiteral("%1 of %2 bytes").arg(result.bytes).arg(declared.toLongLong());
    }
    return result;
}

DownloadResult download_bytes(const DownloadRequest &request, QByteArray &body)
{
    body.clear();
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    return download_to(request, buffer);
}

} // namespace zelvo
