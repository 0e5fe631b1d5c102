#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>

namespace zelvo::test {

// Throwaway certificates made at test time with the openssl command-line tool.
struct TestCertificates {
    QSslCertificate ca; // the authority the client under test is told to trust
    QString ca_file;
    QSslCertificate server; // by ca, for 127.0.0.1 and localhost
    QSslKey server_key;
    QSslCertificate stranger; // for 127.0.0.1, by an authority nobody trusts
    QSslKey stranger_key;
    QSslCertificate wrong_name; // by ca, for another host
    QSslKey wrong_name_key;

    // Writes the files into folder; returns what went wrong, or an empty text.
    QString make(const QString &folder);
};

struct ReceivedRequest {
    QByteArray method;
    QByteArray target;
    QByteArray protocol;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // first match, case-insensitive
};

// An answer sent in parts: head at once, then count copies of piece, one every interval, or
// each as soon as the client has taken the last when interval is zero. The connection is closed
// after the last piece.
struct StreamedAnswer {
    QByteArray head;
    QByteArray piece;
    qint64 count = 0;
    std::chrono::milliseconds interval{0};
};

// An HTTP(S) server on 127.0.0.1 with canned answers per path. A path without an answer is never
// answered; the connection is held open. SilentTcp accepts connections and never says anything,
// not even a TLS handshake.
class TestServer : public QTcpServer {
public:
    enum class Kind { Https, Http, SilentTcp };

    explicit TestServer(Kind kind, const QSslCertificate &certificate = QSslCertificate(),
                        const QSslKey &key = QSslKey());

    bool start();
    QString base_url() const;
    void answer(const QByteArray &path, const QByteArray &raw_response);
    void answer(const QByteArray &path, const StreamedAnswer &streamed);
    std::function<void(const ReceivedRequest &)> on_request;

    const QList<ReceivedRequest> &requests() const { return received; }
    int connection_count() const { return connections; }
    // Streamed answers whose client went away before the last piece was sent.
    int streams_cut_short() const { return cut_short; }

    static QByteArray response(int status, const QByteArray &body,
                               const QByteArray &extra_headers = {});

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QTcpSocket *socket);
    void stream(QTcpSocket *socket, const StreamedAnswer &streamed);

    Kind kind;
    QSslCertificate certificate;
    QSslKey key;
    QHash<QByteArray, StreamedAnswer> answers;
    QList<ReceivedRequest> received;
    int connections = 0;
    int cut_short = 0;
};

// The site a test table names: "stranger" (a certificate nobody trusts), "wrong name" (one for
// another host), "silent" (no word, not even a handshake), else HTTPS with a trusted certificate.
std::unique_ptr<TestServer> make_site(const QString &name, const TestCertificates &certificates);

} // namespace zelvo::test
