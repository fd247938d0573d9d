#include "QtPrompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

class TestQtPrompts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxShowsTextIconCaption();
    void endLeavesTheEventLoop();
};

void TestQtPrompts::boxShowsTextIconCaption()
{
    QtPrompts prompts;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QTimer answer;
    answer.setInterval(10);
    connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        text = box->text();
        caption = box->windowTitle();
        icon = box->icon();
        buttons = int(box->buttons().size());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    answer.start();
    prompts.showMessage(QMessageBox::Warning, QStringLiteral("KelvaroSetup"), QStringLiteral("init() error"));
    answer.stop();
    QCOMPARE(text, QStringLiteral("init() error"));
    QCOMPARE(caption, QStringLiteral("KelvaroSetup"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(buttons, 1);
    QVERIFY(!prompts.hasEnded());
}

void TestQtPrompts::endLeavesTheEventLoop()
{
    QtPrompts prompts;
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] { prompts.endProgram(); });
    QTimer::singleShot(30000, &loop, [&] { loop.exit(1); }); // a guard, never reached when it works
    QCOMPARE(loop.exec(), 0);
    QVERIFY(prompts.hasEnded());
}

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
