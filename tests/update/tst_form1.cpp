/*
 * Checks the updater window end to end. Each test builds a Form1 over a scratch game folder,
 * curl-based fetching, Linux file access and a FakePrompts that records message boxes and program
 * ends instead of showing them or exiting. Form1Controls finds the form's child widgets so tests
 * can click them and read their state. Nearly every test calls load() first, then drives the
 * widgets and compares the form's state, status text and geometry with the boxes and exit codes
 * the fake collected. init must build the folder before the form, whose constructor takes its app
 * path, and the form before the control finder, which is built over it.
 */
#include "core/Paths.h"
#include "fakes/FakePrompts.h"
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "platform/LinuxFileSystem.h"
#include "support/Form1Controls.h"
#include "support/GameFolder.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The two update hosts given to every form: the first becomes the default server with a project
// path appended, the second the mirror at its root, and both names appear in the server options'
// captions.
const UpdateServers hosts { u"updates.kelvaro.example"_s, u"mirror.kelvaro.example"_s };

}

class TestForm1 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init before every test function and every data row, so each starts from a
        // fresh folder, prompt record, form and control finder; the fetcher and file system
        // members are built once with the test object and handed to each new form.
        m_game.reset(new GameFolder);
        m_prompts.reset(new FakePrompts);
        m_form.reset(new Form1(m_game->appPath(), hosts, { m_fetcher, m_files, *m_prompts }));
        // Built after the form because it is constructed over that form.
        m_ui.reset(new Form1Controls(*m_form));
    }

    // Only the form is destroyed after a test; the folder, prompts and control finder stay until
    // the next init replaces them.
    void cleanup() { m_form.reset(); }

    // With the folder as GameFolder sets it up, load succeeds without any box or end and leaves
    // the defaults: the first connection option and first server chosen, the proxy fields empty
    // and disabled, the progress bar hidden and CR LF as the line break.
    void startUp()
    {
        QVERIFY(m_form->load());
        QVERIFY(m_prompts->boxes.isEmpty());
        QVERIFY(m_prompts->ends.isEmpty());
        QVERIFY(m_ui->Option1->isChecked());
        QVERIFY(!m_ui->Option2->isChecked() && !m_ui->Option3->isChecked());
        QVERIFY(m_ui->Option4->isChecked());
        QVERIFY(!m_ui->Option5->isChecked());
        QVERIFY(m_ui->Text1->text().isEmpty() && !m_ui->Text1->isEnabled());
        QVERIFY(m_ui->Text2->text().isEmpty() && !m_ui->Text2->isEnabled());
        QCOMPARE(m_form->statusText(), QString());
        QCOMPARE(m_form->windowTitle(), u"Ostrevan Update"_s);
        QCOMPARE(m_ui->Label2->text(), u"Version: 1.0"_s);
        // As startUpVersionFile shows, the installed version is the second line of ver.txt, and
        // Label2 shows it after "Version: ".
        QCOMPARE(m_form->state().installedVersion, u"1.0"_s);
        QCOMPARE(m_form->state().lineBreak, u"\r\n"_s);
        QCOMPARE(m_form->state().serverBaseUrl, u"http://updates.kelvaro.example/projects/kelvaro/"_s);
        QCOMPARE(m_ui->Option4->text(), u"updates.kelvaro.example (recommended)"_s);
        QCOMPARE(m_ui->Option5->text(), u"mirror.kelvaro.example (local bg)"_s);
        // load makes the updater's own folder the current directory; both sides are compared
        // canonically, so links or relative parts in the path do not matter.
        QCOMPARE(QDir::currentPath(), QDir(m_game->app()).canonicalPath());
        QVERIFY(m_ui->ProgressBar1->isHidden());
    }

    // Each row gives ver.txt's bytes, the expected Label2 text and the error number, 0 meaning
    // load succeeds: the second line is shown exactly as written and later lines are ignored,
    // while a missing file gives Error 53 and a file without a second line gives Error 62.
    void startUpVersionFile_data()
    {
        QTest::addColumn<QByteArray>("verTxt");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("error");
        QTest::newRow("empty second line") << QByteArray("x\r\n\r\n") << u"Version: "_s << 0;
        QTest::newRow("lines after the second")
            << QByteArray("x\r\n2.1\r\nnot\r\nread") << u"Version: 2.1"_s << 0;
        QTest::newRow("spaces kept") << QByteArray("x\r\n 2.1 \r\n") << u"Version:  2.1 "_s << 0;
        QTest::newRow("markup shown as written")
            << QByteArray("x\r\n<b>2.1</b>\r\n") << u"Version: <b>2.1</b>"_s << 0;
        // A null array means no file is written at all, unlike the empty row below, which writes a
        // file of zero bytes.
        QTest::newRow("missing") << QByteArray() << u""_s << 53;
        QTest::newRow("one line") << QByteArray("Please do not remove this line......\r\n") << u""_s << 62;
        QTest::newRow("empty") << QByteArray("") << u""_s << 62;
    }

    void startUpVersionFile()
    {
        QFETCH(QByteArray, verTxt);
        QFETCH(QString, label);
        QFETCH(int, error);
        // Removed first so the null row really finds no file; the other rows write their bytes
        // afresh.
        QFile::remove(m_game->app() + u"/ver.txt"_s);
        if (!verTxt.isNull())
            m_game->write(u"game/update/ver.txt"_s, verTxt);
        // Started from some other folder: the updater's own folder counts.
        QVERIFY(QDir::setCurrent(m_game->outside()));

        const bool loaded = m_form->load();
        if (error == 0) {
            QVERIFY(loaded);
            QCOMPARE(m_ui->Label2->text(), label);
            // Drawn as the text it is: as wide as its characters, tags included.
            QVERIFY(m_ui->Label2->sizeHint().width()
                >= QFontMetrics(m_ui->Label2->font()).horizontalAdvance(label) - 2);
            QVERIFY(m_prompts->ends.isEmpty());
            return;
        }
        // A failed load ends the program: the form is hidden and marked ended, exactly one
        // critical box with the form's caption starts with "Error N:", and the fake records exit
        // code 1.
        QVERIFY(!loaded);
        QVERIFY(m_form->ended());
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].caption, u"Ostrevan Update"_s);
        QVERIFY2(m_prompts->boxes[0].text.startsWith(u"Error %1:"_s.arg(error)),
            qPrintable(m_prompts->boxes[0].text));
        QCOMPARE(m_prompts->boxes[0].icon, Prompts::Icon::Critical);
        QCOMPARE(m_prompts->ends, QList<int> { 1 });
    }

    // Option3 alone enables the proxy host and port; choosing another connection option disables
    // them but keeps what was typed, and enabling follows only the last click, as the Option3 then
    // Option1 pair shows.
    void proxyFieldsFollowTheLastConnectionOption()
    {
        QVERIFY(m_form->load());
        m_ui->Option3->click();
        QVERIFY(m_ui->Text1->isEnabled() && m_ui->Text2->isEnabled());
        m_ui->Text1->setText(u"proxy.example"_s);
        m_ui->Text2->setText(u"3128"_s);
        m_ui->Option2->click();
        QVERIFY(!m_ui->Text1->isEnabled() && !m_ui->Text2->isEnabled());
        QCOMPARE(m_ui->Text1->text(), u"proxy.example"_s);
        QCOMPARE(m_ui->Text2->text(), u"3128"_s);
        m_ui->Option3->click();
        m_ui->Option1->click();
        QVERIFY(!m_ui->Text1->isEnabled() && !m_ui->Text2->isEnabled());
    }

    // The base URL follows the last server option clicked: the mirror's root for Option5, the main
    // host's project path for Option4.
    void serverFollowsTheLastServerOption()
    {
        QVERIFY(m_form->load());
        m_ui->Option5->click();
        QCOMPARE(m_form->state().serverBaseUrl, u"http://mirror.kelvaro.example/"_s);
        m_ui->Option4->click();
        QCOMPARE(m_form->state().serverBaseUrl, u"http://updates.kelvaro.example/projects/kelvaro/"_s);
    }

    // appendStatus always writes the line break before the new line, so even an empty log gains
    // one: "" becomes "\r\nnew", "first" becomes "first\r\nnew".
    void appendStatus_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty log") << u""_s << u"\r\nnew"_s;
        QTest::newRow("one line") << u"first"_s << u"first\r\nnew"_s;
        QTest::newRow("two lines") << u"first\r\nsecond"_s << u"first\r\nsecond\r\nnew"_s;
    }

    void appendStatus()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY(m_form->load());
        // The text edit keeps LF as its line break, so the CR LF rows are converted before being
        // set; statusText returns them with CR LF again.
        m_ui->Text3->setPlainText(QString(before).replace(u"\r\n"_s, u"\n"_s));
        m_form->appendStatus(u"new"_s);
        QCOMPARE(m_form->statusText(), after);
    }

    // With the proxy option chosen, an empty host, an empty port or both make UPDATE! show this
    // plain box and do nothing more.
    void proxyFieldsMissing_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("host missing") << u""_s << u"3128"_s;
        QTest::newRow("port missing") << u"proxy.example"_s << u""_s;
        QTest::newRow("both missing") << u""_s << u""_s;
    }

    void proxyFieldsMissing()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QVERIFY(m_form->load());
        m_ui->Text3->setPlainText(u"earlier log"_s);
        m_ui->Option3->click();
        m_ui->Text1->setText(host);
        m_ui->Text2->setText(port);
        m_ui->Command1->click();

        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].text, u"Proxy server name or proxy server port is missing"_s);
        QCOMPARE(m_prompts->boxes[0].caption, u"Ostrevan Update"_s);
        QCOMPARE(m_prompts->boxes[0].icon, Prompts::Icon::None);
        QVERIFY(m_prompts->ends.isEmpty());
        // The unchanged log, the enabled frames and the absent info.ver show that no update was
        // started.
        QCOMPARE(m_form->statusText(), u"earlier log"_s);
        QVERIFY(m_ui->Frame1->isEnabled() && m_ui->Frame2->isEnabled());
        QVERIFY(!QFile::exists(m_game->app() + u"/info.ver"_s));
    }

    // Only empty fields are refused: blanks pass the check, and the run tries to fetch through the
    // proxy written exactly as typed (the host's two blanks before the colon, the port's one after
    // it), fails, and leaves the frames enabled again without any box.
    void blankProxyFieldsPassTheCheck()
    {
        QVERIFY(m_form->load());
        m_ui->Option3->click();
        m_ui->Text1->setText(u"  "_s);
        m_ui->Text2->setText(u" "_s);
        QVERIFY(clickAndWaitForRun(*m_form, m_ui->Command1));
        QVERIFY(m_prompts->boxes.isEmpty());
        QCOMPARE(m_form->statusText(),
            u"Connecting to i-net via proxy -   : \r\nError. No connection or information file missing!\r\n"
            u"Error. Fetching info.ver failed (the proxy host or port is not usable)."_s);
        QVERIFY(m_ui->Frame1->isEnabled() && m_ui->Frame2->isEnabled());
    }

    // The Quit button and closing the window both end the program with code 0; init is called by
    // hand halfway so the second case starts with a fresh form and an empty record.
    void quitAndCloseEndTheProgram()
    {
        QVERIFY(m_form->load());
        m_form->show();
        m_ui->cmdQuit->click();
        QCOMPARE(m_prompts->ends, QList<int> { 0 });

        init();
        QVERIFY(m_form->load());
        m_form->show();
        m_form->close();
        QCOMPARE(m_prompts->ends, QList<int> { 0 });
    }

    // Each row gives a control's expected geometry in its parent's coordinates; a widened radio
    // button may be wider than listed to fit its caption but must keep its position and height.
    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("widened"); // may be wider, up to its frame's edge, to show its caption
        QTest::newRow("Frame1") << u"Frame1"_s << QRect(24, 24, 313, 97) << false;
        QTest::newRow("Option1") << u"Option1"_s << QRect(16, 24, 153, 17) << true;
        QTest::newRow("Option2") << u"Option2"_s << QRect(16, 48, 145, 17) << true;
        QTest::newRow("Option3") << u"Option3"_s << QRect(16, 72, 73, 17) << false;
        QTest::newRow("Text1") << u"Text1"_s << QRect(88, 72, 105, 19) << false;
        QTest::newRow("Text2") << u"Text2"_s << QRect(232, 72, 41, 19) << false;
        QTest::newRow("Command1") << u"Command1"_s << QRect(352, 16, 113, 41) << false;
        QTest::newRow("Text3") << u"Text3"_s << QRect(24, 208, 409, 49) << false;
        QTest::newRow("Label1") << u"Label1"_s << QRect(200, 72, 25, 17) << false;
        QTest::newRow("Label2") << u"Label2"_s << QRect(352, 80, 113, 25) << false;
        QTest::newRow("cmdQuit") << u"cmdQuit"_s << QRect(440, 224, 33, 33) << false;
        QTest::newRow("Frame2") << u"Frame2"_s << QRect(24, 128, 409, 73) << false;
        QTest::newRow("Option4") << u"Option4"_s << QRect(16, 24, 201, 13) << true;
        QTest::newRow("Option5") << u"Option5"_s << QRect(16, 48, 185, 13) << true;
        QTest::newRow("ProgressBar1") << u"ProgressBar1"_s << QRect(352, 109, 113, 15) << false;
    }

    void layout()
    {
        QFETCH(QString, control);
        QFETCH(QRect, rect);
        QFETCH(bool, widened);
        QVERIFY(m_form->load());
        QWidget* w = controlNamed(control);
        if (!widened) {
            QCOMPARE(w->geometry(), rect);
            return;
        }
        QCOMPARE(w->pos(), rect.topLeft());
        QCOMPARE(w->height(), rect.height());
        QVERIFY2(w->width() >= rect.width(), qPrintable(QString::number(w->width())));
        // right() is x + width - 1, so this keeps the widened button's last pixel column inside
        // its frame.
        QVERIFY(w->geometry().right() < w->parentWidget()->width());
    }

    void windowLooksAsLaidOut()
    {
        QVERIFY(m_form->load());
        // The window has a fixed size: minimum and maximum are equal, there is no maximize button,
        // and minimizing stays possible.
        QCOMPARE(m_form->size(), QSize(480, 268));
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
        m_form->show();
        const QImage shot = m_form->grab().toImage();
        // The pixel at (4, 4) lies outside Frame1, which starts at (24, 24), so it samples the
        // form's background; (355, 83) lies inside Label2's rectangle, which starts at (352, 80).
        QCOMPARE(QColor(shot.pixel(4, 4)), QColor(0, 128, 128));
        QCOMPARE(QColor(shot.pixel(355, 83)), QColor(0, 192, 192));
        QVERIFY(m_ui->Command1->font().bold());
        QCOMPARE(m_ui->Command1->font().pointSizeF(), 13.5);
        QCOMPARE(m_ui->Label2->font().pointSizeF(), 12.0);
        QCOMPARE(m_ui->Text3->font().pointSizeF(), 9.75);
        QVERIFY(m_ui->Text3->font().bold() && m_ui->Label2->font().bold());
        QCOMPARE(m_ui->Text1->alignment(), Qt::AlignCenter);
        QCOMPARE(m_ui->Text2->alignment(), Qt::AlignCenter);
        QCOMPARE(m_ui->Label2->alignment(), Qt::AlignCenter);
        QVERIFY(m_ui->Label1->alignment() & Qt::AlignRight);
        QVERIFY(!m_ui->Text3->isReadOnly());
        QCOMPARE(m_ui->Text3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Each caption fits its control.
        for (QRadioButton* option :
            { m_ui->Option1, m_ui->Option2, m_ui->Option3, m_ui->Option4, m_ui->Option5 })
            QVERIFY2(option->sizeHint().width() <= option->width() + 2,
                qPrintable(u"%1: %2 > %3"_s.arg(option->text())
                               .arg(option->sizeHint().width())
                               .arg(option->width())));
    }

    // Walks the whole focus chain from Option1 until it comes back round, keeping only the listed
    // controls, so frames, labels and other widgets in the chain do not affect the compared order.
    void tabOrder()
    {
        QVERIFY(m_form->load());
        const QList<QWidget*> controls { m_ui->Option1, m_ui->Option2, m_ui->Option3, m_ui->Text1,
            m_ui->Text2, m_ui->Command1, m_ui->Text3, m_ui->cmdQuit, m_ui->Option4, m_ui->Option5 };
        QWidget* w = m_ui->Option1;
        QList<QWidget*> chain;
        do {
            if (controls.contains(w))
                chain << w;
            w = w->nextInFocusChain();
        } while (w != m_ui->Option1);
        QCOMPARE(chain,
            (QList<QWidget*> { m_ui->Option1, m_ui->Option2, m_ui->Option3, m_ui->Text1, m_ui->Text2,
                m_ui->Command1, m_ui->Text3, m_ui->cmdQuit, m_ui->Option4, m_ui->Option5 }));
    }

    // Each row names the focused control, whether Shift is held, the control that should get
    // focus, and whether the proxy option is chosen first so the proxy fields are enabled and can
    // take focus.
    void tabKeyFollowsTheTabOrder_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("proxy");
        QTest::newRow("UPDATE! to the log") << u"Command1"_s << false << u"Text3"_s << false;
        QTest::newRow("the log to Quit") << u"Text3"_s << false << u"cmdQuit"_s << false;
        QTest::newRow("the log back to UPDATE!") << u"Text3"_s << true << u"Command1"_s << false;
        QTest::newRow("Quit to the server choice") << u"cmdQuit"_s << false << u"Option4"_s << false;
        QTest::newRow("proxy host to port") << u"Text1"_s << false << u"Text2"_s << true;
        QTest::newRow("proxy port to UPDATE!") << u"Text2"_s << false << u"Command1"_s << true;
    }

    void tabKeyFollowsTheTabOrder()
    {
        QFETCH(QString, from);
        QFETCH(bool, backwards);
        QFETCH(QString, to);
        QFETCH(bool, proxy);
        QVERIFY(m_form->load());
        m_form->show();
        // Key events reach the focused widget only in the active window, so the test waits for
        // activation before setting focus.
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        if (proxy)
            m_ui->Option3->click();
        QWidget* start = controlNamed(from);
        start->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), controlNamed(to));
        // An empty log shows that Tab only moved focus and never started anything.
        QCOMPARE(m_form->statusText(), QString());
    }

    // Return and keypad Enter both press the focused button: on UPDATE! with empty proxy fields
    // this shows the missing-proxy box, and on Quit it ends the program with code 0.
    void enterClicksTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
    }

    void enterClicksTheFocusedButton()
    {
        QFETCH(int, key);
        QVERIFY(m_form->load());
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        // UPDATE! with the proxy fields empty: the click shows the missing-proxy box.
        m_ui->Option3->click();
        m_ui->Command1->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), m_ui->Command1);
        QTest::keyClick(m_ui->Command1, Qt::Key(key));
        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].text, u"Proxy server name or proxy server port is missing"_s);
        QVERIFY(m_prompts->ends.isEmpty());

        m_ui->cmdQuit->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), m_ui->cmdQuit);
        QTest::keyClick(m_ui->cmdQuit, Qt::Key(key));
        QCOMPARE(m_prompts->ends, QList<int> { 0 });
        QVERIFY(m_form->ended());
    }

    // The icon resource must be 32 by 32 with between 6 and 16 distinct fully opaque colours;
    // pixels with any transparency are not counted.
    void icon()
    {
        const QImage icon(u":/images/update_icon.png"_s);
        QCOMPARE(icon.size(), QSize(32, 32));
        QSet<QRgb> opaque;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(icon.pixel(x, y)) == 255)
                    opaque.insert(icon.pixel(x, y));
        QVERIFY(opaque.size() <= 16);
        QVERIFY(opaque.size() >= 6);
        QVERIFY(!m_form->windowIcon().isNull());
    }

private:
    // Finds a child of the form by the object name the data rows use.
    QWidget* controlNamed(const QString& name) const { return control<QWidget>(*m_form, name); }

    // Built once with the test object and shared by every form that init creates, whereas the
    // folder, prompts, form and control finder are rebuilt for each test.
    CurlFetcher m_fetcher { 2000 };
    LinuxFileSystem m_files;
    std::unique_ptr<GameFolder> m_game;
    std::unique_ptr<FakePrompts> m_prompts;
    std::unique_ptr<Form1> m_form;
    std::unique_ptr<Form1Controls> m_ui;
};

// QTEST_MAIN creates a QApplication, which the widgets need.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
