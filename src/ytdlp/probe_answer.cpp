/*
 * Turns a yt-dlp probe run into either the source's size, width, height and extension, or a
 * Failure. probe_outcome first handles a cancel, a start error and a timeout. It then has
 * parse_probe_output read the last stdout line as six '|'-separated fields, each number read
 * through to_int_or_none. If that yields nothing, a nonzero exit is classified from stderr, and an
 * exit of 0 becomes an unexpected-answer failure.
 */
#include "ytdlp/probe_answer.h"

#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace zelvo {

namespace {

bool is_ascii_digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// Accepts, after trimming, an optional sign followed by ASCII digits only. Empty text, "NA" in any
// case, a lone sign, any other character or a value beyond 64 bits all give nothing.
std::optional<qint64> to_int_or_none(const QString &s)
{
    const QString text = s.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("NA"), Qt::CaseInsensitive) == 0)
        return std::nullopt;

    qsizetype pos = 0;
    bool negative = false;
    if (text.at(0) == QLatin1Char('+') || text.at(0) == QLatin1Char('-')) {
        negative = text.at(0) == QLatin1Char('-');
        pos = 1;
    }
    if (pos == text.size())
        return std::nullopt;

    // Accumulate towards the sign so that the most negative 64-bit value still fits.
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (!is_ascii_digit(c))
            return std::nullopt;
        const int digit = c.unicode() - '0';
        if (negative) {
            // Checks before multiplying; the division rounds toward zero. For example, for the
            // last digit 8 of "-9223372036854775808", (min + 8) / 10 is -922337203685477580, which
            // equals value, so the step goes on and lands exactly on min.
            if (value < (min + digit) / 10)
                return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<SourceInfo> parse_probe_output(int exit_code, const QByteArray &stdout_bytes)
{
    if (exit_code != 0)
        return std::nullopt;

    // A stateless decoder in the system encoding; any byte it cannot decode makes the whole answer
    // count as none.
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    const QString text = QString(decoder(stdout_bytes)).trimmed();
    if (decoder.hasError() || text.isEmpty())
        return std::nullopt;

    // LF, CR LF and a lone CR all end a line; one line is printed per video and the last counts.
    const qsizetype last_break =
        std::max(text.lastIndexOf(QLatin1Char('\n')), text.lastIndexOf(QLatin1Char('\r')));
    const QStringList fields = text.mid(last_break + 1).split(QLatin1Char('|'));
    if (fields.size() != 6)
        return std::nullopt;

    // The approximate size is tried first, and the exact size only when the approximate one reads
    // as none.
    const QString &approx_size = fields[0];
    const QString &exact_size = fields[1];
    const QString &resolution = fields[4];

    SourceInfo info;
    info.size_bytes = to_int_or_none(approx_size);
    if (!info.size_bytes)
        info.size_bytes = to_int_or_none(exact_size);
    info.width = to_int_or_none(fields[2]);
    info.height = to_int_or_none(fields[3]);

    // Missing width or height is taken from a "WxH" resolution, e.g. "1920x1080" gives 1920 and
    // 1080. A resolution without an 'x' leaves them unset.
    if ((!info.width || !info.height) && !resolution.isEmpty() &&
        resolution.compare(QLatin1String("NA"), Qt::CaseInsensitive) != 0) {
        const QString res = resolution.toLower().trimmed();
        const qsizetype x = res.indexOf(QLatin1Char('x'));
        if (x >= 0) {
            if (!info.width)
                info.width = to_int_or_none(res.left(x));
            if (!info.height)
                info.height = to_int_or_none(res.mid(x + 1));
        }
    }

    info.ext = fields[5].trimmed();
    // An empty extension field becomes "unknown", so ext is never empty.
    if (info.ext.isEmpty())
        info.ext = QStringLiteral("unknown");
    return info;
}

ProbeOutcome probe_outcome(const ProbeRun &run)
{
    ProbeOutcome outcome;
    // A cancelled run returns an outcome with neither info nor failure.
    if (run.cancelled)
        return outcome;
    if (!run.started) {
        outcome.failure = tool_not_started_failure(run.start_error);
        return outcome;
    }
    if (run.timed_out) {
        outcome.failure = no_answer_in_time_failure();
        return outcome;
    }
    // Parsing comes first, and it yields info only for exit 0.
    outcome.info = parse_probe_output(run.exit_code, run.stdout_bytes);
    if (outcome.info)
        return outcome;
    if (run.exit_code != 0) {
        outcome.failure = classify_output(run.stderr_bytes, run.exit_code);
        return outcome;
    }
    // Exit 0, but no line of six fields: the answer as yt-dlp gave it, for the debug reader.
    const QByteArray answer = run.stdout_bytes.trimmed();
    // Keeps the last line of the trimmed stdout, decoded as local 8-bit, or the whole of it when
    // there is no newline.
    outcome.failure =
        unexpected_answer_failure(QString::fromLocal8Bit(answer.mid(answer.lastIndexOf('\n') + 1)));
    return outcome;
}

} // namespace zelvo
