/*
 * Shows Qt's modal boxes over the active window and ends the program by asking the event loop to
 * exit, while recording the code and the fact that the end was asked for.
 */
#include "QtDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

void QtDialogs::message(const QString& text, const QString& caption, Icon icon)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::Critical, caption, text,
        QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

QString QtDialogs::input(const QString& prompt, const QString& title)
{
    bool ok = false;
    const QString text = QInputDialog::getText(
        QApplication::activeWindow(), title, prompt, QLineEdit::Normal, QString(), &ok);
    // When Cancel is pressed, ok stays false and the result is empty, whatever text was typed.
    return ok ? text : QString();
}

void QtDialogs::endProgram(int exitCode)
{
    // QCoreApplication::exit has no effect while no event loop is running, so the flag and the
    // code let the caller see an end that came before exec.
    m_ended = true;
    m_exitCode = exitCode;
    QCoreApplication::exit(exitCode);
}
