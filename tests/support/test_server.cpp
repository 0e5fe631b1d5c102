/*
 * Makes throwaway TLS certificates with the openssl command-line tool and runs a loopback HTTP(S)
 * server with canned answers for tests. TestCertificates::make runs openssl to write two
 * authorities and three leaf certificates, then loads them into its QSslCertificate and QSslKey
 * fields. TestServer takes each connection in incomingConnection and wraps it in a QSslSocket or
 * QTcpSocket by kind. serve parses requests out of a buffer kept per socket, records them, and
 * passes the matching answer to stream, which writes the head and then the pieces, either on a
 * timer or as each write drains. start must come before base_url, since the port is chosen by
 * listen.
 */
#include "support/test_server.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTimer>

#include <memory>

namespace zelvo::test {

namespace {

// Runs openssl inside folder with stdout and stderr merged, so the failure text carries openssl's
// own complaint. Returns an empty text on success; a one-minute time-out, a crash or a non-zero
// exit code all give the failure text.
QString run_openssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // waitForFinished also returns false when the process never started (openssl not on the PATH),
    // so that case is reported as a failure as well.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(openssl.readAll()));
    }
    return {};
}

// An unreadable file gives an empty array, which makes the certificate or key built from it null;
// the checks at the end of make catch that.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Shared `req` arguments: a new P-256 elliptic-curve key written without a passphrase (-nodes), so
// QSslKey can load it as QSsl::Ec with no password.
const QStringList ec_key{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes")};

// A self-signed authority valid for two days, written as name.key and name.crt in folder. CA:TRUE
// and keyCertSign are what allow it to sign the leaves.
QString make_ca(const QString &folder, const QString &name, const QString &common_name)
{
    return run_openssl(
        folder,
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec_key +
            QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                        QStringLiteral("-out"), name + QStringLiteral(".crt"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=") + common_name, QStringLiteral("-addext"),
                        QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"),
                        QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

// Three steps: write name.ext, run `req` for a new key and a signing request (name.csr), then run
// `x509 -req` to sign that request with ca.crt and ca.key. Each leaf takes its own serial number.
QString make_leaf(const QString &folder, const QString &name, const QString &ca,
                  const QString &common_name, const QString &alt_names, int serial)
{
    // `x509 -req` takes its extensions only from -extfile. subjectAltName is what a client matches
    // the host against, and CA:FALSE stops the leaf from acting as an authority.
    QFile extensions(QDir(folder).filePath(name + QStringLiteral(".ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write ") + extensions.fileName();
    extensions.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" +
                     alt_names.toUtf8() + "\n");
    // Closing flushes the text to disk before the child process reads the file.
    extensions.close();
    QString error = run_openssl(
        folder, QStringList{QStringLiteral("req")} + ec_key +
                    QStringList{QStringLiteral("-keyout"), name + QStringLiteral(".key"),
                                QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                QStringLiteral("-subj"), QStringLiteral("/CN=") + common_name});
    // A failed key or request step ends the work here, before signing a request that does not
    // exist.
    if (!error.isEmpty())
        return error;
    return run_openssl(
        folder, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".crt"),
                 QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                 QStringLiteral("-set_serial"), QString::number(serial), QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-extfile"), name + QStringLiteral(".ext"),
                 QStringLiteral("-out"), name + QStringLiteral(".crt")});
}

} // namespace

// The braced list runs all five steps in order before the loop starts, so both authorities exist
// before any leaf is signed with them. The loop then returns the first error in list order, and
// later steps run even after one has failed.
QString TestCertificates::make(const QString &folder)
{
    const QString local = QStringLiteral("IP:127.0.0.1,DNS:localhost");
    for (const QString &error :
         {make_ca(folder, QStringLiteral("ca"), QStringLiteral("Test CA")),
          make_ca(folder, QStringLiteral("stranger_ca"), QStringLiteral("Stranger CA")),
          make_leaf(folder, QStringLiteral("server"), QStringLiteral("ca"),
                    QStringLiteral("127.0.0.1"), local, 1),
          make_leaf(folder, QStringLiteral("stranger"), QStringLiteral("stranger_ca"),
                    QStringLiteral("127.0.0.1"), local, 2),
          make_leaf(folder, QStringLiteral("wrong_name"), QStringLiteral("ca"),
                    QStringLiteral("wrong.example"), QStringLiteral("DNS:wrong.example"), 3)}) {
        if (!error.isEmpty())
            return error;
    }
    const QDir dir(folder);
    const auto certificate = [&dir](const char *name) {
        return QSslCertificate(read_file(dir.filePath(QLatin1String(name))), QSsl::Pem);
    };
    const auto key = [&dir](const char *name) {
        return QSslKey(read_file(dir.filePath(QLatin1String(name))), QSsl::Ec, QSsl::Pem);
    };
    // The authority's path on disk, for a client that takes a file rather than a certificate
    // object; the usage test passes it to a helper process.
    ca_file = dir.filePath(QStringLiteral("ca.crt"));
    ca = certificate("ca.crt");
    server = certificate("server.crt");
    server_key = key("server.key");
    stranger = certificate("stranger.crt");
    stranger_key = key("stranger.key");
    wrong_name = certificate("wrong_name.crt");
    wrong_name_key = key("wrong_name.key");
    // A null entry here means a file was unreadable or did not parse as PEM.
    for (const QSslCertificate *loaded : {&ca, &server, &stranger, &wrong_name}) {
        if (loaded->isNull())
            return QStringLiteral("a certificate did not load");
    }
    for (const QSslKey *loaded : {&server_key, &stranger_key, &wrong_name_key}) {
        if (loaded->isNull())
            return QStringLiteral("a key did not load");
    }
    return {};
}

// Scans the headers in order and stops at the first match. A header that is absent gives an empty
// array, which serve's toLongLong turns into a length of 0.
QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

TestServer::TestServer(Kind kind, const QSslCertificate &certificate, const QSslKey &key)
    : kind(kind)
    , certificate(certificate)
    , key(key)
{
}

bool TestServer::start()
{
    return listen(QHostAddress::LocalHost, 0);
}

// The port comes from serverPort, which is 0 until the server is listening. SilentTcp also gets
// the https scheme.
QString TestServer::base_url() const
{
    return (kind == Kind::Http ? QStringLiteral("http://127.0.0.1:")
                               : QStringLiteral("https://127.0.0.1:")) +
           QString::number(serverPort());
}

// A raw response is a streamed answer with no pieces, so stream writes it and then closes the
// connection.
void TestServer::answer(const QByteArray &path, const QByteArray &raw_response)
{
    answers.insert(path, StreamedAnswer{raw_response, {}, 0, {}});
}

void TestServer::answer(const QByteArray &path, const StreamedAnswer &streamed)
{
    // QHash::insert replaces any earlier answer for the same path.
    answers.insert(path, streamed);
}

// Content-Length is taken from the body size, and each answer asks for the connection to be
// closed. Each line of extra_headers must end in \r\n, since the blank line follows it directly.
// For example, response(200, "ok") gives "HTTP/1.1 200 Canned\r\nContent-Length: 2\r\nConnection:
// close\r\n\r\nok".
QByteArray TestServer::response(int status, const QByteArray &body, const QByteArray &extra_headers)
{
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Canned\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n" + extra_headers + "\r\n" + body;
}

void TestServer::incomingConnection(qintptr descriptor)
{
    // Every accepted connection is counted, including SilentTcp ones and those refused in the TLS
    // handshake, so a test can tell whether a client connected at all.
    ++connections;
    // serve hooks readyRead before startServerEncryption, so the decrypted data that QSslSocket
    // reports through readyRead cannot arrive before the handler is in place.
    if (kind == Kind::Https) {
        auto *socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        serve(socket);
        socket->startServerEncryption();
        return;
    }
    // A SilentTcp socket is adopted, with the server as its parent, but never served, so the
    // connection stays open with no byte sent.
    auto *socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    if (kind == Kind::Http)
        serve(socket);
}

// The buffer is shared with the readyRead handler, one per socket, and the socket deletes itself
// once the peer disconnects.
void TestServer::serve(QTcpSocket *socket)
{
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        // Loops so that several requests arriving in one read are all handled.
        for (;;) {
            const qsizetype head_end = buffer->indexOf("\r\n\r\n");
            // The head is not complete yet; the next readyRead appends more.
            if (head_end < 0)
                return;
            ReceivedRequest request;
            // Lines are split on '\n' only; trimmed() and the header trims remove the '\r'.
            const QList<QByteArray> lines = buffer->left(head_end).split('\n');
            // For "POST /api/log_usage.php HTTP/1.1" this gives method POST, the path as target,
            // and HTTP/1.1 as protocol; value() gives an empty array for a missing part.
            const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
            request.method = request_line.value(0);
            request.target = request_line.value(1);
            request.protocol = request_line.value(2);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                // colon > 0 skips lines that have no name before the colon.
                if (colon > 0)
                    request.headers.append(
                        {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
            }
            // A missing or unparsable Content-Length counts as 0, so the request ends at the blank
            // line.
            const qsizetype length = request.header("Content-Length").toLongLong();
            // Waits for the whole body. For example, with head_end 100 and length 20, 124 bytes
            // must be buffered: 100 for the head, 4 for the blank line and 20 for the body.
            if (buffer->size() < head_end + 4 + length)
                return;
            request.body = buffer->mid(head_end + 4, length);
            // The consumed bytes are removed, so the next loop starts at the next request.
            buffer->remove(0, head_end + 4 + length);
            received.append(request);
            // on_request runs before the answer is looked up, so an answer registered from inside
            // it already applies to this request.
            if (on_request)
                on_request(request);
            // The target must match exactly, query string included.
            const auto found = answers.constFind(request.target);
            if (found == answers.constEnd())
                continue; // never answered
            stream(socket, *found);
            return;
        }
    });
}

// Writes the head at once; `left` counts the pieces still to send and is shared by the handlers
// below.
void TestServer::stream(QTcpSocket *socket, const StreamedAnswer &streamed)
{
    socket->write(streamed.head);
    auto left = std::make_shared<qint64>(streamed.count);
    // With no pieces, disconnectFromHost closes the connection once the pending head has been
    // written.
    if (*left == 0) {
        socket->disconnectFromHost();
        return;
    }
    // A disconnect while pieces remain means the client left first, so it is counted in cut_short.
    connect(socket, &QTcpSocket::disconnected, this, [this, left] {
        if (*left > 0)
            ++cut_short;
    });
    // Does nothing once every piece is sent or the socket has stopped being connected. The
    // connection is closed right after the last piece.
    const auto send_next = [socket, left, piece = streamed.piece] {
        if (*left == 0 || socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(piece);
        if (--*left == 0)
            socket->disconnectFromHost();
    };
    // Paced mode: the timer is parented to the socket and dies with it. For example, count 3 with
    // a 1 s interval sends the pieces about 1, 2 and 3 s after the head, then closes the
    // connection.
    if (streamed.interval.count() > 0) {
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, send_next);
        timer->start(streamed.interval);
        return;
    }
    // As fast as the client reads: the next piece once the last has left this side.
    auto *ssl = qobject_cast<QSslSocket *>(socket);
    // For a QSslSocket, bytesToWrite counts plain text not yet encrypted and encryptedBytesToWrite
    // counts cipher text not yet sent. A piece has left only when both are zero, so the handler is
    // bound to both signals.
    const auto send_when_drained = [socket, ssl, send_next] {
        if (socket->bytesToWrite() == 0 && (ssl == nullptr || ssl->encryptedBytesToWrite() == 0))
            send_next();
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, send_when_drained);
    if (ssl != nullptr)
        connect(ssl, &QSslSocket::encryptedBytesWritten, socket, send_when_drained);
    // The first piece goes out at once; the signals send the rest.
    send_next();
}

// Any name other than the three listed, the empty name included, gives the HTTPS server with the
// trusted certificate.
std::unique_ptr<TestServer> make_site(const QString &name, const TestCertificates &certificates)
{
    if (name == QLatin1String("stranger"))
        return std::make_unique<TestServer>(TestServer::Kind::Https, certificates.stranger,
                                            certificates.stranger_key);
    if (name == QLatin1String("wrong name"))
        return std::make_unique<TestServer>(TestServer::Kind::Https, certificates.wrong_name,
                                            certificates.wrong_name_key);
    if (name == QLatin1String("silent"))
        return std::make_unique<TestServer>(TestServer::Kind::SilentTcp);
    return std::make_unique<TestServer>(TestServer::Kind::Https, certificates.server,
                                        certificates.server_key);
}

} // namespace zelvo::test
