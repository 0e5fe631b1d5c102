#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace zelvo {

// Why a yt-dlp run did not give the user what they asked for, as far as its output tells.
enum class FailureKind {
    BotCheck,         // the site wants a sign-in to prove a person is there
    Forbidden,        // HTTP 403, mostly on the media itself
    YtdlpOutdated,    // yt-dlp no longer reads the site, or a fault in yt-dlp
    FormatNotOffered, // the chosen resolution or format is not offered
    FfmpegMissing,    // yt-dlp needed FFmpeg and found none
    Unavailable,      // removed, wrong address, HTTP 404 or 410
    Private,
    RateLimited, // HTTP 429 and its kin
    AgeRestricted,
    CookiesUnreadable, // not a Netscape (cookies.txt) file, e.g. a JSON export
    NeedsAccount,      // only for signed-in users, members or subscribers
    NotAVideoAddress,  // no URL, or a page yt-dlp finds no video on
    NoConnection,      // name not resolved, refused, unreachable
    ConnectionLost,    // dropped, timed out or a server error, after yt-dlp's retries
    DestinationNotWritable,
    DiskFull,
    CertificateProblem,
    GeoRestricted,
    LiveNotStarted, // a live stream or premiere that has not begun
    DrmProtected,
    OptionNotSupported, // this yt-dlp does not know an option the program gave
    Other,              // a failure that none of the above explains
    Ended,              // yt-dlp was ended by a signal from outside, not by an error of its own
    // Exit 0 but not clean: FFmpeg was missing, so video and sound stayed two files.
    FfmpegMissingTwoFiles,
    // The probe's own failures, where yt-dlp said nothing to classify.
    ToolNotStarted,
    NoAnswerInTime,
    UnexpectedAnswer,
};

// A short lowercase name for logs and test output, e.g. "bot-check".
QString failure_kind_name(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::Other;
    // The tool's own line that tells most, on one line and at most MAX_KEY_LINE_CHARS long.
    QString key_line;
    // What happened, in one short plain sentence.
    QString reason;
    // One thing the user can do, in this window or on their computer.
    QString next_step;
    // A newer yt-dlp often cures this kind.
    bool update_may_help = false;
};

inline constexpr qsizetype MAX_KEY_LINE_CHARS = 200;

// The failure of a kind, with its texts.
Failure make_failure(FailureKind kind, const QString &key_line = QString());

// The tool's line made fit for one short line: colours and yt-dlp's bug-report request dropped,
// runs of blanks made one, and past MAX_KEY_LINE_CHARS the "(caused by ...)" tail dropped and
// the rest cut with an ellipsis.
QString shorten_key_line(const QString &line);

// Keeps what the classifier needs from a run's output, fed each line as the runner splits and
// decodes it. Memory stays bounded whatever the tool prints: a fixed number of lines, each cut
// to MAX_KEPT_LINE_CHARS.
class FailureEvidence {
public:
    static constexpr qsizetype MAX_KEY_LINES = 16;
    static constexpr qsizetype MAX_TAIL_LINES = 4;
    static constexpr qsizetype MAX_KEPT_LINE_CHARS = 4096;

    // One line, with or without its line end.
    void add_line(QStringView line);

    // The failure the output shows, or nothing for a clean success. Exit 0 counts as clean
    // unless FFmpeg was missing for a merge.
    std::optional<Failure> classify(int exit_code) const;

    // The version named by yt-dlp's own "older than 90 days" warning, if it printed one.
    const QString &age_warning_version() const { return age_warning_version_; }

    // The characters kept in all, for tests of the bounds.
    qsizetype kept_chars() const;

private:
    enum class Source { Error, Usage, Traceback };
    struct KeyLine {
        Source source;
        QString text;
    };

    void keep_key_line(Source source, QStringView text);

    QList<KeyLine> key_lines_;
    // The newest "[download] Got error: ..." retry notice.
    QString retry_notice_;
    // The newest lines that are no progress redraw, for a failure with no message at all.
    QStringList tail_;
    QString merge_without_ffmpeg_;
    QString age_warning_version_;
    bool error_wants_next_line_ = false;
    bool in_traceback_ = false;
};

// The failure in a whole output, split into lines already.
std::optional<Failure> classify_output(const QStringList &lines, int exit_code);

// The same for raw bytes, split and decoded as the runner does (LineSplitter, local 8-bit),
// e.g. a probe's standard error.
std::optional<Failure> classify_output(const QByteArray &output, int exit_code);

// The probe's failures that leave nothing to classify. `message` is the platform's or the
// caller's own words, kept as the key line.
Failure tool_not_started_failure(const QString &message);
Failure no_answer_in_time_failure();
Failure unexpected_answer_failure(const QString &answer);

// "{reason}\nWhat to do: {next_step}", as a row's tooltip and the status log give them.
QString failure_detail(const Failure &failure);

// A failed probe's row: "{reason}\nyt-dlp said: {key_line}\nWhat to do: {step}". The probe's output
// reaches no log, so its own line is told here, and the step never sends the user to a log.
QString probe_failure_detail(const Failure &failure);

// Status log, straight after the result line: "{reason}\n" and "What to do: {next_step}\n".
QString failure_status_text(const Failure &failure);

// The status log's whole result block: the unchanged result line, then `saved` (the line that
// names the saved file, if any) and for a failure the two lines above, then the blank line that
// ends every result block. A stop says only that it stopped.
QString result_status_block(int exit_code, bool stop_requested, const QString &saved,
                            const std::optional<Failure> &failure);

// Debug log, in the result block: "[INFO] Reason: {key_line}\n"; empty without a key line.
QString failure_debug_text(const Failure &failure);

// The debug log's whole result block: the exit code line, then the reason line above.
QString result_debug_block(int exit_code, const std::optional<Failure> &failure);

} // namespace zelvo
