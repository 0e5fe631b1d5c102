/*
 * Tests the yt-dlp updater from start to finish against a local HTTPS server that serves a signed
 * checksum list, its signature and a release file, then checks what ended up on disk. initTestCase
 * makes the certificates, a trusted and an untrusted OpenPGP key, and finds python3 once, and
 * every test shares them. Each test calls stage() for a fresh server and fresh settings, uses
 * publish() to put a consistent signed release on that server, then breaks or changes one part and
 * calls update_ytdlp. FolderState takes a byte-for-byte snapshot before and after, so a failed or
 * cancelled update can be shown to change nothing. Release files are shell scripts from
 * fake_release, or python zip applications where a running copy matters.
 */
#include "base/ytdlp_own_copy.h"
#include "net/openpgp_verify.h"
#include "queue/ytdlp_update.h"
#include "support/openpgp_test_key.h"
#include "support/test_server.h"
#include "support/ytdlp_release_scripts.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <thread>
#include <tuple>

using zelvo::YtdlpUpdateFailure;
using zelvo::YtdlpUpdateOutcome;
using zelvo::YtdlpUpdateResult;
using zelvo::YtdlpUpdateSettings;
using zelvo::test::OpenPgpTestKey;
using zelvo::test::StreamedAnswer;
using zelvo::test::TestCertificates;
using zelvo::test::TestServer;
using namespace std::chrono_literals;

namespace {

// Paths under the releases URL that stage() sets. The up-to-date check expects exactly the first
// two as request targets, so the updater must ask for the list and its signature here and for the
// file at the third path.
const QByteArray SUMS_PATH = "/releases/SHA2-256SUMS";
const QByteArray SIGNATURE_PATH = "/releases/SHA2-256SUMS.sig";
const QByteArray FILE_PATH = "/releases/yt-dlp";

// A stand-in release file: a shell script that answers `--version` as yt-dlp does, or fails in
// one of a few ways. `tag` makes files of the same version differ.
enum class Behaviour { Answers, NoVersion, Fails, Hangs };

// Builds a /bin/sh script that loops over its arguments and runs `answer` only when one of them is
// --version; any other call ends with exit 0. The version and tag also go into a comment line, so
// fake_release(v) and fake_release(v, Answers, "rebuilt") behave the same but hash differently.
QByteArray fake_release(const QByteArray &version, Behaviour behaviour = Behaviour::Answers,
                        const QByteArray &tag = {})
{
    QByteArray answer;
    switch (behaviour) {
    case Behaviour::Answers:
        // The version is the only text on stdout, with exit status 0, which is what the updater's
        // version run is expected to accept.
        answer = "echo " + version + "; exit 0";
        break;
    case Behaviour::NoVersion:
        // Exits 0 but prints usage text with no version in it, which the refused() table expects
        // to be reported as DoesNotRun.
        answer = "echo 'Usage: yt-dlp [OPTIONS] URL'; exit 0";
        break;
    case Behaviour::Fails:
        // Writes to stderr and exits with status 3, so the version run fails on its exit code.
        answer = "echo 'something broke' >&2; exit 3";
        break;
    case Behaviour::Hangs:
        // exec replaces the shell with sleep, so the process the updater started is the sleep
        // itself, and ending it leaves no child process behind.
        answer = "exec sleep 60";
        break;
    }
    // The script ends with a bare `exit 0`, so anything appended after it, as full_disk does, is
    // never run.
    return "#!/bin/sh\n# stand-in yt-dlp " + version + ' ' + tag +
           "\nfor a in \"$@\"; do\n  if [ \"$a\" = --version ]; then " + answer +
           "; fi\ndone\nexit 0\n";
}

// Lowercase hex, the form used on each line of the checksum list that sums_for builds.
QByteArray sha256_hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The checksum list of a release whose yt-dlp is `listed`, beside a file of another system.
QByteArray sums_for(const QByteArray &listed)
{
    // Each line is a hash, two spaces, then a name. The first line belongs to another file, so a
    // match has to come from the line named yt-dlp and not from the first line. sums_for(x) gives
    // "<hash of the other text>  yt-dlp.exe\n<hash of x>  yt-dlp\n".
    return sha256_hex("another system's file") + "  yt-dlp.exe\n" + sha256_hex(listed) +
           "  yt-dlp\n";
}

// A file that is missing or cannot be read gives an empty array. So a missing record compares
// equal to another missing record, and FolderState snapshots still compare.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What an update may change in the own copy's folder: the record and the installed copies,
// byte for byte, and any file still being fetched.
struct FolderState {
    // The record file's bytes, or empty when there is none.
    QByteArray record;
    // A QMap, so keys() comes out sorted by name, and the tests compare it against lists written
    // in that order.
    QMap<QString, QByteArray> copies;
    // Names of leftover partial downloads. A failed or cancelled update that leaves one behind
    // makes two snapshots unequal.
    QStringList incoming;

    // Hidden files are listed too, so dot-named leftovers are seen. Only names starting with
    // yt-dlp or .incoming are kept, and every other file in the folder is ignored.
    static FolderState of(const QString &folder)
    {
        FolderState state;
        const QDir dir(folder);
        state.record = read_file(dir.filePath(zelvo::OWN_COPY_RECORD_FILE));
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
            if (name.startsWith(QLatin1String("yt-dlp")))
                state.copies.insert(name, read_file(dir.filePath(name)));
            else if (name.startsWith(QLatin1String(".incoming")))
                state.incoming.append(name);
        }
        return state;
    }
    // Equal only when the record, every copy's bytes and the leftover list all match. The failure
    // tests use this as their proof that nothing changed.
    bool operator==(const FolderState &other) const
    {
        return record == other.record && copies == other.copies && incoming == other.incoming;
    }
};

// Result of one blocking program run, used to build zip applications and to ask a copy for its
// version.
struct ProgramRun {
    QString error; // empty when it ran and exited 0
    QByteArray output;
};

