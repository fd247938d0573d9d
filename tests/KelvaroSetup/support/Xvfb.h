#pragma once

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

// An X server of the test's own on a free display number, stopped by its own process id when this ends.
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
        for (int number = 90; number < 190 && m_number < 0; ++number) {
            if (!QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(number))
                && !QFileInfo::exists(u"/tmp/.X%1-lock"_s.arg(number)))
                m_number = number;
        }
        if (m_number < 0)
            return u"no free display number"_s;
        m_process.start(
            u"Xvfb"_s, { display(), u"-screen"_s, u"0"_s, u"1024x768x24"_s, u"-nolisten"_s, u"tcp"_s });
        const bool up = QTest::qWaitFor(
            [&] {
                return m_process.state() == QProcess::NotRunning
                    || QFileInfo::exists(u"/tmp/.X11-unix/X%1"_s.arg(m_number));
            },
            10000);
        if (!up || m_process.state() != QProcess::Running)
            return u"Xvfb did not start on "_s + display();
        return {};
    }

    QString display() const { return QStringLiteral(":%1").arg(m_number); }

private:
    QProcess m_process;
    int m_number = -1;
};
