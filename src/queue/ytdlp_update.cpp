#include "queue/ytdlp_update.h"

#include "base/ytdlp_own_copy.h"
#include "net/openpgp_verify.h"
#include "process/run_to_end.h"
#include "ytdlp/release_source.h"
#include "ytdlp/ytdlp_version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>

#include <filesystem>
#include <optional>

namespace zelvo {

namespace {

const QString SUMS_NAME = QStringLiteral("SHA2-256SUMS");
const QString SIGNATURE_NAME = QStringLiteral("SHA2-256SUMS.sig");
// Files being fetched start with this; whatever a killed update left is removed by the next.
const QString INCOMING_PREFIX = QStringLiteral(".incoming-");
const QString LOCK_FILE = QStringLiteral("update.lock");
// The same beside the program, where other files live: names that say whose they are.
const QString BESIDE_INCOMING_PREFIX = QStringLiteral(".yt-dlp-incoming-");
const QString BESIDE_LOCK_FILE = QStringLiteral(".yt-dlp-update.lock");

// What is kept of a `--version` run's output.
constexpr qint64 VERSION_OUTPUT_LIMIT = 64 * 1024;
const QFileDevice::Permissions executable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
// Enough of a file to tell a web page.
constexpr qint64 HEAD_BYTES = 1024;

// Runs program with arguments and waits, at most limit; the whole tree ends with it.
TreeRun run_program(const QStringList &args, std::chrono::milliseconds limit,
                    const std::atomic_bool *cancel)
{
    return run_to_end(args, VERSION_OUTPUT_LIMIT, limit, cancel);
}

std::optional<QByteArray> sha256_of_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return hash.result();
}

QByteArray head_of_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(HEAD_BYTES) : QByteArray();
}

// What a web server sends in place of a file it does not have: an error or sign-in page.
bool looks_like_web_page(const QByteArray &head)
{
    QByteArray text = head;
    if (text.startsWith("\xef\xbb\xbf"))
        text.remove(0, 3);
    text = text.trimmed().toLower();
    return text.startsWith('<') && (text.contains("<html") || text.contains("<!doctype html"));
}

YtdlpUpdateFailure failure_of_download(DownloadError error)
{
    switch (error) {
    case DownloadError::NoConnection:
        return YtdlpUpdateFailure::NoConnection;
    case DownloadError::Refused:
        return YtdlpUpdateFailure::Refused;
    case DownloadError::NotSecure:
        return YtdlpUpdateFailure::NotSecure;
    case DownloadError::TimedOut:
        return YtdlpUpdateFailure::TimedOut;
    case DownloadError::TooSlow:
        return YtdlpUpdateFailure::TooSlow;
    case DownloadError::HttpStatus:
        return YtdlpUpdateFailure::ServerError;
    case DownloadError::TooLarge:
        return YtdlpUpdateFailure::TooLarge;
    case DownloadError::Truncated:
        return YtdlpUpdateFailure::Truncated;
    case DownloadError::BadAnswer:
        return YtdlpUpdateFailure::BadAnswer;
    case DownloadError::DiskFull:
        return YtdlpUpdateFailure::DiskFull;
    case DownloadError::CannotWrite:
        return YtdlpUpdateFailure::FolderNotWritable;
    case DownloadError::None:
    case DownloadError::Cancelled:
        break;
    }
    return YtdlpUpdateFailure::None;
}

// A file operation's failure: a full disk, or a folder that cannot be written.
YtdlpUpdateFailure failure_of_file(QFileDevice::FileError error)
{
    return error == QFileDevice::ResourceError ? YtdlpUpdateFailure::DiskFull
                                               : YtdlpUpdateFailure::FolderNotWritable;
}

void remove_leftovers(const QDir &folder, const QString &prefix)
{
    const QStringList names =
        folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        QFile::remove(folder.filePath(name));
}

