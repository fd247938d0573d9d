/*
 * Runs the window with the real Qt message boxes and checks each box's caption, text, icon, button
 * count and parent. init starts a 10 ms timer that records any active modal QMessageBox in m_seen
 * and clicks its OK button, so clicks and event loops in the tests never block on a box. cleanup
 * stops that timer. Two tests also read the exit status that the window's end gives
 * QApplication::exec.
 */
#include "gui/Form1.h"
#include "gui/QtPrompts.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "support/Form1Controls.h"
#include "support/GameFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The real boxes of the window: each seen as shown and closed with its OK button by a polling timer.
class TestQtPrompts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_game.reset(new GameFolder);
        m_seen = {};
        m_answer.setInterval(10);
        // The timer also fires inside the box's own modal event loop, so a box opened
        // synchronously by a click is still answered.
        connect(&m_answer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            m_seen = { box->windowTitle(), box->text(), box->icon(), int(box->buttons().size()),
                box->parentWidget() };
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
        m_answer.start();
    }

    void cleanup() { m_answer.stop(); }

    void proxyBoxHasNoIconAndOneButton()
    {
        QtPrompts prompts;
        Form1 form(m_game->appPath(), { u"127.0.0.1:9"_s, u"mirror.kelvaro.example"_s },
            { m_fetcher, m_files, prompts });
        // The owner can only be set once the form exists, because the form takes the prompts in
        // its constructor. The checks below expect this owner as the box's parent.
        prompts.setOwner(&form);
        const Form1Controls ui(form);
        QVERIFY(form.load());
        form.show();
        ui.Option3->click();
        // Only the proxy name is filled, so the click must be refused with the proxy box, and both
        // frames must stay enabled.
        ui.Text1->setText(u"proxy.example"_s);

        ui.Command1->click();

        QCOMPARE(m_seen.caption, u"Ostrevan Update"_s);
        QCOMPARE(m_seen.text, u"Proxy server name or proxy server port is missing"_s);
        QCOMPARE(m_seen.icon, QMessageBox::NoIcon);
        QCOMPARE(m_seen.buttons, 1);
        QCOMPARE(m_seen.owner, &form);
        QVERIFY(!form.ended());
        QVERIFY(ui.Frame1->isEnabled() && ui.Frame2->isEnabled());
    }

    // The error report at start-up: a critical box, and once it is closed the program ends with status 1.
    void errorReportEndsTheProgram()
    {
        // Without ver.txt, load fails and opens the critical box. load runs from a zero-delay
        // timer so that box appears inside exec, where the polling timer can close it.
        QVERIFY(QFile::remove(m_game->app() + u"/ver.txt"_s));
        QtPrompts prompts;
        Form1 form(m_game->appPath(), { u"127.0.0.1:9"_s, u"mirror.kelvaro.example"_s },
            { m_fetcher, m_files, prompts });
        prompts.setOwner(&form);
        bool loaded = true;
        QTimer::singleShot(0, &form, [&] { loaded = form.load(); });
        QTimer::singleShot(30000, &form, [] { QCoreApplication::exit(99); }); // a guard, never reached

        // Status 1 comes from the form ending the program once the critical box has been closed.
        QCOMPARE(QApplication::exec(), 1);

        QVERIFY(!loaded);
        QVERIFY(form.ended());
        QCOMPARE(m_seen.caption, u"Ostrevan Update"_s);
        QCOMPARE(m_seen.text, u"Error 53: File not found"_s);
        QCOMPARE(m_seen.icon, QMessageBox::Critical);
        QCOMPARE(m_seen.buttons, 1);
    }

    void quitEndsTheProgramWithStatusZero()
    {
        QtPrompts prompts;
        Form1 form(m_game->appPath(), { u"127.0.0.1:9"_s, u"mirror.kelvaro.example"_s },
            { m_fetcher, m_files, prompts });
        prompts.setOwner(&form);
        const Form1Controls ui(form);
        QVERIFY(form.load());
        form.show();
        // The click is queued so that Quit lands in the running loop, whose return value is
        // checked next.
        QTimer::singleShot(0, ui.cmdQuit, &QPushButton::click);
        QTimer::singleShot(30000, &form, [] { QCoreApplication::exit(99); }); // a guard, never reached
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(form.ended());
    }

private:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QWidget* owner = nullptr;
    };

    std::unique_ptr<GameFolder> m_game;
    CurlFetcher m_fetcher { 2000 };
    LinuxFileSystem m_files;
    QTimer m_answer;
    Seen m_seen;
};

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
