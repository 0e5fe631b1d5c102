/*
 * Turns yt-dlp's output into one failure kind with a short quoted line and the texts shown to the
 * user. FailureEvidence takes the output line by line through add_line and keeps only bounded
 * evidence: recent key lines (ERROR lines, usage errors, a traceback's exception), the newest
 * retry notice, a merge-without-FFmpeg warning, the age warning's version and a tail of plain
 * lines. classify reads that evidence after exit: specific rules over the key lines, then the
 * retry notice, then signal exit, bug-report hints and the last key line's source. make_failure
 * pairs the kind with its row of KIND_TEXTS, and the helpers at the end format results.
 */
#include "ytdlp/failure.h"

#include "process/line_splitter.h"
#include "ytdlp/run_texts.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace zelvo {

namespace {

// One row per FailureKind; make_failure copies reason, next_step and update_may_help into the
// Failure, and name is the kind's short name.
struct KindTexts {
    FailureKind kind;
    const char *name;
    const char *reason;
    const char *next_step;
    bool update_may_help;
};

// Every kind's texts in one place, so that they read alike and none is missing.
constexpr std::array KIND_TEXTS{
    KindTexts{FailureKind::BotCheck, "bot-check",
              "The site asked for a sign-in to prove that a person is downloading.",
              "Choose a cookies file exported from a browser where you are signed in to the site.",
              true},
    KindTexts{FailureKind::Forbidden, "forbidden",
              "The site refused to send the video (HTTP error 403).",
              "Try again later; if it keeps happening, choose Menu \u2192 Update yt-dlp, then try "
              "again.",
              true},
    KindTexts{FailureKind::YtdlpOutdated, "ytdlp-outdated",
              "yt-dlp could not read this page; it may be out of date, or this is a fault in "
              "yt-dlp.",
              "Choose Menu \u2192 Update yt-dlp, then try again.", true},
    KindTexts{FailureKind::FormatNotOffered, "format-not-offered",
              "The video is not offered in the chosen resolution.",
              "Choose Best available under Max resolution.", true},
    KindTexts{FailureKind::FfmpegMissing, "ffmpeg-missing",
              "yt-dlp needed FFmpeg to join or convert the video, but could not run it.",
              "Install FFmpeg, then try again.", false},
    KindTexts{FailureKind::Unavailable, "unavailable",
              "There is no video at this address any more, or the address is wrong.",
              "Open the address in a web browser to check it.", false},
    KindTexts{FailureKind::Private, "private", "The video is private.",
              "Choose a cookies file exported from a browser signed in to an account that may "
              "watch it.",
              false},
    KindTexts{FailureKind::RateLimited, "rate-limited",
              "The site has had too many requests from this computer for now.",
              "Wait an hour or so, then try again.", false},
    KindTexts{FailureKind::AgeRestricted, "age-restricted",
              "The site shows this video only to signed-in adults.",
              "Choose a cookies file exported from a browser where you are signed in to the site.",
              false},
    KindTexts{FailureKind::CookiesUnreadable, "cookies-unreadable",
              "The cookies file is not in the cookies.txt (Netscape) format that yt-dlp reads.",
              "Export the cookies again in cookies.txt format and choose that file.", false},
    KindTexts{FailureKind::NeedsAccount, "needs-account",
              "The site shows this video only to signed-in users.",
              "Choose a cookies file exported from a browser where you are signed in to the site.",
              false},
    KindTexts{FailureKind::NotAVideoAddress, "not-a-video-address",
              "yt-dlp found no video at this address.",
              "Copy the address from the browser's address bar while the video's page is open.",
              false},
    KindTexts{FailureKind::NoConnection, "no-connection", "The site could not be reached.",
              "Check the internet connection and the address, then try again.", false},
    KindTexts{FailureKind::ConnectionLost, "connection-lost",
              "The connection broke off or the site's server failed, even after several tries.",
              "Try again later.", false},
    KindTexts{FailureKind::DestinationNotWritable, "destination-not-writable",
              "The video could not be saved in the destination folder.",
              "Choose a destination folder you can save files in.", false},
    KindTexts{FailureKind::DiskFull, "disk-full", "The disk of the destination folder is full.",
              "Free some space there, or choose a folder on another disk.", false},
    KindTexts{FailureKind::CertificateProblem, "certificate-problem",
              "The site's security certificate could not be verified, so the connection was not "
              "trusted.",
              "Check that the computer's date and time are right, then try again.", false},
    KindTexts{FailureKind::GeoRestricted, "geo-restricted",
              "The site does not offer this video in your country.",
              "Look for another source of this video.", false},
    KindTexts{FailureKind::LiveNotStarted, "live-not-started",
              "The live stream or premiere has not started yet.", "Try again once it has started.",
              false},
    KindTexts{FailureKind::DrmProtected, "drm-protected",
              "The video is copy-protected (DRM), so it cannot be downloaded.",
              "Watch it on the site itself.", false},
    KindTexts{FailureKind::OptionNotSupported, "option-not-supported",
              "This yt-dlp does not support a setting the program needs.",
              "Choose Menu \u2192 Update yt-dlp, then try again.", true},
    KindTexts{FailureKind::Other, "other", "yt-dlp stopped with an error.",
              "Look in the Debug Log for yt-dlp's message, then try again.", false},
    KindTexts{FailureKind::Ended, "ended", "yt-dlp was ended before it could finish.",
              "Try again; if it happens again, close other programs to free some memory.", false},
    KindTexts{FailureKind::FfmpegMissingTwoFiles, "ffmpeg-missing-two-files",
              "FFmpeg was not found, so the video and the sound were saved as two separate files.",
              "Install FFmpeg, then download the video again.", false},
    KindTexts{FailureKind::ToolNotStarted, "tool-not-started", "yt-dlp could not be started.",
              "Check that yt-dlp is installed and can be run, then try again.", false},
    KindTexts{FailureKind::NoAnswerInTime, "no-answer-in-time", "yt-dlp gave no answer in time.",
              "Check the internet connection, then add the video again.", false},
    KindTexts{FailureKind::UnexpectedAnswer, "unexpected-answer",
              "yt-dlp answered, but not in the expected form.",
              "Choose Menu \u2192 Update yt-dlp, then add the video again.", true},
};

// Runs at compile time: row i must hold the kind whose enum value is i, and the row count must
// equal UnexpectedAnswer's value plus one, so texts_of can index by kind without searching.
constexpr bool every_kind_in_order()
{
    for (size_t i = 0; i < KIND_TEXTS.size(); ++i) {
        if (static_cast<size_t>(KIND_TEXTS[i].kind) != i)
            return false;
    }
    return KIND_TEXTS.size() == static_cast<size_t>(FailureKind::UnexpectedAnswer) + 1;
}
static_assert(every_kind_in_order(), "one row of texts per failure kind, in the enum's order");

// A direct index, which the static_assert above makes valid for every kind up to UnexpectedAnswer.
const KindTexts &texts_of(FailureKind kind)
{
    return KIND_TEXTS[static_cast<size_t>(kind)];
}

// A kind and the pattern whose match on a key line's message settles that kind.
struct Rule {
    FailureKind kind;
    QRegularExpression pattern;
};

// Every pattern is case-insensitive and, unless it anchors itself, may match anywhere in the text.
Rule rule(FailureKind kind, const char *pattern)
{
    return {kind, QRegularExpression(QString::fromUtf8(pattern),
                                     QRegularExpression::CaseInsensitiveOption)};
}

// Specific evidence first: a line that names a cause is read by the first rule that matches,
// so the order settles lines that fit two rules ("Private video. Sign in if you've been granted
// access" is private, not a sign-in; "Login is required to access age-restricted content" is
// about age; Debian's 2023 copy asks for a bug report on every HTTP error, and the HTTP error
// is what counts).
const QList<Rule> &specific_rules()
{
    // Order here outranks recency, since classify tries each rule on every key line before the
    // next rule. So DiskFull wins over DestinationNotWritable, Private and AgeRestricted over
    // NeedsAccount, and the generic YtdlpOutdated phrases such as "unable to extract" count only
    // when nothing else fits.
    static const QList<Rule> rules = {
        // A browser's SQLite cookie store or any other binary file: its bytes are no text.
        rule(FailureKind::CookiesUnreadable,
             R"(netscape[ -]format|\bLoadError\b|codec can't decode byte)"),
        rule(FailureKind::NotAVideoAddress,
             R"(unsupported url|is not a valid url|at least one url|no suitable infoextractor)"),
        rule(FailureKind::OptionNotSupported,
             R"(no such option|ambiguous option|option requires an argument|invalid choice|)"
             R"(impersonate target .* is not available)"),
        rule(FailureKind::FfmpegMissing,
             R"(ffmpeg not found|ffprobe and ffmpeg not found|ffmpeg is not installed)"),
        rule(FailureKind::DiskFull, R"(no space left on device|errno 28\]|disk quota exceeded|)"
                                    R"(not enough space on the disk)"),
        rule(FailureKind::DestinationNotWritable,
             R"(unable to open for writing|unable to create directory|unable to rename file|)"
             R"(unable to write data|read-only file system|permission denied|access is denied|)"
             R"(not a directory)"),
        rule(FailureKind::CertificateProblem,
             R"(certificate verify failed|certificate_verify_failed|certificateverifyerror|)"
             R"(self[- ]signed certificate|certificate has expired|)"
             R"(unable to get local issuer certificate)"),
        rule(FailureKind::DrmProtected, R"(drm[- ]protected|protected by drm)"),
        rule(FailureKind::Private, R"(private video|\bis private\b|set to private|\ba private \w+|)"
                                   R"(private (subreddit|account))"),
        rule(FailureKind::AgeRestricted,
             R"(confirm your age|age[- ]restricted|age[- ]gated|age[- ]verification|)"
             R"(inappropriate for some users)"),
        rule(FailureKind::GeoRestricted, R"(geo[- ]?restrict|your (location|country|region))"),
        rule(FailureKind::LiveNotStarted,
             R"(live event will begin|premieres? in\b|premiere will begin|will begin in\b|)"
             R"(has not started|not started yet|will start (at|in)\b|not currently live)"),
        rule(FailureKind::BotCheck, R"(not a bot\b|not a robot\b|captcha)"),
        rule(FailureKind::RateLimited,
             R"(http error 429|too many requests|rate[- ]limit|try again later)"),
        rule(FailureKind::NeedsAccount,
             R"(registered users|login details|\blog ?in\b|\bsign ?in\b|members[- ]only|)"
             R"(for (premium )?members|subscribers only|http error 401|unauthorized)"),
        rule(FailureKind::FormatNotOffered, R"(requested format (is )?not available)"),
        rule(FailureKind::Unavailable,
             R"(http error 404|http error 410|video unavailable|no longer available|)"
             R"(has been removed|was removed|been deleted|was deleted|does not exist|)"
             R"(video is (not available|unavailable)|content isn.t available)"),
        rule(FailureKind::Forbidden, R"(http error 403|403:? forbidden)"),
        rule(FailureKind::NoConnection,
             R"(name or service not known|failed to resolve|name resolution|getaddrinfo failed|)"
             R"(nodename nor servname|no address associated with hostname|connection refused|)"
             R"(actively refused|network is unreachable|host is unreachable|no route to host|)"
             R"(failed to establish a new connection|connect timeout|)"
             R"(winerror 1006[15]|winerror 10051)"),
        rule(FailureKind::ConnectionLost,
             R"(giving up after \d+ retries|http error 5\d\d|timed out|connection reset|)"
             R"(connection aborted|remotedisconnected|remote end closed|incompleteread|)"
             R"(\d+ bytes read, \d+ more expected|downloaded \d+ bytes, expected \d+ bytes|)"
             R"(connection broken|eof occurred|winerror 10054)"),
        rule(FailureKind::YtdlpOutdated,
             R"(unable to extract|no video formats found|extractor error|)"
             R"(signature extraction failed|nsig extraction failed|)"
             R"(failed to extract any player response)"),
    };
    return rules;
}

// yt-dlp's request for a bug report: on its own it says little, since Debian's 2023 copy adds
// it to every failed page request.
const QRegularExpression &bug_report_hint()
{
    // Used only after no specific rule explained any key line or the retry notice, and then it
    // maps to YtdlpOutdated.
    static const QRegularExpression pattern(
        QStringLiteral(R"(please report this issue|confirm you are on the latest version)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// "ERROR: [generic] video: " and "[download] " before the message: the extractor and the video
// id come from the address and must not decide the kind.
QString message_part(const QString &text)
{
    // The pattern always matches, at least the empty string at the start, so with no prefix
    // capturedLength is 0 and the whole text is kept. Example: "ERROR: [youtube] abc123: Private
    // video" leaves "Private video".
    static const QRegularExpression prefix(
        QStringLiteral(R"(^(?:ERROR:\s*)?(?:\[[^\]]*\]\s+(?:[^\s:]+: )?)?)"));
    return text.mid(prefix.match(text).capturedLength());
}

const QRegularExpression &usage_error()
{
    // "yt-dlp: error: ..." after "Usage: ..."; the program name varies with how yt-dlp runs.
    static const QRegularExpression pattern(QStringLiteral(R"(^\S+: error: \S)"));
    return pattern;
}

const QRegularExpression &age_warning()
{
    // Captures the version between the parentheses, which may hold no blank and no ")".
    static const QRegularExpression pattern(
        QStringLiteral(R"(Your yt-dlp version \(([^)\s]+)\) is older than 90 days)"));
    return pattern;
}

const QString ERROR_MARK = QStringLiteral("ERROR:");
const QString RETRY_MARK = QStringLiteral("Got error:");
const QString TRACEBACK_START = QStringLiteral("Traceback (most recent call last):");
const QString USAGE_ERROR_MARK = QStringLiteral(": error: ");
// "yt-dlp: error: ", "-c: error: ", "__main__.py: error: ": the program name is short.
constexpr qsizetype USAGE_ERROR_SEARCH = 256;
// Matched only inside WARNING lines and only while nothing is kept yet; on a successful exit it
// turns the result into FfmpegMissingTwoFiles.
const QString MERGE_WITHOUT_FFMPEG =
    QStringLiteral("merging of multiple formats but ffmpeg is not installed");

// "[download]  42.5% of ...": a redraw of the progress line. It carries no file name or title.
bool starts_with_progress_redraw(QStringView text)
{
    static const QString download = QStringLiteral("[download]");
    if (!text.startsWith(download))
        return false;
    // blanks and digits mark where the run of blanks and the run of digits began, so each run can
    // be required to be non-empty.
    qsizetype i = download.size();
    const qsizetype blanks = i;
    while (i < text.size() && text[i].isSpace())
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && text[i].isDigit())
        ++i;
    // At least one blank and one digit are needed: "[download]42%" and "[download] .5%" are not
    // redraws.
    if (i == blanks || i == digits)
        return false;
    // An optional fraction; "42.%" still counts, since the digits after the point may be none.
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i].isDigit())
            ++i;
    }
    // Example: "[download]  42.5% of 10MiB" is a redraw; "[download] Destination: x" is not.
    return i < text.size() && text[i] == u'%';
}

