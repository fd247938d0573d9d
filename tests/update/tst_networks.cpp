/*
 * Runs the updater's window end to end against real servers on loopback and checks what players
 * would see and what lands on disk. initTestCase clears every proxy and certificate variable, then
 * starts the shared servers: an nginx with TLS, a squid that demands the password, and an open
 * squid. It also writes six payload files and an info.ver that lists them. init gives each test a
 * fresh UpdaterWindow whose ver.txt says 1.0. cleanup drops that window and clears the variables
 * again, so one test's proxy settings never reach the next. Tests judge the result by the log
 * lines, by file contents, by unchanged game snapshots after failures, and by the servers' access
 * records, which show scheme, protocol and connection reuse.
 */
#include "gui/Form1.h"
#include "platform/CurlFetcher.h"
#include "shared/Processes.h"
#include "support/ByteFiles.h"
#include "support/Form1Controls.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"
#include "support/UpdaterWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The game's ver.txt before an update; after a successful run it must equal verTxt20. Lines end in
// CRLF.
const QByteArray verTxt10 = "Please do not remove this line......\r\n1.0\r\n";
const QByteArray verTxt20 = "Please do not remove this line......\r\n2.0\r\n";
// The second log line whenever fetching info.ver fails.
const QString noInfo = u"Error. No connection or information file missing!"_s;
const QString user = u"player"_s;
const QString password = u"s3cret-Pa55"_s;
// The fetcher reads these from the process environment, so they are cleared before the tests and
// after each one.
const char* proxyVariables[] = { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
    "NO_PROXY", "all_proxy", "ALL_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR" };
// Written with '/' here; info.ver lists them with '\\' instead.
const QStringList files { u"a.txt"_s, u"data/b.bin"_s, u"data/c.bin"_s, u"d.txt"_s, u"e.txt"_s, u"f.txt"_s };

QByteArray bytesOf(const QString& name)
{
    // Each file's content is its own name and a newline repeated 2000 times, for example "a.txt\n"
    // gives 6 × 2000 = 12000 bytes, so files that get mixed up show different bytes.
    return (name.toLatin1() + '\n').repeated(2000);
}

QStringList lines(const QString& log)
{
    // The status text separates its lines with CRLF.
    return log.split(u"\r\n"_s);
}

}

