#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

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

// nginx on a free loopback port serving root(), which answers proxy-form requests for any host.
class Nginx {
public:
    Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;
    ~Nginx();

    QString root() const { return m_dir.path() + QStringLiteral("/www"); }
    // Why not, when it cannot be started.
    QString start();
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// Stops a process by its own id: asks first, then kills.
void stopProcess(QProcess& process);