// Removes installed copies other than those named; one in use by a running yt-dlp on Windows
// cannot be removed and stays for a later run.
void remove_old_copies(const QDir &folder, const QStringList &keep)
{
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (is_own_copy_file_name(name) && !keep.contains(name))
            QFile::remove(folder.filePath(name));
    }
}

// The name the new copy takes: "yt-dlp-<version>", or a free variant when a copy of that
// name with other bytes is there already (an existing file is never replaced). `same` is set
// when a copy of that name holds these very bytes.
QString name_for_copy(const QDir &folder, const QString &version, const QString &extension,
                      const QByteArray &digest, bool *same)
{
    *same = false;
    const QString stem = QStringLiteral("yt-dlp-") + version;
    for (int n = 1;; ++n) {
        const QString name =
            (n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n)) + extension;
        const QString path = folder.filePath(name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            return name;
        if (!info.isSymLink() && info.isFile() && sha256_of_file(path) == digest) {
            *same = true;
            return name;
        }
    }
}

std::filesystem::path fs_path(const QString &path)
{
    return std::filesystem::path(path.toStdU16String());
}

// A second name for the file, or else a copy of it: the file in use kept as it is.
bool keep_copy(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::create_hard_link(fs_path(from), fs_path(to), error);
    return !error || QFile::copy(from, to);
}

bool mark_check(const QDir &folder, QFileDevice::FileError *error)
{
    QFile mark(folder.filePath(LAST_CHECK_FILE));
    if (!mark.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !mark.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime)) {
        *error = mark.error();
        return false;
    }
    return true;
}

class Update {
public:
    Update(const YtdlpUpdateSettings &settings, const std::atomic_bool *cancel,
           const YtdlpUpdateProgress &progress)
        : settings(settings)
        , cancel(cancel)
        , progress(progress)
        , folder(settings.replace_file.isEmpty() ? settings.folder
                                                 : QFileInfo(settings.replace_file).absolutePath())
    {
    }

    YtdlpUpdateResult run();

private:
    bool cancelled() const { return cancel && cancel->load(); }
    YtdlpUpdateResult fail(YtdlpUpdateFailure failure, const QString &detail,
                           int http_status = 0) const;
    YtdlpUpdateResult stopped() const;
    void report(YtdlpUpdateStep step, qint64 received = 0, qint64 total = -1) const
    {
        if (progress)
            progress(step, received, total);
    }
    QUrl release_url(const QString &name) const
    {
        return QUrl(settings.releases_url + QLatin1Char('/') + name);
    }
    DownloadRequest request(const QString &name, const DownloadLimits &limits) const;
    std::optional<YtdlpUpdateResult> fetch_small(const QString &name, QByteArray &body) const;
    // The version of the file in use beside the program, as it answers; none when it does not.
    std::optional<YtdlpVersion> version_beside() const;
    bool replacing() const { return !settings.replace_file.isEmpty(); }

    const YtdlpUpdateSettings &settings;
    const std::atomic_bool *cancel;
    const YtdlpUpdateProgress &progress;
    QDir folder;
    mutable bool beside_version_asked = false;
    mutable std::optional<YtdlpVersion> beside_version;
};

YtdlpUpdateResult Update::fail(YtdlpUpdateFailure failure, const QString &detail,
                               int http_status) const
{
    YtdlpUpdateResult result;
    result.outcome = YtdlpUpdateOutcome::Failed;
    result.failure = failure;
    const YtdlpUpdateTexts texts = ytdlp_update_failure_texts(failure, settings, http_status);
    result.reason = texts.reason;
    result.next_step = texts.next_step;
    result.detail = detail;
    return result;
}

YtdlpUpdateResult Update::stopped() const
{
    YtdlpUpdateResult result;
    result.outcome = YtdlpUpdateOutcome::Cancelled;
    return result;
}

DownloadRequest Update::request(const QString &name, const DownloadLimits &limits) const
{
    DownloadRequest request;
    request.url = release_url(name);
    request.extra_ca_certificates = settings.extra_ca_certificates;
    request.limits = limits;
    request.cancel = cancel;
    return request;
}