// Waits at most limit_ms. A timeout, a crash or a nonzero exit code all set error, with the
// trimmed stderr added. stdout is read in every case, so a successful run still returns its
// output.
ProgramRun run(const QString &program, const QStringList &arguments, int limit_ms = 60000)
{
    QProcess process;
    process.start(program, arguments);
    ProgramRun result;
    if (!process.waitForFinished(limit_ms) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        result.error = program + QStringLiteral(" failed: ") +
                       QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    result.output = process.readAllStandardOutput();
    return result;
}

// Writes a zip application like yt-dlp's: a first line naming python3, then a zip archive whose
// __main__ answers `--version` and otherwise imports one module of the archive after another,
// each when it is needed, printing the module's tag, as yt-dlp loads its parts. `run <file>`
// loads ten, then waits for the file to appear before it loads the other twenty. A padding
// file of `padding` bytes comes first, so that two such files lay out their modules at
// different offsets.
const char *const MAKE_ZIP_APPLICATION = R"(
import os, sys, tempfile, zipapp
target, version, tag, padding = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with tempfile.TemporaryDirectory() as source:
    with open(os.path.join(source, 'aaa_padding.bin'), 'wb') as f:
        f.write(os.urandom(padding))
    for i in range(30):
        with open(os.path.join(source, 'part%02d.py' % i), 'w') as f:
            f.write('TAG = %r\n' % tag + '# %s\n' % ('x' * (1000 + 37 * i)))
    with open(os.path.join(source, '__main__.py'), 'w') as f:
        f.write('''import importlib, os, sys, time
if '--version' in sys.argv:
    print(%r)
    sys.exit(0)
go = sys.argv[2]
for i in range(30):
    if i == 10:
        waited = 0
        while not os.path.exists(go):
            time.sleep(0.02)
            waited += 1
            if waited > 3000:
                sys.exit(3)
    part = importlib.import_module('part%%02d' %% i)
    print(part.TAG, flush=True)
''' % version)
    zipapp.create_archive(source, target, interpreter='/usr/bin/env python3')
)";

} // namespace

// Holds the fixtures shared by all slots: certificates and keys made once in initTestCase, plus
// helpers that give each test its own server and folder.
class TestYtdlpUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. If it fails, the test run stops before any test slot.
    void initTestCase();

    void install_then_up_to_date_then_newer();
    void older_copies_wait_until_told();
    void file_beside_the_program();
    void refused_data();
    void refused();
    void full_disk();
    void folder_not_writable();
    void cancelled_data();
    void cancelled();
    void from_a_thread_of_its_own();
    void running_copy_keeps_its_file();
    void real_release();
    void this_computer();

private:
    // A stand-in release folder on a local HTTPS server and an own-copy folder of its own.
    struct Stage {
        // Removed together with the Stage. It holds the default own-copy folder, which stage()
        // names but does not create.
        QTemporaryDir work;
        // Held by pointer so that a test can close it (NoServer) while the Stage still owns it.
        std::unique_ptr<TestServer> server;
        // Filled in by stage(). Tests change single fields of it before calling update_ytdlp.
        YtdlpUpdateSettings settings;
        QString folder() const { return settings.folder; }
    };
    // Returns nullptr when the temporary folder or the server cannot be set up, so every caller
    // checks the pointer first. An empty folder means a folder inside work.
    std::unique_ptr<Stage> stage(const QString &folder = {}) const;
    // Serves one complete, correctly signed release of `file` on `server`.
    void publish(TestServer &server, const QByteArray &file) const;
    // Installs the first release, a stand-in of version 2026.01.01.
    void install_first(Stage &stage) const;

    // Holds the CA, server certificate and key files that certificates.make writes.
    QTemporaryDir certificate_dir;
    TestCertificates certificates;
    // The only key whose public half goes into the settings. Lists signed by stranger must
    // therefore fail the signature check.
    std::unique_ptr<OpenPgpTestKey> signer;
    std::unique_ptr<OpenPgpTestKey> stranger;
    // Empty when python3 is not on the search path; the zip-application tests skip in that case.
    QString python;
};

void TestYtdlpUpdate::initTestCase()
{
    QVERIFY(certificate_dir.isValid());
    // make returns an empty string on success and a message otherwise.
    const QString error = certificates.make(certificate_dir.path());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QString key_error;
    signer = OpenPgpTestKey::make(QStringLiteral("stand-in release signer"), {}, &key_error);
    QVERIFY2(signer, qPrintable(key_error));
    OpenPgpTestKey::Options quick;
    quick.type = QStringLiteral("EDDSA");
    // Made with the type option set to EDDSA, while signer uses the default options.
    stranger = OpenPgpTestKey::make(QStringLiteral("stranger"), quick, &key_error);
    QVERIFY2(stranger, qPrintable(key_error));
    // findExecutable gives an empty string when python3 is not found.
    python = QStandardPaths::findExecutable(QStringLiteral("python3"));
}

std::unique_ptr<TestYtdlpUpdate::Stage> TestYtdlpUpdate::stage(const QString &folder) const
{
    auto made = std::make_unique<Stage>();
    made->server = std::make_unique<TestServer>(TestServer::Kind::Https, certificates.server,
                                                certificates.server_key);
    // The server is created first so that its start can be tested. On failure the half-built Stage
    // is freed when `made` goes out of scope.
    if (!made->work.isValid() || !made->server->start())
        return nullptr;
    YtdlpUpdateSettings &settings = made->settings;
    // The three *_PATH constants are paths below this URL.
    settings.releases_url = made->server->base_url() + QStringLiteral("/releases");
    // Only the signer's public key, so a list signed by stranger is rejected.
    settings.signing_key = signer->public_key();
    settings.folder =
        folder.isEmpty() ? made->work.filePath(QStringLiteral("data/yt-dlp")) : folder;
    // The name matches the second line of sums_for, so the updater finds its hash there.
    settings.release_file = {QStringLiteral("yt-dlp"), {}};
    // Adds the test CA, so the local server's certificate is accepted for HTTPS.
    settings.extra_ca_certificates = {certificates.ca};
    // Three limits each for the list and for the file. Tests lower idle_timeout, overall_limit or
    // max_bytes one at a time to provoke a particular failure.
    settings.list_limits = {2s, 10s, 64 * 1024};
    settings.release_limits = {2s, 30s, 16 * 1024 * 1024};
    // The time allowed for the new file's --version run. The Hangs and cancel tests rely on the
    // updater ending that run.
    settings.version_limit = 20s;
    return made;
}

void TestYtdlpUpdate::publish(TestServer &server, const QByteArray &file) const
{
    // The same bytes are served as the list and passed to sign(), so the signature matches. A
    // later publish on the same server replaces earlier answers at these paths.
    const QByteArray sums = sums_for(file);
    server.answer(SUMS_PATH, TestServer::response(200, sums));
    server.answer(SIGNATURE_PATH, TestServer::response(200, signer->sign(sums)));
    server.answer(FILE_PATH, TestServer::response(200, file));
}

