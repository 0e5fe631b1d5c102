/*
 * Builds the windows the benchmarks measure. make_window turns a WindowSetup into a test window
 * setup, and the test support builds the program's real main window against the BenchWindow's
 * recording desktop. The root widget and the app pointer are then moved into the BenchWindow.
 * make_bare_window lays out the same widgets with no program behind them, and
 * show_and_wait_exposed shows either window and waits until it is exposed.
 */
#include "common/bench_window.h"

#include "support/test_window.h"

#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

namespace zelvo::bench {

std::unique_ptr<BenchWindow> make_window(const WindowSetup &setup)
{
    // The BenchWindow lives on the heap, so the desktop handed to make_test_window keeps one
    // address. Returning the pointer never moves it.
    auto w = std::make_unique<BenchWindow>();
    test::TestWindowSetup window_setup;
    window_setup.values = test::test_values(setup.app_dir, setup.ytdlp, setup.ffmpeg);
    // Without the flag, the process control stays at the test setup's default.
    if (setup.system_process_control)
        window_setup.control = system_process_control();
    window_setup.probe = setup.probe;
    window_setup.site_base_url = setup.site_base_url;
    window_setup.network_timeout = std::chrono::milliseconds(2000);
    window_setup.invocation_path = setup.invocation_path;
    window_setup.own_ytdlp.folder = setup.own_ytdlp_folder;
    // The update settings provider is set only when a folder is given. It captures copies of the
    // folder and URL, so it stays usable after setup is gone. It starts from the defaults for this
    // system and overrides only the folder and the releases URL.
    if (!setup.own_ytdlp_folder.isEmpty()) {
        window_setup.own_ytdlp.settings = [folder = setup.own_ytdlp_folder,
                                           url = setup.ytdlp_releases_url] {
            YtdlpUpdateSettings settings = default_ytdlp_update_settings(gather_release_system());
            settings.folder = folder;
            settings.releases_url = url;
            return settings;
        };
    }
    test::TestWindow window = test::make_test_window(w->desktop, window_setup);
    w->root = std::move(window.root);
    // app is owned by root, so it stays valid only as long as the BenchWindow holds root.
    w->app = window.app;
    return w;
}

std::unique_ptr<QMainWindow> make_bare_window(const QString &app_dir)
{
    auto root = std::make_unique<QMainWindow>();
    root->setWindowTitle(QStringLiteral("Zelvo Video Downloader"));
    root->resize(1100, 800);
    // A missing icon file gives a null icon, and the window keeps its default one.
    const QIcon icon(app_dir + QStringLiteral("/icon.png"));
    if (!icon.isNull())
        root->setWindowIcon(icon);

    QMenu *menu = root->menuBar()->addMenu(QStringLiteral("Menu"));
    // Each of the three entries is followed by its own separator.
    for (const char *entry : {"Help", "About", "Donate"}) {
        menu->addAction(QString::fromLatin1(entry));
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Update App"));
    menu->addSeparator();
    // The version lines are shown disabled, as information rather than actions.
    menu->addAction(QStringLiteral("Current Version 1.0.0"))->setEnabled(false);
    menu->addAction(QStringLiteral("Available Version 1.0.0"))->setEnabled(false);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Exit"));

    // Every widget below is parented to this central widget, so destroying root deletes them all.
    auto *f = new QWidget(root.get());
    root->setCentralWidget(f);
    auto *grid = new QGridLayout(f);
    int row = 0;
    const auto label = [&](const char *text, int r, int c) {
        grid->addWidget(new QLabel(QString::fromLatin1(text), f), r, c);
    };
    label("Video URL:", row, 0);
    // row++ moves to the next grid row only after the widget is placed; this field spans four
    // columns.
    grid->addWidget(new QLineEdit(f), row++, 1, 1, 4);
    label("Cookies file (optional):", row, 0);
    grid->addWidget(new QLineEdit(f), row, 1);
    grid->addWidget(new QPushButton(QStringLiteral("Browse..."), f), row++, 2);
    label("Destination folder:", row, 0);
    grid->addWidget(new QLineEdit(f), row, 1);
    grid->addWidget(new QPushButton(QStringLiteral("Browse..."), f), row++, 2);
    label("Container:", row, 0);
    auto *format = new QComboBox(f);
    format->addItems({QStringLiteral("No recode (original)"), QStringLiteral("MP4 (recode)"),
                      QStringLiteral("MKV (recode)")});
    grid->addWidget(format, row, 1);
    label("Max resolution:", row, 2);
    auto *res = new QComboBox(f);
    res->addItems({QStringLiteral("Best available"), QStringLiteral("480p"), QStringLiteral("720p"),
                   QStringLiteral("1080p")});
    grid->addWidget(res, row++, 3);
    label("Download Queue:", row++, 0);
    auto *tree = new QTreeWidget(f);
    tree->setHeaderLabels({QStringLiteral("URL"), QStringLiteral("Source (size/format/res)"),
                           QStringLiteral("Target (container/res)"),
                           QStringLiteral("Destination")});
    grid->addWidget(tree, row, 0, 1, 5);
    // The scroll bar sits in column 5, beside the tree that spans columns 0 to 4.
    grid->addWidget(new QScrollBar(Qt::Vertical, f), row++, 5);
    auto *buttons = new QWidget(f);
    auto *button_row = new QGridLayout(buttons);
    int column = 0;
    for (const char *text : {"Add to Queue", "Remove Selected", "Start Queue", "Pause Current",
                             "Resume Current", "Stop Queue"})
        button_row->addWidget(new QPushButton(QString::fromLatin1(text), buttons), 0, column++);
    // The button strip spans six columns, across the tree and its scroll bar.
    grid->addWidget(buttons, row++, 0, 1, 6);
    label("Current download progress:", row, 0);
    grid->addWidget(new QProgressBar(f), row++, 1, 1, 4);
    label("Queue progress:", row, 0);
    grid->addWidget(new QProgressBar(f), row++, 1, 1, 4);
    label("Queue: 0 / 0 completed", row++, 0);
    label("Status Log:", row++, 0);
    grid->addWidget(new QPlainTextEdit(f), row++, 0, 1, 6);
    label("Debug Log:", row++, 0);
    grid->addWidget(new QPlainTextEdit(f), row++, 0, 1, 6);
    return root;
}

bool show_and_wait_exposed(QWidget *window, int timeout_ms)
{
    window->show();
    // Returns false if the window is not exposed within timeout_ms.
    return QTest::qWaitForWindowExposed(window, timeout_ms);
}

} // namespace zelvo::bench