std::optional<YtdlpUpdateResult> Update::fetch_small(const QString &name, QByteArray &body) const
{
    const DownloadResult fetched = download_bytes(request(name, settings.list_limits), body);
    if (fetched.error == DownloadError::None)
        return std::nullopt;
    if (fetched.error == DownloadError::Cancelled)
        return stopped();
    return fail(failure_of_download(fetched.error), name + QStringLiteral(": ") + fetched.detail,
                fetched.http_status);
}

std::optional<YtdlpVersion> Update::version_beside() const
{
    if (!beside_version_asked) {
        beside_version_asked = true;
        const TreeRun run = run_program(
            {settings.replace_file, QStringLiteral("--ignore-config"), QStringLiteral("--version")},
            settings.version_limit, cancel);
        if (run.started && !run.timed_out && !run.cancelled && run.exit_code == 0)
            beside_version = parse_ytdlp_version(QString::fromLocal8Bit(run.stdout_bytes));
    }
    return beside_version;
}

YtdlpUpdateResult Update::run()
{
    if (settings.release_file.name.isEmpty())
        return fail(YtdlpUpdateFailure::NoReleaseForSystem, settings.release_file.reason);
    if (replacing()) {
        const QFileInfo target(settings.replace_file);
        if (target.isSymLink() || !target.isFile())
            return fail(YtdlpUpdateFailure::FolderNotWritable,
                        settings.replace_file + QStringLiteral(" is no plain file"));
    } else if (settings.folder.isEmpty() || !QDir().mkpath(settings.folder)) {
        return fail(YtdlpUpdateFailure::FolderNotWritable,
                    QStringLiteral("cannot make the folder ") + settings.folder);
    }

    // One update of a folder at a time, also across several running copies of the program.
    const QString lock_path = folder.filePath(replacing() ? BESIDE_LOCK_FILE : LOCK_FILE);
    QLockFile lock(lock_path);
    // Held as long as the update runs, which may be many minutes on a slow line; only a lock
    // whose process is gone counts as left over.
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError)
            return fail(YtdlpUpdateFailure::Busy, QStringLiteral("the folder is locked"));
        return fail(YtdlpUpdateFailure::FolderNotWritable,
                    QStringLiteral("cannot write ") + lock_path);
    }
    const QString incoming_prefix = replacing() ? BESIDE_INCOMING_PREFIX : INCOMING_PREFIX;
    remove_leftovers(folder, incoming_prefix);
    // Only the own copy is looked after in the background, by the time of its last look.
    QFileDevice::FileError mark_error = QFileDevice::NoError;
    if (!replacing() && !mark_check(folder, &mark_error))
        return fail(failure_of_file(mark_error),
                    QStringLiteral("cannot write ") + folder.filePath(LAST_CHECK_FILE));

    // The signed list of the release's files.
    report(YtdlpUpdateStep::FetchingList);
    QByteArray sums;
    QByteArray signature;
    if (std::optional<YtdlpUpdateResult> ended = fetch_small(SUMS_NAME, sums))
        return *ended;
    if (std::optional<YtdlpUpdateResult> ended = fetch_small(SIGNATURE_NAME, signature))
        return *ended;
    const SignatureVerdict verdict =
        verify_detached_signature(settings.signing_key, sums, signature);
    if (verdict.check != SignatureCheck::Valid)
        return fail(YtdlpUpdateFailure::BadSignature, verdict.detail);
    const std::optional<QList<Sha256Entry>> listed = parse_sha256_sums(sums);
    if (!listed)
        return fail(YtdlpUpdateFailure::BadChecksumList,
                    SUMS_NAME + QStringLiteral(" is signed but not a list of SHA-256 sums"));
    const QString &release_name = settings.release_file.name;
    const std::optional<QByteArray> digest = find_sha256(*listed, release_name);
    if (!digest)
        return fail(YtdlpUpdateFailure::NotInRelease,
                    SUMS_NAME + QStringLiteral(" lists no ") + release_name);

    // The copy in use may be the newest already; then nothing more is fetched.
    const std::optional<OwnCopyRecord> record =
        replacing() ? std::nullopt : read_own_copy_record(folder.path());
    const std::optional<OwnYtdlp> in_use =
        replacing() ? std::optional<OwnYtdlp>(OwnYtdlp{settings.replace_file, {}})
                    : find_own_ytdlp(folder.path());
    if (in_use && sha256_of_file(in_use->path) == *digest) {
        YtdlpUpdateResult result;
        result.outcome = YtdlpUpdateOutcome::UpToDate;
        result.version = in_use->version;
        result.path = in_use->path;
        return result;
    }
    if (cancelled())
        return stopped();

    // The release file, beside its place, hidden until it has passed every check and removed
    // unless it took its place. (Not a QTemporaryFile: Linux's unnamed temporary file stays
    // open until it is given its name, and a file open for writing cannot be run.)
    // Windows runs a program by its extension.
    const QString extension =
        release_name.endsWith(QLatin1String(".exe")) ? QStringLiteral(".exe") : QString();
    QFile incoming(folder.filePath(incoming_prefix +
                                   QString::number(QRandomGenerator::global()->generate64(), 16) +
                                   extension));
    if (!incoming.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return fail(failure_of_file(incoming.error()), QStringLiteral("cannot write in ") +
                                                           folder.path() + QStringLiteral(": ") +
                                                           incoming.errorString());
    bool keep_incoming = false;
    const auto remove_incoming = qScopeGuard([&incoming, &keep_incoming] {
        if (!keep_incoming)
            incoming.remove();
    });
    DownloadRequest release_request = request(release_name, settings.release_limits);
    release_request.progress = [this](qint64 received, qint64 total) {
        report(YtdlpUpdateStep::Downloading, received, total);
    };
    const DownloadResult fetched = download_to(release_request, incoming);
    incoming.close();
    if (fetched.error == DownloadError::Cancelled)
        return stopped();
    if (fetched.error != DownloadError::None)
        return fail(failure_of_download(fetched.error),
                    release_name + QStringLiteral(": ") + fetched.detail, fetched.http_status);
    const QString incoming_path = incoming.fileName();
    if (sha256_of_file(incoming_path) != *digest) {
        const bool web_page = looks_like_web_page(head_of_file(incoming_path));
        return fail(web_page ? YtdlpUpdateFailure::HtmlPage : YtdlpUpdateFailure::HashMismatch,
                    QStringLiteral("%1 (%2 bytes) does not have the SHA-256 that %3 lists")
                        .arg(release_name)
                        .arg(fetched.bytes)
                        .arg(SUMS_NAME));
    }
    if (!QFile::setPermissions(incoming_path, executable))
        return fail(YtdlpUpdateFailure::FolderNotWritable,
                    QStringLiteral("cannot make ") + incoming_path + QStringLiteral(" executable"));

    // It must run and say which release it is.
    report(YtdlpUpdateStep::Testing);
    const TreeRun run =
        run_program({incoming_path, QStringLiteral("--ignore-config"), QStringLiteral("--version")},
                    settings.version_limit, cancel);
    if (run.cancelled)
        return stopped();
    const std::optional<YtdlpVersion> version =
        run.started && !run.timed_out && run.exit_code == 0
            ? parse_ytdlp_version(QString::fromLocal8Bit(run.stdout_bytes))
            : std::nullopt;
    if (!version) {
        const QString what =
            !run.started    ? QStringLiteral("did not start: ") + run.start_error
            : run.timed_out ? QStringLiteral("gave no answer in time")
            : run.exit_code != 0
                ? QStringLiteral("ended with exit code %1").arg(run.exit_code)
                : QStringLiteral("answered \"%1\"")
                      .arg(QString::fromLocal8Bit(run.stdout_bytes.left(200).trimmed()));
        return fail(YtdlpUpdateFailure::DoesNotRun,
                    release_name + QStringLiteral(" --version ") + what);
    }
    // The file beside the program says its version only when asked.
    const std::optional<QString> in_use_version =
        replacing()
            ? (version_beside() ? std::optional<QString>(version_beside()->text) : std::nullopt)
        : in_use ? std::optional<QString>(in_use->version)
                 : std::nullopt;
    if (in_use_version && compare_ytdlp_versions(version->text, *in_use_version) < 0) {
        // An older release than the one in use is never installed over it.
        YtdlpUpdateResult result;
        result.outcome = YtdlpUpdateOutcome::UpToDate;
        result.version = *in_use_version;
        result.path = in_use->path;
        result.detail = QStringLiteral("the release offered (%1) is older than the copy in use")
                            .arg(version->text);
        return result;
    }
    if (cancelled())
        return stopped();

    if (replacing()) {
        // Ready beside the file in use, with that file kept under a second name; the caller puts
        // it in place while nothing runs the file (install_staged_ytdlp).
        const QString kept = folder.filePath(
            incoming_prefix + QStringLiteral("previous-") +
            QString::number(QRandomGenerator::global()->generate64(), 16) + extension);
        if (!keep_copy(settings.replace_file, kept)) {
            QFile::remove(kept);
            return fail(YtdlpUpdateFailure::FolderNotWritable,
                        QStringLiteral("cannot keep a copy of ") + settings.replace_file);
        }
        keep_incoming = true;
        YtdlpUpdateResult result;
        result.outcome = YtdlpUpdateOutcome::Staged;
        result.version = version->text;
        result.path = settings.replace_file;
        result.staged = incoming_path;
        result.staged_previous = kept;
        return result;
    }

    // In place under a name of its own: no file a running yt-dlp may use is touched.
    bool same_bytes = false;
    const QString name = name_for_copy(folder, version->text, extension, *digest, &same_bytes);
    if (same_bytes) {
        // A copy of these very bytes is there already (one that lost its execute bit, say):
        // it is taken as it is, executable again.
        QFile::setPermissions(folder.filePath(name), executable);
    } else {
        // Never over an existing file: the name was free a moment ago, and a rename that would
        // replace a file is refused.
        if (!incoming.rename(folder.filePath(name)))
            return fail(YtdlpUpdateFailure::FolderNotWritable,
                        QStringLiteral("cannot name the new copy ") + folder.filePath(name) +
                            QStringLiteral(": ") + incoming.errorString());
        keep_incoming = true;
    }

    OwnCopyRecord next;
    next.current = name;
    next.version = version->text;
    if (record) {
        // The copy in use before; if it is gone, the one before that.
        for (const QString &earlier : {record->current, record->previous}) {
            if (!earlier.isEmpty() && earlier != name &&
                QFileInfo(folder.filePath(earlier)).isFile()) {
                next.previous = earlier;
                break;
            }
        }
    }
    QSaveFile saved(folder.filePath(OWN_COPY_RECORD_FILE));
    if (!saved.open(QIODevice::WriteOnly) || saved.write(own_copy_record_text(next)) < 0 ||
        !saved.commit()) {
        // The new file stays unused; the next update removes it.
        return fail(failure_of_file(saved.error()), QStringLiteral("cannot write ") +
                                                        saved.fileName() + QStringLiteral(": ") +
                                                        saved.errorString());
    }
    if (settings.remove_older_copies)
        remove_old_copies(folder, {next.current, next.previous});

    YtdlpUpdateResult result;
    result.outcome = YtdlpUpdateOutcome::Installed;
    result.version = version->text;
    result.path = QFileInfo(folder.filePath(name)).absoluteFilePath();
    return result;
}

} // namespace

