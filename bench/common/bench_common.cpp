/*
 * Shared helpers for the benchmark programs: a heartbeat timer that measures how long the calling
 * thread's event loop stalls, readings of process memory and the steady clock, a median, a bounded
 * event-loop run, and a key=value report channel. run_self starts this same executable again and
 * parses the key=value lines the child printed through report into a ChildReport, so each sample
 * runs in a fresh process. Table and fixed turn results into aligned text. closed_local_port and
 * bench_tool supply a refused port and the paths of tools built beside the executable.
 */
#include "common/bench_common.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace zelvo::bench {

Heartbeat::Heartbeat(int interval_ms, QObject *parent)
    : QObject(parent)
{
    // A precise timer keeps ticks on the interval, so a gap well beyond it points to a stall
    // rather than to timer slack.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval_ms);
    connect(&timer_, &QTimer::timeout, this, &Heartbeat::tick);
}

void Heartbeat::start()
{
    // Everything is reset, so one Heartbeat can measure several runs; last_ns_ of 0 matches the
    // freshly started clock, so the first gap counts from start().
    longest_ns_ = 0;
    ticks_ = 0;
    gaps_.clear();
    clock_.start();
    last_ns_ = 0;
    timer_.start();
}

void Heartbeat::stop()
{
    timer_.stop();
    // The stretch since the last tick counts as well: a stall at the very end is still a stall.
    if (clock_.isValid()) {
        const qint64 now = clock_.nsecsElapsed();
        longest_ns_ = std::max(longest_ns_, now - last_ns_);
        // Only gaps over 20 ms are stored, so long_gaps cannot list anything shorter even with a
        // lower long_ms. A 25 ms gap is kept here but dropped by long_gaps(50).
        if (now - last_ns_ > 20'000'000)
            gaps_.emplace_back(now, now - last_ns_);
    }
}

QStringList Heartbeat::long_gaps(double long_ms) const
{
    QStringList out;
    for (const auto &[end, length] : gaps_) {
        // Nanoseconds become milliseconds and must strictly exceed long_ms. Both numbers are
        // rounded to whole ms: a 60,000,000 ns gap ending at 1,234,567,890 ns gives "1235:60".
        if (double(length) / 1e6 > long_ms)
            out.append(QStringLiteral("%1:%2")
                           .arg(double(end) / 1e6, 0, 'f', 0)
                           .arg(double(length) / 1e6, 0, 'f', 0));
    }
    return out;
}

double Heartbeat::longest_gap_ms() const
{
    return double(longest_ns_) / 1e6;
}

void Heartbeat::tick()
{
    // Each tick measures the time since the previous tick, or since start() for the first. With
    // the default 5 ms interval, a responsive loop keeps every gap near 5 ms.
    const qint64 now = clock_.nsecsElapsed();
    longest_ns_ = std::max(longest_ns_, now - last_ns_);
    if (now - last_ns_ > 20'000'000)
        gaps_.emplace_back(now, now - last_ns_);
    last_ns_ = now;
    ++ticks_;
}

qint64 proc_status_kib(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The colon is part of the prefix, so a field whose name only begins with field does not
    // match. "VmRSS:   12345 kB" yields 12345; an unreadable file, an absent field or a non-number
    // all give -1.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        const QByteArray number = line.mid(prefix.size()).trimmed().split(' ').value(0);
        bool ok = false;
        const qint64 kib = number.toLongLong(&ok);
        return ok ? kib : -1;
    }
    return -1;
}

qint64 monotonic_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(std::vector<double> values)
{
    // values is taken by value, so sorting leaves the caller's vector alone. An empty input gives
    // NaN, which fixed prints as n/a. {3, 1, 2, 10} sorts to 1, 2, 3, 10 and gives (2 + 3) / 2 =
    // 2.5.
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

bool run_until_quit(QEventLoop &loop, int timeout_ms)
{
    bool timed_out = false;
    QTimer timer;
    timer.setSingleShot(true);
    // timed_out tells this timer's quit apart from any other quit of the loop.
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timed_out = true;
        loop.quit();
    });
    timer.start(timeout_ms);
    loop.exec();
    return !timed_out;
}