// Gives the failure tests a copy already in use to protect.
void TestYtdlpUpdate::install_first(Stage &stage) const
{
    publish(*stage.server, fake_release("2026.01.01"));
    const YtdlpUpdateResult first = zelvo::update_ytdlp(stage.settings);
    // A failed QVERIFY2 here only returns from this helper, which is why callers test
    // QTest::currentTestFailed right after calling it.
    QVERIFY2(first.outcome == YtdlpUpdateOutcome::Installed, qPrintable(first.detail));
}

// The own copy from nothing; a second look finds it current and fetches only the signed list;
// newer releases are picked up, the one before is kept and older ones go; an older release
// served later is not installed.
void TestYtdlpUpdate::install_then_up_to_date_then_newer()
{
    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    const QDir folder(s->folder());
    // The folder has not been created yet, so there is no copy in use.
    QVERIFY(!zelvo::find_own_ytdlp(s->folder()));

    const QByteArray v1 = fake_release("2026.01.01");
    publish(*s->server, v1);
    QList<zelvo::YtdlpUpdateStep> steps;
    // The callback can fire more than once for the same step. Only changes are recorded, so
    // `steps` holds the order of steps and nothing else.
    const auto note_step = [&steps](zelvo::YtdlpUpdateStep step, qint64, qint64) {
        if (steps.isEmpty() || steps.constLast() != step)
            steps.append(step);
    };
    YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings, nullptr, note_step);
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));
    QCOMPARE(result.version, QStringLiteral("2026.01.01"));
    // Each installed copy is named yt-dlp-<version> inside the folder.
    const QString v1_path = folder.absoluteFilePath(QStringLiteral("yt-dlp-2026.01.01"));
    QCOMPARE(result.path, v1_path);
    QCOMPARE(read_file(v1_path), v1);
    // The copy must be executable, because it is later started directly by its path.
    QVERIFY(QFileInfo(v1_path).isExecutable());
    QCOMPARE(steps, (QList<zelvo::YtdlpUpdateStep>{zelvo::YtdlpUpdateStep::FetchingList,
                                                   zelvo::YtdlpUpdateStep::Downloading,
                                                   zelvo::YtdlpUpdateStep::Testing}));
    std::optional<zelvo::OwnYtdlp> in_use = zelvo::find_own_ytdlp(s->folder());
    QVERIFY(in_use);
    QCOMPARE(in_use->path, v1_path);
    QCOMPARE(in_use->version, QStringLiteral("2026.01.01"));
    // After the first install there is no earlier copy, so the record's previous name is empty.
    QCOMPARE(zelvo::read_own_copy_record(s->folder())->previous, QString());
    // The look was noted, so that the next one can wait.
    const std::optional<QDateTime> looked = zelvo::last_check_time(s->folder());
    QVERIFY(looked);
    // is_check_due is false right after a look, so the next automatic look waits for
    // YTDLP_CHECK_INTERVAL.
    QVERIFY(
        !zelvo::is_check_due(looked, QDateTime::currentDateTime(), zelvo::YTDLP_CHECK_INTERVAL));

    // Nothing new: the signed list and the copy in use tell it; the file is not fetched.
    const qsizetype requests_before = s->server->requests().size();
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::UpToDate);
    QCOMPARE(result.version, QStringLiteral("2026.01.01"));
    QCOMPARE(result.path, v1_path);
    QStringList fetched;
    for (qsizetype i = requests_before; i < s->server->requests().size(); ++i)
        fetched.append(QString::fromLatin1(s->server->requests().at(i).target));
    // Only the list and its signature were fetched; the file itself was not.
    QCOMPARE(fetched,
             (QStringList{QString::fromLatin1(SUMS_PATH), QString::fromLatin1(SIGNATURE_PATH)}));

    const QByteArray v2 = fake_release("2026.02.02");
    publish(*s->server, v2);
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Installed);
    QCOMPARE(result.version, QStringLiteral("2026.02.02"));
    const QString v2_path = folder.absoluteFilePath(QStringLiteral("yt-dlp-2026.02.02"));
    QCOMPARE(zelvo::find_own_ytdlp(s->folder())->path, v2_path);
    QCOMPARE(zelvo::read_own_copy_record(s->folder())->previous,
             QStringLiteral("yt-dlp-2026.01.01"));
    QCOMPARE(read_file(v1_path), v1);

    const QByteArray v3 = fake_release("2026.03.03");
    publish(*s->server, v3);
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Installed);
    QCOMPARE(zelvo::read_own_copy_record(s->folder())->previous,
             QStringLiteral("yt-dlp-2026.02.02"));
    // After a third install only the copy in use and the one before it remain; the oldest was
    // removed.
    QCOMPARE(
        FolderState::of(s->folder()).copies.keys(),
        (QStringList{QStringLiteral("yt-dlp-2026.02.02"), QStringLiteral("yt-dlp-2026.03.03")}));

    // A release older than the copy in use, signed and all, is not installed over it.
    const FolderState before = FolderState::of(s->folder());
    publish(*s->server, v1);
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::UpToDate);
    QCOMPARE(result.version, QStringLiteral("2026.03.03"));
    QVERIFY(FolderState::of(s->folder()) == before);

    // The same version with other bytes (a repaired release) comes in beside it, under a name
    // of its own.
    const QByteArray v3_again = fake_release("2026.03.03", Behaviour::Answers, "rebuilt");
    publish(*s->server, v3_again);
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Installed);
    // The new bytes carry the same version as the copy in use, so they get a -2 suffix and the
    // earlier copy keeps its own name and bytes.
    QCOMPARE(result.path, folder.absoluteFilePath(QStringLiteral("yt-dlp-2026.03.03-2")));
    QCOMPARE(read_file(folder.filePath(QStringLiteral("yt-dlp-2026.03.03"))), v3);
    QCOMPARE(read_file(result.path), v3_again);

    // A copy in use that has gone missing is fetched again.
    QVERIFY(QFile::remove(result.path));
    QVERIFY(!zelvo::find_own_ytdlp(s->folder()));
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Installed);
    QCOMPARE(read_file(zelvo::find_own_ytdlp(s->folder())->path), v3_again);
}