ReleaseSystem gather_release_system(std::chrono::milliseconds limit)
{
    ReleaseSystem system;
    system.kernel = QSysInfo::kernelType();
    system.cpu = QSysInfo::currentCpuArchitecture();
    if (!release_choice_needs_python(system.kernel, system.cpu))
        return system;
    // The zip application names "python3" on its first line, which the system looks up on
    // the search path; the same one is asked here.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return system;
    const TreeRun run = run_program({python, QStringLiteral("--version")}, limit, nullptr);
    system.has_python_3_10 = run.started && !run.timed_out && run.exit_code == 0 &&
                             is_python_3_10_or_newer(QString::fromLocal8Bit(run.stdout_bytes));
    return system;
}

YtdlpUpdateSettings default_ytdlp_update_settings(const ReleaseSystem &system)
{
    YtdlpUpdateSettings settings;
    settings.releases_url = builtin_ytdlp_releases_url();
    settings.signing_key = builtin_ytdlp_signing_key();
    settings.folder = own_ytdlp_folder();
    settings.release_file = choose_release_file(system);
    return settings;
}

YtdlpUpdateResult update_ytdlp(const YtdlpUpdateSettings &settings, const std::atomic_bool *cancel,
                               const YtdlpUpdateProgress &progress)
{
    return Update(settings, cancel, progress).run();
}

