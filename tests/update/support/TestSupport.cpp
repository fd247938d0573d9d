/*
 * Helpers for the update tests: writing, reading and snapshotting files by QString path or by raw
 * file-system bytes, temporary game folders, tmpfs mounts, child servers, and an in-process raw
 * HTTP server. NginxServer and TinyProxy each write a config into their own temporary folder,
 * start the program in the foreground under QProcess, and count it as ready only once
 * waitForServer sees both its pid file and its port. Each start retries up to five times on a
 * fresh port from freeLoopbackPort. RawHttpServer keeps per-socket request state in Qt properties
 * and answers each connection once from its route table.
 */
#include "support/TestSupport.h"

#include "core/Paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace Qt::StringLiterals;

namespace {

// Declared ahead because waitForServer reads the pid file through it.
QByteArray readAll(const QString& path);

// Ready once the server has written its pid file, which it does after binding its port, and the port
// answers: another server on the same port cannot pass for this one.
bool waitForServer(QProcess& process, quint16 port, const QString& pidFile)
{
    // qWaitFor keeps processing events while it polls for up to 10000 ms. A process that has
    // exited ends the wait early, and the state check after the call turns that early end into
    // false.
    return QTest::qWaitFor(
               [&] {
                   if (process.state() == QProcess::NotRunning)
                       return true;
                   // A missing or unreadable pid file reads as empty and converts to 0, which
                   // never matches a running process's id, so the poll keeps waiting.
                   if (readAll(pidFile).trimmed().toLongLong() != process.processId())
                       return false;
                   QTcpSocket socket;
                   socket.connectToHost(u"127.0.0.1"_s, port);
                   // Each poll waits at most 200 ms for the connection before trying again.
                   return socket.waitForConnected(200);
               },
               10000)
        && process.state() == QProcess::Running;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void makeWorldReadable(const QString& path)
{
    // Owner gets full access; group and others get read and enter but not write, so a server
    // process running as another user can reach the folder.
    QFile::setPermissions(path,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
}

void stopProcess(QProcess& process)
{
    // Gives terminate 5 s, then kills and waits up to 5 s more.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

}

// Port 0 lets the system choose a port. The probe closes when it goes out of scope, so the port is
// free only until something else binds it, which is why the starts retry. A failed listen yields
// 0.
quint16 freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void writeFileAt(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A short write counts as a failure; qFatal aborts the whole test run.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeBytesAt(const QByteArray& path, const QByteArray& bytes)
{
    namespace fs = std::filesystem;
    const fs::path file(path.toStdString());
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    out.close();
    // The create_directories error is checked only after the write. The path is printed as hex
    // because its bytes need not be text.
    if (error || !out)
        qFatal("cannot write %s", path.toHex().constData());
}

QByteArray readBytesAt(const QByteArray& path)
{
    std::ifstream in(std::filesystem::path(path.toStdString()), std::ios::binary);
    // Matches GameFolder::read, so a missing file shows up as this marker in comparisons.
    if (!in)
        return QByteArray("<missing>");
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(all);
}

QMap<QByteArray, QByteArray> byteSnapshot(const QByteArray& folder)
{
    namespace fs = std::filesystem;
    QMap<QByteArray, QByteArray> files;
    const fs::path top(folder.toStdString());
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
        // is_regular_file follows links, so links are skipped explicitly to keep linked files out
        // of the snapshot.
        if (!entry.is_regular_file() || entry.is_symlink())
            continue;
        // Keys are relative to the folder: with folder "/t", the file "/t/a/b" is keyed "a/b".
        files.insert(QByteArray::fromStdString(entry.path().lexically_relative(top).native()),
            readBytesAt(QByteArray::fromStdString(entry.path().native())));
    }
    return files;
}

QList<QByteArray> byteEntries(const QByteArray& folder)
{
    QList<QByteArray> names;
    std::error_code error;
    // The error_code overload makes a missing folder give an empty list instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder.toStdString(), error))
        names << QByteArray::fromStdString(entry.path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

void removeByteTree(const QByteArray& folder)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), ignored);
}

GameFolder::GameFolder(const QByteArray& verTxt)
{
    QDir().mkpath(app());
    QDir().mkpath(outside());
    // Only a null array skips ver.txt; an empty but non-null one writes an empty file.
    if (!verTxt.isNull())
        write(u"game/update/ver.txt"_s, verTxt);
}

GameFolder::GameFolder(const QByteArray& verTxt, const QString& parent)
    : m_dir(parent + u"/game-XXXXXX"_s)
{
    QDir().mkpath(app());
    QDir().mkpath(outside());
    if (!verTxt.isNull())
        write(u"game/update/ver.txt"_s, verTxt);
}

QByteArray GameFolder::appPath() const
{
    return QFile::encodeName(app());
}

QString GameFolder::staging() const
{
    // Goes through the encoded bytes so the path is the one AppFolder derives, then decodes it
    // back.
    return QFile::decodeName(AppFolder(appPath()).staging());
}

QString TmpfsMount::mount(const QString& folder, const QString& size)
{
    QProcess mount;
    mount.setProcessChannelMode(QProcess::MergedChannels);
    mount.start(u"mount"_s, { u"-t"_s, u"tmpfs"_s, u"-o"_s, u"size="_s + size, u"tmpfs"_s, folder });
    // On a timeout, crash or nonzero exit, this returns mount's merged output. m_folder stays
    // empty, so unmount does nothing afterwards.
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        return u"cannot mount a tmpfs (root is needed): "_s
            + QString::fromLocal8Bit(mount.readAll()).trimmed();
    m_folder = folder;
    return {};
}

void TmpfsMount::unmount()
{
    if (m_folder.isEmpty())
        return;
    // Lazily: a file still open in the test must not keep the mount behind.
    QProcess::execute(u"umount"_s, { u"-l"_s, m_folder });
    // Clearing makes the destructor's call a no-op after an explicit unmount.
    m_folder.clear();
}

qint64 TmpfsMount::bytesFree() const
{
    QStorageInfo storage(m_folder);
    // Refreshed so the figure reflects writes made since the QStorageInfo was built.
    storage.refresh();
    return storage.bytesFree();
}

void GameFolder::write(const QString& path, const QByteArray& bytes) const
{
    writeFileAt(m_dir.filePath(path), bytes);
}

QByteArray GameFolder::read(const QString& path) const
{
    QFile file(m_dir.filePath(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QMap<QString, QByteArray> GameFolder::snapshot() const
{
    QMap<QString, QByteArray> files;
    // Hidden and System are included so dot-files are listed; only files are listed, so empty
    // folders leave no entry.
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(m_dir.path()).relativeFilePath(path), readAll(path));
    }
    return files;
}

NginxServer::NginxServer()
{
    makeWorldReadable(m_dir.path());
    QDir(m_dir.path()).mkpath(u"www"_s);
    // temp holds the body and proxy temp paths named in the config.
    QDir(m_dir.path()).mkpath(u"temp"_s);
}

NginxServer::~NginxServer()
{
    stop();
}

bool NginxServer::start(const QByteArray& extraConfig)
{
    const QByteArray dir = m_dir.path().toLocal8Bit();
    // Each attempt picks a new port and rewrites the config before starting nginx again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        // "daemon off" keeps nginx as the QProcess child, so stopProcess reaches it. The pid file
        // here is the one waitForServer checks. extraConfig is spliced inside the single server
        // block.
        const QByteArray conf = "daemon off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\nerror_log "
            + dir + "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log " + dir
            + "/access.log;\n  client_body_temp_path " + dir + "/temp/body;\n  proxy_temp_path " + dir
            + "/temp/proxy;\n  fastcgi_temp_path " + dir + "/temp/fastcgi;\n  uwsgi_temp_path " + dir
            + "/temp/uwsgi;\n  scgi_temp_path " + dir
            + "/temp/scgi;\n  default_type application/octet-stream;\n" + "  server {\n    listen 127.0.0.1:"
            + QByteArray::number(m_port) + ";\n    root " + dir + "/www;\n" + extraConfig + "\n  }\n}\n";
        writeFileAt(m_dir.filePath(u"nginx.conf"_s), conf);
        // nginx's stderr reaches the test output; stdout stays captured.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"nginx"_s,
            { u"-e"_s, m_dir.filePath(u"error.log"_s), u"-c"_s, m_dir.filePath(u"nginx.conf"_s) });
        if (m_process.waitForStarted(5000)
            && waitForServer(m_process, m_port, m_dir.filePath(u"nginx.pid"_s)))
            return true;
        // A failed attempt is stopped before the next port is tried.
        stopProcess(m_process);
    }
    return false;
}

void NginxServer::stop()
{
    stopProcess(m_process);
}

QByteArray NginxServer::accessLog() const
{
    return readAll(m_dir.filePath(u"access.log"_s));
}

TinyProxy::TinyProxy()
{
    makeWorldReadable(m_dir.path());
}

TinyProxy::~TinyProxy()
{
    stop();
}

bool TinyProxy::start()
{
    const QString logPath = m_dir.filePath(u"tinyproxy.log"_s);
    // The log is created first and made writable by everyone, so tinyproxy can write it even when
    // it runs as another user.
    writeFileAt(logPath, {});
    QFile::setPermissions(logPath,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
            | QFile::WriteOther);
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        // Only loopback clients are allowed; LogLevel Connect records each connection it forwards,
        // which log() returns.
        const QByteArray conf = "Port " + QByteArray::number(m_port)
            + "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile \"" + logPath.toLocal8Bit() + "\"\nPidFile \""
            + m_dir.filePath(u"tinyproxy.pid"_s).toLocal8Bit()
            + "\"\nLogLevel Connect\nMaxClients 20\nTimeout 30\n";
        writeFileAt(m_dir.filePath(u"tinyproxy.conf"_s), conf);
        // -d keeps tinyproxy in the foreground under QProcess.
        m_process.start(u"tinyproxy"_s, { u"-d"_s, u"-c"_s, m_dir.filePath(u"tinyproxy.conf"_s) });
        if (m_process.waitForStarted(5000)
            && waitForServer(m_process, m_port, m_dir.filePath(u"tinyproxy.pid"_s)))
            return true;
        stopProcess(m_process);
    }
    return false;
}

