/*
 * Tests openpgp_fingerprint and verify_detached_signature with keys generated at start-up by
 * OpenPgpTestKey, covering each SignatureCheck outcome. initTestCase makes every key, the
 * one-second expiring key first, and signs SUMS with it at once while it is still valid.
 * verdict_data revokes one key before signing with it, so its rows depend on initTestCase having
 * succeeded. expiredKey then waits until that key has lapsed before checking the earlier
 * signature.
 */
#include "net/openpgp_verify.h"
#include "support/openpgp_test_key.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <memory>

using zelvo::SignatureCheck;
using zelvo::test::OpenPgpTestKey;

// Registers SignatureCheck as a metatype so it can be a QTest data column.
Q_DECLARE_METATYPE(SignatureCheck)

namespace {

// The text signed and altered throughout; every line has the form "hash  name".
const QByteArray SUMS = "3a5c0f1e9b2d4c6a8e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e6f  yt-dlp\n"
                        "0000000000000000000000000000000000000000000000000000000000000000  "
                        "yt-dlp.exe\n";

} // namespace

class TestOpenPgpVerify : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void realKeyFingerprint();
    void verdict_data();
    void verdict();
    void expiredKey();

private:
    // Returns null after logging the reason, so the QVERIFY that follows in initTestCase fails
    // with the cause in the log.
    std::unique_ptr<OpenPgpTestKey> make(const QString &user_id,
                                         const OpenPgpTestKey::Options &options = {});

    std::unique_ptr<OpenPgpTestKey> expiring; // made first, so that it has expired by its test
    std::unique_ptr<OpenPgpTestKey> signer;
    std::unique_ptr<OpenPgpTestKey> stranger;
    std::unique_ptr<OpenPgpTestKey> with_subkey;
    std::unique_ptr<OpenPgpTestKey> revoked;
    // Made right after the key, while it was still valid, so expiredKey checks a signature older
    // than the expiry.
    QByteArray expiring_signature;
};

std::unique_ptr<OpenPgpTestKey> TestOpenPgpVerify::make(const QString &user_id,
                                                        const OpenPgpTestKey::Options &options)
{
    QString error;
    std::unique_ptr<OpenPgpTestKey> key = OpenPgpTestKey::make(user_id, options, &error);
    if (!key)
        qWarning("%s", qPrintable(error));
    return key;
}

void TestOpenPgpVerify::initTestCase()
{
    OpenPgpTestKey::Options short_lived;
    short_lived.type = QStringLiteral("EDDSA");
    // A one-second lifetime means the key has expired a few seconds later, when expiredKey runs.
    short_lived.expires_after_seconds = 1;
    expiring = make(QStringLiteral("expiring"), short_lived);
    QVERIFY(expiring);
    expiring_signature = expiring->sign(SUMS);
    QVERIFY(!expiring_signature.isEmpty());

    // The signer uses the default options, unlike the keys with quick options that follow.
    signer = make(QStringLiteral("release signer"));
    OpenPgpTestKey::Options quick;
    quick.type = QStringLiteral("EDDSA");
    stranger = make(QStringLiteral("stranger"), quick);
    OpenPgpTestKey::Options subkey;
    subkey.signing_subkey = true;
    with_subkey = make(QStringLiteral("signs with a subkey"), subkey);
    revoked = make(QStringLiteral("revoked"), quick);
    QVERIFY(signer && stranger && with_subkey && revoked);
}

