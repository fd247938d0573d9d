/*
 * Captures Qt's log output while a check lives: a message handler and a category filter are
 * installed in the constructor and removed in the destructor. Non-fatal messages are held in
 * order; a fatal one is turned into a single line on standard error, built from the held messages,
 * followed by exit status 1. The filter forces debug output on for Qt's library category, so a
 * plugin's load failure is among the held messages. When the check ends, held messages are
 * replayed to the previous handler, minus that forced debug output.
 */
#include "platform/DisplayCheck.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// The handler is a plain function with no context, so it reaches the live check through this
// pointer; only one check can be active at a time.
DisplayCheck* active = nullptr;

// Qt's loader says why a library cannot be loaded only at debug level, in this category.
constexpr char libraryCategory[] = "qt.core.library";
QLoggingCategory::CategoryFilter previousFilter = nullptr;
bool libraryDebugWanted = false;

// The previous filter runs first, so the category's own debug setting is recorded before it is
// forced on.
void libraryDebugOn(QLoggingCategory* category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), libraryCategory) == 0) {
        libraryDebugWanted = category->isDebugEnabled();
        category->setEnabled(QtDebugMsg, true);
    }
}

} // namespace

DisplayCheck::DisplayCheck(QByteArray programName)
    : m_programName(std::move(programName))
{
    // active is set before the handler is installed, because the handler dereferences it.
    active = this;
    m_previous = qInstallMessageHandler(&DisplayCheck::handle);
    previousFilter = QLoggingCategory::installFilter(&libraryDebugOn);
}

DisplayCheck::~DisplayCheck()
{
    // Restored before replaying, so the replayed messages go straight to the previous handler
    // instead of being held again.
    QLoggingCategory::installFilter(previousFilter);
    qInstallMessageHandler(m_previous);
    active = nullptr;
    for (const Held& held : std::as_const(m_held)) {
        // Only what the player's own settings would have shown.
        if (held.type == QtDebugMsg && held.category == libraryCategory && !libraryDebugWanted)
            continue;
        // Only the category survives; file, line and function are not kept for held messages.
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
    // With DISPLAY=:0 alone, the line reads "name: cannot connect to the display DISPLAY=:0".
    if (display.isEmpty() && wayland.isEmpty())
        return line + "no display to show the window on: DISPLAY and WAYLAND_DISPLAY are not set";
    line += "cannot connect to the display";
    if (!display.isEmpty())
        line += " DISPLAY=" + display;
    if (!wayland.isEmpty())
        line += " WAYLAND_DISPLAY=" + wayland;
    return line;
}

QByteArray DisplayCheck::failureLine(const QByteArray& programName, const QList<QString>& messages)
{
    // Before it gives up, Qt's loader names the plugin it could not load and why: then a library is
    // missing, not the display.
    static const QRegularExpression notLoaded(
        QStringLiteral("cannot load: Cannot load library (?:.*/)?libq([^/]*)\\.so: *\\((.*)\\)$"));
    // The first matching message wins: a plugin library named libqxcb.so yields "the display
    // plugin xcb cannot load:" followed by the reason in its parentheses.
    for (const QString& message : messages) {
        const QRegularExpressionMatch match = notLoaded.match(message);
        if (match.hasMatch())
            return programName + ": the display plugin " + match.captured(1).toUtf8()
                + " cannot load: " + match.captured(2).toUtf8();
    }
    return failureLine(programName);
}

void DisplayCheck::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        // The category is copied, because the context's pointers need not outlive this call.
        active->m_held.append({ type, QByteArray(context.category), message });
        return;
    }
    QList<QString> messages;
    for (const Held& held : std::as_const(active->m_held))
        messages.append(held.message);
    const QByteArray line = failureLine(active->m_programName, messages) + '\n';
    ssize_t written;
    // Written directly and left with _exit, because returning from a fatal message lets Qt abort;
    // _exit also skips destructors and atexit handlers.
    do
        written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    while (written < 0 && errno == EINTR);
    ::_exit(1);
}