void report(const QString &key, const QString &value)
{
    QTextStream out(stdout);
    out << key << '=' << value << '\n';
    out.flush();
}

void report(const QString &key, double value)
{
    // Twelve significant digits keep nanosecond counts of up to 12 digits out of exponent
    // notation.
    report(key, QString::number(value, 'g', 12));
}

double ChildReport::number(const QString &key) const
{
    bool ok = false;
    const double v = values.value(key).toDouble(&ok);
    // A missing key reads as an empty string, which fails to convert and gives NaN.
    return ok ? v : std::nan("");
}

ChildReport run_self(const QStringList &args, int timeout_ms,
                     const QMap<QString, QString> &extra_env)
{
    ChildReport result;
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(args);
    // Only standard output is captured for parsing. With standard input on the null device, the
    // child cannot block waiting for input.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Entries of extra_env replace system variables of the same name.
    for (auto it = extra_env.cbegin(); it != extra_env.cend(); ++it)
        env.insert(it.key(), it.value());
    child.setProcessEnvironment(env);
    result.started_ns = monotonic_ns();
    child.start();
    if (!child.waitForStarted(30'000)) {
        result.failure = child.errorString();
        return result;
    }
    // A child that does not finish in time is killed and given up to 5 s to end. The message
    // rounds down to whole seconds: 2500 ms reads "2 s".
    if (!child.waitForFinished(timeout_ms)) {
        child.kill();
        child.waitForFinished(5000);
        result.failure = QStringLiteral("no answer within %1 s").arg(timeout_ms / 1000);
        return result;
    }
    // Output is read only after the child has exited. A line splits at its first '=', so values
    // may themselves contain '='. Lines without '=', or starting with it, are skipped, and a
    // repeated key keeps its last value.
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            result.values.insert(QString::fromUtf8(line.left(eq)),
                                 QString::fromUtf8(line.mid(eq + 1)));
    }
    // Values are parsed before this check, so a failed child still hands back whatever it
    // reported.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        result.failure =
            QStringLiteral("exit code %1%2")
                .arg(child.exitCode())
                .arg(child.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crashed)")
                                                               : QString());
        return result;
    }
    result.ok = true;
    return result;
}

Table::Table(QStringList headings)
{
    rows_.append(std::move(headings));
}

void Table::add_row(QStringList cells)
{
    rows_.append(std::move(cells));
}

QString Table::text() const
{
    QList<qsizetype> widths;
    // Widths come from every row, headings included. Rows may differ in length, so the list grows
    // to the longest row.
    for (const QStringList &row : rows_) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    QString out;
    for (qsizetype r = 0; r < rows_.size(); ++r) {
        const QStringList &row = rows_[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += QStringLiteral("  ");
            // The first column is a label; the rest are figures.
            out += c == 0 ? row[c].leftJustified(widths[c]) : row[c].rightJustified(widths[c]);
        }
        out += QLatin1Char('\n');
        if (r == 0) {
            qsizetype total = 0;
            for (qsizetype w : widths)
                total += w;
            // The dash line spans all columns plus the two-space gaps: widths 5 and 3 give 5 + 3 +
            // 2 = 10 dashes.
            out += QString(total + 2 * (widths.size() - 1), QLatin1Char('-')) + QLatin1Char('\n');
        }
    }
    return out;
}

void Table::print() const
{
    QTextStream out(stdout);
    out << text();
    out.flush();
}

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("n/a");
    return QString::number(value, 'f', decimals);
}

quint16 closed_local_port()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port. Closing the server frees it again, so a
    // connection is refused unless another process takes the port in between.
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 9; // discard: nothing listens there on a desktop
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

QString bench_bin_dir()
{
    return QCoreApplication::applicationDirPath();
}

QString bench_tool(const QString &name)
{
#ifdef Q_OS_WIN
    // On Windows the executable suffix is appended to the target name.
    return bench_bin_dir() + QLatin1Char('/') + name + QStringLiteral(".exe");
#else
    return bench_bin_dir() + QLatin1Char('/') + name;
#endif
}

} // namespace zelvo::bench
