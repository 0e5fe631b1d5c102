/*
 * Checks the yt-dlp failure classifier against recorded tool output, against quoted messages and
 * against hand-made lines, and checks the user-facing texts built from each failure kind.
 * Recordings go through classify_as_runner, which splits bytes into lines with LineSplitter and
 * feeds a FailureEvidence the way the runner does. The result must match the kind and key-line
 * fragment in expected_cases. Exit codes come from the table in the errors folder's README.md, so
 * that table, the .txt files in each generation folder and expected_cases must list the same
 * cases. Other slots feed line lists to classify_output, bound FailureEvidence's memory, and
 * compare exact status, debug and probe-failure texts.
 */
#include "process/line_splitter.h"
#include "ytdlp/failure.h"
#include "ytdlp/ytdlp_version.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTest>

using zelvo::classify_output;
using zelvo::Failure;
using zelvo::failure_kind_name;
using zelvo::FailureEvidence;
using zelvo::FailureKind;

namespace {

// Both folders come from compile-time definitions, so the tests read data from the source tree
// rather than the build folder.
const QString ERRORS_DIR = QStringLiteral(ZELVO_TEST_DATA_DIR "/yt-dlp-errors");
const QString RECORDINGS_DIR = QStringLiteral(ZELVO_RECORDINGS_DIR);
// The order matters: a generation's index picks its exit code from the slash-separated README
// cell, so it must match the order of codes in that cell.
const QStringList GENERATIONS = {QStringLiteral("2023.03.04"), QStringLiteral("2026.08.19"),
                                 QStringLiteral("2026.08.19-urllib")};

// Returns an empty array when the file cannot be opened. Callers detect a missing file through
// isEmpty or a failed parse rather than through an error.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Feeds the output the way the runner reads it: pieces of `chunk` bytes through a LineSplitter,
// each line decoded as local 8-bit text, the unfinished rest at the end.
std::optional<Failure> classify_as_runner(const QByteArray &output, qsizetype chunk, int exit_code,
                                          FailureEvidence *evidence_out = nullptr)
{
    FailureEvidence evidence;
    zelvo::LineSplitter splitter;
    // mid clamps the last slice, so a chunk size that does not divide the output size still covers
    // every byte. When chunk equals the size, the whole output is a single feed. Empty output
    // skips the loop.
    for (qsizetype at = 0; at < output.size(); at += chunk) {
        for (const QByteArray &line : splitter.feed(output.mid(at, chunk)))
            evidence.add_line(QString::fromLocal8Bit(line));
    }
    // finish hands back the text after the last line end. Without it, a final line with no
    // newline, such as a trailing ERROR:, would never reach the evidence.
    if (const auto last = splitter.finish())
        evidence.add_line(QString::fromLocal8Bit(*last));
    // The evidence is copied out before classifying so that a caller can inspect it afterwards, as
    // age_warning_version does.
    if (evidence_out)
        *evidence_out = evidence;
    return evidence.classify(exit_code);
}

// The exit codes of the recorded cases, from the README's table ("2023 / 2026 / 2026-urllib").
QHash<QString, QList<int>> recorded_exit_codes()
{
    QHash<QString, QList<int>> exits;
    const QString readme = QString::fromUtf8(read_file(ERRORS_DIR + QStringLiteral("/README.md")));
    // A case row starts with its name in backticks in the first cell, limited to lowercase
    // letters, digits and hyphens. The header, the separator row and prose do not match.
    static const QRegularExpression row(QStringLiteral(R"(^\| `([a-z0-9-]+)` \|)"));
    for (const QString &line : readme.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = row.match(line);
        // A row bounded by six bars splits into seven pieces, counting the empty ones before the
        // first bar and after the last. That makes cells[4] the fourth table cell. Rows of any
        // other shape are skipped rather than misread.
        const QStringList cells = line.split(QLatin1Char('|'));
        if (!match.hasMatch() || cells.size() != 7)
            continue;
        QList<int> codes;
        // The cell holds one code per generation, separated by slashes, in GENERATIONS order. Each
        // piece is trimmed before parsing, so 0 / 1 / 1 gives {0, 1, 1}.
        for (const QString &code : cells[4].split(QLatin1Char('/')))
            codes.append(code.trimmed().toInt());
        exits.insert(match.captured(1), codes);
    }
    return exits;
}

// What a recorded case must classify as: kind is a failure_kind_name text, and key_part is a
// substring required in the failure's key line. Both are empty for a run that must end clean.
struct Expected {
    QString kind; // empty: a clean success
    QString key_part;
};

// Every recorded case: the kind it must land in and a piece of the tool's line that must be
// its key line, the same in all three runs unless a run's own entry says otherwise.
QHash<QString, Expected> expected_cases()
{
    // Shortens the table below. Latin-1 decoding is enough because every kind and fragment here is
    // ASCII.
    const auto e = [](const char *kind, const char *key_part) {
        return Expected{QString::fromLatin1(kind), QString::fromLatin1(key_part)};
    };
    // Thirty-six entries, the count every_recording_is_expected demands of the README and of every
    // generation folder. The first five must classify as no failure at all. Fragments are kept
    // short where the wording varies between runs; mpersonate, for example, matches the word with
    // either case of its first letter.
    return {
        {QStringLiteral("baseline-mp4"), e("", "")},
        {QStringLiteral("baseline-dash-merge"), e("", "")},
        {QStringLiteral("conn-closed-once"), e("", "")},
        {QStringLiteral("cookies-missing"), e("", "")},
        {QStringLiteral("ffmpeg-missing-no-merge"), e("", "")},
        {QStringLiteral("ffmpeg-missing-merge"),
         e("ffmpeg-missing-two-files", "merging of multiple formats but ffmpeg is not installed")},
        {QStringLiteral("extractor-error"), e("ytdlp-outdated", "KeyError('sourceURL')")},
        {QStringLiteral("http-404"), e("unavailable", "HTTP Error 404")},
        {QStringLiteral("http-410"), e("unavailable", "HTTP Error 410")},
        {QStringLiteral("http-403"), e("forbidden", "HTTP Error 403")},
        {QStringLiteral("media-403"), e("forbidden", "unable to download video data")},
        {QStringLiteral("hls-fragment-403"), e("forbidden", "HTTP Error 403: Forbidden")},
        {QStringLiteral("http-429"), e("rate-limited", "HTTP Error 429")},
        {QStringLiteral("http-429-retry-after"), e("rate-limited", "HTTP Error 429")},
        {QStringLiteral("http-500"), e("connection-lost", "HTTP Error 500")},
        {QStringLiteral("media-500"),
         e("connection-lost", "HTTP Error 500: Internal Server Error. Giving up after 10 retries")},
        {QStringLiteral("conn-closed"), e("connection-lost", "Giving up after 10 retries")},
        {QStringLiteral("stall"), e("connection-lost", "Giving up after 10 retries")},
        {QStringLiteral("refused"), e("no-connection", "Connection refused")},
        {QStringLiteral("dns-fail"), e("no-connection", "Name or service not known")},
        {QStringLiteral("unsupported-url"),
         e("not-a-video-address", "Unsupported URL: http://127.0.0.1/page.html")},
        {QStringLiteral("not-a-url"), e("not-a-video-address", "is not a valid URL")},
        {QStringLiteral("disk-full"), e("disk-full", "No space left on device")},
        {QStringLiteral("dest-readonly"), e("destination-not-writable", "Read-only file system")},
        {QStringLiteral("dest-permission-denied"),
         e("destination-not-writable", "unable to open for writing")},
        {QStringLiteral("dest-is-file"), e("destination-not-writable", "File exists")},
        {QStringLiteral("dest-through-file"), e("destination-not-writable", "Not a directory")},
        {QStringLiteral("impersonate"), e("option-not-supported", "mpersonate")},
        {QStringLiteral("ffmpeg-missing-recode"), e("ffmpeg-missing", "ffmpeg not found")},
        {QStringLiteral("cookies-garbage"), e("cookies-unreadable", "Netscape format")},
        {QStringLiteral("cookies-json"), e("cookies-unreadable", "Netscape formatted, not JSON")},
        // A browser's SQLite cookie store, any other binary file, a file with nothing in it.
        {QStringLiteral("cookies-sqlite"), e("cookies-unreadable", "codec can't decode byte")},
        {QStringLiteral("cookies-binary"), e("cookies-unreadable", "codec can't decode byte")},
        {QStringLiteral("cookies-empty"), e("cookies-unreadable", "Netscape format")},
        {QStringLiteral("https-self-signed"),
         e("certificate-problem", "CERTIFICATE_VERIFY_FAILED")},
        {QStringLiteral("format-not-available"),
         e("format-not-offered", "Requested format is not available")},
    };
}

// Turns no failure into an empty string, so that one QCOMPARE covers both clean runs and named
// kinds.
QString kind_or_none(const std::optional<Failure> &failure)
{
    return failure ? failure_kind_name(failure->kind) : QString();
}

} // namespace

