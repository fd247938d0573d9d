/*
 * Exercises QtDialogs against real Qt boxes. Because message and input open modal dialogs that
 * block, each test first arms a polling timer. The timer finds the box once it is the active modal
 * widget, reads what the box shows and clicks a button to close it. The message test checks the
 * text, caption, single Ok button and icon; the input test checks the title, prompt, empty
 * starting text, and that Cancel gives an empty string. endProgram is checked by running the event
 * loop and reading its exit code.
 */
#include "QtDialogs.h"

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

// The real boxes, answered from a timer while they are open.
class TestQtDialogs : public QObject {
    Q_OBJECT

private:
    // Runs the answer on the first modal box that opens.
    static void whenABoxOpens(std::function<void(QWidget*)> answer)
    {
        // The timer has no parent and deletes itself once a box is found. It polls every 10 ms
        // because the box exists only after the blocking call that follows has started.
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, answer] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                timer->stop();
                timer->deleteLater();
                // The timer is stopped before the answer runs, so the answer closes the box only
                // once.
                answer(box);
            }
        });
        timer->start();
    }

private Q_SLOTS:
    void message_data()
    {
        QTest::addColumn<Dialogs::Icon>("icon");
        QTest::addColumn<int>("shown");
        // The shown icon is kept as an int so that it compares directly with QMessageBox::icon().
        QTest::newRow("warning") << Dialogs::Icon::Warning << int(QMessageBox::Warning);
        QTest::newRow("error report") << Dialogs::Icon::Critical << int(QMessageBox::Critical);
    }

    void message()
    {
        QFETCH(Dialogs::Icon, icon);
        QFETCH(int, shown);
        QString text, caption;
        // -1 remains if no box was ever seen.
        int seenIcon = -1;
        whenABoxOpens([&](QWidget* widget) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            QVERIFY(box);
            text = box->text();
            caption = box->windowTitle();
            seenIcon = box->icon();
            QCOMPARE(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        });
        QtDialogs dialogs;
        dialogs.message(QStringLiteral("Error deleting file!"), QStringLiteral("Tympanel"), icon);
        QCOMPARE(text, QStringLiteral("Error deleting file!"));
        QCOMPARE(caption, QStringLiteral("Tympanel"));
        QCOMPARE(seenIcon, shown);
    }

    void input_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("answer");
        QTest::newRow("name typed, OK") << "new.wav" << true << "new.wav";
        // Cancel gives an empty string even though text was typed.
        QTest::newRow("name typed, Cancel") << "new.wav" << false << "";
        QTest::newRow("nothing typed, OK") << "" << true << "";
        // The typed path comes back exactly as it was typed.
        QTest::newRow("path typed as it is") << "../up one.wav" << true << "../up one.wav";
    }

    void input()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(QString, answer);
        // startingText starts as "unset", so the empty result below proves the field was actually
        // read.
        QString title, prompt, startingText = QStringLiteral("unset");
        whenABoxOpens([&](QWidget* widget) {
            auto* box = qobject_cast<QInputDialog*>(widget);
            QVERIFY(box);
            title = box->windowTitle();
            prompt = box->labelText();
            auto* field = box->findChild<QLineEdit*>();
            QVERIFY(field);
            startingText = field->text();
            QTest::keyClicks(field, typed);
            auto* buttons = box->findChild<QDialogButtonBox*>();
            QVERIFY(buttons);
            buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        QtDialogs dialogs;
        QCOMPARE(
            dialogs.input(QStringLiteral("Enter new file name:"), QStringLiteral("Rename a file")), answer);
        QCOMPARE(title, QStringLiteral("Rename a file"));
        QCOMPARE(prompt, QStringLiteral("Enter new file name:"));
        QCOMPARE(startingText, QString());
    }

    void endProgram()
    {
        QtDialogs dialogs;
        QVERIFY(!dialogs.ended());
        // endProgram runs from the event loop once exec has started, so exec returns its code of
        // 3.
        QTimer::singleShot(0, [&] { dialogs.endProgram(3); });
        const int code = QCoreApplication::exec();
        QCOMPARE(code, 3);
        QVERIFY(dialogs.ended());
        QCOMPARE(dialogs.exitCode(), 3);
    }
};

QTEST_MAIN(TestQtDialogs)
#include "tst_qtdialogs.moc"
