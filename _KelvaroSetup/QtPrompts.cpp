/*
 * Shows modal boxes with Qt and ends the program by leaving the event loop with code 0.
 */
#include "QtPrompts.h"

#include <QCoreApplication>

void QtPrompts::showMessage(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.exec();
}

void QtPrompts::endProgram()
{
    m_ended = true;
    QCoreApplication::exit(0);
}
