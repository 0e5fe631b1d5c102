/*
 * Makes a throwaway OpenPGP key with librnp's FFI and serves its public key, fingerprint,
 * signatures, revocation and creation time. make() creates the FFI object inside Handles,
 * generates the key from a JSON description and records the primary key's fingerprint. Every later
 * call looks the key up again by that fingerprint in the same FFI object. KeyHandle and Output
 * wrap the librnp handles so that they are destroyed on every return path, early failures
 * included.
 */
#include "support/openpgp_test_key.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelvo::test {

// Owns the FFI object, which holds the generated key; destroying it takes the key with it.
struct OpenPgpTestKey::Handles {
    rnp_ffi_t ffi = nullptr;
    ~Handles()
    {
        if (ffi)
            rnp_ffi_destroy(ffi);
    }
};

namespace {

// A key handle for the duration of one call.
struct KeyHandle {
    rnp_key_handle_t handle = nullptr;
    ~KeyHandle()
    {
        if (handle)
            rnp_key_handle_destroy(handle);
    }
};

struct Output {
    rnp_output_t handle = nullptr;
    ~Output()
    {
        if (handle)
            rnp_output_destroy(handle);
    }
    // The final false asks for no copy, so the buffer stays owned by the output; QByteArray copies
    // it before the Output destructor frees it. A failed read gives an empty array.
    QByteArray bytes() const
    {
        uint8_t *buffer = nullptr;
        size_t length = 0;
        if (rnp_output_memory_get_buf(handle, &buffer, &length, false) != RNP_SUCCESS)
            return {};
        return QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(length));
    }
};

// Succeeds only when the call reports success and also returns a non-null handle.
bool locate(rnp_ffi_t ffi, const QString &fingerprint, KeyHandle &key)
{
    return rnp_locate_key(ffi, "fingerprint", fingerprint.toLatin1().constData(), &key.handle) ==
               RNP_SUCCESS &&
           key.handle;
}

} // namespace

// `error` is written on every failure path, so the caller must pass a valid pointer; on failure
// the partly built key is released and null is returned.
std::unique_ptr<OpenPgpTestKey> OpenPgpTestKey::make(const QString &user_id, const Options &options,
                                                     QString *error)
{
    std::unique_ptr<OpenPgpTestKey> key(new OpenPgpTestKey);
    key->handles = std::make_unique<Handles>();
    if (rnp_ffi_create(&key->handles->ffi, "GPG", "GPG") != RNP_SUCCESS) {
        *error = QStringLiteral("rnp_ffi_create failed");
        return nullptr;
    }
    // The primary key is for signing only. A length is given only for RSA, and an expiration only
    // when it is above zero, so 0 makes a key that never expires.
    QJsonObject primary{{QStringLiteral("type"), options.type},
                        {QStringLiteral("userid"), user_id},
                        {QStringLiteral("usage"), QJsonArray{QStringLiteral("sign")}}};
    if (options.type == QLatin1String("RSA"))
        primary.insert(QStringLiteral("length"), options.bits);
    if (options.expires_after_seconds > 0)
        primary.insert(QStringLiteral("expiration"), qint64(options.expires_after_seconds));
    QJsonObject description{{QStringLiteral("primary"), primary}};
    // The optional subkey takes the same type and RSA length as the primary and is also for
    // signing only.
    if (options.signing_subkey) {
        QJsonObject sub{{QStringLiteral("type"), options.type},
                        {QStringLiteral("usage"), QJsonArray{QStringLiteral("sign")}}};
        if (options.type == QLatin1String("RSA"))
            sub.insert(QStringLiteral("length"), options.bits);
        description.insert(QStringLiteral("sub"), sub);
    }
    char *results = nullptr;
    const rnp_result_t made = rnp_generate_key_json(
        key->handles->ffi, QJsonDocument(description).toJson().constData(), &results);
    if (made != RNP_SUCCESS) {
        *error = QStringLiteral("rnp_generate_key_json: ") +
                 QString::fromUtf8(rnp_result_to_string(made));
        return nullptr;
    }
    // The JSON answer names the new primary key by its grip; the grip is used to find the key and
    // read its fingerprint.
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray(results)).object();
    rnp_buffer_destroy(results);
    const QString grip =
        answer.value(QStringLiteral("primary")).toObject().value(QStringLiteral("grip")).toString();
    KeyHandle handle;
    char *fingerprint = nullptr;
    if (rnp_locate_key(key->handles->ffi, "grip", grip.toLatin1().constData(), &handle.handle) !=
            RNP_SUCCESS ||
        !handle.handle || rnp_key_get_fprint(handle.handle, &fingerprint) != RNP_SUCCESS) {
        *error = QStringLiteral("the new key was not found");
        return nullptr;
    }
    // Stored in upper case so the later lookups and fingerprint() use one form.
    key->fingerprint_text = QString::fromLatin1(fingerprint).toUpper();
    rnp_buffer_destroy(fingerprint);
    return key;
}

