#include "Form1.h"
#include "QtFetcher.h"
#include "TestSupport.h"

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

namespace {

const ServerHosts hosts { "updates.kelvaro.example", "mirror.kelvaro.example" };

}

class Form1Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_game.reset(new GameFolder);
        m_prompts.reset(new RecordingPrompts);
        m_form.reset(new Form1(m_game->app(), hosts, m_fetcher, *m_prompts));
    }

    void cleanup() { m_form.reset(); }

    void startUp()
    {
        QVERIFY(m_form->load());
        QVERIFY(m_prompts->boxes.isEmpty());
        QVERIFY(m_prompts->ends.isEmpty());
        QVERIFY(m_form->Option1->isChecked());
        QVERIFY(!m_form->Option2->isChecked() && !m_form->Option3->isChecked());
        QVERIFY(m_form->Option4->isChecked());
        QVERIFY(!m_form->Option5->isChecked());
        QVERIFY(m_form->Text1->text().isEmpty() && !m_form->Text1->isEnabled());
        QVERIFY(m_form->Text2->text().isEmpty() && !m_form->Text2->isEnabled());
        QCOMPARE(m_form->statusText(), QString());
        QCOMPARE(m_form->windowTitle(), "Ostrevan Update");
        QCOMPARE(m_form->Label2->text(), "Version: 1.0");
        QCOMPARE(m_form->state().installedVersion, "1.0");
        QCOMPARE(m_form->state().lineBreak, "\r\n");
        QCOMPARE(m_form->state().serverBaseUrl, "http://updates.kelvaro.example/projects/kelvaro/");
        QCOMPARE(m_form->Option4->text(), "updates.kelvaro.example (recommended)");
        QCOMPARE(m_form->Option5->text(), "mirror.kelvaro.example (local bg)");
        QCOMPARE(QDir::currentPath(), QDir(m_game->app()).canonicalPath());
        QVERIFY(m_form->ProgressBar1->isHidden());
    }

    void startUpVersionFile_data()
    {
        QTest::addColumn<QByteArray>("verTxt");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("error");
        QTest::newRow("empty second line") << QByteArray("x\r\n\r\n") << "Version: " << 0;
        QTest::newRow("lines after the second")
            << QByteArray("x\r\n2.1\r\nnot\r\nread") << "Version: 2.1" << 0;
        QTest::newRow("spaces kept") << QByteArray("x\r\n 2.1 \r\n") << "Version:  2.1 " << 0;
        QTest::newRow("markup shown as written")
            << QByteArray("x\r\n<b>2.1</b>\r\n") << "Version: <b>2.1</b>" << 0;
        QTest::newRow("missing") << QByteArray() << "" << 53;
        QTest::newRow("one line") << QByteArray("Please do not remove this line......\r\n") << "" << 62;
        QTest::newRow("empty") << QByteArray("") << "" << 62;
    }

    void startUpVersionFile()
    {
        QFETCH(QByteArray, verTxt);
        QFETCH(QString, label);
        QFETCH(int, error);
        QFile::remove(m_game->app() + "/ver.txt");
        if (!verTxt.isNull())
            m_game->write("game/update/ver.txt", verTxt);
        // Started from some other folder: the updater's own folder counts.
        QVERIFY(QDir::setCurrent(m_game->outside()));

        const bool loaded = m_form->load();
        if (error == 0) {
            QVERIFY(loaded);
            QCOMPARE(m_form->Label2->text(), label);
            // Drawn as the text it is: as wide as its characters, tags included.
            QVERIFY(m_form->Label2->sizeHint().width()
                >= QFontMetrics(m_form->Label2->font()).horizontalAdvance(label) - 2);
            QVERIFY(m_prompts->ends.isEmpty());
            return;
        }
        QVERIFY(!loaded);
        QVERIFY(m_form->ended());
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].caption, "Ostrevan Update");
        QVERIFY2(m_prompts->boxes[0].text.startsWith(QStringLiteral("Error %1:").arg(error)),
            qPrintable(m_prompts->boxes[0].text));
        QCOMPARE(m_prompts->boxes[0].icon, BoxIcon::Critical);
        QCOMPARE(m_prompts->ends, QList<int> { 1 });
    }

    void proxyFieldsFollowTheLastConnectionOption()
    {
        QVERIFY(m_form->load());
        m_form->Option3->click();
        QVERIFY(m_form->Text1->isEnabled() && m_form->Text2->isEnabled());
        m_form->Text1->setText("proxy.example");
        m_form->Text2->setText("3128");
        m_form->Option2->click();
        QVERIFY(!m_form->Text1->isEnabled() && !m_form->Text2->isEnabled());
        QCOMPARE(m_form->Text1->text(), "proxy.example");
        QCOMPARE(m_form->Text2->text(), "3128");
        m_form->Option3->click();
        m_form->Option1->click();
        QVERIFY(!m_form->Text1->isEnabled() && !m_form->Text2->isEnabled());
    }

    void serverFollowsTheLastServerOption()
    {
        QVERIFY(m_form->load());
        m_form->Option5->click();
        QCOMPARE(m_form->state().serverBaseUrl, "http://mirror.kelvaro.example/");
        m_form->Option4->click();
        QCOMPARE(m_form->state().serverBaseUrl, "http://updates.kelvaro.example/projects/kelvaro/");
    }

    void appendStatus_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty log") << ""
                                   << "\r\nnew";
        QTest::newRow("one line") << "first"
                                  << "first\r\nnew";
        QTest::newRow("two lines") << "first\r\nsecond"
                                   << "first\r\nsecond\r\nnew";
    }

    void appendStatus()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY(m_form->load());
        m_form->Text3->setPlainText(QString(before).replace("\r\n", "\n"));
        m_form->appendStatus("new");
        QCOMPARE(m_form->statusText(), after);
    }

    void proxyFieldsMissing_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("host missing") << ""
                                      << "3128";
        QTest::newRow("port missing") << "proxy.example"
                                      << "";
        QTest::newRow("both missing") << ""
                                      << "";
    }

    void proxyFieldsMissing()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QVERIFY(m_form->load());
        m_form->Text3->setPlainText("earlier log");
        m_form->Option3->click();
        m_form->Text1->setText(host);
        m_form->Text2->setText(port);
        m_form->Command1->click();

        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].text, "Proxy server name or proxy server port is missing");
        QCOMPARE(m_prompts->boxes[0].caption, "Ostrevan Update");
        QCOMPARE(m_prompts->boxes[0].icon, BoxIcon::None);
        QVERIFY(m_prompts->ends.isEmpty());
        QCOMPARE(m_form->statusText(), "earlier log");
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
        QVERIFY(!QFile::exists(m_game->app() + "/info.ver"));
    }

    void blankProxyFieldsPassTheCheck()
    {
        QVERIFY(m_form->load());
        m_form->Option3->click();
        m_form->Text1->setText("  ");
        m_form->Text2->setText(" ");
        m_form->Command1->click();
        QVERIFY(m_prompts->boxes.isEmpty());
        QCOMPARE(m_form->statusText(),
            "Connecting to i-net via proxy -   : \r\nError. No connection or information file missing!");
        QVERIFY(m_form->Frame1->isEnabled() && m_form->Frame2->isEnabled());
    }

    void quitAndCloseEndTheProgram()
    {
        QVERIFY(m_form->load());
        m_form->show();
        m_form->cmdQuit->click();
        QCOMPARE(m_prompts->ends, QList<int> { 0 });

        init();
        QVERIFY(m_form->load());
        m_form->show();
        m_form->close();
        QCOMPARE(m_prompts->ends, QList<int> { 0 });
    }

    void layout_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("widened"); // may be wider, up to its frame's edge, to show its caption
        QTest::newRow("Frame1") << "Frame1" << QRect(24, 24, 313, 97) << false;
        QTest::newRow("Option1") << "Option1" << QRect(16, 24, 153, 17) << true;
        QTest::newRow("Option2") << "Option2" << QRect(16, 48, 145, 17) << true;
        QTest::newRow("Option3") << "Option3" << QRect(16, 72, 73, 17) << false;
        QTest::newRow("Text1") << "Text1" << QRect(88, 72, 105, 19) << false;
        QTest::newRow("Text2") << "Text2" << QRect(232, 72, 41, 19) << false;
        QTest::newRow("Command1") << "Command1" << QRect(352, 16, 113, 41) << false;
        QTest::newRow("Text3") << "Text3" << QRect(24, 208, 409, 49) << false;
        QTest::newRow("Label1") << "Label1" << QRect(200, 72, 25, 17) << false;
        QTest::newRow("Label2") << "Label2" << QRect(352, 80, 113, 25) << false;
        QTest::newRow("cmdQuit") << "cmdQuit" << QRect(440, 224, 33, 33) << false;
        QTest::newRow("Frame2") << "Frame2" << QRect(24, 128, 409, 73) << false;
        QTest::newRow("Option4") << "Option4" << QRect(16, 24, 201, 13) << true;
        QTest::newRow("Option5") << "Option5" << QRect(16, 48, 185, 13) << true;
        QTest::newRow("ProgressBar1") << "ProgressBar1" << QRect(352, 109, 113, 15) << false;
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
        QVERIFY(w->geometry().right() < w->parentWidget()->width());
    }

    void windowLooksAsLaidOut()
    {
        QVERIFY(m_form->load());
        QCOMPARE(m_form->size(), QSize(480, 268));
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        QVERIFY(!(m_form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_form->windowFlags() & Qt::WindowMinimizeButtonHint);
        m_form->show();
        const QImage shot = m_form->grab().toImage();
        QCOMPARE(QColor(shot.pixel(4, 4)), QColor(0, 128, 128));
        QCOMPARE(QColor(shot.pixel(355, 83)), QColor(0, 192, 192));
        QVERIFY(m_form->Command1->font().bold());
        QCOMPARE(m_form->Command1->font().pointSizeF(), 13.5);
        QCOMPARE(m_form->Label2->font().pointSizeF(), 12.0);
        QCOMPARE(m_form->Text3->font().pointSizeF(), 9.75);
        QVERIFY(m_form->Text3->font().bold() && m_form->Label2->font().bold());
        QCOMPARE(m_form->Text1->alignment(), Qt::AlignCenter);
        QCOMPARE(m_form->Text2->alignment(), Qt::AlignCenter);
        QCOMPARE(m_form->Label2->alignment(), Qt::AlignCenter);
        QVERIFY(m_form->Label1->alignment() & Qt::AlignRight);
        QVERIFY(!m_form->Text3->isReadOnly());
        QCOMPARE(m_form->Text3->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Each caption fits its control.
        for (QRadioButton* option :
            { m_form->Option1, m_form->Option2, m_form->Option3, m_form->Option4, m_form->Option5 })
            QVERIFY2(option->sizeHint().width() <= option->width() + 2,
                qPrintable(QStringLiteral("%1: %2 > %3")
                               .arg(option->text())
                               .arg(option->sizeHint().width())
                               .arg(option->width())));
    }

    void tabOrder()
    {
        QVERIFY(m_form->load());
        const QList<QWidget*> controls { m_form->Option1, m_form->Option2, m_form->Option3, m_form->Text1,
            m_form->Text2, m_form->Command1, m_form->Text3, m_form->cmdQuit, m_form->Option4,
            m_form->Option5 };
        QWidget* w = m_form->Option1;
        QList<QWidget*> chain;
        do {
            if (controls.contains(w))
                chain << w;
            w = w->nextInFocusChain();
        } while (w != m_form->Option1);
        QCOMPARE(chain,
            (QList<QWidget*> { m_form->Option1, m_form->Option2, m_form->Option3, m_form->Text1,
                m_form->Text2, m_form->Command1, m_form->Text3, m_form->cmdQuit, m_form->Option4,
                m_form->Option5 }));
    }

    void tabKeyFollowsTheTabOrder_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("proxy");
        QTest::newRow("UPDATE! to the log") << "Command1" << false << "Text3" << false;
        QTest::newRow("the log to Quit") << "Text3" << false << "cmdQuit" << false;
        QTest::newRow("the log back to UPDATE!") << "Text3" << true << "Command1" << false;
        QTest::newRow("Quit to the server choice") << "cmdQuit" << false << "Option4" << false;
        QTest::newRow("proxy host to port") << "Text1" << false << "Text2" << true;
        QTest::newRow("proxy port to UPDATE!") << "Text2" << false << "Command1" << true;
    }

    void tabKeyFollowsTheTabOrder()
    {
        QFETCH(QString, from);
        QFETCH(bool, backwards);
        QFETCH(QString, to);
        QFETCH(bool, proxy);
        QVERIFY(m_form->load());
        m_form->show();
        QApplication::setActiveWindow(m_form.get());
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
        if (proxy)
            m_form->Option3->click();
        QWidget* start = controlNamed(from);
        start->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), start);
        QTest::keyClick(start, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), controlNamed(to));
        QCOMPARE(m_form->statusText(), QString());
    }

    void icon()
    {
        const QImage icon(":/images/update_icon.png");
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
    QWidget* controlNamed(const QString& name) const
    {
        const std::map<QString, QWidget*> controls { { "Frame1", m_form->Frame1 },
            { "Option1", m_form->Option1 }, { "Option2", m_form->Option2 }, { "Option3", m_form->Option3 },
            { "Text1", m_form->Text1 }, { "Text2", m_form->Text2 }, { "Command1", m_form->Command1 },
            { "Text3", m_form->Text3 }, { "Label1", m_form->Label1 }, { "Label2", m_form->Label2 },
            { "cmdQuit", m_form->cmdQuit }, { "Frame2", m_form->Frame2 }, { "Option4", m_form->Option4 },
            { "Option5", m_form->Option5 }, { "ProgressBar1", m_form->ProgressBar1 } };
        return controls.at(name);
    }

    QtFetcher m_fetcher { 2000 };
    std::unique_ptr<GameFolder> m_game;
    std::unique_ptr<RecordingPrompts> m_prompts;
    std::unique_ptr<Form1> m_form;
};

QTEST_MAIN(Form1Test)
#include "tst_form1.moc"
