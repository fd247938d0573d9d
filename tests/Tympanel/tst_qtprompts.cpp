/*
 * Tests the Qt prompts against real modal dialogs. A self-deleting timer polls for the active
 * modal widget, inspects it and clicks one of its buttons, so the blocking prompt call under test
 * returns. message checks a message box's text, caption, icon and single OK button. input checks a
 * text dialog's title, label, empty starting field and the string it returns for OK and Cancel.
 * endProgram checks that the code it is given ends the event loop and is kept. whenABoxOpens must
 * be called before the blocking call, because that call does not return until the box is answered.
 */
#include "gui/QtPrompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

// The real boxes, answered from a timer while they are open.
class TestQtPrompts : public QObject {
    Q_OBJECT

private:
    // Runs the answer on the first modal box that opens.
    static void whenABoxOpens(std::function<void(QWidget*)> answer)
    {
        // Allocated without a parent because it must outlive this function. It deletes itself once
        // it has answered, and it polls every 10 ms because the box opens only after the caller
        // enters the blocking prompt.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, answer] {
            // Null until the prompt's dialog is open, so ticks before that do nothing.
            if (QWidget* box = QApplication::activeModalWidget()) {
                // Stopped before the answer runs, so the answer, which closes the box, runs only
                // once.
                timer->stop();
                timer->deleteLater();
                answer(box);
            }
        });
        timer->start();
    }

private Q_SLOTS:
    void message_data()
    {
        QTest::addColumn<Prompts::Icon>("icon");
        QTest::addColumn<int>("shown");
        // The expected icon is stored as an int, so the column needs no meta-type registration for
        // QMessageBox::Icon.
        QTest::newRow("warning") << Prompts::Icon::Warning << int(QMessageBox::Warning);
        QTest::newRow("error report") << Prompts::Icon::Critical << int(QMessageBox::Critical);
        QTest::newRow("no icon") << Prompts::Icon::None << int(QMessageBox::NoIcon);
    }

    void message()
    {
        QFETCH(Prompts::Icon, icon);
        QFETCH(int, shown);
        QString text, caption;
        // -1 matches no QMessageBox icon, so a box that never opened fails the comparison below.
        int seenIcon = -1;
        whenABoxOpens([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            text = box->text();
            caption = box->windowTitle();
            seenIcon = box->icon();
            // Exactly one button, OK. Clicking it closes the box and lets message() return.
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
        QtPrompts prompts;
        prompts.message(u"Tympanel"_s, u"Error deleting file!"_s, icon);
        QCOMPARE(text, u"Error deleting file!"_s);
        QCOMPARE(caption, u"Tympanel"_s);
        QCOMPARE(seenIcon, shown);
    }

    void input_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("answer");
        QTest::newRow("name typed, OK") << u"new.wav"_s << true << u"new.wav"_s;
        // Cancel is expected to give an empty string even though text was typed.
        QTest::newRow("name typed, Cancel") << u"new.wav"_s << false << u""_s;
        QTest::newRow("nothing typed, OK") << u""_s << true << u""_s;
        QTest::newRow("path typed as it is") << u"../up one.wav"_s << true << u"../up one.wav"_s;
    }

    void input()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(QString, answer);
        // Starts as a non-empty marker, so the final comparison proves the field was actually read
        // and found empty.
        QString title, prompt, startingText = u"unset"_s;
        whenABoxOpens([&](QWidget* widget) {
            auto* box = qobject_cast<QInputDialog*>(widget);
            QVERIFY(box);
            title = box->windowTitle();
            prompt = box->labelText();
            auto* field = box->findChild<QLineEdit*>();
            QVERIFY(field);
            startingText = field->text();
            // Typed key by key into the dialog's own line edit, as a user would.
            QTest::keyClicks(field, typed);
            auto* buttons = box->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            // ok picks the button. Clicking it closes the dialog, and input() then returns.
            buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        QtPrompts prompts;
        QCOMPARE(prompts.input(u"Rename a file"_s, u"Enter new file name:"_s), answer);
        QCOMPARE(title, u"Rename a file"_s);
        QCOMPARE(prompt, u"Enter new file name:"_s);
        // The field is expected to open empty rather than prefilled.
        QCOMPARE(startingText, QString());
    }

    void endProgram()
    {
        QtPrompts prompts;
        QVERIFY(!prompts.ended());
        // Queued to run once exec below has started the event loop, because endProgram must stop a
        // running loop for exec to return.
        QTimer::singleShot(0, [&] { prompts.endProgram(3); });
        // Blocks until the prompts end the loop. The test expects the code that was passed to
        // endProgram.
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 3);
        QVERIFY(prompts.ended());
        QCOMPARE(prompts.exitCode(), 3);
    }
};

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