// The updater on the networks players have, each part real and on loopback: nginx with TLS and HTTP/2
// (a test CA made by openssl), a server that moved to https, squid asking for a password for plain
// requests and for tunnels, and connections kept alive.
class TestNetworks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* name : proxyVariables)
            qunsetenv(name);
        // A non-empty error() means the test CA could not be made; the message is printed and
        // every test stops here.
        QVERIFY2(m_certificates.error().isEmpty(), qPrintable(m_certificates.error()));
        QVERIFY(m_nginx.start(NginxServer::Options { .tls = true, .certificates = &m_certificates }));
        // This squid forwards to m_nginx and wants the user and password; m_openSquid, started
        // next, asks for neither.
        QVERIFY(m_squid.start(m_nginx, { user, password }));
        QVERIFY(m_openSquid.start(m_nginx));
        for (const QString& name : files)
            writeFileAt(m_nginx.root() + u"/projects/kelvaro/"_s + name, bytesOf(name));
        // The first line becomes "2.0 a.txt data\b.bin data\c.bin d.txt e.txt f.txt", with slashes
        // turned into backslashes.
        writeFileAt(m_nginx.root() + u"/projects/kelvaro/info.ver"_s,
            "2.0 " + files.join(u' ').replace(u'/', u'\\').toLatin1() + "\r\n1.0\r\n");
    }

    void init()
    {
        // A new window per test means a new game folder whose ver.txt is at 1.0.
        m_window.reset(new UpdaterWindow(verTxt10));
        // Gives data/b.bin and data/c.bin a folder to land in.
        QDir().mkpath(m_window->game().game() + u"/data"_s);
    }

    void cleanup()
    {
        // The window goes before the variables are cleared.
        m_window.reset();
        for (const char* name : proxyVariables)
            qunsetenv(name);
    }

    // A server that is not there is named on the second line.
    void unreachableServersAreNamed_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("redirected"); // the updater's server sends it there
        QTest::addColumn<QString>("error");
        // A loopback port with nothing listening on it, used both as a direct target and as a
        // redirect target.
        const QString refused = u"127.0.0.1:%1"_s.arg(freeLoopbackPort());
        QTest::newRow("a host name that is not known")
            << u"updates.kelvaro.invalid"_s << false
            << u"the host name updates.kelvaro.invalid is not known"_s;
        QTest::newRow("a port no one listens on") << refused << false << u"the connection was refused"_s;
        QTest::newRow("redirected to a port no one listens on")
            << refused << true
            << u"the connection was refused, at %1, the host a redirect led to"_s.arg(refused);
        // The port makes the address a host:port like the others; the name still fails to resolve.
        QTest::newRow("redirected to a host name that is not known")
            << u"updates.kelvaro.invalid:8080"_s << true
            << u"the host name updates.kelvaro.invalid is not known"_s;
    }

    void unreachableServersAreNamed()
    {
        QFETCH(QString, host);
        QFETCH(bool, redirected);
        QFETCH(QString, error);
        HostileHttpServer server;
        // The server answers info.ver with a 302 to host and then keeps the connection open
        // (Then::Hold).
        server.answer("/projects/kelvaro/info.ver",
            responseHead("HTTP/1.1 302 Found",
                { "Location: http://" + host.toLatin1() + "/projects/kelvaro/info.ver",
                    "Content-Length: 0" }),
            HostileHttpServer::Then::Hold);
        // Direct rows open the host itself; redirected rows open the hostile server, whose
        // redirect leads to the host.
        QVERIFY(m_window->open(redirected ? server.address() : host));
        // Taken before the run so the check below can prove nothing on disk changed.
        const auto before = m_window->game().snapshot();

        // Option2 is the direct connection, as the first expected log line says.
        QVERIFY(m_window->run(m_window->ui().Option2));

        // Only a refused connection reached through a redirect adds ", at host, the host a
        // redirect led to"; an unknown name already names its host.
        QCOMPARE(m_window->log(),
            QStringList({ u"Connecting to i-net using direct connection........."_s, noInfo,
                u"Error. Fetching info.ver failed ("_s + error + u")."_s }));
        QCOMPARE(m_window->game().snapshot(), before);
    }

    // A server that speaks HTTP/2 alone (nghttpd) serves the whole update.
    void http2OnlyServer()
    {
        // nghttpd's certificate is signed by the test CA, which this variable makes trusted.
        qputenv("SSL_CERT_FILE", m_certificates.caFile().toLocal8Bit());
        const quint16 port = freeLoopbackPort();
        QProcess nghttpd;
        // nghttpd's errors go to the test output and its normal output is thrown away.
        nghttpd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        nghttpd.setStandardOutputFile(QProcess::nullDevice());
        // nghttpd serves nginx's root, so it offers the same info.ver and payload files.
        nghttpd.start(u"nghttpd"_s,
            { u"-d"_s, m_nginx.root(), u"--address=127.0.0.1"_s, QString::number(port),
                m_certificates.keyFile(), m_certificates.certificateFile(TestCertificates::Kind::Trusted) });
        if (!nghttpd.waitForStarted(5000))
            QFAIL("nghttpd (package nghttp2-server) is not installed; scripts/setup.sh installs it");
        endWithTheTest(nghttpd);
        // nghttpd listens some time after it starts, so the port is probed every 200 ms for up to
        // 5 s before the updater opens it.
        QVERIFY(QTest::qWaitFor(
            [port] {
                QTcpSocket probe;
                probe.connectToHost(u"127.0.0.1"_s, port);
                return probe.waitForConnected(200);
            },
            5000));
        QVERIFY(m_window->open(u"127.0.0.1:%1"_s.arg(port), { .scheme = u"https"_s }));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        for (const QString& name : files)
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        stopProcess(nghttpd);
    }

    // The trusted certificates: the system's, or those SSL_CERT_FILE or SSL_CERT_DIR name.
    void https_data()
    {
        QTest::addColumn<QString>("trust"); // "file", "folder" or "system"
        QTest::addColumn<QString>("error"); // of the extra line; empty: the update completes
        QTest::newRow("the test's CA in SSL_CERT_FILE") << u"file"_s << QString();
        QTest::newRow("the test's CA in SSL_CERT_DIR") << u"folder"_s << QString();
        QTest::newRow("only the system's CAs")
            << u"system"_s << u"the server's certificate does not check out: SSL certificate problem"_s;
    }

    void https()
    {
        QFETCH(QString, trust);
        QFETCH(QString, error);
        if (trust == u"file"_s)
            qputenv("SSL_CERT_FILE", m_certificates.caFile().toLocal8Bit());
        if (trust == u"folder"_s)
            qputenv("SSL_CERT_DIR", m_certificates.caFolder().toLocal8Bit());
        // Only records added after this count belong to this run; mid(before) picks them out.
        const qint64 before = m_nginx.accessRecords().size();
        QVERIFY(m_window->open(m_nginx.tlsAddress(), { .scheme = u"https"_s }));

        QVERIFY(m_window->run(m_window->ui().Option2));

        const QStringList log = m_window->log();
        if (!error.isEmpty()) {
            // A failed check of the server's certificate gives exactly three lines: connecting,
            // noInfo, and the reason.
            QCOMPARE(log.size(), 3);
            QCOMPARE(log[1], noInfo);
            QVERIFY2(log[2].startsWith(u"Error. Fetching info.ver failed ("_s + error), qPrintable(log[2]));
            // The version stays at 1.0 when the certificate is rejected.
            QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt10);
            return;
        }
        QCOMPARE(log.last(), u"Completed"_s);
        for (const QString& name : files)
            QCOMPARE(m_window->game().read(u"game/"_s + name), bytesOf(name));
        QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt20);
        // Over HTTP/2, all of it on one connection.
        const QList<AccessRecord> records = m_nginx.accessRecords().mid(before);
        // Seven requests: info.ver and the six files.
        QCOMPARE(records.size(), files.size() + 1);
        for (const AccessRecord& record : records) {
            QCOMPARE(record.scheme, "https");
            QCOMPARE(record.protocol, "HTTP/2.0");
        }
        // HTTP/2 carries every request of the run over a single connection.
        QCOMPARE(connectionCount(records), 1);
    }

    // Certificates that do not check out fail the fetch, naming the reason; nothing is installed.
    void certificatesThatDoNotCheckOut_data()
    {
        QTest::addColumn<TestCertificates::Kind>("kind");
        QTest::newRow("self-signed") << TestCertificates::Kind::SelfSigned;
        QTest::newRow("by another CA") << TestCertificates::Kind::OtherCa;
        QTest::newRow("for another name") << TestCertificates::Kind::WrongName;
    }

    void certificatesThatDoNotCheckOut()
    {
        QFETCH(TestCertificates::Kind, kind);
        NginxServer other;
        // This server's certificate is of the row's kind, and SSL_CERT_FILE below trusts only this
        // server's own CA.
        QVERIFY(other.start(NginxServer::Options { .tls = true, .certificate = kind }));
        writeFileAt(other.root() + u"/projects/kelvaro/info.ver"_s, "2.0 a.txt\r\n1.0\r\n");
        qputenv("SSL_CERT_FILE", other.caFile().toLocal8Bit());
        QVERIFY(m_window->open(other.tlsAddress(), { .scheme = u"https"_s }));
        const auto snapshot = m_window->game().snapshot();

        QVERIFY(m_window->run(m_window->ui().Option2));

        const QStringList log = m_window->log();
        QCOMPARE(log.value(1), noInfo);
        QVERIFY2(log.value(2).startsWith(
                     u"Error. Fetching info.ver failed (the server's certificate does not check out: "_s),
            qPrintable(log.value(2)));
        QCOMPARE(m_window->game().snapshot(), snapshot);
        // The fetch stops during the TLS handshake, so nginx logs no request at all.
        QVERIFY(other.accessRecords().isEmpty());
    }

    // A server that moved to https answers http with 301: followed, and the update arrives over https.
    void serverMovedToHttps()
    {
        NginxServer moved;
        // The plain port answers every request with a 301 to the same path over https.
        QVERIFY(moved.start(NginxServer::Options { .tls = true, .plainRedirectsToTls = true }));
        writeFileAt(moved.root() + u"/projects/kelvaro/info.ver"_s, "2.0 a.txt data\\b.bin\r\n1.0\r\n");
        for (const QString& name : { u"a.txt"_s, u"data/b.bin"_s })
            writeFileAt(moved.root() + u"/projects/kelvaro/"_s + name, bytesOf(name));
        qputenv("SSL_CERT_FILE", moved.caFile().toLocal8Bit());
        QVERIFY(m_window->open(moved.address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/b.bin"_s), bytesOf(u"data/b.bin"_s));
        const QList<AccessRecord> records = moved.accessRecords();
        // a.txt is asked for twice: once over http, which gets the 301, and once over https.
        QCOMPARE(requestsFor(records, "/projects/kelvaro/a.txt").size(), 2);
        QCOMPARE(requestsFor(records, "/projects/kelvaro/a.txt").first().status, 301);
        QCOMPARE(requestsFor(records, "/projects/kelvaro/a.txt").last().scheme, "https");
    }

    // From https, a redirect back to http, or to anything but http and https, is refused.
    void redirectsThatAreRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("https to http") << QByteArray("http://127.0.0.1:9/a.txt")
                                       << u"refused a redirect from https to http://127.0.0.1:9/a.txt"_s;
        QTest::newRow("to ftp") << QByteArray("ftp://127.0.0.1/a.txt")
                                << u"refused a redirect to ftp://127.0.0.1/a.txt"_s;
    }

    void redirectsThatAreRefused()
    {
        QFETCH(QByteArray, target);
        QFETCH(QString, reason);
        NginxServer server;
        writeFileAt(server.root() + u"/projects/kelvaro/info.ver"_s, "2.0 a.txt\r\n1.0\r\n");
        QVERIFY(server.start(NginxServer::Options {
            .locations = { { "= /projects/kelvaro/a.txt", "return 301 " + target + ";" } }, .tls = true }));
        qputenv("SSL_CERT_FILE", server.caFile().toLocal8Bit());
        QVERIFY(m_window->open(server.tlsAddress(), { .scheme = u"https"_s }));
        // Old content that must survive the refused redirect.
        m_window->game().write(u"game/a.txt"_s, "old a");

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(),
            u"Error. Download of a.txt failed ("_s + reason + u"); nothing was installed."_s);
        QCOMPARE(m_window->game().read(u"game/a.txt"_s), "old a");
    }

    // Default Connection through squid, which wants a password: given in the proxy's address as Linux
    // programs take it, for plain requests and for https tunnels; without it, or wrong, the log says so.
    // The password reaches neither the log nor the disk.
    void proxyWithAPassword_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("credentials"); // "right", "wrong" or "none"
        QTest::addColumn<QString>("error"); // of the extra line; empty: the update completes
        for (const QString& scheme : { u"http"_s, u"https"_s }) {
            const QByteArray prefix = scheme.toLatin1() + ": ";
            QTest::newRow(prefix + "the right password") << scheme << u"right"_s << QString();
            QTest::newRow(prefix + "a wrong password")
                << scheme << u"wrong"_s << u"the proxy refused the user name and password"_s;
            QTest::newRow(prefix + "no password")
                << scheme << u"none"_s << u"the proxy asks for a user name and password"_s;
        }
    }

    void proxyWithAPassword()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, credentials);
        QFETCH(QString, error);
        // For example, the right credentials give "player:s3cret-Pa55@" and the wrong ones give
        // "player:wrong-s3cret-Pa55@" in front of squid's address.
        const QString given = credentials == u"right"_s ? user + u':' + password + u'@'
            : credentials == u"wrong"_s                 ? user + u":wrong-"_s + password + u'@'
                                                        : QString();
        const QByteArray proxy = (u"http://"_s + given + m_squid.address()).toLatin1();
        // Only the variable for the scheme in use is set, so each row tests that variable alone.
        qputenv(scheme == u"http"_s ? "http_proxy" : "https_proxy", proxy);
        qputenv("SSL_CERT_FILE", m_nginx.caFile().toLocal8Bit());
        // Through the proxy the build's host name is used; squid knows where it is.
        const quint16 port = scheme == u"http"_s ? 80 : m_nginx.tlsPort();
        QVERIFY(m_window->open(buildPrimaryHost + u":%1"_s.arg(port), { .scheme = scheme }));

        // Option1 is Default Connection, which takes the proxy from the environment.
        QVERIFY(m_window->run(m_window->ui().Option1));

        // The raw status text is read instead of log() so the password check below covers all of
        // it.
        const QString logText = m_window->form().statusText();
        const QStringList log = lines(logText);
        QVERIFY(!logText.contains(password));
        if (error.isEmpty()) {
            QCOMPARE(log.last(), u"Completed"_s);
            QCOMPARE(m_window->game().read(u"game/data/c.bin"_s), bytesOf(u"data/c.bin"_s));
            // squid logs a tunnel once it closes.
            closeConnections();
            // squid logs forwarded plain requests as TCP_MISS and CONNECT tunnels as TCP_TUNNEL.
            const QByteArray seen = scheme == u"http"_s ? "TCP_MISS/200 " : "TCP_TUNNEL/200 ";
            QTRY_VERIFY2(m_squid.accessLog().contains(seen), m_squid.accessLog().constData());
            // The user name in squid's log shows the request was authenticated.
            QVERIFY(m_squid.accessLog().contains(' ' + user.toLatin1() + ' '));
        } else {
            // The first line is taken from the log itself; the other two must match exactly.
            QCOMPARE(log,
                QStringList(
                    { log.value(0), noInfo, u"Error. Fetching info.ver failed ("_s + error + u")."_s }));
            QCOMPARE(m_window->game().read(u"game/update/ver.txt"_s), verTxt10);
        }
        // No file anywhere in the game folder holds the password.
        for (const QByteArray& bytes : m_window->game().snapshot())
            QVERIFY(!bytes.contains(password.toLatin1()));
        // No row may show a dialog box; errors go only to the log.
        QVERIFY(m_window->prompts().boxes.isEmpty());
    }

    // all_proxy, which the system's settings leave out, names a SOCKS5 proxy for every address that
    // no_proxy does not send direct; its password comes from its address too.
    void socksProxy_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("credentials"); // "right", "wrong" or "none"
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<QString>("error"); // of the extra line; empty: the update completes
        QTest::newRow("http, the right password") << u"http"_s << u"right"_s << QByteArray() << QString();
        QTest::newRow("https, the right password") << u"https"_s << u"right"_s << QByteArray() << QString();
        QTest::newRow("a wrong password")
            << u"http"_s << u"wrong"_s << QByteArray() << u"the proxy refused the user name and password"_s;
        QTest::newRow("no password") << u"http"_s << u"none"_s << QByteArray()
                                     << u"the proxy asks for a user name and password"_s;
        QTest::newRow("no_proxy names the server")
            << u"http"_s << u"none"_s << QByteArray("127.0.0.1") << QString();
    }

    void socksProxy()
    {
        QFETCH(QString, scheme);
        QFETCH(QString, credentials);
        QFETCH(QByteArray, noProxy);
        QFETCH(QString, error);
        SocksProxy socks;
        QVERIFY(socks.start(user, password));
        // Here a wrong password is just "wrong", so the address holds "player:wrong@".
        const QString given = credentials == u"right"_s ? user + u':' + password + u'@'
            : credentials == u"wrong"_s                 ? user + u":wrong@"_s
                                                        : QString();
        qputenv("all_proxy", (u"socks5://"_s + given + u"127.0.0.1:%1"_s.arg(socks.port())).toLatin1());
        if (!noProxy.isEmpty())
            qputenv("no_proxy", noProxy);
        qputenv("SSL_CERT_FILE", m_certificates.caFile().toLocal8Bit());
        QVERIFY(m_window->open(
            scheme == u"http"_s ? m_nginx.address() : m_nginx.tlsAddress(), { .scheme = scheme }));

        QVERIFY(m_window->run(m_window->ui().Option1));

        const QStringList log = m_window->log();
        QVERIFY(!m_window->form().statusText().contains(password));
        if (!error.isEmpty()) {
            QCOMPARE(log,
                QStringList(
                    { log.value(0), noInfo, u"Error. Fetching info.ver failed ("_s + error + u")."_s }));
            return;
        }
        QCOMPARE(log.last(), u"Completed"_s);
        QCOMPARE(m_window->game().read(u"game/data/b.bin"_s), bytesOf(u"data/b.bin"_s));
        // The SOCKS proxy logs a connection only when no_proxy is empty; in the no_proxy row it is
        // never used.
        QCOMPARE(socks.log().contains("connected to 127.0.0.1:"), noProxy.isEmpty());
    }

    // Use Proxy with squid's host and port: plain requests go through it, https in a tunnel.
    void namedProxyTunnelsHttps()
    {
        qputenv("SSL_CERT_FILE", m_nginx.caFile().toLocal8Bit());
        QVERIFY(m_window->open(buildPrimaryHost + u":%1"_s.arg(m_nginx.tlsPort()), { .scheme = u"https"_s }));
        // Option3 is Use Proxy; Text1 takes the proxy's host and Text2 its port.
        m_window->ui().Option3->click();
        m_window->ui().Text1->setText(u"127.0.0.1"_s);
        m_window->ui().Text2->setText(QString::number(m_openSquid.port()));

        QVERIFY(m_window->run(m_window->ui().Option3));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        closeConnections();
        // A CONNECT to the build's host name shows that https went through a tunnel rather than
        // straight to nginx.
        QTRY_VERIFY(m_openSquid.accessLog().contains("CONNECT " + buildPrimaryHost.toLatin1()));
    }

    // Over plain HTTP/1.1 connections are kept alive: the downloads reuse info.ver's connection and open
    // no more than run at once.
    void connectionsAreKeptAlive()
    {
        const qint64 before = m_nginx.accessRecords().size();
        QVERIFY(m_window->open(m_nginx.address()));

        QVERIFY(m_window->run(m_window->ui().Option2));

        QCOMPARE(m_window->log().last(), u"Completed"_s);
        const QList<AccessRecord> records = m_nginx.accessRecords().mid(before);
        QCOMPARE(records.size(), files.size() + 1);
        // Seven requests over at most four connections, so most downloads reuse a connection.
        QVERIFY2(connectionCount(records) <= 4, QByteArray::number(connectionCount(records)));
        // value(0) yields a default record if info.ver is missing from the records.
        const qint64 infoConnection = requestsFor(records, "/projects/kelvaro/info.ver").value(0).connection;
        int onInfosConnection = 0;
        for (const AccessRecord& record : records)
            onInfosConnection += record.connection == infoConnection;
        // At least info.ver and one download share that connection.
        QVERIFY(onInfosConnection >= 2);
    }

private:
    // The fetch keeps its connections alive until it goes.
    void closeConnections() { m_window->useFetcher(std::make_unique<CurlFetcher>(15000)); }

    TestCertificates m_certificates;
    NginxServer m_nginx;
    SquidProxy m_squid;
    SquidProxy m_openSquid;
    // Made in init and reset in cleanup, so it lives for one test.
    std::unique_ptr<UpdaterWindow> m_window;
};

// QTEST_MAIN, unlike the appless form, creates the application object that the window's widgets
// need.
QTEST_MAIN(TestNetworks)
#include "tst_networks.moc"