// The program keeps older copies while a yt-dlp it started may run one, and removes them
// later; not while an update of the folder is under way.
void TestYtdlpUpdate::older_copies_wait_until_told()
{
    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    // With removal off, all three installs leave their copies in the folder.
    s->settings.remove_older_copies = false;
    QStringList versions{QStringLiteral("2026.01.01"), QStringLiteral("2026.02.02"),
                         QStringLiteral("2026.03.03")};
    for (const QString &version : versions) {
        publish(*s->server, fake_release(version.toLatin1()));
        const YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
        QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));
    }
    const QStringList all{QStringLiteral("yt-dlp-2026.01.01"), QStringLiteral("yt-dlp-2026.02.02"),
                          QStringLiteral("yt-dlp-2026.03.03")};
    QCOMPARE(FolderState::of(s->folder()).copies.keys(), all);
    {
        // Holding the folder's update.lock looks like an update under way. tryLock(0) takes it
        // without waiting, and removal must then leave every copy in place.
        QLockFile busy(QDir(s->folder()).filePath(QStringLiteral("update.lock")));
        QVERIFY(busy.tryLock(0));
        zelvo::remove_older_own_copies(s->folder());
        QCOMPARE(FolderState::of(s->folder()).copies.keys(), all);
    }
    // The lock was released when `busy` left its scope. Removal now drops only the oldest copy,
    // and all.mid(1) is the one before plus the one in use.
    zelvo::remove_older_own_copies(s->folder());
    QCOMPARE(FolderState::of(s->folder()).copies.keys(), all.mid(1));
    QCOMPARE(zelvo::find_own_ytdlp(s->folder())->version, QStringLiteral("2026.03.03"));
}

// A yt-dlp beside the program is checked as the own copy is, made ready beside it, and put in
// place in one step with the one it replaces kept; a refusal or a discarded one leaves the
// folder as it was. The own copy's folder is not touched.
void TestYtdlpUpdate::file_beside_the_program()
{
    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    const QDir app(s->work.filePath(QStringLiteral("app")));
    // The program's own folder, separate from the own-copy folder, which this test never expects
    // to exist.
    QVERIFY(QDir().mkpath(app.path()));
    const QString target = app.filePath(QStringLiteral("yt-dlp"));
    const QByteArray old = fake_release("2025.01.01");
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // Owner read, write and execute only, so the updater can read the file in use and run it to
    // ask its version.
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner));
    // Setting replace_file makes the update target this file instead of the own-copy folder.
    s->settings.replace_file = target;
    // Hidden files are included, so a dot-named file left behind would show up in the listing.
    const auto entries = [&app] { return app.entryList(QDir::Files | QDir::Hidden); };

    // Signed by another key: nothing is fetched beyond the list, nothing is left.
    const QByteArray next = fake_release("2026.01.01");
    publish(*s->server, next);
    // Only the signature is replaced after publish, so the list stays valid but is signed by the
    // wrong key.
    s->server->answer(SIGNATURE_PATH, TestServer::response(200, stranger->sign(sums_for(next))));
    YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.failure, YtdlpUpdateFailure::BadSignature);
    QCOMPARE(entries(), QStringList{QStringLiteral("yt-dlp")});
    QCOMPARE(read_file(target), old);

    // Ready beside it, the file in use untouched; not taken, it goes without a trace.
    publish(*s->server, next);
    result = zelvo::update_ytdlp(s->settings);
    // Staged means the new file is ready but not yet put in place. result.staged holds its path,
    // and the file in use is still the old one.
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Staged, qPrintable(result.detail));
    QCOMPARE(result.version, QStringLiteral("2026.01.01"));
    QCOMPARE(read_file(result.staged), next);
    QVERIFY(QFileInfo(result.staged).isExecutable());
    QCOMPARE(read_file(target), old);
    // Discarding removes the staged file, leaving only the original in the folder.
    zelvo::discard_staged_ytdlp(result);
    QCOMPARE(entries(), QStringList{QStringLiteral("yt-dlp")});

    // Taken: the new file in place, the old one kept beside it.
    result = zelvo::update_ytdlp(s->settings);
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Staged, qPrintable(result.detail));
    // Returns a new result with path set to the target and kept set to where the replaced file
    // went.
    result = zelvo::install_staged_ytdlp(result, s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Installed);
    QCOMPARE(result.path, target);
    QCOMPARE(result.kept, target + QStringLiteral(".previous"));
    QCOMPARE(read_file(target), next);
    QVERIFY(QFileInfo(target).isExecutable());
    QCOMPARE(read_file(result.kept), old);
    QCOMPARE(entries(), (QStringList{QStringLiteral("yt-dlp"), QStringLiteral("yt-dlp.previous")}));

    // The same file again: up to date from the signed list alone.
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::UpToDate);
    // An older release is never put over it; the file in use tells its version when asked.
    publish(*s->server, fake_release("2025.06.06"));
    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::UpToDate);
    QCOMPARE(result.version, QStringLiteral("2026.01.01"));
    QCOMPARE(entries(), (QStringList{QStringLiteral("yt-dlp"), QStringLiteral("yt-dlp.previous")}));
    // Working on replace_file never created the own-copy folder.
    QVERIFY(!QFileInfo::exists(s->folder()));
    // When the name has an extension, .previous goes before it: C:/Zelvo/yt-dlp.exe becomes
    // C:/Zelvo/yt-dlp.previous.exe. Without an extension it is appended, as seen above.
    QCOMPARE(zelvo::previous_ytdlp_file(QStringLiteral("C:/Zelvo/yt-dlp.exe")),
             QStringLiteral("C:/Zelvo/yt-dlp.previous.exe"));
}

// One value per way refused() breaks a release. The switch in refused() turns each into a change
// to the server or the settings.
enum class Fault {
    OtherSigner,
    ListChangedAfterSigning,
    SignatureMissing,
    HashDiffers,
    WebPage,
    CutShort,
    FileMissing,
    NotListed,
    ListGarbled,
    NoServer,
    SilentServer,
    Trickle,
    TooLarge,
    NoVersion,
    Fails,
    Hangs,
    Busy,
    NoFileForSystem,
};

