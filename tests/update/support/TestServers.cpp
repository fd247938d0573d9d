/*
 * Runs real nginx, tinyproxy, microsocks and squid processes on loopback for the update tests,
 * each with a config written into its own temporary folder. Every start picks fresh ports, writes
 * the config, launches the program and waits until it is ready. When that fails, it stops the
 * process and tries again, up to five attempts, so a port lost between choosing and binding costs
 * one attempt. For nginx, tinyproxy and squid, ready means the pid file holds this child's id and
 * a probe answers. SquidProxy sends plain requests on to an NginxServer as its origin and lets
 * CONNECT reach only that server's TLS port.
 */
#include "support/TestServers.h"

#include "shared/Processes.h"
#include "support/ByteFiles.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Declared ahead because waitForServer reads the pid file with it.
QByteArray readAll(const QString& path);

// Ready once the server has written its pid file, which it does after binding its ports, and it answers:
// another server on the same port cannot pass for this one.
bool waitForServer(QProcess& process, const QString& pidFile, const std::function<bool()>& answers)
{
    // The wait also ends as soon as the child exits, and the state check after it turns that case
    // into failure. An absent or partly written pid file reads as 0, so no probe is tried until
    // the file names this child.
    return QTest::qWaitFor(
               [&] {
                   if (process.state() == QProcess::NotRunning)
                       return true;
                   if (readAll(pidFile).trimmed().toLongLong() != process.processId())
                       return false;
                   return answers();
               },
               10000)
        && process.state() == QProcess::Running;
}

bool portAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, port);
    // Each probe waits up to 200 ms; qWaitFor repeats probes within its 10 s limit.
    return socket.waitForConnected(200);
}

