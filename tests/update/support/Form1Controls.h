#pragma once

#include "gui/Form1.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The control of the window with that object name; the test stops when there is none.
template <typename Control> Control* control(const QWidget& window, const QString& name)
{
    Control* found = window.findChild<Control*>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// The updater window's controls, found by their object names.
struct Form1Controls {
    explicit Form1Controls(const QWidget& form)
        : Frame1(control<QGroupBox>(form, u"Frame1"_s))
        , Option1(control<QRadioButton>(form, u"Option1"_s))
        , Option2(control<QRadioButton>(form, u"Option2"_s))
        , Option3(control<QRadioButton>(form, u"Option3"_s))
        , Text1(control<QLineEdit>(form, u"Text1"_s))
        , Text2(control<QLineEdit>(form, u"Text2"_s))
        , Command1(control<QPushButton>(form, u"Command1"_s))
        , Text3(control<QPlainTextEdit>(form, u"Text3"_s))
        , Label1(control<QLabel>(form, u"Label1"_s))
        , Label2(control<QLabel>(form, u"Label2"_s))
        , cmdQuit(control<QPushButton>(form, u"cmdQuit"_s))
        , Frame2(control<QGroupBox>(form, u"Frame2"_s))
        , Option4(control<QRadioButton>(form, u"Option4"_s))
        , Option5(control<QRadioButton>(form, u"Option5"_s))
        , ProgressBar1(control<QProgressBar>(form, u"ProgressBar1"_s))
    {
    }

    QGroupBox* Frame1;
    QRadioButton* Option1;
    QRadioButton* Option2;
    QRadioButton* Option3;
    QLineEdit* Text1;
    QLineEdit* Text2;
    QPushButton* Command1;
    QPlainTextEdit* Text3;
    QLabel* Label1;
    QLabel* Label2;
    QPushButton* cmdQuit;
    QGroupBox* Frame2;
    QRadioButton* Option4;
    QRadioButton* Option5;
    QProgressBar* ProgressBar1;
};

// Clicks the button (UPDATE!) and waits for the run it starts to end; false when none ended in time.
inline bool clickAndWaitForRun(Form1& form, QAbstractButton* button, int timeoutMs = 120000)
{
    QSignalSpy ended(&form, &Form1::runFinished);
    button->click();
    return !ended.isEmpty() || ended.wait(timeoutMs);
}

// Starts a run with a direct connection and clicks Quit once the staged file at part holds bytes; true
// when the window has ended within the time.
inline bool quitOnceStaged(const Form1& form, const Form1Controls& ui, const QString& part, qint64 bytes)
{
    QTimer quitter;
    QObject::connect(&quitter, &QTimer::timeout, &form, [&] {
        if (QFileInfo(part).size() >= bytes) {
            quitter.stop();
            ui.cmdQuit->click();
        }
    });
    quitter.start(5);
    ui.Option2->click();
    ui.Command1->click();
    return QTest::qWaitFor([&] { return form.ended(); }, 30000);
}