QString previous_ytdlp_file(const QString &replaced)
{
    // Windows runs a program by its extension, so the kept one stays runnable.
    if (replaced.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        return replaced.left(replaced.size() - 4) + QStringLiteral(".previous.exe");
    return replaced + QStringLiteral(".previous");
}

YtdlpUpdateResult install_staged_ytdlp(const YtdlpUpdateResult &staged,
                                       const YtdlpUpdateSettings &settings)
{
    YtdlpUpdateResult result;
    const QString target = settings.replace_file;
    const QString previous = previous_ytdlp_file(target);
    std::error_code error;
    // The kept copy first: should the second step fail, the file in use is as it was.
    std::filesystem::rename(fs_path(staged.staged_previous), fs_path(previous), error);
    if (!error)
        std::filesystem::rename(fs_path(staged.staged), fs_path(target), error);
    if (error) {
        discard_staged_ytdlp(staged);
        result.outcome = YtdlpUpdateOutcome::Failed;
        result.failure = YtdlpUpdateFailure::FolderNotWritable;
        const YtdlpUpdateTexts texts = ytdlp_update_failure_texts(result.failure, settings);
        result.reason = texts.reason;
        result.next_step = texts.next_step;
        result.detail = QStringLiteral("cannot put the new file in place of ") + target +
                        QStringLiteral(": ") + QString::fromStdString(error.message());
        return result;
    }
    result.outcome = YtdlpUpdateOutcome::Installed;
    result.version = staged.version;
    result.path = target;
    result.kept = previous;
    return result;
}

void discard_staged_ytdlp(const YtdlpUpdateResult &staged)
{
    for (const QString &path : {staged.staged, staged.staged_previous}) {
        if (!path.isEmpty())
            QFile::remove(path);
    }
}

void remove_older_own_copies(const QString &folder)
{
    const QDir dir(folder);
    // Not while an update of the folder is under way: the copy it is installing has its name
    // before the record names it.
    QLockFile lock(dir.filePath(LOCK_FILE));
    lock.setStaleLockTime(0);
    if (folder.isEmpty() || !lock.tryLock(0))
        return;
    const std::optional<OwnCopyRecord> record = read_own_copy_record(folder);
    if (!record)
        return;
    remove_old_copies(dir, {record->current, record->previous});
}

YtdlpUpdateTexts ytdlp_update_failure_texts(YtdlpUpdateFailure failure,
                                            const YtdlpUpdateSettings &settings, int http_status)
{
    const QString try_later = QStringLiteral("Try again later.");
    const bool beside = !settings.replace_file.isEmpty();
    const QString folder = QDir::toNativeSeparators(
        beside ? QFileInfo(settings.replace_file).absolutePath() : settings.folder);
    switch (failure) {
    case YtdlpUpdateFailure::None:
        break;
    case YtdlpUpdateFailure::NoReleaseForSystem:
        return {settings.release_file.reason,
                QStringLiteral("Install yt-dlp from your system's software centre.")};
    case YtdlpUpdateFailure::FolderNotWritable:
        return {(beside
                     ? QStringLiteral("The program cannot save files in its own folder (%1).")
                     : QStringLiteral("The program cannot save files in its yt-dlp folder (%1)."))
                    .arg(folder),
                QStringLiteral("Make sure that you may change that folder and that its disk is "
                               "not read-only, then try again.")};
    case YtdlpUpdateFailure::Busy:
        return {QStringLiteral("Another update of yt-dlp is under way."),
                QStringLiteral("Wait a minute, then try again.")};
    case YtdlpUpdateFailure::NoConnection:
        return {QStringLiteral("yt-dlp's download site could not be reached."),
                QStringLiteral("Check that this computer is online, then try again.")};
    case YtdlpUpdateFailure::Refused:
        return {QStringLiteral("yt-dlp's download site refused the connection."),
                QStringLiteral("Check the internet connection, then try again.")};
    case YtdlpUpdateFailure::NotSecure:
        return {QStringLiteral("The connection to yt-dlp's download site could not be confirmed "
                               "as secure, so nothing was downloaded."),
                QStringLiteral("Check that the computer's date and time are right, then try "
                               "again.")};
    case YtdlpUpdateFailure::TimedOut:
        return {QStringLiteral("yt-dlp's download site stopped answering."), try_later};
    case YtdlpUpdateFailure::TooSlow:
        return {QStringLiteral("The download of yt-dlp was too slow to finish in time."),
                QStringLiteral("Try again later, when the connection is faster.")};
    case YtdlpUpdateFailure::ServerError:
        return {http_status > 0
                    ? QStringLiteral("yt-dlp's download site answered with an error (%1).")
                          .arg(http_status)
                    : QStringLiteral("yt-dlp's download site answered with an error."),
                try_later};
    case YtdlpUpdateFailure::TooLarge:
        return {QStringLiteral("yt-dlp's download site sent far more than a release of yt-dlp, "
                               "so the download was stopped."),
                try_later};
    case YtdlpUpdateFailure::Truncated:
        return {QStringLiteral("The download of yt-dlp broke off before it was complete."),
                QStringLiteral("Try again.")};
    case YtdlpUpdateFailure::BadAnswer:
        return {QStringLiteral("yt-dlp's download site sent an answer the program cannot read."),
                try_later};
    case YtdlpUpdateFailure::BadSignature:
        return {QStringLiteral("The list of yt-dlp's files does not carry yt-dlp's signature, "
                               "so nothing was installed."),
                try_later};
    case YtdlpUpdateFailure::BadChecksumList:
        return {QStringLiteral("The list of yt-dlp's files could not be read, so nothing was "
                               "installed."),
                try_later};
    case YtdlpUpdateFailure::NotInRelease:
        return {QStringLiteral("yt-dlp's newest release has no file for this computer (%1).")
                    .arg(settings.release_file.name),
                try_later};
    case YtdlpUpdateFailure::HashMismatch:
        return {QStringLiteral("The downloaded file is not the yt-dlp that yt-dlp signed, so it "
                               "was not installed."),
                try_later};
    case YtdlpUpdateFailure::HtmlPage:
        return {QStringLiteral("yt-dlp's download site sent a web page instead of yt-dlp, so "
                               "nothing was installed."),
                try_later};
    case YtdlpUpdateFailure::DiskFull:
        return {QStringLiteral("The disk is too full to save the new yt-dlp (%1).").arg(folder),
                QStringLiteral("Free some space on that disk, then try again.")};
    case YtdlpUpdateFailure::DoesNotRun:
        return {QStringLiteral("The new yt-dlp did not start or did not tell its version in "
                               "time, so it was not installed."),
                settings.release_file.name == QLatin1String("yt-dlp")
                    ? QStringLiteral("Make sure Python 3.10 or newer is installed, then try "
                                     "again.")
                    : try_later};
    }
    return {};
}

} // namespace zelvo
