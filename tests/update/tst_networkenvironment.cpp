/*
 * Tests two pure functions from NetworkEnvironment.h without any network or real files.
 * bypassesProxy decides whether a host skips the proxy for a given no_proxy value.
 * trustedCertificates picks the certificate bundle from SSL_CERT_FILE, SSL_CERT_DIR and a
 * predicate that says which paths exist, so each row can fake the files that are present. Each
 * _data slot fills a table, and QTest runs the slot of the same name once per row.
 * QTEST_APPLESS_MAIN is enough because nothing here needs an application object.
 */
#include "core/NetworkEnvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

// What the updater reads of the environment: no_proxy for all_proxy, the one proxy variable the system's
// settings leave out, and where the trusted certificates are.
class TestNetworkEnvironment : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bypasses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("bypasses");
        // QTest binds streamed values to columns by position, so the lambda's arguments must keep
        // the order of the addColumn calls above.
        const auto row = [](const char* name, const QString& host, const QByteArray& noProxy, bool bypasses) {
            QTest::newRow(name) << host << noProxy << bypasses;
        };
        row("empty list", u"updates.kelvaro.example"_s, "", false);
        row("the host itself", u"updates.kelvaro.example"_s, "updates.kelvaro.example", true);
        row("a domain above it", u"updates.kelvaro.example"_s, "kelvaro.example", true);
        row("a domain with a leading dot", u"updates.kelvaro.example"_s, ".kelvaro.example", true);
        // Matching goes by whole dot-separated labels, so sharing only the end of a string, as
        // "notkelvaro.example" does with "kelvaro.example", must not bypass.
        row("a name that only ends alike", u"notkelvaro.example"_s, "kelvaro.example", false);
        // An entry that is more specific than the host does not cover it; only the host itself or
        // a domain above it does.
        row("a name below the host", u"kelvaro.example"_s, "updates.kelvaro.example", false);
        // Host and entry are compared without regard to case.
        row("another case", u"Updates.Kelvaro.Example"_s, "UPDATES.kelvaro.example", true);
        // Entries are split on commas, and the blanks around each one are trimmed before matching.
        row("among others, with blanks", u"mirror.kelvaro.example"_s,
            "localhost, 10.0.0.1 ,mirror.kelvaro.example", true);
        // A port on the entry is ignored, so it matches the host on any port.
        row("a port on the entry", u"updates.kelvaro.example"_s, "updates.kelvaro.example:8080", true);
        // A lone "*" sends every host direct.
        row("everything", u"anything.example"_s, "*", true);
        row("an address as written", u"127.0.0.1"_s, "127.0.0.1", true);
        // Addresses match only when written the same; a neighbouring address is not covered.
        row("another address", u"127.0.0.2"_s, "127.0.0.1", false);
        // Brackets around an IPv6 address are dropped on the entry side here, and on the host side
        // in the next row.
        row("an IPv6 address", u"::1"_s, "[::1]", true);
        row("an IPv6 address in brackets", u"[::1]"_s, "::1", true);
        // Empty members between commas match nothing; they must not act like "*".
        row("empty members", u"updates.kelvaro.example"_s, ",,", false);
        // A trailing dot on the host is ignored before the domain comparison.
        row("a trailing dot on the host", u"updates.kelvaro.example."_s, "kelvaro.example", true);
    }

    void bypasses()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, bypasses);
        QCOMPARE(bypassesProxy(host, noProxy), bypasses);
    }

    // The game folder carries the curl of the system it was built on, which knows only that system's
    // place for the trusted certificates.
    void trustedCertificates_data()
    {
        QTest::addColumn<QByteArray>("certFile");
        QTest::addColumn<QByteArray>("certDir");
        QTest::addColumn<QByteArrayList>("present");
        QTest::addColumn<QByteArray>("chosen");
        const QByteArray debian = "/etc/ssl/certs/ca-certificates.crt";
        const QByteArray fedora = "/etc/pki/tls/certs/ca-bundle.crt";
        // SSL_CERT_FILE is returned as given even though the predicate says it does not exist, and
        // it wins over a present bundle.
        QTest::newRow("SSL_CERT_FILE first") << QByteArray("/x/ca.pem") << QByteArray()
                                             << QByteArrayList { debian } << QByteArray("/x/ca.pem");
        // With only SSL_CERT_DIR set, the result is empty although a bundle is present, so no file
        // is chosen over the folder.
        QTest::newRow("SSL_CERT_DIR alone")
            << QByteArray() << QByteArray("/x/certs") << QByteArrayList { debian } << QByteArray();
        // When both known bundles exist, the first path in the probing order is chosen.
        QTest::newRow("Debian") << QByteArray() << QByteArray() << QByteArrayList { debian, fedora }
                                << debian;
        QTest::newRow("Fedora") << QByteArray() << QByteArray() << QByteArrayList { fedora } << fedora;
        QTest::newRow("openSUSE") << QByteArray() << QByteArray()
                                  << QByteArrayList { "/etc/ssl/ca-bundle.pem" }
                                  << QByteArray("/etc/ssl/ca-bundle.pem");
        // With nothing set and no bundle present, the result is empty.
        QTest::newRow("none") << QByteArray() << QByteArray() << QByteArrayList {} << QByteArray();
    }

    void trustedCertificates()
    {
        QFETCH(QByteArray, certFile);
        QFETCH(QByteArray, certDir);
        QFETCH(QByteArrayList, present);
        QFETCH(QByteArray, chosen);
        // The lambda stands in for a file-existence check; it captures present by reference for
        // the length of the call.
        QCOMPARE(::trustedCertificates(
                     certFile, certDir, [&](const QByteArray& path) { return present.contains(path); }),
            chosen);
    }
};

QTEST_APPLESS_MAIN(TestNetworkEnvironment)
#include "tst_networkenvironment.moc"