bool waitForServer(QProcess& process, quint16 port, const QString& pidFile)
{
    return waitForServer(process, pidFile, [port] { return portAnswers(port); });
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Mode 0755, so processes running as another user can enter the folder.
void makeWorldReadable(const QString& path)
{
    QFile::setPermissions(path,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
            | QFile::ReadOther | QFile::ExeOther);
}

// Mode 0777, for a folder that another user must write into.
void makeWorldWritable(const QString& path)
{
    QFile::setPermissions(path,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// A file that a server's workers, running as another user, read.
void writeReadableFile(const QString& path, const QByteArray& bytes)
{
    writeFileAt(path, bytes);
    // Mode 0644.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

// Two ports that no one listens on, different from each other.
std::pair<quint16, quint16> twoFreePorts()
{
    const quint16 first = freeLoopbackPort();
    quint16 second = freeLoopbackPort();
    // Two draws can return the same port, so the second is drawn again until the ports differ.
    while (second == first)
        second = freeLoopbackPort();
    return { first, second };
}

}

NginxServer::NginxServer()
{
    // www is the document root and temp holds nginx's temporary paths, both under the readable
    // folder.
    makeWorldReadable(m_dir.path());
    QDir(m_dir.path()).mkpath(u"www"_s);
    QDir(m_dir.path()).mkpath(u"temp"_s);
}

NginxServer::~NginxServer()
{
    stop();
}

bool NginxServer::start(const QByteArray& extraConfig)
{
    Options options;
    options.extraConfig = extraConfig;
    return start(options);
}

bool NginxServer::start(const Options& options)
{
    // Certificates passed in options are borrowed. The own set is made once and reused by later
    // starts, so extraNames only count on the first TLS start that makes it.
    m_certificates = options.certificates;
    if (options.tls && !m_certificates) {
        if (!m_ownCertificates)
            m_ownCertificates.reset(new TestCertificates(options.extraNames));
        m_certificates = m_ownCertificates.get();
    }
    QByteArray certificate;
    if (options.tls) {
        // An empty path means openssl failed; the reason is in the certificate set's error().
        certificate = m_certificates->certificateFile(options.certificate).toLocal8Bit();
        if (certificate.isEmpty()) {
            qWarning("nginx: no certificate: %s", qPrintable(m_certificates->error()));
            return false;
        }
    }
    const QByteArray dir = m_dir.path().toLocal8Bit();
    // The same site block serves both listeners, and each location pair becomes one location
    // block.
    QByteArray site = "    root " + dir + "/www;\n" + options.extraConfig + "\n";
    for (const auto& [match, directives] : options.locations)
        site += "    location " + match + " {\n      " + directives + "\n    }\n";
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Fresh ports on every attempt. Without TLS the TLS port is zero, which the readiness
        // probe skips and SquidProxy reads as no TLS listener.
        std::tie(m_port, m_tlsPort) = twoFreePorts();
        if (!options.tls)
            m_tlsPort = 0;
        const QByteArray tlsPort = QByteArray::number(m_tlsPort);
        QByteArray servers = "  server {\n    listen 127.0.0.1:" + QByteArray::number(m_port) + ";\n"
            + (options.plainRedirectsToTls ? "    return 301 https://$host:" + tlsPort + "$request_uri;\n"
                                           : site)
            + "  }\n";
        if (options.tls)
            servers += "  server {\n    listen 127.0.0.1:" + tlsPort + " ssl http2;\n    ssl_certificate "
                + certificate + ";\n    ssl_certificate_key " + m_certificates->keyFile().toLocal8Bit()
                + ";\n" + site + "  }\n";
        // "daemon off" keeps nginx as this QProcess child, and every path nginx writes to lies
        // inside the temporary folder.
        const QByteArray conf = "daemon off;\nworker_processes 1;\npid " + dir + "/nginx.pid;\nerror_log "
            + dir + "/error.log;\nevents { worker_connections 64; }\nhttp {\n  log_format fields '"
            + accessLogFormat + "';\n  access_log " + dir + "/access.log fields;\n  client_body_temp_path "
            + dir + "/temp/body;\n  proxy_temp_path " + dir + "/temp/proxy;\n  fastcgi_temp_path " + dir
            + "/temp/fastcgi;\n  uwsgi_temp_path " + dir + "/temp/uwsgi;\n  scgi_temp_path " + dir
            + "/temp/scgi;\n  default_type application/octet-stream;\n" + servers + "}\n";
        writeFileAt(m_dir.filePath(u"nginx.conf"_s), conf);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(u"nginx"_s,
            { u"-e"_s, m_dir.filePath(u"error.log"_s), u"-c"_s, m_dir.filePath(u"nginx.conf"_s) });
        // The probe lambda captures copies of the ports chosen for this attempt.
        const quint16 plain = m_port, tls = m_tlsPort;
        if (m_process.waitForStarted(5000)
            && waitForServer(m_process, m_dir.filePath(u"nginx.pid"_s),
                [plain, tls] { return portAnswers(plain) && (!tls || portAnswers(tls)); }))
            return true;
        // The failed process is stopped before the next attempt writes a new config.
        stopProcess(m_process);
    }
    return false;
}

QString NginxServer::caFile() const
{
    // Empty when the last start used no certificate set.
    return m_certificates ? m_certificates->caFile() : QString();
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
    // The log is made beforehand with mode 0666, so the proxy can write it whatever user it runs
    // as.
    writeFileAt(logPath, {});
    QFile::setPermissions(logPath,
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
            | QFile::WriteOther);
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        // LogLevel Connect records the connections that log() returns.
        const QByteArray conf = "Port " + QByteArray::number(m_port)
            + "\nListen 127.0.0.1\nAllow 127.0.0.1\nLogFile \"" + logPath.toLocal8Bit() + "\"\nPidFile \""
            + m_dir.filePath(u"tinyproxy.pid"_s).toLocal8Bit()
            + "\"\nLogLevel Connect\nMaxClients 20\nTimeout 30\n";
        writeFileAt(m_dir.filePath(u"tinyproxy.conf"_s), conf);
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

SocksProxy::~SocksProxy()
{
    stopProcess(m_process);
}

bool SocksProxy::start(const QString& user, const QString& password)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        QStringList arguments { u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port) };
        // Credentials go on the command line only when a user is given; the password is ignored
        // otherwise.
        if (!user.isEmpty())
            arguments << u"-u"_s << user << u"-P"_s << password;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(u"microsocks"_s, arguments);
        // microsocks gets no pid file here, so ready means the port answers while the process
        // still runs.
        if (m_process.waitForStarted(5000)
            && QTest::qWaitFor(
                [this] { return m_process.state() != QProcess::Running || portAnswers(m_port); }, 10000)
            && m_process.state() == QProcess::Running)
            return true;
        stopProcess(m_process);
    }
    return false;
}

QByteArray SocksProxy::log()
{
    // readAll drains the merged output, so it is kept in m_log and each call returns everything
    // read so far.
    m_log += m_process.readAll();
    return m_log;
}

QByteArray TinyProxy::log() const
{
    return readAll(m_dir.filePath(u"tinyproxy.log"_s));
}

SquidProxy::SquidProxy()
{
    makeWorldReadable(m_dir.path());
    // squid writes its logs and pid file as its own user.
    QDir(m_dir.path()).mkpath(u"run"_s);
    makeWorldWritable(m_dir.filePath(u"run"_s));
}

SquidProxy::~SquidProxy()
{
    stop();
}

bool SquidProxy::start(const NginxServer& origin)
{
    return start(origin, {});
}

