#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

// An X server of the test's own on a display number it chose, stopped by its own process id when this
// ends.
class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Why not, when it cannot be started.
    QString start()
    {
        using namespace Qt::StringLiterals;
        if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
            return u"Xvfb is not installed"_s;
        // Xvfb takes the first free display number itself and writes it on standard output once it
        // listens, so that two tests starting at once never take the same.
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

    QString display() const { return QStringLiteral(":%1").arg(m_number); }

private:
    QProcess m_process;
    int m_number = -1;
};