void TinyProxy::stop()
{
    stopProcess(m_process);
}

QByteArray TinyProxy::log() const
{
    return readAll(m_dir.filePath(u"tinyproxy.log"_s));
}

RawHttpServer::RawHttpServer()
    : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // Drains every pending connection. Sockets are parented to the server, so they are deleted
        // with it.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

void RawHttpServer::route(const QByteArray& path, const QByteArray& head, After after, const QByteArray& rest)
{
    // A second route for the same path replaces the first.
    m_routes.insert(path, { head, after, rest });
}

QByteArray okHead(qint64 length)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length)
        + "\r\nConnection: close\r\n\r\n";
}

void RawHttpServer::serve(const QByteArray& path, const QByteArray& body)
{
    // The whole response goes out as the head, so no rest is needed.
    route(path, okHead(body.size()) + body, After::Close);
}

void RawHttpServer::releaseRest()
{
    for (QTcpSocket* socket : std::as_const(m_held)) {
        const QByteArray path = socket->property("path").toByteArray();
        // Held sockets always have a route, since answer holds only found paths; the rest may be
        // empty.
        socket->write(m_routes.value(path).rest);
        socket->disconnectFromHost();
    }
    m_held.clear();
}

quint16 RawHttpServer::port() const
{
    return m_server->serverPort();
}

void RawHttpServer::answer(QTcpSocket* socket)
{
    // Partial reads accumulate in a socket property until the blank line ending the head arrives.
    // The answered flag then ignores any further data on that connection.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    // The target is the second word of the request line: "GET /a.bin HTTP/1.1" gives "/a.bin". A
    // request line with no space gives an empty path.
    const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
    requests.append(path);
    socket->setProperty("path", path);
    const auto found = m_routes.constFind(path);
    if (found == m_routes.constEnd()) {
        // The body is the 9 bytes of "not found".
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
        socket->disconnectFromHost();
        return;
    }
    socket->write(found->head);
    // Hold leaves the connection open after the head until releaseRest sends the rest and closes
    // it.
    if (found->after == After::Close)
        socket->disconnectFromHost();
    else
        m_held.append(socket);
}