// Each row gives the fault to inject, the failure code expected and a phrase that must appear in
// the plain reason.
void TestYtdlpUpdate::refused_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<YtdlpUpdateFailure>("expected");
    QTest::addColumn<QString>("words"); // in the plain reason

    QTest::newRow("signed by another key")
        << Fault::OtherSigner << YtdlpUpdateFailure::BadSignature << QStringLiteral("signature");
    QTest::newRow("list changed after signing")
        << Fault::ListChangedAfterSigning << YtdlpUpdateFailure::BadSignature
        << QStringLiteral("signature");
    QTest::newRow("no signature (404)")
        << Fault::SignatureMissing << YtdlpUpdateFailure::ServerError
        << QStringLiteral("error (404)");
    QTest::newRow("file differs from the signed list")
        << Fault::HashDiffers << YtdlpUpdateFailure::HashMismatch
        << QStringLiteral("not the yt-dlp that yt-dlp signed");
    QTest::newRow("a web page served as the file")
        << Fault::WebPage << YtdlpUpdateFailure::HtmlPage << QStringLiteral("web page");
    QTest::newRow("body cut short")
        << Fault::CutShort << YtdlpUpdateFailure::Truncated << QStringLiteral("broke off");
    QTest::newRow("file missing (404)")
        << Fault::FileMissing << YtdlpUpdateFailure::ServerError << QStringLiteral("error (404)");
    QTest::newRow("file not in the list") << Fault::NotListed << YtdlpUpdateFailure::NotInRelease
                                          << QStringLiteral("no file for this computer");
    QTest::newRow("list signed but garbled")
        << Fault::ListGarbled << YtdlpUpdateFailure::BadChecksumList
        << QStringLiteral("could not be read");
    QTest::newRow("no server") << Fault::NoServer << YtdlpUpdateFailure::Refused
                               << QStringLiteral("refused");
    QTest::newRow("server never answers") << Fault::SilentServer << YtdlpUpdateFailure::TimedOut
                                          << QStringLiteral("stopped answering");
    QTest::newRow("server trickles")
        << Fault::Trickle << YtdlpUpdateFailure::TooSlow << QStringLiteral("too slow");
    QTest::newRow("file far too large")
        << Fault::TooLarge << YtdlpUpdateFailure::TooLarge << QStringLiteral("far more");
    QTest::newRow("answers no version")
        << Fault::NoVersion << YtdlpUpdateFailure::DoesNotRun << QStringLiteral("did not start");
    QTest::newRow("fails to run") << Fault::Fails << YtdlpUpdateFailure::DoesNotRun
                                  << QStringLiteral("did not start");
    QTest::newRow("never answers")
        << Fault::Hangs << YtdlpUpdateFailure::DoesNotRun << QStringLiteral("in time");
    QTest::newRow("another update under way")
        << Fault::Busy << YtdlpUpdateFailure::Busy << QStringLiteral("under way");
    QTest::newRow("no release file for this computer")
        << Fault::NoFileForSystem << YtdlpUpdateFailure::NoReleaseForSystem
        << QStringLiteral("no ready-made file");
}

// Each way an update can go wrong leaves the copy in use, its record and the folder as they
// were, removes what it fetched, and says why in plain words with one thing to do.
void TestYtdlpUpdate::refused()
{
    QFETCH(Fault, fault);
    QFETCH(YtdlpUpdateFailure, expected);
    QFETCH(QString, words);

    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    install_first(*s);
    // install_first reports its failure but cannot end this slot, so the slot stops here instead.
    if (QTest::currentTestFailed())
        return;
    // Snapshot taken after the first install. It must survive every row unchanged.
    const FolderState before = FolderState::of(s->folder());
    const QString in_use = zelvo::find_own_ytdlp(s->folder())->path;

    TestServer &server = *s->server;
    const QByteArray next = fake_release("2026.02.02");
    // A valid newer release is published first, so each case below breaks exactly one part of it.
    publish(server, next);
    const QByteArray sums = sums_for(next);
    std::unique_ptr<TestServer> silent;
    std::unique_ptr<QLockFile> other_update;
    switch (fault) {
    case Fault::OtherSigner:
        // The correct list, but signed by a key that is not in the settings.
        server.answer(SIGNATURE_PATH, TestServer::response(200, stranger->sign(sums)));
        break;
    case Fault::ListChangedAfterSigning:
        // The list now lists another file's hash and no longer matches the signature made over the
        // original list.
        server.answer(SUMS_PATH, TestServer::response(200, sums_for(next + "tampered")));
        break;
    case Fault::SignatureMissing:
        server.answer(SIGNATURE_PATH, TestServer::response(404, "Not Found"));
        break;
    case Fault::HashDiffers:
        // The tag changes the bytes, so the served file's hash differs from the signed one.
        server.answer(
            FILE_PATH,
            TestServer::response(200, fake_release("2026.02.02", Behaviour::Answers, "changed")));
        break;
    case Fault::WebPage:
        // An HTML body served with a text/html content type, as a sign-in page would be.
        server.answer(FILE_PATH, TestServer::response(200,
                                                      "<!DOCTYPE html>\n<html><head><title>Sign in"
                                                      "</title></head><body>...</body></html>\n",
                                                      "Content-Type: text/html\r\n"));
        break;
    case Fault::CutShort:
        // The header promises the full length, but only half the bytes follow before the
        // connection closes. The empty piece, zero count and empty interval send nothing more.
        server.answer(
            FILE_PATH,
            StreamedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(next.size()) +
                               "\r\nConnection: close\r\n\r\n" + next.left(next.size() / 2),
                           {},
                           0,
                           {}});
        break;
    case Fault::FileMissing:
        server.answer(FILE_PATH, TestServer::response(404, "Not Found"));
        break;
    case Fault::NotListed: {
        // Correctly signed, but the list has no line named yt-dlp, so the release holds no file
        // for the configured name.
        const QByteArray other = sha256_hex(next) + "  yt-dlp_linux\n";
        server.answer(SUMS_PATH, TestServer::response(200, other));
        server.answer(SIGNATURE_PATH, TestServer::response(200, signer->sign(other)));
        break;
    }
    case Fault::ListGarbled: {
        // The signature check passes, so the failure must come from reading the list.
        const QByteArray garbled = "<html>Rate limited</html>\n";
        server.answer(SUMS_PATH, TestServer::response(200, garbled));
        server.answer(SIGNATURE_PATH, TestServer::response(200, signer->sign(garbled)));
        break;
    }
    case Fault::NoServer:
        // With the listening socket closed, connecting to the port is refused.
        server.close();
        break;
    case Fault::SilentServer:
        // This server accepts connections but never answers. The lower idle timeout of 500 ms ends
        // the wait quickly.
        silent = std::make_unique<TestServer>(TestServer::Kind::SilentTcp);
        QVERIFY(silent->start());
        s->settings.releases_url =
            QStringLiteral("https://127.0.0.1:%1/releases").arg(silent->serverPort());
        s->settings.list_limits.idle_timeout = 500ms;
        break;
    case Fault::Trickle:
        // A byte every 50 ms keeps each wait short; the whole would take minutes.
        server.answer(FILE_PATH, StreamedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: " +
                                                    QByteArray::number(next.size()) +
                                                    "\r\nConnection: close\r\n\r\n",
                                                "#", next.size(), 50ms});
        s->settings.release_limits.overall_limit = 1500ms;
        break;
    case Fault::TooLarge:
        // One byte below the file's size, so the download goes past the limit.
        s->settings.release_limits.max_bytes = next.size() - 1;
        break;
    case Fault::NoVersion:
    case Fault::Fails:
    case Fault::Hangs: {
        const Behaviour behaviour = fault == Fault::NoVersion ? Behaviour::NoVersion
                                    : fault == Fault::Fails   ? Behaviour::Fails
                                                              : Behaviour::Hangs;
        // Republished with a valid signature, so only the version run can fail. The one-second
        // limit keeps the Hangs row short, since its sleep would last 60 s.
        publish(server, fake_release("2026.02.02", behaviour));
        s->settings.version_limit = 1s;
        break;
    }
    case Fault::Busy:
        // Holds the folder's update lock, as a concurrent update would.
        other_update =
            std::make_unique<QLockFile>(QDir(s->folder()).filePath(QStringLiteral("update.lock")));
        QVERIFY(other_update->tryLock(0));
        break;
    case Fault::NoFileForSystem:
        // A choice made for another kernel and CPU, which the test expects to give no ready-made
        // release file.
        s->settings.release_file =
            zelvo::choose_release_file({QStringLiteral("linux"), QStringLiteral("riscv64"), false});
        break;
    }

    const YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Failed);
    QVERIFY2(
        result.failure == expected,
        qPrintable(QStringLiteral("failure %1: %2").arg(int(result.failure)).arg(result.detail)));
    QVERIFY2(result.reason.contains(words), qPrintable(result.reason));
    // Every failure must offer a next step as well as a reason.
    QVERIFY(!result.next_step.isEmpty());
    // The two plain texts must not contain a double hyphen. The technical detail only has to be
    // non-empty.
    for (const QString &text : {result.reason, result.next_step})
        QVERIFY2(!text.contains(QLatin1String("--")), qPrintable(text));
    QVERIFY(!result.detail.isEmpty());
    // The folder, the record and the copy in use are all as they were before the failed update.
    QVERIFY(FolderState::of(s->folder()) == before);
    QCOMPARE(zelvo::find_own_ytdlp(s->folder())->path, in_use);
}

