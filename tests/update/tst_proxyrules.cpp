/*
 * Checks bypassesProxy, which matches a host against a no_proxy list, with a data-driven table.
 * bypasses_data declares each row's host, no_proxy bytes and expected answer, and bypasses runs
 * the call once per row. The rows expect whole labels for suffix matches, case ignored, blanks and
 * empty members skipped, a port on an entry ignored, and "*" matching everything. They also expect
 * IPv6 brackets to be accepted on either side and a trailing dot on the host to be dropped.
 */
#include "core/ProxyRules.h"

#include <QTest>

using namespace Qt::StringLiterals;

// no_proxy as the updater reads it for all_proxy, the one proxy variable the system's settings leave out.
class TestProxyRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void bypasses_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QByteArray>("noProxy");
        QTest::addColumn<bool>("bypasses");
        // The lambda only shortens the rows below; its stream order must follow the addColumn
        // order above: host, noProxy, bypasses.
        const auto row = [](const char* name, const QString& host, const QByteArray& noProxy, bool bypasses) {
            QTest::newRow(name) << host << noProxy << bypasses;
        };
        row("empty list", u"updates.kelvaro.example"_s, "", false);
        row("the host itself", u"updates.kelvaro.example"_s, "updates.kelvaro.example", true);
        row("a domain above it", u"updates.kelvaro.example"_s, "kelvaro.example", true);
        row("a domain with a leading dot", u"updates.kelvaro.example"_s, ".kelvaro.example", true);
        // notkelvaro.example ends with the entry's text but not at a label boundary, so a plain
        // suffix test would wrongly match it.
        row("a name that only ends alike", u"notkelvaro.example"_s, "kelvaro.example", false);
        row("a name below the host", u"kelvaro.example"_s, "updates.kelvaro.example", false);
        row("another case", u"Updates.Kelvaro.Example"_s, "UPDATES.kelvaro.example", true);
        row("among others, with blanks", u"mirror.kelvaro.example"_s,
            "localhost, 10.0.0.1 ,mirror.kelvaro.example", true);
        row("a port on the entry", u"updates.kelvaro.example"_s, "updates.kelvaro.example:8080", true);
        row("everything", u"anything.example"_s, "*", true);
        row("an address as written", u"127.0.0.1"_s, "127.0.0.1", true);
        row("another address", u"127.0.0.2"_s, "127.0.0.1", false);
        row("an IPv6 address", u"::1"_s, "[::1]", true);
        row("an IPv6 address in brackets", u"[::1]"_s, "::1", true);
        row("empty members", u"updates.kelvaro.example"_s, ",,", false);
        row("a trailing dot on the host", u"updates.kelvaro.example."_s, "kelvaro.example", true);
    }

    void bypasses()
    {
        QFETCH(QString, host);
        QFETCH(QByteArray, noProxy);
        QFETCH(bool, bypasses);
        QCOMPARE(bypassesProxy(host, noProxy), bypasses);
    }
};

QTEST_APPLESS_MAIN(TestProxyRules)
#include "tst_proxyrules.moc"
