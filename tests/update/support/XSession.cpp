#include "support/XSession.h"

#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

XSession::~XSession()
{
    if (m_xvfb.state() == QProcess::NotRunning)
        return;
    m_xvfb.terminate();
    if (!m_xvfb.waitForFinished(5000)) {
        m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
    }
}

QString XSession::start()
{
    for (const QString& tool : { u"Xvfb"_s, u"xdotool"_s }) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + u" is not installed"_s;
    }
    // Xvfb picks a free display itself and writes its number to the descriptor given.
    m_xvfb.start(u"Xvfb"_s,
        { u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s });
    if (!m_xvfb.waitForStarted(5000)
        || !QTest::qWaitFor(
            [this] { return m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning; }, 10000)
        || !m_xvfb.canReadLine())
        return u"Xvfb did not start"_s;
    m_display = u":"_s + QString::fromLatin1(m_xvfb.readLine().trimmed());
    return {};
}

QString XSession::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"DISPLAY"_s, m_display);
    tool.setProcessEnvironment(environment);
    tool.start(u"xdotool"_s, arguments);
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
    arguments << u"--name"_s << u'^' + title + u'$';
    return xdotool(arguments).section(u'\n', 0, 0).trimmed();
}

void XSession::click(const QString& window, int x, int y) const
{
    xdotool({ u"mousemove"_s, u"--window"_s, window, QString::number(x), QString::number(y), u"click"_s,
        u"1"_s });
}
