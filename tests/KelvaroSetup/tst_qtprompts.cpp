/*
 * Runs QtPrompts against real Qt widgets and event loops: a timer inspects and answers a message
 * box while it is shown, and endProgram is checked through the code an event loop returns.
 */
#include "gui/QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Prompts::Icon)

class TestQtPrompts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxShowsTextIconCaption_data();
    void boxShowsTextIconCaption();
    void endLeavesTheEventLoop();
};

void TestQtPrompts::boxShowsTextIconCaption_data()
{
    QTest::addColumn<Prompts::Icon>("icon");
    QTest::addColumn<QMessageBox::Icon>("shown");
    QTest::newRow("warning") << Prompts::Icon::Warning << QMessageBox::Warning;
    QTest::newRow("critical") << Prompts::Icon::Critical << QMessageBox::Critical;
    QTest::newRow("no icon") << Prompts::Icon::None << QMessageBox::NoIcon;
}

void TestQtPrompts::boxShowsTextIconCaption()
{
    QFETCH(Prompts::Icon, icon);
    QFETCH(QMessageBox::Icon, shown);
    QtPrompts prompts;
    QString text;
    QString caption;
    // Question is an icon no row expects, so a box the timer never saw fails the icon check.
    QMessageBox::Icon boxIcon = QMessageBox::Question;
    int buttons = 0;
    // The test relies on message() blocking while its box is modal. This timer keeps firing inside
    // that modal loop, copies what the box shows and clicks Ok to close it, and does nothing while
    // no modal box is up.
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        caption = box->windowTitle();
        boxIcon = box->icon();
        buttons = int(box->buttons().size());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    answer.start();
    prompts.message(u"KelvaroSetup"_s, u"init() error"_s, icon);
    answer.stop();
    QCOMPARE(text, u"init() error"_s);
    QCOMPARE(caption, u"KelvaroSetup"_s);
    QCOMPARE(boxIcon, shown);
    QCOMPARE(buttons, 1);
    QVERIFY(!prompts.ended());
}

// Once told to end, Qt's event loops of this thread return at once: one end per test process.
void TestQtPrompts::endLeavesTheEventLoop()
{
    const int code = 3;
    QtPrompts prompts;
    QEventLoop loop;
    // Scheduled from inside the running loop, so exec() can only return the ending's code or the
    // guard's -1.
    QTimer::singleShot(0, &loop, [&] { prompts.endProgram(code); });
    QTimer::singleShot(30000, &loop, [&] { loop.exit(-1); }); // a guard, never reached when it works
    QCOMPARE(loop.exec(), code);
    QVERIFY(prompts.ended());
    QCOMPARE(prompts.exitCode(), code);
}

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