// Slots either read recordings from the data folders or build their lines inline. Slots ending in
// _data fill QtTest tables that their partner slot runs row by row.
class TestFailure : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The copied recordings are complete: every case of the README in every run, and no file
    // that the table below does not know.
    void every_recording_is_expected()
    {
        const QHash<QString, QList<int>> exits = recorded_exit_codes();
        const QHash<QString, Expected> expected = expected_cases();
        // Must equal the number of entries in expected_cases, so adding a case means a README row,
        // a file in each generation folder and a table entry.
        QCOMPARE(exits.size(), 36);
        for (const QString &generation : GENERATIONS) {
            const QStringList files = QDir(ERRORS_DIR + QLatin1Char('/') + generation)
                                          .entryList({QStringLiteral("*.txt")}, QDir::Files);
            QCOMPARE(files.size(), 36);
            for (const QString &file : files) {
                // chopped(4) drops the .txt suffix, leaving the case name used as the key in both
                // tables.
                const QString name = file.chopped(4);
                // Both checks are needed. A file without a README row would later get exit code
                // -1, and a file without a table entry would get a default Expected, meaning it
                // must succeed.
                QVERIFY2(exits.contains(name), qPrintable(name));
                QVERIFY2(expected.contains(name), qPrintable(name));
            }
        }
    }

    void recorded_cases_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key_part");
        const QHash<QString, QList<int>> exits = recorded_exit_codes();
        const QHash<QString, Expected> expected = expected_cases();
        for (qsizetype g = 0; g < GENERATIONS.size(); ++g) {
            const QDir dir(ERRORS_DIR + QLatin1Char('/') + GENERATIONS[g]);
            for (const QString &file : dir.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
                const QString name = file.chopped(4);
                // Row names are generation/case, so a failing row shows which run and which case
                // broke.
                const QString row = GENERATIONS[g] + QLatin1Char('/') + name;
                // value(g, -1) picks this generation's code, and -1 stands for a missing one,
                // which the exit_code >= 0 check in recorded_cases then rejects.
                QTest::newRow(qPrintable(row))
                    << read_file(dir.filePath(file)) << exits.value(name).value(g, -1)
                    << expected.value(name).kind << expected.value(name).key_part;
            }
        }
    }

    // Every recorded case of all three runs, read as the runner reads it, in one piece and in
    // pieces of 3 bytes (so that CR LF and "ERROR: " fall across reads).
    void recorded_cases()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exit_code);
        QFETCH(QString, kind);
        QFETCH(QString, key_part);
        // Empty output means read_file could not open the file. Without this check such a row
        // would pass as a clean success.
        QVERIFY(!output.isEmpty());
        QVERIFY(exit_code >= 0);
        // simplified turns CR, LF and runs of blanks into single spaces, matching how key lines
        // are shortened, so the key line can be found in this text.
        const QString flat = QString::fromUtf8(output).simplified();
        for (const qsizetype chunk : {output.size(), qsizetype(3)}) {
            const std::optional<Failure> failure = classify_as_runner(output, chunk, exit_code);
            QCOMPARE(kind_or_none(failure), kind);
            // A clean result has no key line, so only the kind is checked for it.
            if (!failure)
                continue;
            QVERIFY2(failure->key_line.contains(key_part), qPrintable(failure->key_line));
            // The key line is the tool's own words, shortened, and never the bug-report request.
            QVERIFY(failure->key_line.size() <= zelvo::MAX_KEY_LINE_CHARS);
            QVERIFY2(!failure->key_line.contains(QStringLiteral("report this issue")),
                     qPrintable(failure->key_line));
            // A cut key line ends with an ellipsis character that the tool never printed. It is
            // removed so the rest can be found in the flattened output.
            QString own = failure->key_line;
            if (own.endsWith(QChar(0x2026)))
                own.chop(1);
            QVERIFY2(flat.contains(own), qPrintable(own));
        }
    }

    // A destination folder or a title is outside input: words in it that look like yt-dlp's own
    // never decide the reason. Each recording that names its files is read again with the
    // destination folder renamed, and must land where the real one does.
    void names_are_not_evidence_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("kind");
        // Each replacement folder contains words yt-dlp prints for a different failure: an age
        // gate, a 429, a private video, a 404. If paths counted as evidence, the kind would move
        // away from the recording's own.
        const QList<QByteArray> folders = {
            "/tmp/ERROR: Sign in to confirm your age. This video may be inappropriate for some "
            "users/dl",
            "/tmp/[download] Got error: HTTP Error 429: Too Many Requests/dl",
            "/tmp/dl/ERROR: [youtube] x: Private video. Sign in if you've been granted access",
            "/tmp/dl/Got error: HTTP Error 404: Not Found",
        };
        const QHash<QString, QList<int>> exits = recorded_exit_codes();
        const QHash<QString, Expected> expected = expected_cases();
        for (qsizetype g = 0; g < GENERATIONS.size(); ++g) {
            const QDir dir(ERRORS_DIR + QLatin1Char('/') + GENERATIONS[g]);
            for (const QString &file : dir.entryList({QStringLiteral("*.txt")}, QDir::Files)) {
                const QByteArray output = read_file(dir.filePath(file));
                // Only recordings that print the destination folder can exercise this, so the rest
                // are skipped.
                if (!output.contains("/tmp/dl/"))
                    continue;
                const QString name = file.chopped(4);
                for (qsizetype f = 0; f < folders.size(); ++f) {
                    QTest::addRow("%s/%s, folder %d", qPrintable(GENERATIONS[g]), qPrintable(name),
                                  int(f))
                        << QByteArray(output).replace("/tmp/dl", folders[f])
                        << exits.value(name).value(g, -1) << expected.value(name).kind;
                }
            }
        }
    }

    void names_are_not_evidence()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exit_code);
        QFETCH(QString, kind);
        // Only the kind is compared; key lines are covered by recorded_cases. The same two
        // chunkings as there are used.
        for (const qsizetype chunk : {output.size(), qsizetype(3)})
            QCOMPARE(kind_or_none(classify_as_runner(output, chunk, exit_code)), kind);
    }

    // The older recordings beside the program's other tests: downloads through the merged
    // output, probes through their standard error alone (the probe runs with --no-warnings).
    void other_recordings_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        const auto row = [](const char *file, const char *kind) {
            QTest::newRow(file) << RECORDINGS_DIR + QLatin1Char('/') + QString::fromLatin1(file)
                                << QString::fromLatin1(kind);
        };
        // These folders differ from GENERATIONS in their third name, so they are spelled out here.
        for (const char *generation : {"2023.03.04", "2026.08.19", "2026.08.19-zipapp"}) {
            const QByteArray g(generation);
            // newRow takes a char pointer; the temporary QByteArray behind constData lives until
            // the end of the full expression, which covers the call.
            row((g + "/download-404.merged").constData(), "unavailable");
            row((g + "/probe-404.stderr").constData(), "unavailable");
            // An empty kind means the probe or download succeeded and must classify as clean.
            row((g + "/probe-mp4.stderr").constData(), "");
            row((g + "/probe-dash.stderr").constData(), "");
            row((g + "/download-mp4-mkv.merged").constData(), "");
            row((g + "/download-dash-480p-mp4.merged").constData(), "");
        }
        // Recordings of the impersonation option exist only in some generations, so they are
        // listed one by one.
        row("2023.03.04/impersonate.merged", "option-not-supported");
        row("2023.03.04/list-impersonate-targets.merged", "option-not-supported");
        row("2026.08.19/impersonate.merged", "option-not-supported");
        row("2026.08.19-zipapp/impersonation-check.merged", "option-not-supported");
        // The URL read as an option: yt-dlp is left without one.
        row("2023.03.04/url-as-option.merged", "not-a-video-address");
        row("2026.08.19/url-as-option.merged", "not-a-video-address");
        row("2026.08.19-zipapp/download-not-a-url.merged", "not-a-video-address");
    }

    void other_recordings()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        // The exit code sits in a sibling file with the same stem and an .exit extension.
        // Truncating at the last dot drops .merged or .stderr.
        QString exit_path = path;
        exit_path.truncate(path.lastIndexOf(QLatin1Char('.')));
        bool ok = false;
        const int exit_code = read_file(exit_path + QStringLiteral(".exit")).trimmed().toInt(&ok);
        // A missing exit file reads as empty and fails to parse, so ok keeps it from passing as
        // code 0.
        QVERIFY(ok);
        const QByteArray output = read_file(path);
        // The runner path is read in 5-byte pieces and classify_output gets the raw bytes; both
        // entry points must give the same kind.
        QCOMPARE(kind_or_none(classify_as_runner(output, 5, exit_code)), kind);
        QCOMPARE(kind_or_none(classify_output(output, exit_code)), kind);
    }

    // Classes that cannot be made locally, with yt-dlp's own texts. Where the site writes the
    // reason (YouTube), the row says how yt-dlp passes it on.
    void quoted_messages_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("kind");
        const auto row = [](const char *name, const QStringList &lines, const char *kind) {
            QTest::newRow(name) << lines << QString::fromLatin1(kind);
        };
        // Decodes as UTF-8, because some quoted texts hold non-ASCII characters such as the curly
        // apostrophe.
        const auto u = [](const char *text) { return QString::fromUtf8(text); };
        // extractor/common.py _login_hint('cookies'), as extractor/youtube/_base.py
        // _youtube_login_hint extends it.
        const QString youtube_hint = QStringLiteral(
            "Use --cookies-from-browser or --cookies for the authentication. See  "
            "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how "
            "to manually pass cookies. Also see  "
            "https://github.com/yt-dlp/yt-dlp/wiki/Extractors#exporting-youtube-cookies  for "
            "tips on effectively exporting YouTube cookies");
        // extractor/common.py _login_hint('any').
        const QString account_hint = QStringLiteral(
            "Use --cookies, --cookies-from-browser, --username and --password, --netrc-cmd, or "
            "--netrc (site) to provide account credentials. See  "
            "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how "
            "to manually pass cookies");
        // utils/_utils.py bug_reports_message(), added to unexpected extractor errors.
        const QString report =
            QStringLiteral("; please report this issue on  https://github.com/yt-dlp/yt-dlp/"
                           "issues?q= , filling out the appropriate issue template. Confirm you "
                           "are on the latest version using  yt-dlp -U");
        // The prefix of a YouTube error line: ERROR:, the extractor in brackets, a video id and a
        // colon. Rows append each reason to it.
        const QString yt = QStringLiteral("ERROR: [youtube] dQw4w9WgXcQ: ");

        // YouTube's reason; extractor/youtube/_video.py adds the hint to every "sign in" reason.
        row("bot check", {yt + u("Sign in to confirm you\u2019re not a bot. ") + youtube_hint},
            "bot-check");
        // Both apostrophe forms must give bot-check, because the site's wording may use either
        // one.
        row("bot check, plain apostrophe",
            {yt + u("Sign in to confirm you're not a bot. ") + youtube_hint}, "bot-check");
        // extractor/youtube/_video.py: a captcha in the player response.
        row("captcha",
            {yt + u("Video unavailable. YouTube is requiring a captcha challenge "
                    "before playback")},
            "bot-check");
        // YouTube's reason through the same "sign in" branch: private, not a sign-in.
        row("private, youtube",
            {yt + u("Private video. Sign in if you've been granted access to this video. ") +
             youtube_hint},
            "private");
        // extractor/iwara.py, with the password hint.
        row("private, login hint",
            {u("ERROR: [iwara] abc: Private video. Login if you have permissions to watch. Use "
               "--username and --password, --netrc-cmd, or --netrc (iwara) to provide account "
               "credentials")},
            "private");
        // A private wording with no sign-in or login words, so the private rule must not depend on
        // those.
        row("private, afreecatv", {u("ERROR: [afreecatv:live] abc: This VOD is private")},
            "private");
        // extractor/common.py raise_geo_restricted; YoutubeDL.py adds the two lines after it.
        row("geo",
            {u("ERROR: [Site] 1234: This video is not available from your location due to geo "
               "restriction"),
             u("This video is available in Germany."),
             u("You might want to use a VPN or a proxy server (with --proxy) to workaround.")},
            "geo-restricted");
        // extractor/youtube/_video.py: the subreason it treats as a geo restriction.
        row("geo, youtube",
            {yt + u("The uploader has not made this video available in your country")},
            "geo-restricted");
        // extractor/common.py report_drm, YoutubeDL.py raise_no_formats.
        row("drm", {yt + u("This video is DRM protected")}, "drm-protected");
        // YouTube's reasons, passed on by extractor/youtube/_video.py raise_no_formats(reason).
        row("live, youtube", {yt + u("This live event will begin in 3 hours.")},
            "live-not-started");
        // A premiere counts as a live event that has not started yet.
        row("premiere, youtube", {yt + u("Premieres in 10 hours")}, "live-not-started");
        // extractor/eplus.py and extractor/twitter.py.
        row("live, eplus",
            {u("ERROR: [eplus] abc: This live event will begin at 2026-09-01 19:00:00 JST")},
            "live-not-started");
        // A different wording for a stream that has not started, from another extractor, with the
        // same kind.
        row("live, twitter space",
            {u("ERROR: [twitter:spaces] abc: Twitter Space not started yet")}, "live-not-started");
        // utils/_utils.py UserNotLive.
        row("channel not live",
            {u("ERROR: [twitch:stream] abc: The channel is not currently live")},
            "live-not-started");
        // YouTube's reason; extractor/youtube/_video.py lists "confirm your age" and
        // "inappropriate" among its age-gate reasons and adds the sign-in hint.
        row("age, youtube",
            {yt +
             u("Sign in to confirm your age. This video may be inappropriate for some "
               "users. ") +
             youtube_hint},
            "age-restricted");
        // extractor/niconico.py: a login, but for age.
        row("age, niconico",
            {u("ERROR: [niconico] sm9: Login is required to access age-restricted content. ") +
             account_hint},
            "age-restricted");
        // extractor/common.py raise_login_required's default; its hint names cookies, but the
        // cookies file is fine.
        row("registered users",
            {u("ERROR: [site] 1: This video is only available for registered users. ") +
             account_hint},
            "needs-account");
        // extractor/youtube/_base.py _check_login_required.
        row("login details",
            {yt + u("Login details are needed to download this content. ") + youtube_hint},
            "needs-account");
        // extractor/bilibili.py.
        row("premium members",
            {u("ERROR: [BiliBili] BV1: This video is for premium members only. ") + account_hint},
            "needs-account");
        // extractor/youtube/_base.py errnote "Unable to download API page", a 429 from YouTube.
        row("429, youtube api",
            {yt + u("Unable to download API page: HTTP Error 429: Too Many Requests (caused by "
                    "<HTTPError 429: Too Many Requests>)")},
            "rate-limited");
        // extractor/youtube/_video.py: YouTube's "isn't available, try again later" is a rate
        // limit, not a removed video.
        row("rate limit, youtube session",
            {yt + u("This content isn't available, try again later. The current session has been "
                    "rate-limited by YouTube for up to an hour. It is recommended to use `-t "
                    "sleep` to add a delay between video requests to avoid exceeding the rate "
                    "limit. For more information, refer to  https://github.com/yt-dlp/yt-dlp/wiki/"
                    "Extractors#this-content-isnt-available-try-again-later")},
            "rate-limited");
        // YoutubeDL.py.
        row("format, youtube",
            {yt + u("Requested format is not available. Use --list-formats for a list of "
                    "available formats")},
            "format-not-offered");
        // utils/_utils.py UnsupportedError.
        row("unsupported url", {u("ERROR: Unsupported URL: https://example.com/about")},
            "not-a-video-address");
        // postprocessor/ffmpeg.py; YoutubeDL.py with --abort-on-error.
        row("ffprobe and ffmpeg",
            {u("ERROR: Postprocessing: ffprobe and ffmpeg not found. Please install or provide "
               "the path using --ffmpeg-location")},
            "ffmpeg-missing");
        // The abort-on-error form of the merge message is ffmpeg-missing, unlike the WARNING form,
        // which bounded_memory expects as ffmpeg-missing-two-files.
        row("merge aborted",
            {u("ERROR: You have requested merging of multiple formats but ffmpeg is not "
               "installed. Aborting due to --abort-on-error")},
            "ffmpeg-missing");
        // YoutubeDL.py raise_no_formats and extractor/common.py RegexNotFoundError, both with
        // the bug-report request.
        row("no formats", {yt + u("No video formats found!") + report}, "ytdlp-outdated");
        // A failed extraction with the bug-report request is ytdlp-outdated, like the row above.
        row("unable to extract", {yt + u("Unable to extract uploader id") + report},
            "ytdlp-outdated");
        // YouTube's "Video unavailable" reasons.
        row("youtube removed",
            {yt + u("Video unavailable. This video has been removed by the "
                    "uploader")},
            "unavailable");
        // The bug-report request alone, with no cause named: a fault in yt-dlp.
        row("report request alone", {u("ERROR: [site] 1: Something odd happened") + report},
            "ytdlp-outdated");
        // Debian's 2023 copy asks for a report on a plain HTTP error: the error decides.
        row("report request with a 404",
            {u("ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found "
               "(caused by <HTTPError 404: 'Not Found'>)") +
             report},
            "unavailable");
    }

    void quoted_messages()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, kind);
        // Every quoted row is classified with exit code 1, standing for a failed run, and only the
        // kind is compared.
        QCOMPARE(kind_or_none(classify_output(lines, 1)), kind);
    }

    // How lines are read: where the message stands, what ends a traceback, what decides.
    void reading_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key_line");
        const auto row = [](const char *name, const QStringList &lines, int exit_code,
                            const char *kind, const char *key_line) {
            QTest::newRow(name) << lines << exit_code << QString::fromLatin1(kind)
                                << QString::fromLatin1(key_line);
        };
        // A progress redraw with no line end. Rows append text to it so that the message starts in
        // the middle of a line.
        const QString progress = QStringLiteral("[download]  45.4% of 1.52MiB ETA 00:00");
        // An empty ERROR: at the end of progress text takes its message from the next non-blank
        // line, and the key line joins the two after one ERROR: prefix.
        row("after progress text, message on the next line",
            {progress + QStringLiteral("ERROR: \n"), QStringLiteral("\n"),
             QStringLiteral("[download] Got error: timed out. Giving up after 10 retries\n")},
            1, "connection-lost",
            "ERROR: [download] Got error: timed out. Giving up after 10 retries");
        // ERROR: is found after several redraws on the same line. The key line starts at ERROR:
        // and drops the progress text before it.
        row("after a chain of redraws, on the same line",
            {progress + QStringLiteral("[download]  45.5% of 1.52MiB ETA 00:00ERROR: [download] "
                                       "Got error: 65536 bytes read, 8 more expected. Giving up "
                                       "after 10 retries\n")},
            1, "connection-lost",
            "ERROR: [download] Got error: 65536 bytes read, 8 more expected. Giving up after 10 "
            "retries");
        // ANSI colour codes around ERROR: are ignored when matching and do not appear in the key
        // line.
        row("coloured, as with FORCE_COLOR",
            {QStringLiteral("\x1b[0;31mERROR:\x1b[0m [generic] v: Unable to download webpage: "
                            "HTTP Error 404: Not Found\n")},
            1, "unavailable",
            "ERROR: [generic] v: Unable to download webpage: HTTP Error 404: Not Found");
        // Further in, the words belong to a name: the folder, the title or the address.
        row("inside a line that names a file",
            {QStringLiteral("[download] Destination: /v/ERROR: Private video/a.mp4\n"),
             QStringLiteral("[generic] Extracting URL: http://x/ERROR:HTTP-Error-429\n"),
             QStringLiteral("ERROR: [download] Got error: timed out. Giving up after 10 "
                            "retries\n")},
            1, "connection-lost",
            "ERROR: [download] Got error: timed out. Giving up after 10 retries");
        // When the line after an empty ERROR: is itself a full ERROR: line, that line alone
        // becomes the key line, with no doubled prefix.
        row("empty ERROR followed by a full one",
            {QStringLiteral("ERROR: \n"), QStringLiteral("ERROR: unable to write data: [Errno 28] "
                                                         "No space left on device\n")},
            1, "disk-full", "ERROR: unable to write data: [Errno 28] No space left on device");
        // With nothing after it, an empty ERROR: becomes its own key line, trimmed to ERROR:, and
        // the kind is other.
        row("empty ERROR and nothing after it", {QStringLiteral("x\n"), QStringLiteral("ERROR: ")},
            1, "other", "ERROR:");
        // A traceback's key line is its final exception line. The ERROR: text inside a quoted
        // source line of a frame does not count.
        row("traceback: its last line",
            {QStringLiteral("Traceback (most recent call last):"),
             QStringLiteral("  File \"x.py\", line 1, in <module>"),
             QStringLiteral("    raise ValueError('ERROR: inside a frame')"),
             QStringLiteral("ValueError: bad value")},
            1, "ytdlp-outdated", "ValueError: bad value");
        // With chained tracebacks the last exception decides, so the OSError's read-only message
        // gives destination-not-writable over the earlier KeyError.
        row("traceback: the last of two chained",
            {QStringLiteral("Traceback (most recent call last):"), QStringLiteral("  File \"a\""),
             QStringLiteral("KeyError: 'a'"), QString(),
             QStringLiteral("During handling of the above exception, another exception occurred:"),
             QString(), QStringLiteral("Traceback (most recent call last):"),
             QStringLiteral("  File \"b\""),
             QStringLiteral("OSError: [Errno 30] Read-only file system: '/v/x.part'")},
            1, "destination-not-writable",
            "OSError: [Errno 30] Read-only file system: '/v/x.part'");
        // Exit code 2 with yt-dlp's usage error line counts as an unsupported option even when the
        // message names no option.
        row("usage error of an unknown kind",
            {QStringLiteral("Usage: yt-dlp [OPTIONS] URL [URL...]"),
             QStringLiteral("yt-dlp: error: invalid retries count specified")},
            2, "option-not-supported", "yt-dlp: error: invalid retries count specified");
        // The extractor and the video id come from the address and decide nothing.
        row("video id with telling words",
            {QStringLiteral("ERROR: [generic] private-login-drm: Unable to download webpage: "
                            "HTTP Error 404: Not Found")},
            1, "unavailable",
            "ERROR: [generic] private-login-drm: Unable to download webpage: HTTP Error 404: Not "
            "Found");
        // A message that no rule knows still becomes the key line, with kind other.
        row("a new message", {QStringLiteral("ERROR: [site] 1: The moon is in the way")}, 1,
            "other", "ERROR: [site] 1: The moon is in the way");
        // Killed, or gone without a word: the last line that is no progress redraw.
        row("killed by a signal",
            {QStringLiteral("[download] Destination: /v/a.mp4"), progress + QLatin1Char('\r')}, -9,
            "ended", "[download] Destination: /v/a.mp4");
        // The same lines as the killed row, but a positive exit code gives other instead of ended.
        // The CR-ended progress line is skipped in both rows.
        row("gone without a word",
            {QStringLiteral("[download] Destination: /v/a.mp4"), progress + QLatin1Char('\r')}, 1,
            "other", "[download] Destination: /v/a.mp4");
        // No output and a failing exit code still yield a failure, with an empty key line.
        row("nothing printed", {}, 1, "other", "");
        // The newest line that a rule explains wins over older ones of weaker rules.
        row("specific beats the report request, whatever the order",
            {QStringLiteral("ERROR: [x] 1: odd; please report this issue on  https://x"),
             QStringLiteral("ERROR: [x] 1: Unable to download webpage: HTTP Error 403: "
                            "Forbidden")},
            1, "forbidden", "ERROR: [x] 1: Unable to download webpage: HTTP Error 403: Forbidden");
        // Exit code 0 makes the run clean whatever error lines it printed.
        row("exit 0 with an error line is clean",
            {QStringLiteral("ERROR: [x] 1: HTTP Error 404: Not Found")}, 0, "", "");
        // A missing ffmpeg warning alone does not turn a clean exit into a failure.
        row("exit 0 after an ordinary FFmpeg warning is clean",
            {QStringLiteral("WARNING: ffmpeg-location /x/ffmpeg does not exist! Continuing "
                            "without ffmpeg")},
            0, "", "");
    }

    void reading()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, exit_code);
        QFETCH(QString, kind);
        QFETCH(QString, key_line);
        const std::optional<Failure> failure = classify_output(lines, exit_code);
        QCOMPARE(kind_or_none(failure), kind);
        // The key line is compared only when a failure exists, so clean rows pass with an empty
        // key_line column.
        if (failure)
            QCOMPARE(failure->key_line, key_line);
    }

    // Whatever the tool prints, the evidence stays within its bounds and still finds the cause.
    void bounded_memory()
    {
        FailureEvidence evidence;
        // Added first, before everything that follows, to show that the warning is still
        // remembered after the evidence has been flooded.
        evidence.add_line(QStringLiteral("WARNING: You have requested merging of multiple formats "
                                         "but ffmpeg is not installed. The formats won't be "
                                         "merged\n"));
        // Lines as long as the splitter lets through, and many short ones.
        const QString long_line(64 * 1024, QLatin1Char('x'));
        // Two hundred rounds, each adding an ERROR: line, a Got error line and a usage error line,
        // each over 64 KiB, plus a bare ERROR: with CR and two long plain lines.
        for (int i = 0; i < 200; ++i) {
            evidence.add_line(QStringLiteral("ERROR: [x] %1: ").arg(i) + long_line);
            evidence.add_line(QStringLiteral("[download] Got error: ") + long_line);
            evidence.add_line(QStringLiteral("yt-dlp: error: ") + long_line);
            evidence.add_line(QStringLiteral("ERROR: \r"));
            evidence.add_line(long_line);
            evidence.add_line(long_line);
        }
        // Forty thousand short lines, alternating warnings and errors, to push the kept key lines
        // and tail lines past their caps.
        for (int i = 0; i < 20000; ++i) {
            evidence.add_line(QStringLiteral("WARNING: skipping cookie file entry %1\n").arg(i));
            evidence.add_line(QStringLiteral("ERROR: [x] %1: a\n").arg(i));
        }
        // The bound is the kept key lines plus tail lines plus two more, each at most
        // MAX_KEPT_LINE_CHARS, however many lines were added.
        const qsizetype most =
            (FailureEvidence::MAX_KEY_LINES + FailureEvidence::MAX_TAIL_LINES + 2) *
            FailureEvidence::MAX_KEPT_LINE_CHARS;
        QVERIFY2(evidence.kept_chars() <= most, qPrintable(QString::number(evidence.kept_chars())));
        // The merge warning came first of all and still counts.
        QCOMPARE(kind_or_none(evidence.classify(0)), QStringLiteral("ffmpeg-missing-two-files"));
        evidence.add_line(QStringLiteral("ERROR: unable to write data: [Errno 28] No space left on "
                                         "device\n"));
        // A newer, specific error after the flood still decides the kind when the exit code is 1.
        QCOMPARE(kind_or_none(evidence.classify(1)), QStringLiteral("disk-full"));
        // The key line is shortened even though the evidence held lines of 64 KiB.
        QVERIFY(evidence.classify(1)->key_line.size() <= zelvo::MAX_KEY_LINE_CHARS);
    }

    void age_warning_version()
    {
        FailureEvidence evidence;
        const QByteArray output =
            read_file(ERRORS_DIR + QStringLiteral("/2026.08.19/http-403.txt"));
        QVERIFY(!output.isEmpty());
        // The newer http-403 recording must classify as a failure, and its evidence must hold the
        // version named by the age warning.
        QVERIFY(classify_as_runner(output, 64, 1, &evidence));
        QCOMPARE(evidence.age_warning_version(), QStringLiteral("2026.08.19"));
        FailureEvidence debian;
        // The older run of the same case prints no such warning, so its evidence reports an empty
        // version.
        classify_as_runner(read_file(ERRORS_DIR + QStringLiteral("/2023.03.04/http-403.txt")), 64,
                           1, &debian);
        QCOMPARE(debian.age_warning_version(), QString());
    }

    void shortened_key_lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shortened");
        const QString report = QStringLiteral(
            "please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling "
            "out the appropriate issue template. Confirm you are on the latest version using  "
            "yt-dlp -U");
        // The bug-report request is cut together with the separator before it: a semicolon here, a
        // full stop in the next row.
        QTest::newRow("report request after a semicolon")
            << QStringLiteral("ERROR: a (caused by KeyError('b')); ") + report
            << QStringLiteral("ERROR: a (caused by KeyError('b'))");
        QTest::newRow("report request after a full stop")
            << QStringLiteral("ERROR: certificate. Please report this issue on  https://x")
            << QStringLiteral("ERROR: certificate");
        // Colour codes vanish, tabs and runs of spaces become single spaces, and blanks at the
        // ends are trimmed.
        QTest::newRow("colours and runs of blanks")
            << QStringLiteral("\x1b[0;31mERROR:\x1b[0m   a \t b  ") << QStringLiteral("ERROR: a b");
        // ERROR: plus 150 characters, 157 in all, short enough to stand alone once the cause is
        // dropped.
        const QString head = QStringLiteral("ERROR: ") + QString(150, QLatin1Char('h'));
        // For a long line the parenthesised cause is dropped first. The 157-character head then
        // fits, so it is kept whole, with no ellipsis.
        QTest::newRow("long: the cause goes")
            << head + QStringLiteral(" (caused by ") + QString(100, QLatin1Char('c')) +
                   QLatin1Char(')')
            << head;
        // A short line keeps its cause unchanged.
        QTest::newRow("short: the cause stays")
            << QStringLiteral("ERROR: x (caused by y)") << QStringLiteral("ERROR: x (caused by y)");
        // With no cause to drop, the 300-character line is cut to 199 characters plus the
        // ellipsis, 200 in all.
        QTest::newRow("long without a cause: cut with an ellipsis")
            << QString(300, QLatin1Char('a')) << QString(199, QLatin1Char('a')) + QChar(0x2026);
    }

    void shortened_key_lines()
    {
        QFETCH(QString, line);
        QFETCH(QString, shortened);
        QCOMPARE(zelvo::shorten_key_line(line), shortened);
    }

    // The texts the user reads: one short sentence of reason, one step, never a command-line
    // option or a Python message.
    void texts_are_plain()
    {
        QStringList names;
        // The loop covers the enum values from 0 to UnexpectedAnswer, so a new kind is checked
        // only while UnexpectedAnswer stays the highest value.
        for (int k = 0; k <= static_cast<int>(FailureKind::UnexpectedAnswer); ++k) {
            const Failure failure = zelvo::make_failure(static_cast<FailureKind>(k));
            const QString name = failure_kind_name(failure.kind);
            QVERIFY(!name.isEmpty());
            // Each kind needs a unique, non-empty name, because tests and tables match kinds by
            // that text.
            QVERIFY2(!names.contains(name), qPrintable(name));
            names.append(name);
            // Both texts must read as sentences shown to the user: ending in a full stop, at most
            // 100 characters, and free of options, Error and Traceback.
            for (const QString &text : {failure.reason, failure.next_step}) {
                QVERIFY2(text.endsWith(QLatin1Char('.')), qPrintable(text));
                QVERIFY2(text.size() <= 100, qPrintable(text));
                QVERIFY2(!text.contains(QStringLiteral("--")), qPrintable(text));
                QVERIFY2(!text.contains(QStringLiteral("Error")), qPrintable(text));
                QVERIFY2(!text.contains(QStringLiteral("Traceback")), qPrintable(text));
            }
        }
        // Exactly these six kinds set update_may_help, and every other kind must leave it false.
        const QList<FailureKind> update_helps = {
            FailureKind::BotCheck,           FailureKind::Forbidden,
            FailureKind::YtdlpOutdated,      FailureKind::FormatNotOffered,
            FailureKind::OptionNotSupported, FailureKind::UnexpectedAnswer};
        for (int k = 0; k <= static_cast<int>(FailureKind::UnexpectedAnswer); ++k) {
            const auto kind = static_cast<FailureKind>(k);
            QCOMPARE(zelvo::make_failure(kind).update_may_help, update_helps.contains(kind));
        }
        // Updating yt-dlp is always done through the menu entry: the kinds whose step is an
        // update name it, with what to do after it.
        const QString menu = QString::fromUtf8("Menu \xe2\x86\x92 Update yt-dlp");
        QCOMPARE(zelvo::make_failure(FailureKind::YtdlpOutdated).next_step,
                 zelvo::UPDATE_YTDLP_STEP);
        QCOMPARE(zelvo::make_failure(FailureKind::OptionNotSupported).next_step,
                 zelvo::UPDATE_YTDLP_STEP);
        QCOMPARE(zelvo::make_failure(FailureKind::Forbidden).next_step,
                 QStringLiteral("Try again later; if it keeps happening, choose ") + menu +
                     QStringLiteral(", then try again."));
        // A probe's failure is tried again by adding the video again.
        QCOMPARE(zelvo::make_failure(FailureKind::UnexpectedAnswer).next_step,
                 QStringLiteral("Choose ") + menu + QStringLiteral(", then add the video again."));
        // Any step that mentions updating yt-dlp, with either case of its first letter, must name
        // the menu path.
        for (int k = 0; k <= static_cast<int>(FailureKind::UnexpectedAnswer); ++k) {
            const QString step = zelvo::make_failure(static_cast<FailureKind>(k)).next_step;
            if (step.contains(QStringLiteral("pdate yt-dlp")))
                QVERIFY2(step.contains(menu), qPrintable(step));
        }
    }

    void probe_failures()
    {
        // The start error text becomes the key line unchanged.
        const Failure not_started =
            zelvo::tool_not_started_failure(QStringLiteral("No such file or directory"));
        QCOMPARE(not_started.kind, FailureKind::ToolNotStarted);
        QCOMPARE(not_started.key_line, QStringLiteral("No such file or directory"));
        QCOMPARE(zelvo::no_answer_in_time_failure().kind, FailureKind::NoAnswerInTime);
        // The probe's odd answer becomes the key line with its trailing newline trimmed, and an
        // update may help this kind.
        const Failure odd = zelvo::unexpected_answer_failure(QStringLiteral("NA|NA\n"));
        QCOMPARE(odd.kind, FailureKind::UnexpectedAnswer);
        QCOMPARE(odd.key_line, QStringLiteral("NA|NA"));
        QVERIFY(odd.update_may_help);
    }

    // A failed probe's row tells yt-dlp's own line, and never sends the user to a log that does
    // not hold the probe's output.
    void probe_failure_rows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("key_line");
        QTest::addColumn<QString>("detail");
        // The detail is the reason, then yt-dlp said: with the key line, then What to do: with the
        // step, joined by newlines.
        QTest::newRow("other") << int(FailureKind::Other)
                               << QStringLiteral("ERROR: something unforeseen")
                               << QStringLiteral("yt-dlp stopped with an error.\nyt-dlp said: "
                                                 "ERROR: something unforeseen\nWhat to do: Check "
                                                 "the address, then add the video again.");
        QTest::newRow("cookies")
            << int(FailureKind::CookiesUnreadable)
            << QStringLiteral("ERROR: 'utf-8' codec can't decode byte 0x83 in position 3699")
            << QStringLiteral("The cookies file is not in the cookies.txt (Netscape) format that "
                              "yt-dlp reads.\nyt-dlp said: ERROR: 'utf-8' codec can't decode byte "
                              "0x83 in position 3699\nWhat to do: Export the cookies again in "
                              "cookies.txt format and choose that file.");
        // With an empty key line the yt-dlp said: line is left out entirely, so no empty quotation
        // appears.
        QTest::newRow("no line to tell")
            << int(FailureKind::NoAnswerInTime) << QString()
            << QStringLiteral("yt-dlp gave no answer in time.\nWhat to do: Check the internet "
                              "connection, then add the video again.");
    }

    void probe_failure_rows()
    {
        QFETCH(int, kind);
        QFETCH(QString, key_line);
        QFETCH(QString, detail);
        const QString text =
            zelvo::probe_failure_detail(zelvo::make_failure(FailureKind(kind), key_line));
        QCOMPARE(text, detail);
        // A probe's detail never points to the Debug Log, because the probe's output is not
        // written there.
        QVERIFY(!text.contains(QStringLiteral("Debug Log")));
    }

    void log_texts()
    {
        Failure failure = zelvo::make_failure(FailureKind::DiskFull,
                                              QStringLiteral("ERROR: unable to write data"));
        // Short markers replace the real reason and step, so the expected blocks show only the
        // layout.
        failure.reason = QStringLiteral("R.");
        failure.next_step = QStringLiteral("N.");
        // A failed run: the exit code line with the cross mark, then reason and step, then a blank
        // line to end the block.
        QCOMPARE(
            zelvo::result_status_block(1, false, {}, failure),
            QStringLiteral("\u274C Download failed with exit code 1.\nR.\nWhat to do: N.\n\n"));
        // Exit code 0 with a failure attached: the success line, then the saved-as text, then
        // reason and step, which are still shown.
        QCOMPARE(zelvo::result_status_block(0, false, QStringLiteral("Saved as: S\n"), failure),
                 QStringLiteral("\u2714 Download completed successfully.\nSaved as: S\nR.\nWhat "
                                "to do: N.\n\n"));
        // With no failure, only the exit code line and the blank line remain.
        QCOMPARE(zelvo::result_status_block(1, false, {}, std::nullopt),
                 QStringLiteral("\u274C Download failed with exit code 1.\n\n"));
        // A stop says only that.
        QCOMPARE(zelvo::result_status_block(1, true, QStringLiteral("Saved as: S\n"), failure),
                 QStringLiteral("\u23F9 Queue stop requested. Stopping.\n\n"));
        // The debug text reports the key line, not the user-facing reason.
        QCOMPARE(zelvo::failure_debug_text(failure),
                 QStringLiteral("[INFO] Reason: ERROR: unable to write data\n"));
        // The debug block adds the exit code line before the reason and ends with a blank line.
        QCOMPARE(zelvo::result_debug_block(1, failure),
                 QStringLiteral("[INFO] yt-dlp finished with exit code 1.\n[INFO] Reason: ERROR: "
                                "unable to write data\n\n"));
        QCOMPARE(zelvo::result_debug_block(0, std::nullopt),
                 QStringLiteral("[INFO] yt-dlp finished with exit code 0.\n\n"));
        // A failure without a key line gives no debug text at all.
        QCOMPARE(zelvo::failure_debug_text(zelvo::no_answer_in_time_failure()), QString());
    }
};

// Runs without a GUI application object. The .moc include supplies the meta-object code for the
// Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestFailure)
#include "test_failure.moc"
