#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class QEventLoop;

namespace zelvo::bench {

// Measures how long the event loop of the calling thread went without running a short timer:
// the longest gap between two ticks is the longest stall, give or take one interval.
class Heartbeat : public QObject {
    Q_OBJECT
public:
    explicit Heartbeat(int interval_ms = 5, QObject *parent = nullptr);
    void start();
    void stop();
    double longest_gap_ms() const;
    qint64 ticks() const { return ticks_; }
    // Gaps over `long_ms`, as "end offset ms:gap ms" from start(), in order.
    QStringList long_gaps(double long_ms = 50) const;

private:
    void tick();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ns_ = 0;
    qint64 longest_ns_ = 0;
    qint64 ticks_ = 0;
    std::vector<std::pair<qint64, qint64>> gaps_; // end, length; only the long ones
};

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1 where there is none.
qint64 proc_status_kib(const char *field);

// Nanoseconds on the monotonic clock, comparable between processes of one machine.
qint64 monotonic_ns();

double median(std::vector<double> values);

// Runs loop until something quits it or timeout_ms passes; false on time-out.
bool run_until_quit(QEventLoop &loop, int timeout_ms);

// One "key=value" per line, the way bench children report to their parent.
void report(const QString &key, const QString &value);
void report(const QString &key, double value);

struct ChildReport {
    bool ok = false;       // exited 0 within the time-out
    QString failure;       // why not
    qint64 started_ns = 0; // monotonic_ns() just before the child was started
    QMap<QString, QString> values;
    double number(const QString &key) const;
};

// Runs this executable again with args (a fresh process per sample) and collects its report.
// Its standard error goes to ours.
ChildReport run_self(const QStringList &args, int timeout_ms,
                     const QMap<QString, QString> &extra_env = {});

// A plain text table with right-aligned figures.
class Table {
public:
    explicit Table(QStringList headings);
    void add_row(QStringList cells);
    QString text() const;
    void print() const;

private:
    QList<QStringList> rows_;
};

QString fixed(double value, int decimals);

// A port on 127.0.0.1 that was free a moment ago, so a connection to it is refused.
quint16 closed_local_port();

// The folder of this executable; the fake tools are built beside it.
QString bench_bin_dir();
// A fake tool built beside this executable, by its target name.
QString bench_tool(const QString &name);

} // namespace zelvo::bench
