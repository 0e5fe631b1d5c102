#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <optional>

class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace zelvo {

// The client's default certificate and host name checks (with any extra authorities trusted), and
// redirects followed but never from https to http.
QNetworkRequest https_request(const QUrl &url, const QList<QSslCertificate> &extra_ca_certificates);

// Aborts reply once no step of the exchange (look-up, connect, handshake, sending, headers,
// data) has moved on for the time-out, so that each wait, not the whole exchange, is bounded.
// Qt's transfer time-out is not used: it does not restart when the connection or the
// handshake completes.
void abort_when_idle(QNetworkReply *reply, std::chrono::milliseconds timeout);

// Strict UTF-8: nothing for an invalid or incomplete sequence.
std::optional<QString> decode_utf8(const QByteArray &bytes);

} // namespace zelvo
