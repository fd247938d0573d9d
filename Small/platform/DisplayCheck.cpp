/*
 * Guards the application's start against a missing display. While an instance lives, a message
 * handler holds back every non-fatal Qt message. A fatal message is replaced by one line naming
 * the display variables, and the process exits with status 1. On destruction the previous handler
 * is restored and the held messages are passed to it in order, or to stderr when none was
 * installed. The handler reaches the instance through a file-level pointer, so only one may be
 * active at a time.
 */
#include "platform/DisplayCheck.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

DisplayCheck* active = nullptr;

} // namespace

DisplayCheck::DisplayCheck(QByteArray programName)
    : m_programName(std::move(programName))
{
    active = this;
    m_previous = qInstallMessageHandler(&DisplayCheck::handle);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(m_previous);
    active = nullptr;
    for (const Held& held : std::as_const(m_held)) {
        // The replayed message keeps only its category; file, line and function are gone.
        const QMessageLogContext context(nullptr, 0, nullptr, held.category.constData());
        if (m_previous)
            m_previous(held.type, context, held.message);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(held.message));
    }
}

QByteArray DisplayCheck::failureLine(const QByteArray& programName)
{
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    QByteArray line = programName + ": ";
    if (display.isEmpty() && wayland.isEmpty())
        return line + "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set";
    // For example, with only DISPLAY set to ":0", this gives "name: cannot connect to the display
    // DISPLAY=:0".
    line += "cannot connect to the display";
    if (!display.isEmpty())
        line += " DISPLAY=" + display;
    if (!wayland.isEmpty())
        line += " WAYLAND_DISPLAY=" + wayland;
    return line;
}

void DisplayCheck::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        // The category is copied to bytes because the context's pointers do not outlive this call.
        active->m_held.append({ type, QByteArray(context.category), message });
        return;
    }
    // The line goes out with a raw write that is retried on EINTR, and _exit ends the process at
    // once, so control never returns to Qt after the fatal message.
    const QByteArray line = failureLine(active->m_programName) + '\n';
    ssize_t written;
    do
        written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    while (written < 0 && errno == EINTR);
    ::_exit(1);
}
