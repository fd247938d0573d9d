#pragma once

#include <QProcess>
#include <QString>

// A display number nobody answers, as ":N": no socket and no lock of that number on this machine; empty
// when every number looked at is taken.
QString deadDisplay();

// An X server of the test's own on a display number that it chose; its socket lies in /tmp/.X11-unix.
class Xvfb {
public:
    Xvfb() = default;
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    ~Xvfb();

    // Why not, when it cannot be started.
    QString start();
    QString display() const { return QStringLiteral(":%1").arg(m_number); }

private:
    QProcess m_process;
    int m_number = -1;
};
