// Loaded into the installed program with LD_PRELOAD by scripts/check-package.sh, so that the
// program is checked as it was installed, with nothing in it for tests. Once the main window
// shows, it reports the window icon and the installed version the menu shows, types a URL, adds
// it to the queue and starts the queue, like a person would; it closes the window once the
// download command has reached yt-dlp (the fake yt-dlp of the check notes its calls in
// $HOME/yt-dlp-calls). Lines it reports start with "launch-probe:" on standard error.
// With LAUNCH_PROBE_KEEP_OPEN=1 it leaves the window open with the download running, for a test
// that ends the program another way (tests/app/test_quit_on_signals.cpp). With
// LAUNCH_PROBE_AWAIT_RESULT=1 it waits until the queue has finished, reports each line of the
// status log ("status log: <line>") and then closes the window.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

namespace {

void report(const QString &line)
{
    std::fprintf(stderr, "launch-probe: %s\n", qPrintable(line));
    std::fflush(stderr);
}

QMainWindow *main_window()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<QMainWindow *>(widget); window && window->isVisible())
            return window;
    return nullptr;
}

QPushButton *button(QMainWindow *window, const QString &text)
{
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The field a label names.
template <typename Field> Field *field_of(QMainWindow *window, const QString &label_text)
{
    for (QLabel *label : window->findChildren<QLabel *>())
        if (label->text() == label_text)
            return qobject_cast<Field *>(label->buddy());
    return nullptr;
}

bool download_started()
{
    QFile calls(QDir::home().filePath(QStringLiteral("yt-dlp-calls")));
    return calls.open(QIODevice::ReadOnly) && calls.readAll().contains("--ffmpeg-location");
}

// One step a tick; a step that cannot go on yet returns false and is tried again.
class Probe {
public:
    void tick()
    {
        if (step_ == 4)
            return;
        if (clock_.elapsed() > 30000) {
            report(QStringLiteral("gave up at step %1").arg(step_));
            QCoreApplication::exit(3);
            return;
        }
        QMainWindow *window = main_window();
        if (!window)
            return;
        if (step_ == 0) {
            const QList<QSize> sizes = window->windowIcon().availableSizes();
            report(QStringLiteral("window icon %1")
                       .arg(sizes.isEmpty() ? QStringLiteral("none")
                                            : QStringLiteral("%1x%2")
                                                  .arg(sizes.first().width())
                                                  .arg(sizes.first().height())));
            const auto *version =
                window->findChild<QAction *>(QStringLiteral("menu_current_version"));
            report(QStringLiteral("menu shows %1")
                       .arg(version ? version->text() : QStringLiteral("no version entry")));
            auto *url = field_of<QLineEdit>(window, QStringLiteral("Video URL:"));
            QPushButton *add = button(window, QStringLiteral("Add to Queue"));
            if (!url || !add) {
                report(QStringLiteral("no URL field or no Add to Queue button"));
                QCoreApplication::exit(3);
                return;
            }
            url->setText(QStringLiteral("https://video.example/watch?v=ok"));
            add->click();
            ++step_;
        } else if (step_ == 1) {
            auto *queue = window->findChild<QTreeWidget *>();
            // The row exists once the source was asked for and the busy cursor is gone.
            if (!queue || queue->topLevelItemCount() != 1 || QApplication::overrideCursor())
                return;
            report(QStringLiteral("queued with source %1").arg(queue->topLevelItem(0)->text(1)));
            if (QPushButton *start = button(window, QStringLiteral("Start Queue")))
                start->click();
            ++step_;
        } else if (step_ == 2) {
            if (!download_started())
                return;
            report(QStringLiteral("download started"));
            if (await_result_) {
                ++step_;
                return;
            }
            step_ = 4;
            if (!keep_open_)
                QTimer::singleShot(1000, window, [window] { window->close(); });
        } else if (step_ == 3) {
            auto *log = field_of<QPlainTextEdit>(window, QStringLiteral("Status Log:"));
            if (!log) {
                report(QStringLiteral("no status log"));
                QCoreApplication::exit(3);
                return;
            }
            const QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
            if (!lines.contains(QStringLiteral("Queue finished.")))
                return;
            for (const QString &line : lines)
                report(QStringLiteral("status log: ") + line);
            ++step_;
            window->close();
        }
    }

    QElapsedTimer clock_;
    int step_ = 0;
    bool keep_open_ = false;
    bool await_result_ = false;
};

void start_probe()
{
    // Runs while the application object is being made; the ticks begin with its event loop.
    auto *timer = new QTimer(QCoreApplication::instance());
    auto *probe = new Probe;
    probe->clock_.start();
    probe->keep_open_ = qEnvironmentVariableIntValue("LAUNCH_PROBE_KEEP_OPEN") == 1;
    probe->await_result_ = qEnvironmentVariableIntValue("LAUNCH_PROBE_AWAIT_RESULT") == 1;
    // The program's children (yt-dlp, FFmpeg) are no part of what is checked: they start
    // without this library.
    qunsetenv("LD_PRELOAD");
    QObject::connect(timer, &QTimer::timeout, timer, [probe] { probe->tick(); });
    QObject::connect(timer, &QObject::destroyed, [probe] { delete probe; });
    timer->start(100);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(start_probe)