// Where yt-dlp's own message starts in a line: at its start, past any colour codes and past
// progress redraws that the message was printed straight after (a redraw ends without a line
// break, so "ERROR:" or "[download] Got error:" can follow it on the same line). Anywhere else
// the words are part of a file name, a title or an address, and tell nothing.
QStringView own_message(QStringView line)
{
    for (;;) {
        // Skips one colour code per turn, such as "\x1b[0;31m"; when the "m" is missing or lies
        // past the first 16 characters, the line is returned as it stands.
        if (line.startsWith(u'\x1b')) {
            const qsizetype end = line.indexOf(u'm');
            if (end < 0 || end > 16)
                return line;
            line = line.sliced(end + 1);
        } else if (starts_with_progress_redraw(line)) {
            // Jumps to whichever comes first after the redraw, the next "[download]" or "ERROR:";
            // searching from 1 skips the redraw's own "[download]".
            qsizetype next = line.indexOf(QLatin1String("[download]"), 1);
            const qsizetype error = line.indexOf(ERROR_MARK, 1);
            if (next < 0 || (error >= 0 && error < next))
                next = error;
            // A line made only of redraws holds no message, so an empty view comes back.
            if (next < 0)
                return {};
            line = line.sliced(next);
        } else {
            return line;
        }
    }
}

