/*
 * Checks a detached OpenPGP signature with librnp against a key store that holds only the given
 * public key. Both public functions start from load_one_key, which imports the key text and keeps
 * its single primary key and upper-case fingerprint, or a problem text. verify_detached_signature
 * then checks that primary for revocation, expiry and validity, and runs a detached verification
 * over in-memory inputs. It walks the listed signatures and accepts the first good one whose
 * signer's primary fingerprint matches. Every librnp handle is held by a unique_ptr whose deleter
 * calls librnp's destroy function, so each early return frees them.
 */
#include "net/openpgp_verify.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include <QStringList>

#include <memory>

namespace zelvo {

namespace {

// Owners of librnp's handles, each freed by its own function.
template <typename Handle, rnp_result_t (*destroy)(Handle)> struct RnpDeleter {
    void operator()(Handle handle) const { destroy(handle); }
};
// Handle is librnp's pointer type; the unique_ptr holds the pointee, so get() gives back the
// handle that librnp calls take.
template <typename Handle, rnp_result_t (*destroy)(Handle)>
using RnpOwned = std::unique_ptr<std::remove_pointer_t<Handle>, RnpDeleter<Handle, destroy>>;
using Ffi = RnpOwned<rnp_ffi_t, rnp_ffi_destroy>;
using Input = RnpOwned<rnp_input_t, rnp_input_destroy>;
using Key = RnpOwned<rnp_key_handle_t, rnp_key_handle_destroy>;
using Verify = RnpOwned<rnp_op_verify_t, rnp_op_verify_destroy>;
using Identifiers = RnpOwned<rnp_identifier_iterator_t, rnp_identifier_iterator_destroy>;

// Owns a string that librnp allocates, released by rnp_buffer_destroy when it goes out of scope,
// whichever path the function takes.
struct RnpText {
    char *text = nullptr;
    ~RnpText() { rnp_buffer_destroy(text); }
    // Upper case, so that it compares equal to the fingerprints upper-cased in load_one_key,
    // whatever case librnp writes.
    QString take() const { return text ? QString::fromUtf8(text).toUpper() : QString(); }
};

// librnp's own text for a result code, put into the verdict's detail.
QString words(rnp_result_t result)
{
    return QString::fromUtf8(rnp_result_to_string(result));
}

// A reader that reports zero bytes at once, so the input is at its end from the start.
bool read_nothing(void *, void *, size_t, size_t *read)
{
    *read = 0;
    return true;
}

// Reads from bytes, which must outlive the input.
Input input_of(const QByteArray &bytes)
{
    rnp_input_t input = nullptr;
    // librnp takes no empty buffer; no bytes come from a reader at its end instead.
    const rnp_result_t made =
        bytes.isEmpty()
            ? rnp_input_from_callback(&input, read_nothing, nullptr, nullptr)
            : rnp_input_from_memory(&input, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                    size_t(bytes.size()), false);
    // A null Input means failure: load_one_key reports it as out of memory, and the verification
    // reports that the check could not be set up.
    return made == RNP_SUCCESS ? Input(input) : nullptr;
}

// The fingerprint of key's primary key: its own, or, for a subkey, its primary's.
QString primary_fingerprint(rnp_key_handle_t key)
{
    bool is_sub = false;
    RnpText fingerprint;
    if (rnp_key_is_sub(key, &is_sub) != RNP_SUCCESS)
        return {};
    // Empty on any failure, and an empty string never equals the non-empty fingerprint it is
    // compared with, so the signer then counts as another key.
    const rnp_result_t result = is_sub ? rnp_key_get_primary_fprint(key, &fingerprint.text)
                                       : rnp_key_get_fprint(key, &fingerprint.text);
    return result == RNP_SUCCESS ? fingerprint.take() : QString();
}

// A key store that holds the one public key of public_key and nothing else.
struct OneKey {
    Ffi ffi;
    Key primary;
    QString fingerprint;
    QString problem; // why the key text is unusable; empty when it is usable
};

OneKey load_one_key(const QByteArray &public_key)
{
    OneKey loaded;
    rnp_ffi_t ffi = nullptr;
    if (rnp_ffi_create(&ffi, "GPG", "GPG") != RNP_SUCCESS) {
        loaded.problem = QStringLiteral("the OpenPGP library could not be set up");
        return loaded;
    }
    loaded.ffi.reset(ffi);
    // public_key outlives input, as input_of requires, because both live until the end of this
    // function.
    const Input input = input_of(public_key);
    const rnp_result_t imported =
        input ? rnp_import_keys(ffi, input.get(), RNP_LOAD_SAVE_PUBLIC_KEYS, nullptr)
              : rnp_result_t(RNP_ERROR_OUT_OF_MEMORY);
    if (imported != RNP_SUCCESS) {
        loaded.problem = QStringLiteral("no public key could be read: ") + words(imported);
        return loaded;
    }

    rnp_identifier_iterator_t iterator = nullptr;
    // Lists every key by fingerprint, subkeys included; the loop keeps only primaries.
    if (rnp_identifier_iterator_create(ffi, &iterator, "fingerprint") != RNP_SUCCESS) {
        loaded.problem = QStringLiteral("the keys could not be listed");
        return loaded;
    }
    const Identifiers identifiers(iterator);
    QStringList primaries;
    const char *identifier = nullptr;
    while (rnp_identifier_iterator_next(iterator, &identifier) == RNP_SUCCESS && identifier) {
        rnp_key_handle_t found = nullptr;
        if (rnp_locate_key(ffi, "fingerprint", identifier, &found) != RNP_SUCCESS || !found)
            continue;
        // Takes ownership before the checks that may skip this key, so a skipped handle is still
        // freed.
        Key key(found);
        bool is_primary = false;
        if (rnp_key_is_primary(found, &is_primary) != RNP_SUCCESS || !is_primary)
            continue;
        primaries.append(QString::fromLatin1(identifier).toUpper());
        // Only the first primary is kept; any later one's handle is freed at the end of its
        // iteration.
        if (!loaded.primary)
            loaded.primary = std::move(key);
    }
    // For example, two primaries A and B give "the key text holds 2 public keys, not one: A, B".
    // No primary handle is left with a problem set.
    if (primaries.size() != 1) {
        loaded.primary.reset();
        loaded.problem = primaries.isEmpty()
                             ? QStringLiteral("the key text holds no public key")
                             : QStringLiteral("the key text holds %1 public keys, not one: %2")
                                   .arg(primaries.size())
                                   .arg(primaries.join(QStringLiteral(", ")));
        return loaded;
    }
    loaded.fingerprint = primaries.constFirst();
    return loaded;
}

} // namespace

std::optional<QString> openpgp_fingerprint(const QByteArray &public_key)
{
    const OneKey key = load_one_key(public_key);
    if (!key.problem.isEmpty())
        return std::nullopt;
    return key.fingerprint;
}

SignatureVerdict verify_detached_signature(const QByteArray &public_key, const QByteArray &data,
                                           const QByteArray &signature)
{
    SignatureVerdict verdict;
    const OneKey key = load_one_key(public_key);
    if (!key.problem.isEmpty()) {
        verdict.check = SignatureCheck::KeyUnusable;
        verdict.detail = key.problem;
        return verdict;
    }
    verdict.fingerprint = key.fingerprint;

    bool revoked = false;
    bool expired = false;
    bool valid = false;
    // A query that fails is treated as a revoked key; the expiry and validity checks below do the
    // same.
    if (rnp_key_is_revoked(key.primary.get(), &revoked) != RNP_SUCCESS || revoked) {
        verdict.check = SignatureCheck::KeyRevoked;
        verdict.detail = QStringLiteral("the key has been revoked");
        return verdict;
    }
    if (rnp_key_is_expired(key.primary.get(), &expired) != RNP_SUCCESS || expired) {
        verdict.check = SignatureCheck::KeyExpired;
        verdict.detail = QStringLiteral("the key has expired");
        return verdict;
    }
    if (rnp_key_is_valid(key.primary.get(), &valid) != RNP_SUCCESS || !valid) {
        verdict.check = SignatureCheck::KeyUnusable;
        verdict.detail = QStringLiteral("the key is not valid (a missing or bad self-signature)");
        return verdict;
    }

    const Input data_input = input_of(data);
    const Input signature_input = input_of(signature);
    rnp_op_verify_t operation = nullptr;
    if (!data_input || !signature_input ||
        rnp_op_verify_detached_create(&operation, key.ffi.get(), data_input.get(),
                                      signature_input.get()) != RNP_SUCCESS) {
        verdict.check = SignatureCheck::NoSignature;
        verdict.detail = QStringLiteral("the check could not be set up");
        return verdict;
    }
    const Verify verify(operation);
    // The result is not tested here: the signatures are read either way, and it appears only in
    // the NoSignature detail.
    const rnp_result_t executed = rnp_op_verify_execute(operation);
    size_t count = 0;
    if (rnp_op_verify_get_signature_count(operation, &count) != RNP_SUCCESS)
        count = 0;

    // One good signature by the key is enough; otherwise the most telling failure is kept.
    bool by_other_key = false;
    bool bad_by_key = false;
    rnp_result_t bad_status = RNP_SUCCESS;
    // The first good signature by the key wins at once. Otherwise a bad one by the key outranks
    // one by another key, and that outranks none read. For example, one signature by another key
    // plus one bad one by the key gives Invalid. bad_status keeps the last bad status.
    for (size_t i = 0; i < count; ++i) {
        rnp_op_verify_signature_t found = nullptr;
        if (rnp_op_verify_get_signature_at(operation, i, &found) != RNP_SUCCESS)
            continue;
        const rnp_result_t status = rnp_op_verify_signature_get_status(found);
        rnp_key_handle_t signer = nullptr;
        // Without a signer handle the key is not in the store, which holds only public_key, so it
        // is another key.
        if (rnp_op_verify_signature_get_key(found, &signer) != RNP_SUCCESS || !signer) {
            by_other_key = true;
            continue;
        }
        const Key signer_key(signer);
        // The signer may be a subkey, so it is compared through its primary's fingerprint.
        if (primary_fingerprint(signer) != key.fingerprint) {
            by_other_key = true;
            continue;
        }
        if (status == RNP_SUCCESS) {
            verdict.check = SignatureCheck::Valid;
            return verdict;
        }
        bad_by_key = true;
        bad_status = status;
    }
    if (bad_by_key) {
        verdict.check = SignatureCheck::Invalid;
        verdict.detail = QStringLiteral("the signature does not match: ") + words(bad_status);
    } else if (by_other_key) {
        verdict.check = SignatureCheck::OtherSigner;
        verdict.detail = QStringLiteral("signed by another key");
    } else {
        verdict.check = SignatureCheck::NoSignature;
        verdict.detail = QStringLiteral("no signature could be read: ") + words(executed);
    }
    return verdict;
}

} // namespace zelvo