namespace {

// Runs a program and waits; what it printed when it failed.
QString run_tool(const QString &program, const QStringList &arguments)
{
    // An empty string means the program finished in time with exit code 0, and callers test for
    // that.
    const ProgramRun ran = run(program, arguments, 30000);
    return ran.error;
}

} // namespace

// The own copy's folder on a small disk that fills up while the release comes in.
void TestYtdlpUpdate::full_disk()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString small = work.filePath(QStringLiteral("small disk"));
    QVERIFY(QDir().mkpath(small));
    // A tmpfs of 512 KiB. Mounting needs root, so a non-empty error skips the test rather than
    // failing it.
    const QString mounted =
        run_tool(QStringLiteral("mount"),
                 {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                  QStringLiteral("size=512k"), QStringLiteral("tmpfs"), small});
    if (!mounted.isEmpty())
        QSKIP(qPrintable(QStringLiteral("a full disk needs a small tmpfs, and mounting one "
                                        "needs root: ") +
                         mounted));
    // Declared before the Stage, so the Stage is destroyed first and the lazy unmount (-l) runs
    // last, even after a failed check.
    const auto unmount = qScopeGuard([&small] {
        run_tool(QStringLiteral("umount"), {QStringLiteral("-l"), small});
    });

    // The own-copy folder lies on the small disk.
    const std::unique_ptr<Stage> s = stage(QDir(small).filePath(QStringLiteral("yt-dlp")));
    QVERIFY(s);
    install_first(*s);
    if (QTest::currentTestFailed())
        return;
    const FolderState before = FolderState::of(s->folder());
    // The padding follows an `exit 0` and a comment mark, so the script still runs. At over 1 MiB
    // it cannot fit in 512 KiB, yet stays under the 16 MiB release limit.
    QByteArray big = fake_release("2026.02.02") + "exit 0\n# ";
    big.append(QByteArray(1024 * 1024, 'x'));
    publish(*s->server, big);

    const YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Failed);
    QVERIFY2(result.failure == YtdlpUpdateFailure::DiskFull, qPrintable(result.detail));
    QVERIFY2(result.reason.contains(QLatin1String("too full")), qPrintable(result.reason));
    // The half-written download must also be gone, or the snapshot's leftover list would differ.
    QVERIFY(FolderState::of(s->folder()) == before);
}

