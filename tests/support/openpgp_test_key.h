#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace zelvo::test {

// A throwaway OpenPGP key pair, made with librnp at test time. The secret half lives only in
// this object's memory and is never written anywhere.
class OpenPgpTestKey {
public:
    struct Options {
        QString type = QStringLiteral("RSA");    // or "EDDSA", quicker to make
        int bits = 2048;                         // RSA only
        std::uint32_t expires_after_seconds = 0; // 0: never
        bool signing_subkey = false;             // signs with a subkey of its own, not the primary
    };

    // A new key for user_id; nothing, with error set, when librnp could not make one.
    static std::unique_ptr<OpenPgpTestKey> make(const QString &user_id, const Options &options,
                                                QString *error);
    ~OpenPgpTestKey();
    OpenPgpTestKey(const OpenPgpTestKey &) = delete;
    OpenPgpTestKey &operator=(const OpenPgpTestKey &) = delete;

    QByteArray public_key() const; // ASCII-armoured, with subkeys and any revocation
    QString fingerprint() const;   // of the primary key, 40 hex digits in upper case
    // A detached signature of data, binary as yt-dlp publishes it or ASCII-armoured; empty when
    // librnp refused.
    QByteArray sign(const QByteArray &data, bool armoured = false) const;
    // Revokes the key; public_key() then carries the revocation.
    bool revoke();
    // When the primary key was made, in seconds since 1970.
    std::uint32_t created() const;

private:
    OpenPgpTestKey() = default;
    struct Handles;
    std::unique_ptr<Handles> handles;
    QString fingerprint_text;
};

} // namespace zelvo::test
