/*
 * Shows prompts as modal Qt boxes over the owner, or over the active window when there is no
 * owner. It ends the program by leaving the event loop and keeps the code for ended() and
 * exitCode().
 */
#include "gui/QtPrompts.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(Prompts::Icon icon)
{
    switch (icon) {
    case Prompts::Icon::Warning:
        return QMessageBox::Warning;
    case Prompts::Icon::Critical:
        return QMessageBox::Critical;
    case Prompts::Icon::None:
        break;
    }
    // Icon::None gives a box with no icon.
    return QMessageBox::NoIcon;
}

} // namespace

QWidget* QtPrompts::parent() const
{
    return m_owner ? m_owner : QApplication::activeWindow();
}

void QtPrompts::message(const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok, parent());
    box.exec();
}

QString QtPrompts::input(const QString& caption, const QString& prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent(), caption, prompt, QLineEdit::Normal, QString(), &ok);
    // A cancelled dialog gives an empty string, just as an empty entry does.
    return ok ? text : QString();
}

void QtPrompts::endProgram(int code)
{
    m_ended = true;
    m_exitCode = code;
    // m_ended and m_exitCode keep the code for a caller in case no event loop was running yet.
    QCoreApplication::exit(code);
}
