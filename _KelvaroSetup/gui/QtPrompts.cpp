/*
 * Shows modal Qt message boxes with the matching icon, and ends the program through the
 * application's event loop.
 */
#include "gui/QtPrompts.h"

#include <QCoreApplication>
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
    return QMessageBox::NoIcon;
}

} // namespace

void QtPrompts::message(const QString& caption, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), caption, text, QMessageBox::Ok);
    box.exec();
}

void QtPrompts::endProgram(int code)
{
    m_ended = true;
    m_exitCode = code;
    // exit has no effect before the event loop runs, so the flag and code are kept for main to
    // check.
    QCoreApplication::exit(code);
}
