/*
 * Shows a modal box with one OK button over the owner window, and ends the program by stopping the
 * event loop with a code.
 */
#include "gui/QtPrompts.h"

#include <QCoreApplication>
#include <QMessageBox>

void QtPrompts::message(const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(m_owner);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.exec();
}

void QtPrompts::endProgram(int code)
{
    // QApplication::exec in main returns this code once the loop stops.
    QCoreApplication::exit(code);
}
