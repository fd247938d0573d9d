#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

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