bool SquidProxy::start(const NginxServer& origin, const Options& options)
{
    m_options = options;
    const QByteArray dir = m_dir.path().toLocal8Bit();
    const QByteArray run = dir + "/run";
    QStringList names { u"localhost"_s, buildPrimaryHost, buildMirrorHost };
    names += options.extraNames;
    // squid resolves localhost and the build host names through this file, so they all lead to
    // 127.0.0.1.
    writeReadableFile(m_dir.filePath(u"hosts"_s), "127.0.0.1 " + names.join(u' ').toUtf8() + "\n");

    QByteArrayList access;
    if (options.user.isEmpty()) {
        access << "http_access allow all";
    } else {
        const QString passwords = m_dir.filePath(u"passwd"_s);
        QProcess htpasswd;
        htpasswd.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"TMPDIR"_s, m_dir.path());
        htpasswd.setProcessEnvironment(environment);
        // -c creates the password file with this one user. TMPDIR keeps htpasswd's temporary files
        // inside the test folder.
        htpasswd.start(u"htpasswd"_s, { u"-b"_s, u"-c"_s, passwords, options.user, options.password });
        if (!htpasswd.waitForFinished(10000) || htpasswd.exitStatus() != QProcess::NormalExit
            || htpasswd.exitCode() != 0) {
            qWarning("htpasswd: %s%s", htpasswd.readAll().constData(), qPrintable(htpasswd.errorString()));
            return false;
        }
        // Mode 0644, so squid's auth helper can read the file.
        QFile::setPermissions(
            passwords, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        access << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " + passwords.toLocal8Bit()
               << "auth_param basic realm Kelvaro test proxy"
               << "acl authed proxy_auth REQUIRED"
               << "http_access allow authed";
    }
    // CONNECT reaches the origin's https listener only.
    const QByteArrayList tunnels = origin.tlsPort()
        ? QByteArrayList { "acl origin_tls port " + QByteArray::number(origin.tlsPort()),
              "http_access deny CONNECT !origin_tls" }
        : QByteArrayList { "http_access deny CONNECT" };

    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = freeLoopbackPort();
        // The lines are rebuilt on each attempt because the port changes. cache deny all sends
        // every request to the origin. The probe host's requests are denied and left out of the
        // access log, so readiness checks never show up in accessLog().
        QByteArrayList lines { "http_port 127.0.0.1:" + QByteArray::number(m_port),
            "pid_filename " + run + "/squid.pid", "cache_log " + run + "/cache.log", "coredump_dir " + run,
            "hosts_file " + dir + "/hosts", "umask 022", "netdb_filename none", "cache deny all",
            "visible_hostname kelvaro-test-proxy", "shutdown_lifetime 0 seconds", "icp_port 0", "htcp_port 0",
            "pinger_enable off", "acl readiness_probe dstdomain ready.kelvaro.invalid",
            "acl CONNECT method CONNECT",
            "access_log stdio:" + run + "/access.log logformat=squid !readiness_probe",
            "http_access deny readiness_probe" };
        // squid applies the first matching http_access rule, so the order is the tunnel rule, then
        // the access rules, then deny all. Plain requests always go to the origin peer on its
        // plain port, whatever host they name. CONNECT goes direct and never to the peer. For
        // example, a CONNECT to the origin's TLS port passes the tunnel rule and is then allowed
        // or asked for credentials by the access rules.
        lines << tunnels << access << "http_access deny all"
              << "cache_peer 127.0.0.1 parent " + QByteArray::number(origin.port())
                + " 0 no-query no-digest no-netdb-exchange originserver name=origin"
              << "cache_peer_access origin deny CONNECT"
              << "always_direct allow CONNECT"
              << "never_direct allow all";
        const QByteArray conf = lines.join('\n') + '\n';
        writeReadableFile(m_dir.filePath(u"squid.conf"_s), conf);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The service name prefixes squid's shared memory segments: one of its own per running proxy.
        m_process.start(u"squid"_s,
            { u"-N"_s, u"-n"_s, u"kelvarotest%1"_s.arg(m_port), u"-f"_s, m_dir.filePath(u"squid.conf"_s) });
        // A running squid answers the probe with "HTTP/1.1 403" at once.
        const quint16 port = m_port;
        if (m_process.waitForStarted(5000)
            && waitForServer(m_process, m_dir.filePath(u"run/squid.pid"_s), [port] {
                   // A request squid denies at once and leaves out of its log.
                   QTcpSocket socket;
                   socket.connectToHost(u"127.0.0.1"_s, port);
                   if (!socket.waitForConnected(200))
                       return false;
                   socket.write("GET http://ready.kelvaro.invalid/ HTTP/1.0\r\n\r\n");
                   return socket.waitForReadyRead(1000) && socket.readAll().startsWith("HTTP/1.1 403");
               }))
            return true;
        stopProcess(m_process);
    }
    return false;
}

void SquidProxy::stop()
{
    stopProcess(m_process);
}

QString SquidProxy::url() const
{
    QByteArray credentials;
    if (!m_options.user.isEmpty())
        credentials = QUrl::toPercentEncoding(m_options.user) + ':'
            + QUrl::toPercentEncoding(m_options.password) + '@';
    return u"http://"_s + QString::fromLatin1(credentials) + address();
}

QByteArray SquidProxy::accessLog() const
{
    // squid writes this log into the world-writable run folder.
    return readAll(m_dir.filePath(u"run/access.log"_s));
}
