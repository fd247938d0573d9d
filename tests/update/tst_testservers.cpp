/*
 * Starts the servers that the updater's tests run against and checks each one with the curl
 * command line instead of the updater's own fetcher. The servers are an nginx origin with TLS, a
 * squid proxy that asks for credentials and a squid proxy that does not. curl() runs curl with
 * every proxy variable removed and returns its exit code and both outputs. offer() puts info.ver
 * and a 4096-byte big.bin in a server's document root. initTestCase starts the three shared
 * servers once, origin first, because both proxies are started against it. The other tests either
 * use these servers or start their own NginxServer with the options under test, and they read the
 * servers' access records, which they poll because a record can lag the response.
 */
#include "support/ByteFiles.h"
#include "support/TestServers.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// exitCode stays -1 when curl does not finish within the wait or does not exit normally, so a hang
// or crash never matches an expected code such as 0, 22 or 60.
struct CurlRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The curl command line, with no proxy from the environment.
CurlRun curl(const QStringList& arguments)
{
    // Both the lower-case and upper-case spelling of each proxy variable are removed, so curl
    // reaches the loopback servers directly, or only the proxy given with -x.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : { u"http_proxy"_s, u"https_proxy"_s, u"all_proxy"_s, u"no_proxy"_s })
        for (const QString& spelling : { name, name.toUpper() })
            environment.remove(spelling);
    QProcess process;
    process.setProcessEnvironment(environment);
    // -sS hides the progress meter but keeps curl's error text in err. --max-time 20 makes curl
    // give up before the 30 s wait below runs out, so a stuck transfer ends as curl's own error
    // and not as a timeout here.
    process.start(u"curl"_s, QStringList { u"-sS"_s, u"--max-time"_s, u"20"_s } + arguments);
    CurlRun run;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    // Both outputs are read even after a failure, so a test can show err in its failure message.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// info.ver is 16 bytes (11 for the first line, 5 for the second), and the bodyBytesSent checks
// compare against that size.
const QByteArray info = "2.0 a.bin\r\n1.0\r\n";

void offer(const NginxServer& nginx)
{
    writeFileAt(nginx.root() + u"/projects/kelvaro/info.ver"_s, info);
    // Filling with 'a' + i % 26 gives every byte a known value; for example byte 100 is 'a' + 22,
    // which is 'w'. This lets ranges such as 100-199 be checked by size and content.
    QByteArray big(4096, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char('a' + i % 26);
    writeFileAt(nginx.root() + u"/projects/kelvaro/big.bin"_s, big);
}

}

// The real servers that the updater's tests run against, checked with the curl command line.
class TestTestServers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The files are written before the origin starts, so its first request already finds them.
        offer(m_origin);
        QVERIFY(m_origin.start(NginxServer::Options { .tls = true }));
        // The password holds characters that a URL must percent-encode; the "right" credentials in
        // squidForwardsAndTunnels and proxyUrlCarriesTheCredentials both use the encoded form.
        QVERIFY(m_squid.start(m_origin, { .user = u"player"_s, .password = u"s3cret:@"_s }));
        QVERIFY(m_openSquid.start(m_origin));
    }

    void httpsWithTheTestCa()
    {
        TestCertificates certificates;
        NginxServer nginx;
        offer(nginx);
        // gone.bin is answered with 410 on both listeners; this checks that extra location blocks
        // reach nginx's configuration.
        QVERIFY(nginx.start({ .locations = { { "= /projects/kelvaro/gone.bin", "return 410;" } },
            .tls = true,
            .certificates = &certificates }));
        QCOMPARE(nginx.caFile(), certificates.caFile());
        const QString https = u"https://%1/projects/kelvaro/info.ver"_s.arg(nginx.tlsAddress());
        // -w appends " " and the HTTP version curl used, so an output of info followed by " 2"
        // shows that TLS negotiated HTTP/2.
        const CurlRun direct = curl({ u"--cacert"_s, nginx.caFile(), u"-w"_s, u" %{http_version}"_s, https });
        QCOMPARE(direct.exitCode, 0);
        QCOMPARE(direct.out, info + " 2");
        const QString folder = certificates.caFolder();
        // An empty folder means TestCertificates could not build the folder form of the CA, and
        // its error() text is shown.
        QVERIFY2(!folder.isEmpty(), qPrintable(certificates.error()));
        QCOMPARE(curl({ u"--capath"_s, folder, https }).out, info);
        const QString named
            = u"https://%1:%2/projects/kelvaro/info.ver"_s.arg(buildMirrorHost).arg(nginx.tlsPort());
        const CurlRun byName = curl({ u"--cacert"_s, nginx.caFile(), u"--resolve"_s,
            u"%1:%2:127.0.0.1"_s.arg(buildMirrorHost).arg(nginx.tlsPort()), named });
        QCOMPARE(byName.exitCode, 0);
        QCOMPARE(curl({ u"http://%1/projects/kelvaro/info.ver"_s.arg(nginx.address()) }).out, info);
        // -o /dev/null drops the body and -w %{http_code} prints only the status, so out is
        // exactly "410" on both the plain and the TLS listener.
        for (const QString& base : { u"http://"_s + nginx.address(), u"https://"_s + nginx.tlsAddress() }) {
            const CurlRun gone = curl({ u"--cacert"_s, nginx.caFile(), u"-o"_s, u"/dev/null"_s, u"-w"_s,
                u"%{http_code}"_s, base + u"/projects/kelvaro/gone.bin"_s });
            QCOMPARE(gone.out, "410");
        }
        // Six requests in all: the direct, --capath and by-name HTTPS fetches, the plain fetch,
        // and the two 410s. The first record is the direct HTTPS fetch.
        QTRY_COMPARE(nginx.accessRecords().size(), 6);
        const AccessRecord first = nginx.accessRecords().first();
        QCOMPARE(first.scheme, "https");
        QCOMPARE(first.protocol, "HTTP/2.0");
        QCOMPARE(first.request, "GET /projects/kelvaro/info.ver HTTP/2.0");
        QCOMPARE(first.status, 200);
        QCOMPARE(first.bodyBytesSent, info.size());
    }

    void certificatesThatDoNotCheckOut_data()
    {
        // curl exits with 60 when it cannot verify the peer's certificate, so only the row signed
        // by the test CA expects 0.
        QTest::addColumn<TestCertificates::Kind>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("signed by the test CA") << TestCertificates::Kind::Trusted << 0;
        QTest::newRow("self-signed") << TestCertificates::Kind::SelfSigned << 60;
        QTest::newRow("signed by another CA") << TestCertificates::Kind::OtherCa << 60;
        QTest::newRow("for another name") << TestCertificates::Kind::WrongName << 60;
    }
    void certificatesThatDoNotCheckOut()
    {
        QFETCH(TestCertificates::Kind, kind);
        QFETCH(int, exitCode);
        NginxServer nginx;
        offer(nginx);
        // curl always gets nginx.caFile(), so the kind of certificate nginx presents decides
        // whether verification passes.
        QVERIFY(nginx.start({ .tls = true, .certificate = kind }));
        const CurlRun run = curl({ u"--cacert"_s, nginx.caFile(),
            u"https://%1/projects/kelvaro/info.ver"_s.arg(nginx.tlsAddress()) });
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
    }

    void plainListenerMovesToHttps()
    {
        NginxServer nginx;
        offer(nginx);
        QVERIFY(nginx.start({ .tls = true, .plainRedirectsToTls = true }));
        const QString path = u"/projects/kelvaro/info.ver?x=1"_s;
        // Without -L, curl reports the 301 and its Location through -w and does not follow it. The
        // check also shows that the query "?x=1" survives the move to the TLS address.
        const CurlRun moved = curl({ u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code} %{redirect_url}"_s,
            u"http://"_s + nginx.address() + path });
        QCOMPARE(moved.out, "301 https://" + nginx.tlsAddress().toLatin1() + path.toLatin1());
        const CurlRun followed
            = curl({ u"-L"_s, u"--cacert"_s, nginx.caFile(), u"http://"_s + nginx.address() + path });
        QCOMPARE(followed.out, info);
    }

    void accessLogShowsReuseAndRanges()
    {
        const QString url = u"http://%1/projects/kelvaro/big.bin"_s.arg(m_origin.address());
        // The origin is shared by every test, so only the records after this count are checked.
        const qsizetype before = m_origin.accessRecords().size();
        // Two URLs in one curl invocation reuse one connection: records 0 and 1 share it, and
        // record 1 is its second request.
        QCOMPARE(curl({ u"-o"_s, u"/dev/null"_s, url, u"-o"_s, u"/dev/null"_s, url }).exitCode, 0);
        // -I sends a HEAD request, which becomes record 2; its headers supply the ETag.
        const CurlRun head = curl({ u"-sI"_s, url });
        // The ETag value is taken from just after "ETag: " up to the CR that ends the header line.
        const QByteArray etag = head.out.mid(head.out.indexOf("ETag: ") + 6).split('\r').first();
        // A range of 100-199 with an If-Range that matches the current ETag gives a 206 with 100
        // bytes; a stale ETag would bring all 4096 bytes.
        const CurlRun part
            = curl({ u"-r"_s, u"100-199"_s, u"-H"_s, u"If-Range: "_s + QString::fromLatin1(etag), url });
        QCOMPARE(part.out.size(), 100);
        QTRY_COMPARE(m_origin.accessRecords().size(), before + 4);
        const QList<AccessRecord> records = m_origin.accessRecords().mid(before);
        QCOMPARE(connectionCount(records.mid(0, 2)), 1);
        QCOMPARE(records.at(1).connectionRequests, 2);
        QCOMPARE(records.at(3).status, 206);
        QCOMPARE(records.at(3).range, "bytes=100-199");
        QCOMPARE(records.at(3).ifRange, etag);
        QCOMPARE(records.at(3).bodyBytesSent, 100);
        // Two full GETs plus the range come to 2 * 4096 + 100 = 8292 body bytes, and the HEAD adds
        // none.
        QCOMPARE(bodyBytesSent(requestsFor(records, "/projects/kelvaro/big.bin")), 2 * 4096 + 100);
    }

    void squidForwardsAndTunnels_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<QString>("target");
        // curl -f: a refusal of the request or of the tunnel is 22.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("logged");
        const QString plain = u"http://%1/projects/kelvaro/info.ver"_s.arg(buildPrimaryHost);
        // Only %1 is filled here. The %2 placeholder is left for the test, which fills it with the
        // origin's TLS port once that port is known.
        const QString tunnelled = u"https://%1:%2/projects/kelvaro/info.ver"_s.arg(buildPrimaryHost);
        const QString right = u"player:s3cret%3A%40@"_s;
        // 407 from squid means the proxy asks for credentials; curl -f turns it into exit code 22.
        QTest::newRow("plain, no credentials")
            << false << QString() << plain << 22 << QByteArray("TCP_DENIED/407");
        QTest::newRow("plain, wrong password")
            << false << u"player:wrong@"_s << plain << 22 << QByteArray("TCP_DENIED/407");
        QTest::newRow("plain, credentials")
            << false << right << plain << 0 << "GET " + plain.toLatin1() + " player FIRSTUP_PARENT/127.0.0.1";
        QTest::newRow("CONNECT, no credentials")
            << false << QString() << tunnelled << 22 << QByteArray("TCP_DENIED/407");
        QTest::newRow("CONNECT, credentials")
            << false << right << tunnelled << 0 << QByteArray("TCP_TUNNEL/200");
        // Even with the right credentials, a CONNECT to port 9 is refused with 403.
        QTest::newRow("CONNECT to another port") << false << right << u"https://%1:9/"_s.arg(buildPrimaryHost)
                                                 << 22 << QByteArray("TCP_DENIED/403");
        // The open proxy needs no credentials; a plain request is forwarded as a miss, and CONNECT
        // is tunnelled.
        QTest::newRow("open proxy, plain") << true << QString() << plain << 0 << QByteArray("TCP_MISS/200");
        QTest::newRow("open proxy, CONNECT")
            << true << QString() << tunnelled << 0 << QByteArray("TCP_TUNNEL/200");
    }
    void squidForwardsAndTunnels()
    {
        QFETCH(bool, open);
        QFETCH(QString, credentials);
        QFETCH(QString, target);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, logged);
        SquidProxy& squid = open ? m_openSquid : m_squid;
        const qsizetype before = squid.accessLog().size();
        // --cacert is needed only for the tunnelled rows, where curl itself checks the origin's
        // certificate through the tunnel.
        const CurlRun run = curl({ u"-f"_s, u"--cacert"_s, m_origin.caFile(), u"-x"_s,
            u"http://"_s + credentials + squid.address(),
            target.contains(u'%') ? target.arg(m_origin.tlsPort()) : target });
        QVERIFY2(run.exitCode == exitCode, run.err.constData());
        if (exitCode == 0)
            QCOMPARE(run.out, info);
        // squid writes its log line after answering, so the new part of the log is polled until
        // the expected entry appears.
        QTRY_VERIFY2(
            squid.accessLog().mid(before).contains(logged), squid.accessLog().mid(before).constData());
    }

    void proxyUrlCarriesTheCredentials()
    {
        // url() carries the credentials percent-encoded, and the open proxy's url() has none.
        QCOMPARE(m_squid.url(), u"http://player:s3cret%3A%40@"_s + m_squid.address());
        QCOMPARE(m_openSquid.url(), u"http://"_s + m_openSquid.address());
    }

private:
    // The origin and both proxies live for the whole test case because initTestCase starts them
    // once.
    NginxServer m_origin;
    SquidProxy m_squid;
    SquidProxy m_openSquid;
};

QTEST_MAIN(TestTestServers)
#include "tst_testservers.moc"
