/*
 * Shows a modal message box with one OK button over the window passed in, mapping the icon kind to
 * Qt's, and ends the program by stopping the event loop with the given code.
 */
#include "WidgetPrompts.h"

#include <QApplication>
#include <QMessageBox>

void WidgetPrompts::messageBox(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon)
{
    QMessageBox box(owner);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case BoxIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case BoxIcon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case BoxIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.exec();
}

void WidgetPrompts::endProgram(int exitCode)
{
    QCoreApplication::exit(exitCode);
}
