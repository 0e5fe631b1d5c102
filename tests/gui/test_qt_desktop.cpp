#include "gui/qt_desktop.h"

#include <QTest>

using Filters = QList<QPair<QString, QString>>;

class TestQtDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void file_dialog_filter_data();
    void file_dialog_filter();
};

void TestQtDesktop::file_dialog_filter_data()
{
    QTest::addColumn<Filters>("filters");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QString>("expected");

    const Filters all{{QStringLiteral("All files"), QStringLiteral("*.*")}};
    const Filters cookies_then_all{{QStringLiteral("Cookies"), QStringLiteral("*.txt")},
                                   {QStringLiteral("All files"), QStringLiteral("*.*")}};
    QTest::newRow("all files match names without a dot outside Windows")
        << all << false << QStringLiteral("All files (*)");
    QTest::newRow("all files stay *.* on Windows")
        << all << true << QStringLiteral("All files (*.*)");
    QTest::newRow("several filters, only *.* changes")
        << cookies_then_all << false << QStringLiteral("Cookies (*.txt);;All files (*)");
    QTest::newRow("several filters on Windows")
        << cookies_then_all << true << QStringLiteral("Cookies (*.txt);;All files (*.*)");
    QTest::newRow("no filters") << Filters() << false << QString();
}

void TestQtDesktop::file_dialog_filter()
{
    QFETCH(Filters, filters);
    QFETCH(bool, windows);
    QFETCH(QString, expected);
    QCOMPARE(zelvo::file_dialog_filter(filters, windows), expected);
}

QTEST_GUILESS_MAIN(TestQtDesktop)
#include "test_qt_desktop.moc"
