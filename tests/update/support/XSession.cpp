/*
 * Starts a private Xvfb display, but only once xdotool is found on the path, because every other
 * method runs xdotool against that display. window finds a visible window id by exact title, and
 * click sends a left click at a point inside it.
 */
#include "support/XSession.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QString XSession::start()
{
    if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
        return u"xdotool is not installed"_s;
    return m_xvfb.start();
}

QString XSession::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    // This copies the system environment and overrides DISPLAY, so xdotool talks to this session's
    // server and not to the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, display());
    tool.setProcessEnvironment(environment);
    tool.start(u"xdotool"_s, arguments);
    // With --sync, xdotool's search waits until a window matches. A title that never shows is
    // killed after 20 s and reads as empty.
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(1000);
        return {};
    }
    return QString::fromLatin1(tool.readAllStandardOutput());
}

QString XSession::window(const QString& title, qint64 pid) const
{
    QStringList arguments { u"search"_s, u"--sync"_s, u"--onlyvisible"_s };
    if (pid > 0)
        arguments << u"--pid"_s << QString::number(pid);
    // The anchors turn xdotool's regular expression into an exact title match, so "Update" does
    // not also find "Updater".
    arguments << u"--name"_s << u'^' + title + u'$';
    // When several windows match, only the first id is kept.
    return xdotool(arguments).section(u'\n', 0, 0).trimmed();
}

void XSession::click(const QString& window, int x, int y) const
{
    xdotool({ u"mousemove"_s, u"--window"_s, window, QString::number(x), QString::number(y), u"click"_s,
        u"1"_s });
}
