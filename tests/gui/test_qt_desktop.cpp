/*
 * Tests three Qt desktop helpers: how dialog filters are joined into one filter string, whether
 * the info box shown in place of a browser lets its text be selected, and whether open_url reports
 * failure on the offscreen platform. The filter cases are table-driven: file_dialog_filter_data
 * fills the rows and file_dialog_filter fetches each row by column name and compares.
 */
#include "gui/qt_desktop.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

using Filters = QList<QPair<QString, QString>>;

class TestQtDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void file_dialog_filter_data();
    void file_dialog_filter();
    void copyable_box_text_can_be_selected();
    void open_url_reports_failure();
};

void TestQtDesktop::file_dialog_filter_data()
{
    // The column types and order must match what each newRow streams, and the names must match the
    // QFETCH calls.
    QTest::addColumn<Filters>("filters");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("expected");

    const Filters all{{QStringLiteral("All files"), QStringLiteral("*.*")}};
    const Filters cookies_then_all{{QStringLiteral("Cookies"), QStringLiteral("*.txt")},
                                   {QStringLiteral("All files"), QStringLiteral("*.*")}};
    // Outside Windows only a pattern of exactly *.* becomes *, so that names without a dot match
    // too; filters are joined with ";;".
    QTest::newRow("all files match names without a dot outside Windows")
        << all << false << QStringLiteral("All files (*)");
    QTest::newRow("all files stay *.* on Windows")
        << all << true << QStringLiteral("All files (*.*)");
    QTest::newRow("several filters, only *.* changes")
        << cookies_then_all << false << QStringLiteral("Cookies (*.txt);;All files (*)");
    QTest::newRow("several filters on Windows")
        << cookies_then_all << true << QStringLiteral("Cookies (*.txt);;All files (*.*)");
    // An empty filter list gives an empty QString.
    QTest::newRow("no filters") << Filters() << false << QString();
}

void TestQtDesktop::file_dialog_filter()
{
    QFETCH(Filters, filters);
    QFETCH(bool, windows);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::file_dialog_filter(filters, windows), expected);
}

// The box a link shows without a browser: its address must be selectable to be copied, and
// shown as written.
void TestQtDesktop::copyable_box_text_can_be_selected()
{
    const QString text =
        QStringLiteral("Could not open your web browser.\n<b>https://a.example/x</b>");
    struct Seen {
        bool box = false;
        QString title, text;
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextInteractionFlags label_flags;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    } seen;
    // copyable_info_box runs a modal loop and does not return until the box closes, so this timer
    // looks for the active QMessageBox every 10 ms, records what it shows, then accepts it.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.box = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        // The label is found by Qt's internal object name; if it is not found, label_flags stay
        // empty and both selectability checks fail.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
            seen.label_flags = label->textInteractionFlags();
        box->accept();
    });
    poll.start();
    // A fallback: after 10 seconds any modal widget still open is closed, so the test cannot hang
    // when no QMessageBox appears.
    QTimer::singleShot(10'000, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            box->close();
    });
    zelvo::QtDesktop().copyable_info_box(nullptr, QStringLiteral("Link Not Opened"), text);
    QVERIFY(seen.box);
    QCOMPARE(seen.title, QStringLiteral("Link Not Opened"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.format, Qt::PlainText);
    QCOMPARE(seen.icon, QMessageBox::Information);
    QVERIFY(seen.label_flags.testFlag(Qt::TextSelectableByMouse));
    QVERIFY(seen.label_flags.testFlag(Qt::TextSelectableByKeyboard));
}

// The offscreen platform has no browser to hand an address to; the answer must say so.
void TestQtDesktop::open_url_reports_failure()
{
    // If the platform is not offscreen, QCOMPARE fails and returns, so open_url is never called.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    QVERIFY(!zelvo::QtDesktop().open_url(QUrl(QStringLiteral("https://a.example/help/"))));
}

QTEST_MAIN(TestQtDesktop)
#include "test_qt_desktop.moc"