// "[download] Got error: ...", on its own or as an ERROR line's message.
bool is_retry_notice(QStringView message)
{
    // Example: "ERROR: [download] Got error: HTTP Error 503" counts as well as the plain notice;
    // the tag between the brackets must be 1 to 30 characters, followed by one blank and "Got
    // error:".
    if (message.startsWith(ERROR_MARK))
        message = message.sliced(ERROR_MARK.size()).trimmed();
    if (!message.startsWith(u'['))
        return false;
    const qsizetype close = message.indexOf(u']');
    return close > 1 && close < 32 && message.sliced(close + 1).startsWith(u' ') &&
           message.sliced(close + 2).startsWith(RETRY_MARK);
}

// Only what is kept is copied, and only its first MAX_KEPT_LINE_CHARS: a long line costs one
// pass over it.
QString capped(QStringView text)
{
    return text.left(FailureEvidence::MAX_KEPT_LINE_CHARS).toString();
}

} // namespace

QString failure_kind_name(FailureKind kind)
{
    // Latin-1 is enough here, as every name in the table is plain ASCII.
    return QString::fromLatin1(texts_of(kind).name);
}

Failure make_failure(FailureKind kind, const QString &key_line)
{
    const KindTexts &texts = texts_of(kind);
    // reason and next_step are read as UTF-8 because some of them hold the arrow U+2192.
    return {kind, shorten_key_line(key_line), QString::fromUtf8(texts.reason),
            QString::fromUtf8(texts.next_step), texts.update_may_help};
}

