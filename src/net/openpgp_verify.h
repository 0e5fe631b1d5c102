#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelvo {

enum class SignatureCheck {
    Valid,       // a good signature of the data by the key
    KeyUnusable, // the key text holds no public key, more than one, or a key that cannot sign
    KeyRevoked,  // the key has been revoked by its owner
    KeyExpired,  // the key is past its expiry date
    NoSignature, // the signature text is damaged or holds no signature
    OtherSigner, // signed, but by another key
    Invalid,     // signed by the key, but not over these bytes (or the signature has expired)
};

struct SignatureVerdict {
    SignatureCheck check = SignatureCheck::KeyUnusable;
    QString fingerprint; // the key's, 40 hex digits in upper case; empty when it was unusable
    QString detail;      // the OpenPGP library's words, for a log; empty when valid
};

// Whether `signature` (a detached OpenPGP signature, binary or ASCII-armoured) is a valid
// signature of `data` made by the one public key in `public_key` (ASCII-armoured or binary) or
// one of its subkeys. Only that key is known to the check; nothing is read from or written to
// any key ring. A pure function of its arguments (and of the clock, for expiry); any thread.
SignatureVerdict verify_detached_signature(const QByteArray &public_key, const QByteArray &data,
                                           const QByteArray &signature);

// The fingerprint of the one primary public key in `public_key`, 40 hex digits in upper case;
// nothing when it holds no key or more than one.
std::optional<QString> openpgp_fingerprint(const QByteArray &public_key);

} // namespace zelvo
