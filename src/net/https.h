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

// What the version check and the usage report share about talking to the web site.
struct HttpsOptions {
    std::chrono::milliseconds network_timeout{2000};
    QList<QSslCertificate> extra_ca_certificates;
};

// The client's default certificate and host name checks (plus any extra authorities), and
// redirects followed but never from https to http.
QNetworkRequest https_request(const QUrl &url, const HttpsOptions &options);

// Aborts reply once no step of the exchange (look-up, connect, handshake, sending, headers,
// data) has moved on for the time-out, so that each wait, not the whole exchange, is bounded.
void abort_when_idle(QNetworkReply *reply, std::chrono::milliseconds timeout);

// Strict UTF-8: nothing for an invalid or incomplete sequence.
std::optional<QString> decode_utf8(const QByteArray &bytes);

} // namespace zelvo