OpenPgpTestKey::~OpenPgpTestKey() = default;

QString OpenPgpTestKey::fingerprint() const
{
    return fingerprint_text;
}

// Exports the public half only, ASCII-armoured and with subkeys; an empty array means the lookup
// or the export failed.
QByteArray OpenPgpTestKey::public_key() const
{
    KeyHandle key;
    Output output;
    if (!locate(handles->ffi, fingerprint_text, key) ||
        rnp_output_to_memory(&output.handle, 0) != RNP_SUCCESS ||
        rnp_key_export(key.handle, output.handle,
                       RNP_KEY_EXPORT_ARMORED | RNP_KEY_EXPORT_PUBLIC | RNP_KEY_EXPORT_SUBKEYS) !=
            RNP_SUCCESS)
        return {};
    return output.bytes();
}

QByteArray OpenPgpTestKey::sign(const QByteArray &data, bool armoured) const
{
    KeyHandle primary;
    if (!locate(handles->ffi, fingerprint_text, primary))
        return {};
    // With a signing subkey, that subkey signs, as most keys made by gpg do.
    KeyHandle subkey;
    size_t subkeys = 0;
    // If the count cannot be read, or is zero, the primary signs. With subkeys present, only the
    // first is used, and failing to fetch it returns empty rather than falling back.
    if (rnp_key_get_subkey_count(primary.handle, &subkeys) == RNP_SUCCESS && subkeys > 0 &&
        rnp_key_get_subkey_at(primary.handle, 0, &subkey.handle) != RNP_SUCCESS)
        return {};
    const rnp_key_handle_t signer = subkey.handle ? subkey.handle : primary.handle;

    rnp_input_t input = nullptr;
    // An empty data array is fed through this callback, which reports zero bytes read on every
    // call and so yields an empty input.
    const auto read_nothing = [](void *, void *, size_t, size_t *read) {
        *read = 0;
        return true;
    };
    if ((data.isEmpty()
             ? rnp_input_from_callback(&input, read_nothing, nullptr, nullptr)
             : rnp_input_from_memory(&input, reinterpret_cast<const uint8_t *>(data.constData()),
                                     size_t(data.size()), false)) != RNP_SUCCESS)
        return {};
    Output output;
    rnp_op_sign_t operation = nullptr;
    // The steps short-circuit, so a failure stops the chain. The operation is destroyed only if it
    // was created, the input always, and bytes are returned only when every step succeeded.
    bool signed_ok = rnp_output_to_memory(&output.handle, 0) == RNP_SUCCESS &&
                     rnp_op_sign_detached_create(&operation, handles->ffi, input, output.handle) ==
                         RNP_SUCCESS &&
                     rnp_op_sign_add_signature(operation, signer, nullptr) == RNP_SUCCESS &&
                     rnp_op_sign_set_armor(operation, armoured) == RNP_SUCCESS &&
                     rnp_op_sign_execute(operation) == RNP_SUCCESS;
    if (operation)
        rnp_op_sign_destroy(operation);
    rnp_input_destroy(input);
    return signed_ok ? output.bytes() : QByteArray();
}

// Revokes the primary key found by fingerprint with a fixed reason code and text; false when the
// key is not found or librnp refuses.
bool OpenPgpTestKey::revoke()
{
    KeyHandle key;
    return locate(handles->ffi, fingerprint_text, key) &&
           rnp_key_revoke(key.handle, 0, nullptr, "retired", "no longer used") == RNP_SUCCESS;
}

// Returns 0 when the key cannot be found or read, which cannot be told apart from a key made at
// second 0.
std::uint32_t OpenPgpTestKey::created() const
{
    KeyHandle key;
    uint32_t when = 0;
    if (!locate(handles->ffi, fingerprint_text, key) ||
        rnp_key_get_creation(key.handle, &when) != RNP_SUCCESS)
        return 0;
    return when;
}

} // namespace zelvo::test
