#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>

class QIODevice;

namespace zelvo {

// How long and how much a download may take.
struct DownloadLimits {
    // Each wait for the server: look-up, connect, handshake, headers, the next data.
    std::chrono::milliseconds idle_timeout{15'000};
    // The whole exchange, so that a server that sends a little now and then ends in time too.
    std::chrono::milliseconds overall_limit{60'000};
    // The body, checked against the length the server declares and against what arrives.
    qint64 max_bytes = 64 * 1024;
};

// Called on the downloading thread as the body arrives; total is -1 while it is not known.
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

struct DownloadRequest {
    QUrl url;                                     // https; redirects followed, never to http
    QList<QSslCertificate> extra_ca_certificates; // tests trust their own throwaway CA
    DownloadLimits limits;
    const std::atomic_bool *cancel = nullptr; // looked at every few tens of milliseconds
    DownloadProgress progress;
};

enum class DownloadError {
    None,
    NoConnection, // no network, the name not found, the host not reachable
    Refused,      // the server refused the connection
    NotSecure,    // a certificate not accepted, or a redirect to plain http
    TimedOut,     // a wait for the server went past the idle time-out
    TooSlow,      // the whole exchange went past its overall limit
    HttpStatus,   // an answer outside 200-299; see http_status
    TooLarge,     // more than max_bytes declared or sent
    Truncated,    // the connection ended before the whole body had come
    BadAnswer,    // the answer could not be read as HTTP
    DiskFull,     // writing the body: no space left
    CannotWrite,  // writing the body failed otherwise
    Cancelled,
};

struct DownloadResult {
    DownloadError error = DownloadError::None;
    int http_status = 0; // the last answer's, 0 when none came
    qint64 bytes = 0;    // body bytes written to the sink
    QString detail;      // the network or file layer's own words, for a log; empty on success
};

// GETs request.url and writes the body into sink (open for writing) as it arrives; a failure
// after the first bytes leaves what was written, which the caller drops. Only the body of a
// final answer in 200-299 is written. Certificates and host names are always verified.
// Blocks the calling thread in an event loop of its own until the exchange ends; any thread
// with a QCoreApplication in the process.
DownloadResult download_to(const DownloadRequest &request, QIODevice &sink);

// The same into memory, for small files.
DownloadResult download_bytes(const DownloadRequest &request, QByteArray &body);

} // namespace zelvo