QString shorten_key_line(const QString &line)
{
    // Removes colour codes and a trailing bug-report request along with any ";" or "." before it,
    // then collapses runs of blanks into one.
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*[A-Za-z]"));
    static const QRegularExpression report(
        QStringLiteral(R"([;.]?\s*please report this issue on .*$)"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = line;
    text.remove(colour);
    text.remove(report);
    text = text.simplified();
    // A text still too long first loses its last " (caused by ..." tail; only if that is not
    // enough is it cut, ending in an ellipsis so that it is exactly MAX_KEY_LINE_CHARS long.
    if (text.size() > MAX_KEY_LINE_CHARS) {
        const qsizetype cause = text.lastIndexOf(QStringLiteral(" (caused by "));
        if (cause > 0)
            text.truncate(cause);
    }
    if (text.size() > MAX_KEY_LINE_CHARS)
        text = text.left(MAX_KEY_LINE_CHARS - 1) + QChar(0x2026);
    return text;
}

void FailureEvidence::keep_key_line(Source source, QStringView text)
{
    // Only the newest MAX_KEY_LINES key lines are kept, so classify reads the most recent ones.
    key_lines_.append({source, capped(text)});
    if (key_lines_.size() > MAX_KEY_LINES)
        key_lines_.removeFirst();
}

void FailureEvidence::add_line(QStringView line)
{
    // Drops every trailing "\r" and "\n" so that all line endings read alike; line keeps its
    // leading blanks, which the traceback check needs.
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    const QStringView text = line.trimmed();

    // A traceback's frames are indented; the first line that is not is the exception.
    if (in_traceback_) {
        // Blank and indented frame lines are skipped and reach neither the tail nor any other
        // check; the first unindented line with text becomes the Traceback key line and ends the
        // traceback.
        if (!text.isEmpty() && !line.front().isSpace()) {
            in_traceback_ = false;
            keep_key_line(Source::Traceback, text);
        }
        return;
    }
    // Only a line that begins with exactly this header opens a traceback.
    if (line.startsWith(TRACEBACK_START)) {
        in_traceback_ = true;
        return;
    }

    // Only the tool's own words are evidence: never a file name or a title that happens to
    // hold "ERROR:".
    const QStringView message = own_message(line);
    const bool is_error = message.startsWith(ERROR_MARK);
    // After a redraw, "ERROR: " often ends its line; the message is the next line with text.
    if (error_wants_next_line_ && !text.isEmpty()) {
        error_wants_next_line_ = false;
        if (!is_error) {
            QString &pending = key_lines_.last().text;
            pending += QLatin1Char(' ');
            // std::max keeps the count from going negative when pending has already reached the
            // cap.
            pending += text.left(std::max<qsizetype>(0, MAX_KEPT_LINE_CHARS - pending.size()));
        } else {
            key_lines_.removeLast();
        }
    }
    if (is_error) {
        const QStringView error = message.trimmed();
        keep_key_line(Source::Error, error);
        // Only a message that is exactly "ERROR:" once trimmed waits for the next line.
        error_wants_next_line_ = error.size() == ERROR_MARK.size();
    } else if (line.left(USAGE_ERROR_SEARCH).contains(USAGE_ERROR_MARK) &&
               usage_error().match(line.left(USAGE_ERROR_SEARCH)).hasMatch()) {
        keep_key_line(Source::Usage, text);
    }

    // Each notice replaces the one before; it is kept from "Got error:" on, which is_retry_notice
    // has ensured the message holds.
    if (is_retry_notice(message))
        retry_notice_ = capped(message.sliced(message.indexOf(RETRY_MARK)).trimmed());

    // Warnings count only at the very start of the raw line. The first merge warning is kept; a
    // later age warning overwrites the version, matched within the first 200 characters and capped
    // at 64.
    if (line.startsWith(QStringLiteral("WARNING:"))) {
        if (merge_without_ffmpeg_.isEmpty() && line.contains(MERGE_WITHOUT_FFMPEG))
            merge_without_ffmpeg_ = capped(text);
        if (const QRegularExpressionMatch age = age_warning().match(line.left(200)); age.hasMatch())
            age_warning_version_ = age.captured(1).left(64);
    }

    // Every line with text that gets this far joins the tail, which keeps the last MAX_TAIL_LINES;
    // progress redraws stay out of it.
    if (!text.isEmpty() && !starts_with_progress_redraw(line)) {
        tail_.append(capped(text));
        if (tail_.size() > MAX_TAIL_LINES)
            tail_.removeFirst();
    }
}

// Adds up the characters of the retry notice, the merge warning, the key lines and the tail.
qsizetype FailureEvidence::kept_chars() const
{
    qsizetype chars = retry_notice_.size() + merge_without_ffmpeg_.size();
    for (const KeyLine &key : key_lines_)
        chars += key.text.size();
    for (const QString &line : tail_)
        chars += line.size();
    return chars;
}

std::optional<Failure> FailureEvidence::classify(int exit_code) const
{
    // Exit code 0 means success unless a merge warning says FFmpeg was missing; no other evidence
    // is read then.
    if (exit_code == 0) {
        if (!merge_without_ffmpeg_.isEmpty())
            return make_failure(FailureKind::FfmpegMissingTwoFiles, merge_without_ffmpeg_);
        return std::nullopt;
    }

    // The newest line that a specific rule explains, rule by rule.
    for (const Rule &rule : specific_rules()) {
        for (auto key = key_lines_.crbegin(); key != key_lines_.crend(); ++key) {
            if (rule.pattern.match(message_part(key->text)).hasMatch())
                return make_failure(rule.kind, key->text);
        }
    }
    // "The downloaded file is empty" after fragments that all failed: the retry notices say why.
    if (!retry_notice_.isEmpty()) {
        const QString notice = message_part(retry_notice_);
        for (const Rule &rule : specific_rules()) {
            if (rule.pattern.match(notice).hasMatch())
                return make_failure(rule.kind, retry_notice_);
        }
    }
    // Ended by a signal (the system ran out of memory, another program ended it): whatever it
    // printed last is no reason of its own.
    if (exit_code < 0)
        return make_failure(FailureKind::Ended, tail_.isEmpty() ? QString() : tail_.last());
    // The hint is sought in the whole key line, prefix included, newest first.
    for (auto key = key_lines_.crbegin(); key != key_lines_.crend(); ++key) {
        if (bug_report_hint().match(key->text).hasMatch())
            return make_failure(FailureKind::YtdlpOutdated, key->text);
    }
    // Otherwise the source of the newest key line alone decides.
    if (!key_lines_.isEmpty()) {
        const KeyLine &last = key_lines_.last();
        switch (last.source) {
        case Source::Usage:
            // yt-dlp turned down the command the program built.
            return make_failure(FailureKind::OptionNotSupported, last.text);
        case Source::Traceback:
            // yt-dlp itself broke down.
            return make_failure(FailureKind::YtdlpOutdated, last.text);
        case Source::Error:
            return make_failure(FailureKind::Other, last.text);
        }
    }
    // No key line at all: Other, quoting the last tail line or nothing when the tail is empty.
    return make_failure(FailureKind::Other, tail_.isEmpty() ? QString() : tail_.last());
}

// Each call uses a fresh FailureEvidence, so no traceback or pending ERROR state carries over
// between calls.
std::optional<Failure> classify_output(const QStringList &lines, int exit_code)
{
    FailureEvidence evidence;
    for (const QString &line : lines)
        evidence.add_line(line);
    return evidence.classify(exit_code);
}

std::optional<Failure> classify_output(const QByteArray &output, int exit_code)
{
    FailureEvidence evidence;
    LineSplitter splitter;
    // Each line is decoded with the local 8-bit codec; finish yields the text after the last line
    // break, when there is any.
    for (const QByteArray &line : splitter.feed(output))
        evidence.add_line(QString::fromLocal8Bit(line));
    if (const std::optional<QByteArray> last = splitter.finish())
        evidence.add_line(QString::fromLocal8Bit(*last));
    return evidence.classify(exit_code);
}

Failure tool_not_started_failure(const QString &message)
{
    return make_failure(FailureKind::ToolNotStarted, message);
}

Failure no_answer_in_time_failure()
{
    return make_failure(FailureKind::NoAnswerInTime);
}

Failure unexpected_answer_failure(const QString &answer)
{
    return make_failure(FailureKind::UnexpectedAnswer, answer);
}

QString failure_detail(const Failure &failure)
{
    // Reason and next step only; the quoted key line is left to the probe and debug texts.
    return failure.reason + QStringLiteral("\nWhat to do: ") + failure.next_step;
}

QString probe_failure_detail(const Failure &failure)
{
    QString detail = failure.reason;
    if (!failure.key_line.isEmpty())
        detail += QStringLiteral("\nyt-dlp said: ") + failure.key_line;
    // For a probe, Other points at the address instead of the Debug Log step shared with
    // downloads.
    const QString step = failure.kind == FailureKind::Other
                             ? QStringLiteral("Check the address, then add the video again.")
                             : failure.next_step;
    return detail + QStringLiteral("\nWhat to do: ") + step;
}

QString failure_status_text(const Failure &failure)
{
    return failure_detail(failure) + QLatin1Char('\n');
}

QString result_status_block(int exit_code, bool stop_requested, const QString &saved,
                            const std::optional<Failure> &failure)
{
    // When a stop was requested, the result text is returned as is, without the saved text or the
    // failure.
    QString block = result_status_text(exit_code, stop_requested);
    if (stop_requested)
        return block;
    // The result line keeps its own text; what follows it goes before the blank line.
    block.chop(1);
    block += saved;
    if (failure)
        block += failure_status_text(*failure);
    return block + QLatin1Char('\n');
}

QString failure_debug_text(const Failure &failure)
{
    // Empty when there is nothing to quote, so result_debug_block then adds no Reason line.
    if (failure.key_line.isEmpty())
        return QString();
    return QStringLiteral("[INFO] Reason: ") + failure.key_line + QLatin1Char('\n');
}

QString result_debug_block(int exit_code, const std::optional<Failure> &failure)
{
    QString block = result_debug_text(exit_code);
    if (!failure)
        return block;
    // Same splice as in result_status_block: the Reason line goes in before the block's final
    // newline.
    block.chop(1);
    return block + failure_debug_text(*failure) + QLatin1Char('\n');
}

} // namespace zelvo