// A folder that cannot be written: read-only for a user, a read-only file system for root.
void TestYtdlpUpdate::folder_not_writable()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString base = work.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(base));
    // The folder was just made by this process, so owner id 0 means the tests run as root, and
    // permission bits would not stop root from writing.
    const bool as_root = QFileInfo(base).ownerId() == 0;
    if (as_root) {
        const QString mounted =
            run_tool(QStringLiteral("mount"),
                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                      QStringLiteral("size=4m"), QStringLiteral("tmpfs"), base});
        if (!mounted.isEmpty())
            QSKIP(qPrintable(QStringLiteral("root may write anywhere, and mounting a disk that "
                                            "can be made read-only failed: ") +
                             mounted));
    }
    // as_root is captured by value, and the unmount runs only when this test mounted the disk.
    const auto unmount = qScopeGuard([&base, as_root] {
        if (as_root)
            run_tool(QStringLiteral("umount"), {QStringLiteral("-l"), base});
    });

    const std::unique_ptr<Stage> s = stage(QDir(base).filePath(QStringLiteral("yt-dlp")));
    QVERIFY(s);
    install_first(*s);
    if (QTest::currentTestFailed())
        return;
    const FolderState before = FolderState::of(s->folder());
    publish(*s->server, fake_release("2026.02.02"));
    // The first install has already gone through, and only now is the folder made unwritable.
    if (as_root) {
        const QString remounted = run_tool(
            QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,ro"), base});
        QVERIFY2(remounted.isEmpty(), qPrintable(remounted));
    } else {
        // Read and execute without write: the folder can still be listed and its files read.
        QVERIFY(QFile::setPermissions(s->folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    // Restores write permission so the temporary folder can be deleted. It is declared after
    // `unmount`, so it runs before the disk is unmounted.
    const auto writable = qScopeGuard([&s] {
        QFile::setPermissions(s->folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner);
    });

    const YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Failed);
    QVERIFY2(result.failure == YtdlpUpdateFailure::FolderNotWritable, qPrintable(result.detail));
    // The reason names the folder in the platform's own path separators.
    QVERIFY2(result.reason.contains(QDir::toNativeSeparators(s->folder())),
             qPrintable(result.reason));
    QVERIFY(FolderState::of(s->folder()) == before);
    QCOMPARE(zelvo::find_own_ytdlp(s->folder())->version, QStringLiteral("2026.01.01"));
}

void TestYtdlpUpdate::cancelled_data()
{
    // The step at which the update is cancelled.
    QTest::addColumn<zelvo::YtdlpUpdateStep>("at");
    QTest::newRow("fetching the list") << zelvo::YtdlpUpdateStep::FetchingList;
    QTest::newRow("downloading the file") << zelvo::YtdlpUpdateStep::Downloading;
    QTest::newRow("testing the new file") << zelvo::YtdlpUpdateStep::Testing;
}

// Cancel at any step: nothing changes and nothing half-written is left.
void TestYtdlpUpdate::cancelled()
{
    QFETCH(zelvo::YtdlpUpdateStep, at);

    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    install_first(*s);
    if (QTest::currentTestFailed())
        return;
    const FolderState before = FolderState::of(s->folder());
    // A release whose version run hangs, so cancelling at Testing finds a process still running.
    const QByteArray next = fake_release("2026.02.02", Behaviour::Hangs);
    publish(*s->server, next);
    // The last byte comes late, so that a cancel finds the file half-way.
    s->server->answer(
        FILE_PATH,
        StreamedAnswer{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(next.size()) +
                           "\r\nConnection: close\r\n\r\n" + next.left(next.size() - 1),
                       next.right(1), 1, 300ms});
    // Five seconds, so the 300 ms pause is not taken for a stalled server.
    s->settings.release_limits.idle_timeout = 5s;

    // The updater reads the flag through the pointer passed to it.
    std::atomic_bool cancel{false};
    bool reached = false;
    // Sets the flag as soon as the step of this row is reported. `reached` shows that the step
    // actually came up.
    const auto cancel_at = [&](zelvo::YtdlpUpdateStep step, qint64, qint64) {
        if (step == at) {
            reached = true;
            cancel = true;
        }
    };
    QElapsedTimer clock;
    clock.start();
    const YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings, &cancel, cancel_at);
    QVERIFY(reached);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::Cancelled);
    QVERIFY(FolderState::of(s->folder()) == before);
    // The stand-in that hangs in its version run was ended, not waited for.
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
}

// As the program runs it: on a thread that Qt did not start, which has no event loop of its
// own, while the thread that made the request goes on.
void TestYtdlpUpdate::from_a_thread_of_its_own()
{
    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    publish(*s->server, fake_release("2026.01.01"));
    std::atomic_bool done{false};
    YtdlpUpdateResult result;
    // A plain std::thread with no Qt event loop of its own. `result` is written before `done` is
    // set.
    std::thread updater([&] {
        result = zelvo::update_ytdlp(s->settings);
        done = true;
    });
    // The server answers on this thread's event loop meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
    // Joining before reading `result` makes the thread's write to it visible here.
    updater.join();
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));
    QCOMPARE(zelvo::find_own_ytdlp(s->folder())->version, QStringLiteral("2026.01.01"));
}

// A yt-dlp started from the copy in use keeps running on its own file while a refresh installs
// another release: zip applications read their own file again, by name, for every module
// they load.
void TestYtdlpUpdate::running_copy_keeps_its_file()
{
    if (python.isEmpty())
        QSKIP("needs python3 to run zip applications");
    QTemporaryDir build;
    QVERIFY(build.isValid());
    const QString first = build.filePath(QStringLiteral("first"));
    const QString second = build.filePath(QStringLiteral("second"));
    // The two files differ in version, printed tag and padding (1000 versus 150000 bytes), so the
    // second file's modules sit at other offsets than the first's.
    for (const auto &[path, version, tag, padding] :
         {std::tuple{first, "2026.01.01", "first", "1000"},
          std::tuple{second, "2026.02.02", "second", "150000"}}) {
        const ProgramRun made =
            run(python, {QStringLiteral("-c"), QString::fromUtf8(MAKE_ZIP_APPLICATION), path,
                         QString::fromLatin1(version), QString::fromLatin1(tag),
                         QString::fromLatin1(padding)});
        QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
    }

    // The fault this guards against, shown on a scratch copy: the file replaced under a
    // running zip application breaks it or has it load the new file's modules.
    {
        const QString scratch = build.filePath(QStringLiteral("scratch"));
        QVERIFY(QFile::copy(first, scratch));
        // Read and execute for the owner, so the scratch copy can be started directly.
        QVERIFY(QFile::setPermissions(scratch, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        const QString go = build.filePath(QStringLiteral("go scratch"));
        QProcess running;
        running.start(scratch, {QStringLiteral("run"), go});
        QVERIFY(running.waitForReadyRead(20000));
        const QString replacement = build.filePath(QStringLiteral("replacement"));
        QVERIFY(QFile::copy(second, replacement));
        // rename puts the second file under the scratch name while the first process is still
        // waiting.
        QVERIFY(std::rename(QFile::encodeName(replacement).constData(),
                            QFile::encodeName(scratch).constData()) == 0);
        // Opening for writing creates the go file, which ends the script's wait. It polls every 20
        // ms and exits with status 3 after 3000 polls.
        QVERIFY(QFile(go).open(QIODevice::WriteOnly));
        QVERIFY(running.waitForFinished(30000));
        const QByteArray output = running.readAllStandardOutput();
        // Either the run failed or it loaded modules from the new file. If neither happened, the
        // replacement did not disturb it and this check fails.
        QVERIFY2(running.exitCode() != 0 || output.contains("second"),
                 "the scratch copy was not disturbed by the replacement; the check below would "
                 "prove nothing");
    }

    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    publish(*s->server, read_file(first));
    YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));

    // Started as the lookup gives it: the versioned file itself.
    const QString go = build.filePath(QStringLiteral("go"));
    QProcess running;
    // The copy in use is started by its versioned path, exactly as the lookup returns it.
    running.start(zelvo::find_own_ytdlp(s->folder())->path, {QStringLiteral("run"), go});
    QVERIFY(running.waitForReadyRead(20000));
    // The second release is installed while the first process is still waiting for the go file.
    publish(*s->server, read_file(second));
    result = zelvo::update_ytdlp(s->settings);
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));
    QCOMPARE(result.version, QStringLiteral("2026.02.02"));
    // Still running, so the install really happened during the run.
    QVERIFY(running.state() == QProcess::Running);
    QVERIFY(QFile(go).open(QIODevice::WriteOnly));

    QVERIFY(running.waitForFinished(30000));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
    QVERIFY2(running.exitCode() == 0, running.readAllStandardError().constData());
    const QList<QByteArray> lines = running.readAllStandardOutput().trimmed().split('\n');
    // All 30 modules were loaded from the first file, even though a newer release was installed
    // meanwhile.
    QCOMPARE(lines.size(), 30);
    for (const QByteArray &line : lines)
        QCOMPARE(line, QByteArray("first"));
}

