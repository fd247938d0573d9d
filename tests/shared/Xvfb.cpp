#include "shared/Xvfb.h"

#include <QFileInfo>

#include "shared/Processes.h"

#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

Xvfb::~Xvfb()
{
    stopProcess(m_process);
}

QString Xvfb::start()
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        return u"Xvfb is not installed"_s;
    // Xvfb takes the first free display number itself and writes it on standard output once it listens,
    // so that two tests starting at once never take the same.
    endWithTheTest(m_process);
    m_process.start(u"Xvfb"_s,
        { u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s });
    const bool up = QTest::qWaitFor(
        [&] { return m_process.state() == QProcess::NotRunning || m_process.canReadLine(); }, 10000);
    bool number = false;
    if (up && m_process.state() == QProcess::Running)
        m_number = m_process.readLine().trimmed().toInt(&number);
    if (!number)
        return u"Xvfb did not start"_s;
    return {};
}

QString deadDisplay()
{
    for (int number = 90; number < 190; ++number)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    return {};
}
