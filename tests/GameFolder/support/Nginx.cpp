/*
 * Runs a private nginx for the tests out of a temporary folder. The constructor makes that folder
 * readable and traversable by others and creates its www and temp subfolders. start writes a
 * configuration that names only paths in that folder and one loopback port, runs nginx in the
 * foreground as m_process, and waits until it answers. It tries up to five ports. The destructor
 * stops the process.
 */
#include "support/Nginx.h"

#include "shared/Processes.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

Nginx::Nginx()
{
    // Its workers run as nobody.
    QFile::setPermissions(m_dir.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
    QDir(m_dir.path()).mkpath(u"www"_s);
    QDir(m_dir.path()).mkpath(u"temp"_s);
}

Nginx::~Nginx()
{
    stopProcess(m_process);
}

QString Nginx::start()
{
    if (QStandardPaths::findExecutable(u"nginx"_s).isEmpty())
        return u"nginx is not installed"_s;
    const QByteArray dir = QFile::encodeName(m_dir.path());
    // A port from freeLoopbackPort may be taken before nginx binds it. Each failed attempt stops
    // nginx and tries a fresh port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        // "daemon off" keeps nginx as m_process itself, so its state and its pid can be checked.
        // Every log, pid and temporary path lies inside the folder.
        const QByteArray conf = "daemon off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\nerror_log "
            + dir + "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + dir
            + "/access.log;\n  client_body_temp_path " + dir + "/temp/body;\n  proxy_temp_path " + dir
            + "/temp/proxy;\n  fastcgi_temp_path " + dir + "/temp/fastcgi;\n  uwsgi_temp_path " + dir
            + "/temp/uwsgi;\n  scgi_temp_path " + dir
            + "/temp/scgi;\n  default_type application/octet-stream;\n" + "  server {\n    listen 127.0.0.1:"
            + QByteArray::number(m_port) + ";\n    root " + dir + "/www;\n  }\n}\n";
        QFile file(m_dir.filePath(u"nginx.conf"_s));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf) != conf.size()
            || !file.flush())
            return u"cannot write "_s + file.fileName();
        file.close();
        endWithTheTest(m_process);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"nginx"_s,
            { u"-e"_s, m_dir.filePath(u"error.log"_s), u"-c"_s, m_dir.filePath(u"nginx.conf"_s) });
        // Ready once it has written its pid file, which it does after binding the port, and the port
        // answers: another server on the same port cannot pass for this one.
        const bool up = m_process.waitForStarted(5000)
            && QTest::qWaitFor(
                [&] {
                    // Returning true on exit ends the wait early. The state check after the wait
                    // then turns that into a failure.
                    if (m_process.state() == QProcess::NotRunning)
                        return true;
                    QFile pid(m_dir.filePath(u"nginx.pid"_s));
                    // A pid file that is missing, or that names another process, means this nginx
                    // has not bound the port yet.
                    if (!pid.open(QIODevice::ReadOnly)
                        || pid.readAll().trimmed().toLongLong() != m_process.processId())
                        return false;
                    QTcpSocket socket;
                    socket.connectToHost(u"127.0.0.1"_s, m_port);
                    return socket.waitForConnected(200);
                },
                10000)
            && m_process.state() == QProcess::Running;
        if (up)
            return {};
        stopProcess(m_process);
    }
    return u"nginx did not start"_s;
}