// yt-dlp's own zip application as the release, and the same with a newer version inside.
void TestYtdlpUpdate::real_release()
{
    // A path fixed at build time. The test skips when no file is there.
    const QString tool = QStringLiteral(ZELVO_YTDLP_RELEASE_FILE);
    if (!QFileInfo(tool).isFile())
        QSKIP(qPrintable(QStringLiteral("needs yt-dlp's zip application at ") + tool));
    if (python.isEmpty())
        QSKIP("needs python3 to run yt-dlp's zip application");
    QTemporaryDir build;
    QVERIFY(build.isValid());
    const QString newer = build.filePath(QStringLiteral("newer"));
    // Writes a copy of the given file with another version inside, passing the input path, the
    // output path and the new version.
    const ProgramRun rewritten =
        run(python, {QStringLiteral("-c"), QString::fromUtf8(zelvo::test::REWRITE_YTDLP_VERSION),
                     tool, newer, QStringLiteral("2026.09.01")});
    QVERIFY2(rewritten.error.isEmpty(), qPrintable(rewritten.error));

    const std::unique_ptr<Stage> s = stage();
    QVERIFY(s);
    publish(*s->server, read_file(tool));
    YtdlpUpdateResult result = zelvo::update_ytdlp(s->settings);
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));
    // The installed version is the one the given file reports, and the copy is named after it.
    QCOMPARE(result.version, QStringLiteral("2026.08.19"));
    QCOMPARE(QFileInfo(result.path).fileName(), QStringLiteral("yt-dlp-2026.08.19"));

    result = zelvo::update_ytdlp(s->settings);
    QCOMPARE(result.outcome, YtdlpUpdateOutcome::UpToDate);

    publish(*s->server, read_file(newer));
    result = zelvo::update_ytdlp(s->settings);
    QVERIFY2(result.outcome == YtdlpUpdateOutcome::Installed, qPrintable(result.detail));
    QCOMPARE(result.version, QStringLiteral("2026.09.01"));
    const ProgramRun answered =
        run(zelvo::find_own_ytdlp(s->folder())->path, {QStringLiteral("--version")});
    QVERIFY2(answered.error.isEmpty(), qPrintable(answered.error));
    QCOMPARE(answered.output.trimmed(), QByteArray("2026.09.01"));
}

// The facts of this computer, with python3 asked where the choice depends on it and looked
// for on the search path; the own copy's folder from this user's environment.
void TestYtdlpUpdate::this_computer()
{
    // qgetenv gives a null array for an unset variable. The guard uses isNull to unset it again
    // instead of setting it empty.
    const QByteArray saved_path = qgetenv("PATH");
    const QByteArray saved_data_home = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", saved_path);
        if (saved_data_home.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", saved_data_home);
    });

    // Kernel and CPU must match what QSysInfo reports.
    const zelvo::ReleaseSystem system = zelvo::gather_release_system();
    QCOMPARE(system.kernel, QSysInfo::kernelType());
    QCOMPARE(system.cpu, QSysInfo::currentCpuArchitecture());
    // The python check runs only when the release choice depends on python. Then the expected
    // answer is true only if python3 is on the search path and is_python_3_10_or_newer accepts its
    // --version output.
    if (zelvo::release_choice_needs_python(system.kernel, system.cpu)) {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        bool expected = false;
        if (!python.isEmpty()) {
            QProcess asked;
            asked.start(python, {QStringLiteral("--version")});
            QVERIFY(asked.waitForFinished(10000));
            expected = zelvo::is_python_3_10_or_newer(
                QString::fromLocal8Bit(asked.readAllStandardOutput()));
        }
        QCOMPARE(system.has_python_3_10, expected);
        // No python3 on the search path: none is found elsewhere.
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        // With only an empty folder on the search path, no python may be found anywhere. PATH is
        // restored at once, before the calls below.
        qputenv("PATH", QFile::encodeName(empty.path()));
        QVERIFY(!zelvo::gather_release_system().has_python_3_10);
        qputenv("PATH", saved_path);
    }

    QTemporaryDir data;
    QVERIFY(data.isValid());
    // The data folder is moved into a temporary directory, so the default folder can be checked
    // without touching this user's data.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const zelvo::YtdlpUpdateSettings settings = zelvo::default_ytdlp_update_settings(system);
    // On Linux the default folder is a fixed subfolder of XDG_DATA_HOME.
    if (QSysInfo::kernelType() == QLatin1String("linux"))
        QCOMPARE(settings.folder,
                 QDir(data.path()).filePath(QStringLiteral("zelvo-video-downloader/yt-dlp")));
    QCOMPARE(settings.folder, zelvo::own_ytdlp_folder());
    // The default settings pick the same release file as choosing for this system directly.
    QCOMPARE(settings.release_file.name, zelvo::choose_release_file(system).name);
    QVERIFY(settings.releases_url.startsWith(QLatin1String("https://")));
    // The built-in signing key must be readable enough to give a fingerprint.
    QVERIFY(zelvo::openpgp_fingerprint(settings.signing_key));
}

// A QCoreApplication with no GUI, whose event loop lets the test server answer while the QTRY
// macros wait.
QTEST_GUILESS_MAIN(TestYtdlpUpdate)
#include "test_ytdlp_update.moc"