// The key built in by default is yt-dlp's own, as its maintainers publish it.
void TestOpenPgpVerify::realKeyFingerprint()
{
    // ZELVO_SOURCE_DIR is a compile-time path, so the test reads the key file from the source
    // tree.
    QFile file(QStringLiteral(ZELVO_SOURCE_DIR "/resources/keys/yt-dlp-public.key"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray key = file.readAll();
    QCOMPARE(zelvo::openpgp_fingerprint(key),
             std::optional<QString>(QStringLiteral("AC0CBBE6848D6A873464AF4E57CF65933B5A7581")));
    // It reads as a key able to check signatures: a signature by anyone else is that, not an
    // unusable key.
    QCOMPARE(zelvo::verify_detached_signature(key, SUMS, stranger->sign(SUMS)).check,
             SignatureCheck::OtherSigner);
}

void TestOpenPgpVerify::verdict_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<SignatureCheck>("expected");

    const QByteArray key = signer->public_key();
    const QByteArray good = signer->sign(SUMS);
    QVERIFY(!key.isEmpty() && !good.isEmpty());

    QTest::newRow("binary signature, as published") << key << SUMS << good << SignatureCheck::Valid;
    QTest::newRow("armoured signature")
        << key << SUMS << signer->sign(SUMS, true) << SignatureCheck::Valid;
    QTest::newRow("by a signing subkey of the key")
        << with_subkey->public_key() << SUMS << with_subkey->sign(SUMS) << SignatureCheck::Valid;
    // A signature over empty data must still verify.
    QTest::newRow("no data, signed")
        << key << QByteArray() << signer->sign({}) << SignatureCheck::Valid;
    // The signature of another key beside a good one does not spoil it.
    QTest::newRow("a second signature by another key")
        << key << SUMS << stranger->sign(SUMS) + good << SignatureCheck::Valid;

    QByteArray changed = SUMS;
    // Swapping between 'a' and 'b' changes byte 10 whatever it was.
    changed[10] = changed[10] == 'a' ? 'b' : 'a';
    QTest::newRow("one digit of the list changed")
        << key << changed << good << SignatureCheck::Invalid;
    QTest::newRow("a line added to the list") << key << SUMS + "00  evil\n"
                                              << good << SignatureCheck::Invalid;
    QTest::newRow("signature of other data")
        << key << SUMS << signer->sign("other data") << SignatureCheck::Invalid;

    QTest::newRow("by another key")
        << key << SUMS << stranger->sign(SUMS) << SignatureCheck::OtherSigner;
    // The other key itself, next to the one expected: still only the built-in key counts.
    QTest::newRow("key text names a stranger too")
        << key + stranger->public_key() << SUMS << stranger->sign(SUMS)
        << SignatureCheck::KeyUnusable;

    // The explicit length takes exactly the literal's 28 bytes, 3 escaped ones and 25 letters.
    QTest::newRow("garbled signature")
        << key << SUMS << QByteArray("\x89\x02\x33garbage that is no packet", 28)
        << SignatureCheck::NoSignature;
    // Half of a valid signature, so it no longer parses as a whole packet.
    QTest::newRow("signature cut short")
        << key << SUMS << good.left(good.size() / 2) << SignatureCheck::NoSignature;
    QTest::newRow("empty signature") << key << SUMS << QByteArray() << SignatureCheck::NoSignature;
    QTest::newRow("an HTML page as the signature")
        << key << SUMS << QByteArray("<!DOCTYPE html><html><body>Not Found</body></html>")
        << SignatureCheck::NoSignature;

    // An empty key must be reported as unusable, not as a failed signature.
    QTest::newRow("no key") << QByteArray() << SUMS << good << SignatureCheck::KeyUnusable;
    QTest::newRow("key text is no key")
        << QByteArray("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nnonsense\n"
                      "-----END PGP PUBLIC KEY BLOCK-----\n")
        << SUMS << good << SignatureCheck::KeyUnusable;

    // Revoked before sign runs, so the signature in this row is made by an already revoked key.
    QVERIFY(revoked->revoke());
    QTest::newRow("revoked key") << revoked->public_key() << SUMS << revoked->sign(SUMS)
                                 << SignatureCheck::KeyRevoked;
}

void TestOpenPgpVerify::verdict()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, signature);
    QFETCH(SignatureCheck, expected);

    const zelvo::SignatureVerdict verdict = zelvo::verify_detached_signature(key, data, signature);
    QVERIFY2(verdict.check == expected, qPrintable(QStringLiteral("check %1, expected %2: %3")
                                                       .arg(int(verdict.check))
                                                       .arg(int(expected))
                                                       .arg(verdict.detail)));
    // Detail text is empty exactly when the signature is valid.
    if (expected == SignatureCheck::Valid)
        QVERIFY(verdict.detail.isEmpty());
    else
        QVERIFY(!verdict.detail.isEmpty());
    // Unusable keys are skipped because they may have no fingerprint; otherwise the verdict's
    // fingerprint must be the key's, or empty when none can be read.
    if (expected != SignatureCheck::KeyUnusable)
        QCOMPARE(verdict.fingerprint, zelvo::openpgp_fingerprint(key).value_or(QString()));
}

// A signature made while the key was valid, checked after the key has expired.
void TestOpenPgpVerify::expiredKey()
{
    const QByteArray key = expiring->public_key();
    // Polls for up to 6 s until 3 s have passed since creation, well past the key's 1 s lifetime.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() >= expiring->created() + 3, 6000);
    const zelvo::SignatureVerdict verdict =
        zelvo::verify_detached_signature(key, SUMS, expiring_signature);
    QCOMPARE(verdict.check, SignatureCheck::KeyExpired);
}

QTEST_GUILESS_MAIN(TestOpenPgpVerify)
#include "test_openpgp_verify.moc"
