#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace zelvo {

// The client's default certificate and host name checks (with any extra authorities trusted), and
// redirects followed but never from https to http. Right for a GET, which every redirect keeps.
QNetworkRequest https_request(const QUrl &url, const QList<QSslCertificate> &extra_ca_certificates);

// Sends body with a POST of request (made by https_request). A redirect is followed only where
// the method and the body are kept (307, 308); any other 3xx answer ends the reply as aborted, a
// failure like any other. After 301, 302 or 303 the client would send an empty GET instead, and
// an answer to that is no answer to the POST.
QNetworkReply *post_keeping_method(QNetworkAccessManager &manager, const QNetworkRequest &request,
                                   const QByteArray &body);

// Aborts reply once no step of the exchange (look-up, connect, handshake, sending, headers,
// data) has moved on for the time-out, so that each wait, not the whole exchange, is bounded.
// Qt's transfer time-out is not used: it does not restart when the connection or the
// handshake completes.
void abort_when_idle(QNetworkReply *reply, std::chrono::milliseconds timeout);

// Aborts reply once the whole exchange has taken longer than limit, however steadily it moves:
// a server that sends a byte now and then keeps each wait short but must not hold on for ever.
void abort_after(QNetworkReply *reply, std::chrono::milliseconds limit);

// Aborts reply as soon as its body is known to be longer than max_bytes (from its declared
// length or from what has arrived), and lets no more than about that much wait in memory.
void abort_when_longer(QNetworkReply *reply, qint64 max_bytes);

// Strict UTF-8: nothing for an invalid or incomplete sequence.
std::optional<QString> decode_utf8(const QByteArray &bytes);

} // namespace zelvo
