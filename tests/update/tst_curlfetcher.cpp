/*
 * Runs CurlFetcher against HostileHttpServer, which answers each path with exact raw bytes and
 * then closes, resets, holds, drips or streams without end; one test uses nginx instead. Each test
 * compares the FetchResult's error text, status, body and byte count, and the server's request
 * list and open connections. Fetches go through fetchNow and wait for their result, except where
 * start, cancelAll or the stall and pace timers are what is tested. initTestCase points the TLS
 * library at the test's own CA file through SSL_CERT_FILE, so the https tests can trust their
 * certificates.
 */
#include "platform/CurlFetcher.h"
#include "support/ByteFiles.h"
#include "support/FetchNow.h"
#include "support/HostileHttpServer.h"
#include "support/TestServers.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

using Then = HostileHttpServer::Then;

const QByteArray ok = "HTTP/1.1 200 OK";
const QByteArray body1000 = QByteArray(1000, 'b');

// The body is appended as given, whatever Content-Length says, which is how the excess and
// cut-short rows are built.
QByteArray withHeaders(const QList<QByteArray>& headers, const QByteArray& body)
{
    return responseHead(ok, headers) + body;
}

}

// The real fetch against a loopback server that sends each framing, well and badly formed.
class TestCurlFetcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A failure to build the certificates stops every test here, not only the TLS ones.
        QVERIFY2(m_certificates.error().isEmpty(), qPrintable(m_certificates.error()));
        qputenv("SSL_CERT_FILE", m_certificates.caFile().toLocal8Bit());
    }

    void framings_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<Then>("then");
        QTest::addColumn<QString>("error"); // the start of it; empty: the body counts
        QTest::addColumn<QByteArray>("body");

        // chunks is the 1000 bytes as a 600-byte and a 400-byte chunk. cutChunks is built with
        // false and feeds the rows whose answers end before the last chunk.
        const QByteArray chunks = chunkedBody({ body1000.left(600), body1000.mid(600) });
        const QByteArray cutChunks = chunkedBody({ body1000.left(600), body1000.mid(600) }, false);
        const auto row
            = [](const char* name, const QByteArray& response, Then then, const QString& error,
                  const QByteArray& body = {}) { QTest::newRow(name) << response << then << error << body; };
        row("length met, then closed", lengthResponse(body1000), Then::Close, {}, body1000);
        row("length met, then held open", lengthResponse(body1000), Then::Hold, {}, body1000);
        // 10 bytes stated and 1000 sent leaves 990 over. The excess is found even though the
        // connection stays open.
        row("length met, more bytes after it", withHeaders({ "Content-Length: 10" }, body1000), Then::Hold,
            u"more body than its length 10 (990 bytes more)"_s, {});
        // An empty body with a stated length of 0 counts as success.
        row("length 0", withHeaders({ "Content-Length: 0" }, {}), Then::Hold, {}, {});
        row("length 0, more bytes after it", withHeaders({ "Content-Length: 0" }, "junk"), Then::Hold,
            u"more body than its length 0 (4 bytes more)"_s, {});
        row("length met, more bytes after it, then closed", withHeaders({ "Content-Length: 10" }, body1000),
            Then::Close, u"more body than its length 10 (990 bytes more)"_s, {});
        row("gzip, not asked for",
            withHeaders({ "Content-Encoding: gzip", "Content-Length: 1000" }, body1000), Then::Hold,
            u"the server sent it gzip-encoded, which was not asked for"_s);
        // Both Content-Encoding headers are read together. identity is left out of the list, and
        // the control byte is quoted with an escape.
        row("two codings, not asked for",
            withHeaders(
                { "Content-Encoding: identity, br", "Content-Encoding: x\x01", "Content-Length: 1000" },
                body1000),
            Then::Close, u"the server sent it br, \"x\\x01\"-encoded, which was not asked for"_s);
        row("identity named", withHeaders({ "Content-Encoding: identity", "Content-Length: 1000" }, body1000),
            Then::Hold, {}, body1000);
        // The same chunked body must pass whether the server then holds or closes.
        row("chunked, last chunk, then held open", withHeaders({ "Transfer-Encoding: chunked" }, chunks),
            Then::Hold, {}, body1000);
        row("chunked, last chunk, then closed", withHeaders({ "Transfer-Encoding: chunked" }, chunks),
            Then::Close, {}, body1000);
        // HTTP/1.0 with a stated length passes, even though its close would also end the answer.
        row("HTTP/1.0 with a length", responseHead("HTTP/1.0 200 OK", { "Content-Length: 1000" }) + body1000,
            Then::Close, {}, body1000);
        // With neither a length nor chunking, an end by close cannot be told from a cut, so both
        // rows fail even at a clean close.
        row("no length, closed at half", withHeaders({}, body1000.left(500)), Then::Close,
            u"no length stated"_s);
        row("no length, reset at half", withHeaders({}, body1000.left(500)), Then::Reset,
            u"no length stated"_s);
        row("HTTP/1.0 without a length", responseHead("HTTP/1.0 200 OK") + body1000, Then::Close,
            u"no length stated"_s);
        row("length abc", withHeaders({ "Content-Length: abc" }, body1000), Then::Close, u"invalid length"_s);
        row("length -5", withHeaders({ "Content-Length: -5" }, body1000), Then::Close, u"invalid length"_s);
        // A leading plus is refused, and the error quotes the raw value.
        row("length +5", withHeaders({ "Content-Length: +5" }, body1000), Then::Close,
            uR"(invalid length "+5")"_s);
        // Two values in one Content-Length line are treated like two conflicting headers (see the
        // row below).
        row("length 1000, 500 in one line", withHeaders({ "Content-Length: 1000, 500" }, body1000),
            Then::Close, u"conflicting lengths 1000 and 500"_s);
        // A value too large for any integer is reported as invalid, not wrapped or clamped.
        row("length too large for any number",
            withHeaders({ "Content-Length: 99999999999999999999999" }, body1000), Then::Close,
            uR"(invalid length "99999999999999999999999")"_s);
        // A coding other than chunked alone is refused, even with chunked last.
        row("gzip and chunked", withHeaders({ "Transfer-Encoding: gzip, chunked" }, chunks), Then::Close,
            uR"(transfer coding "gzip, chunked")"_s);
        row("two conflicting lengths",
            withHeaders({ "Content-Length: 1000", "Content-Length: 500" }, body1000), Then::Close,
            u"conflicting lengths 1000 and 500"_s);
        row("cut short of its length, closed", withHeaders({ "Content-Length: 1000" }, body1000.left(100)),
            Then::Close, u"cut short at 100 of 1000 bytes"_s);
        // The reset row pins only the prefix, since the received count after a reset is not fixed.
        row("cut short of its length, reset", withHeaders({ "Content-Length: 1000" }, body1000.left(100)),
            Then::Reset, u"cut short at "_s);
        // A 206 fails even though its stated length is fully sent.
        row("206 Partial Content",
            responseHead(
                "HTTP/1.1 206 Partial Content", { "Content-Range: bytes 0-999/5000", "Content-Length: 1000" })
                + body1000,
            Then::Hold, u"status 206"_s);
        row("204 No Content", responseHead("HTTP/1.1 204 No Content"), Then::Hold, u"status 204"_s);
        row("404", responseHead("HTTP/1.1 404 Not Found", { "Content-Length: 4" }) + "gone", Then::Hold,
            u"status 404"_s);
        row("chunked, closed before the last chunk", withHeaders({ "Transfer-Encoding: chunked" }, cutChunks),
            Then::Close, u"cut before the last chunk"_s);
        row("chunked, reset before the last chunk", withHeaders({ "Transfer-Encoding: chunked" }, cutChunks),
            Then::Reset, u"cut before the last chunk"_s);
        // 50 bytes off the end lands inside the second chunk's data. It still reads as cut before
        // the last chunk.
        row("chunked, closed inside a chunk",
            withHeaders({ "Transfer-Encoding: chunked" }, cutChunks.left(cutChunks.size() - 50)), Then::Close,
            u"cut before the last chunk"_s);
        // A chunk size that is not hex fails at once, while the connection is held.
        row("chunked, a bad chunk size",
            withHeaders({ "Transfer-Encoding: chunked" }, "zz\r\nabc\r\n0\r\n\r\n"), Then::Hold,
            uR"(bad chunk: bad chunk size "zz")"_s);
        row("chunked and a length",
            withHeaders({ "Transfer-Encoding: chunked", "Content-Length: 1000" }, chunks), Then::Close,
            u"both a length and chunked stated"_s);
        // Only the prefix is pinned. The rest of the text comes from the underlying library.
        row("not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", Then::Close, u"bad response: "_s);
        row("closed in the head", "HTTP/1.1 200 OK\r\nContent-Len", Then::Close,
            u"connection closed in the response head"_s);
        // An empty answer followed by a close.
        row("closed before any response", {}, Then::Close, u"connection closed before any response"_s);
        // The interim 100 head is skipped, and the 200 after it is the answer.
        row("an interim 100 Continue first", responseHead("HTTP/1.1 100 Continue") + lengthResponse(body1000),
            Then::Hold, {}, body1000);
    }

    void framings()
    {
        QFETCH(QByteArray, response);
        QFETCH(Then, then);
        QFETCH(QString, error);
        QFETCH(QByteArray, body);
        HostileHttpServer server;
        server.answer("/f", response, then);
        CurlFetcher fetcher(10000);
        // A direct connection, with empty proxy host and port.
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const QUrl url(u"http://%1/f"_s.arg(server.address()));

        // Each row fetches the same URL twice, once into memory and once into a sink, so both
        // paths meet every framing.
        const FetchResult inMemory = fetchNow(fetcher, url);
        MemorySink sink;
        const FetchResult toSink = fetchNow(fetcher, url, &sink);

        for (const FetchResult& result : { inMemory, toSink }) {
            // startsWith with an empty expected error always passes, so the next line also checks
            // that the error's emptiness matches.
            QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
            QCOMPARE(result.error.isEmpty(), error.isEmpty());
            QCOMPARE(result.ok(), error.isEmpty());
            QCOMPARE(result.status, error.isEmpty() ? FetchResult::Status::Ok : FetchResult::Status::Failed);
        }
        QCOMPARE(inMemory.body, error.isEmpty() ? body : QByteArray());
        // With a sink, the body stays empty and bytes counts what went to the sink.
        QVERIFY(toSink.body.isEmpty());
        if (error.isEmpty()) {
            QCOMPARE(sink.bytes, body);
            QCOMPARE(toSink.bytes, body.size());
        }
        // Exactly one request per fetch: no framing makes the fetcher retry.
        QCOMPARE(server.requests(), QList<QByteArray>({ "/f", "/f" }));
    }

    // Bytes past the stated length that reach the connection after the head, in a packet of their own
    // and after a kept-alive answer before them, are found as those that come with the head.
    void excessInALaterPacket()
    {
        HostileHttpServer server;
        server.shareLink(20000); // 1000 bytes every 50 ms
        // Held open, so /more can come on the same kept-alive connection.
        server.answer("/f", lengthResponse(body1000), Then::Hold);
        server.answer(
            "/more", withHeaders({ "Content-Length: 1000" }, body1000 + QByteArray(100, 'x')), Then::Hold);
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const QString base = u"http://%1"_s.arg(server.address());
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/f"_s)).body, body1000);
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/more"_s)).error,
            u"more body than its length 1000 (100 bytes more)"_s);
        // A clean /f after the failure shows the 100 stray bytes did not spill into the next
        // answer.
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/f"_s)).body, body1000);
        QCOMPARE(server.requests(), QList<QByteArray>({ "/f", "/more", "/f" }));
    }

    // Over TLS, where the connection's bytes are not the answer's: bytes past the stated length that come
    // with the head or after it fail the fetch, and the connection they came on carries no later answer.
    // Ends that only look alike pass: a server that closes after its answer, with or without saying so.
    void excessOverTls_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces"); // each in a TLS record of its own, 100 ms apart
        QTest::addColumn<Then>("then");
        QTest::addColumn<QString>("error"); // the start of it; empty: the body counts

        // 60 stated body bytes; more is the 40-byte excess.
        const QByteArray head = responseHead(ok, { "Content-Length: 60" });
        const QByteArray body = QByteArray(60, 'b');
        const QByteArray more(40, 'x');
        const auto row = [](const char* name, const QList<QByteArray>& pieces, Then then,
                             const QString& error = {}) { QTest::newRow(name) << pieces << then << error; };
        row("excess with the head", { head + body + more }, Then::Hold, u"more body than its length 60"_s);
        row("excess with the head, then closed", { head + body + more }, Then::Close,
            u"more body than its length 60"_s);
        // The excess comes in the second record, 100 ms after the head, yet still reports its
        // exact 40 bytes.
        row("excess in a later packet", { head + body.left(30), body.mid(30) + more }, Then::Hold,
            u"more body than its length 60 (40 bytes more)"_s);
        row("length 0, more bytes after it", { responseHead(ok, { "Content-Length: 0" }) + "junk" },
            Then::Hold, u"more body than its length 0"_s);
        row("exact length", { head + body }, Then::Hold);
        row("exact length in two packets", { head + body.left(30), body.mid(30) }, Then::Hold);
        // A 100000-byte body needs at least 7 TLS records of up to 16 KiB each.
        row("exact length over many records", { lengthResponse(body1000.repeated(100)) }, Then::Hold);
        row("exact length, then closed without saying so", { head + body }, Then::Close);
        row("exact length, Connection: close",
            { responseHead(ok, { "Content-Length: 60", "Connection: close" }) + body }, Then::Close);
        row("exact length, HTTP/1.0", { responseHead("HTTP/1.0 200 OK", { "Content-Length: 60" }) + body },
            Then::Close);
    }

    void excessOverTls()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(Then, then);
        QFETCH(QString, error);
        HostileHttpServer server;
        // useTls returns why it failed, empty on success.
        const QString tls = server.useTls(
            m_certificates.certificateFile(TestCertificates::Kind::Trusted), m_certificates.keyFile());
        QVERIFY2(tls.isEmpty(), qPrintable(tls));
        // The first piece goes with the head, and the rest follow as later records.
        server.answer("/f", { .bytes = pieces.first(), .then = then, .pieces = pieces.mid(1) });
        // /next must succeed after every row, so a failed /f never leaves the fetcher unusable.
        server.answer("/next", lengthResponse("next"), Then::Hold);
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const QString base = u"https://%1"_s.arg(server.address());

        const FetchResult result = fetchNow(fetcher, QUrl(base + u"/f"_s));
        // curl drops bytes after an empty body that came with its head, tells only its debug text, and
        // keeps the connection, which is still sound.
        if (QByteArrayView(QTest::currentDataTag()).startsWith("length 0"))
            QEXPECT_FAIL("", "not found over TLS without curl's debug text", Continue);
        QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
        // The length-0 rows skip this, since their result reads ok although an error is expected.
        if (!QByteArrayView(QTest::currentDataTag()).startsWith("length 0"))
            QCOMPARE(result.ok(), error.isEmpty());
        const QByteArray sent = pieces.join();
        if (error.isEmpty())
            QCOMPARE(result.body, sent.mid(sent.indexOf("\r\n\r\n") + 4));
        const FetchResult next = fetchNow(fetcher, QUrl(base + u"/next"_s));
        QVERIFY2(next.ok(), qPrintable(next.error));
        QCOMPARE(next.body, "next");
        // Exactly two requests: the failed /f was not retried.
        QCOMPARE(server.requests(), QList<QByteArray>({ "/f", "/next" }));
    }

    // nginx's https, over HTTP/2, where no byte comes past a stream's end: normal files pass, one after
    // another on the kept connection.
    void normalFilesOverNginxTls()
    {
        NginxServer nginx;
        // The files are 1000 and 300000 bytes.
        writeFileAt(nginx.root() + u"/small.bin"_s, body1000);
        writeFileAt(nginx.root() + u"/big.bin"_s, body1000.repeated(300));
        QVERIFY(nginx.start(NginxServer::Options { .tls = true, .certificates = &m_certificates }));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        // small.bin again after big.bin checks that a large transfer leaves the connection fit for
        // the next file.
        for (const char* name : { "/small.bin", "/big.bin", "/small.bin" }) {
            const FetchResult result
                = fetchNow(fetcher, QUrl(u"https://%1%2"_s.arg(nginx.tlsAddress(), QLatin1String(name))));
            QVERIFY2(result.ok(), qPrintable(result.error));
            QCOMPARE(result.bytes, qstrcmp(name, "/big.bin") == 0 ? 300000 : 1000);
        }
    }

    void requestAsSent()
    {
        HostileHttpServer server;
        // The path is matched as sent: %20 stays encoded and the query is kept.
        server.answer("/dir/a%20b.txt?x=1", lengthResponse("ok"));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        QCOMPARE(
            fetchNow(fetcher, QUrl(u"http://%1/dir/a%20b.txt?x=1#part"_s.arg(server.address()))).body, "ok");
        QCOMPARE(server.requests(), QList<QByteArray>({ "/dir/a%20b.txt?x=1" }));
    }

    void nothingReceivedForTheStallTime()
    {
        HostileHttpServer server;
        // 10 of 1000 bytes and then a held, silent connection.
        server.answer("/f", withHeaders({ "Content-Length: 1000" }, body1000.left(10)), Then::Hold);
        // A 300 ms stall time, which the error states as 0.3 s.
        CurlFetcher fetcher(300, 0, 0);
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())));
        QCOMPARE(result.error, u"nothing received for 0.3 s"_s);
        QVERIFY(!result.ok());
        // Giving up closes the connection rather than leaving it open on the server.
        QTRY_COMPARE(server.openConnections(), 0);
    }

    // One byte every 50 ms keeps the stall time of 1 s from ever running out; the floor of 1 KiB/s over
    // 1.5 s ends it.
    void trickleUnderTheFloor()
    {
        HostileHttpServer server;
        // One byte every 50 ms is 20 bytes/s, far under the 1024 bytes/s floor, but never silent
        // for the 1 s stall time.
        server.answer("/f", { withHeaders({ "Content-Length: 100000" }, {}), Then::Drip, "t", 50 });
        CurlFetcher fetcher(1000, 1024, 1500);
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        MemorySink sink;
        QElapsedTimer clock;
        clock.start();
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())), &sink);
        QCOMPARE(result.error, u"under 1 KiB/s over 1.5 s"_s);
        // The floor is judged only once its 1.5 s window has passed.
        QVERIFY(clock.elapsed() >= 1500);
        // About 30 bytes arrive in 1.5 s. More than 10 shows data kept flowing, so the pace rule
        // ended the fetch and not the stall.
        QVERIFY(sink.bytes.size() > 10);
        QTRY_COMPARE(server.openConnections(), 0);
    }

    // 2 KiB/s in small steps stays above the floor of 1 KiB/s for longer than its window.
    void slowButSteadyIsKept()
    {
        const QByteArray piece(200, 's');
        HostileHttpServer server;
        // 200 bytes every 100 ms is 2000 bytes/s. The 20 pieces make up the stated 4000 bytes over
        // about 2 s, twice the 1 s window.
        server.answer("/f", { withHeaders({ "Content-Length: 4000" }, {}), Then::Drip, piece, 100 });
        CurlFetcher fetcher(1000, 1024, 1000);
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.body, piece.repeated(20));
    }

    void cancelEndsEveryFetch()
    {
        HostileHttpServer server;
        server.answer("/f", { withHeaders({ "Content-Length: 100000" }, {}), Then::Drip, "t", 20 });
        server.answer("/g", { withHeaders({ "Content-Length: 100000" }, {}), Then::Drip, "t", 20 });
        // The stall time is 60 s with no floor, so neither timer can end these fetches during the
        // test.
        CurlFetcher fetcher(60000, 0, 0);
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        int reports = 0;
        for (const char* path : { "/f", "/g" }) {
            Fetcher::Request request;
            request.url = QUrl(u"http://%1%2"_s.arg(server.address(), QLatin1String(path)));
            fetcher.start(request, [&reports](const FetchResult&) { ++reports; });
        }
        // Both fetches must be connected before cancelling.
        QTRY_COMPARE(server.openConnections(), 2);
        // Bytes are flowing, so both are mid-body when cancelled.
        QTRY_VERIFY(server.bytesSent() > 100);
        fetcher.cancelAll();
        QTRY_COMPARE(server.openConnections(), 0);
        // Cancelled fetches never call their done callbacks.
        QCOMPARE(reports, 0);
        // The next fetch goes ahead.
        server.answer("/h", lengthResponse("h"));
        QCOMPARE(fetchNow(fetcher, QUrl(u"http://%1/h"_s.arg(server.address()))).body, "h");
    }

    void doneIsNeverCalledFromInsideStart()
    {
        CurlFetcher fetcher;
        // The port "proxy" is not a number, so this fetch fails without touching the network.
        fetcher.setConnection(Fetcher::Connection::Proxy, u"127.0.0.1"_s, u"proxy"_s);
        bool done = false;
        Fetcher::Request request;
        request.url = QUrl(u"http://127.0.0.1:1/f"_s);
        fetcher.start(request, [&done](const FetchResult&) { done = true; });
        // Even a failure known at once is reported later, not from inside start.
        QVERIFY(!done);
        // The report arrives once the event loop runs.
        QTRY_VERIFY(done);
    }

    void inMemoryBodyIsBounded_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("maxSent"); // what the server may have sent before the fetch gave up
        const qint64 limit = Fetcher::memoryBodyLimit;
        // A chunk size far above the bound, streamed endlessly. The server may have sent the limit
        // plus 8 MiB of slack before the fetch gave up.
        QTest::newRow("endless chunk") << withHeaders({ "Transfer-Encoding: chunked" }, "fffffffffff\r\n")
                                       << u"more than 4 MiB"_s << limit + (8 << 20);
        // A stated length one byte over the bound.
        QTest::newRow("length above the bound")
            << withHeaders({ "Content-Length: " + QByteArray::number(limit + 1) }, {}) << u"more than 4 MiB"_s
            << qint64(8 << 20);
        // A header line that never ends. The head's own bound of 65536 bytes ends it.
        QTest::newRow("endless head")
            << QByteArray("HTTP/1.1 200 OK\r\nX: ")
            << u"bad response: response head longer than 65536 bytes"_s << qint64(8 << 20);
    }

    void inMemoryBodyIsBounded()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, error);
        QFETCH(qint64, maxSent);
        HostileHttpServer server;
        // After the given head, the server keeps sending body bytes until the client leaves.
        server.answer("/f", head, Then::Endless);
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())));
        QCOMPARE(result.error, error);
        QVERIFY(!result.ok());
        QVERIFY(result.body.isEmpty());
        // Bounds how much the server had sent before the fetch stopped reading.
        QVERIFY2(server.bytesSent() <= maxSent, QByteArray::number(server.bytesSent()));
        // Each bounded failure also closes its connection.
        QTRY_COMPARE(server.openConnections(), 0);
    }

    void exactlyAtTheBoundIsKept()
    {
        // A body of exactly memoryBodyLimit bytes is still kept, so the bound is inclusive.
        const QByteArray body(Fetcher::memoryBodyLimit, 'm');
        HostileHttpServer server;
        server.answer("/f", withHeaders({ "Transfer-Encoding: chunked" }, chunkedBody({ body })));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        QCOMPARE(fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address()))).body.size(), body.size());
    }

    void redirects()
    {
        HostileHttpServer server;
        // The relative Location is resolved against the same server.
        server.answer("/old", responseHead("HTTP/1.1 302 Found", { "Location: /new", "Content-Length: 0" }));
        server.answer("/new", lengthResponse("moved"));
        server.answer(
            "/loop", responseHead("HTTP/1.1 301 Moved", { "Location: /loop", "Content-Length: 0" }));
        server.answer(
            "/away", responseHead("HTTP/1.1 301 Moved", { "Location: ftp://x/", "Content-Length: 0" }));
        // /chainN is N redirects away from /new.
        for (int hops = 1; hops <= 6; ++hops)
            server.answer("/chain" + QByteArray::number(hops),
                responseHead("HTTP/1.1 302 Found",
                    { hops == 1 ? "Location: /new" : "Location: /chain" + QByteArray::number(hops - 1),
                        "Content-Length: 0" }),
                Then::Hold);
        // The server is destroyed at the end of the block, so nothing listens on its port
        // afterwards.
        quint16 refusing = 0;
        {
            HostileHttpServer gone;
            refusing = gone.port();
        }
        const QByteArray refused = "127.0.0.1:" + QByteArray::number(refusing);
        server.answer("/refused",
            responseHead(
                "HTTP/1.1 302 Found", { "Location: http://" + refused + "/f", "Content-Length: 0" }));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const QString base = u"http://%1"_s.arg(server.address());
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/old"_s)).body, "moved");
        // Five redirects are followed, and a sixth fails.
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/chain5"_s)).body, "moved");
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/chain6"_s)).error, u"more than 5 redirects"_s);
        // A redirect to itself ends at the same limit.
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/loop"_s)).error, u"more than 5 redirects"_s);
        // The refusal names the host the redirect led to, not the one first asked.
        QCOMPARE(fetchNow(fetcher, QUrl(base + u"/refused"_s)).error,
            u"the connection was refused, at %1, the host a redirect led to"_s.arg(
                QString::fromLatin1(refused)));
        const FetchResult away = fetchNow(fetcher, QUrl(base + u"/away"_s));
        // A redirect to a non-HTTP scheme is refused, and its cause is Redirect.
        QCOMPARE(away.error, u"refused a redirect to ftp://x/"_s);
        QCOMPARE(away.cause, FetchResult::Cause::Redirect);
    }

    // A page is known by its body, whatever its label: a network's sign-in page, and not a file that a
    // misconfigured server labels text/html.
    void webPagesAreKnownByTheirBody_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("webPage");
        // A plain file's body. It is not a page whatever its label says.
        const QByteArray info = "2.0 a.txt\r\n1.0\r\n";
        QTest::newRow("<!DOCTYPE html, text/html")
            << QByteArray("text/html") << QByteArray("<!DOCTYPE html><html>") << true;
        QTest::newRow("<html, no label")
            << QByteArray() << QByteArray("<html><body>Sign in</body></html>") << true;
        // A byte order mark and whitespace are skipped, and the tag matches in upper case.
        QTest::newRow("<HTML after a byte order mark and blanks, text/plain")
            << QByteArray("text/plain") << QByteArray("\xEF\xBB\xBF \r\n\t<HTML>") << true;
        QTest::newRow("a file, text/html") << QByteArray("text/html; charset=utf-8") << info << false;
        QTest::newRow("a file, application/xhtml+xml")
            << QByteArray("application/xhtml+xml") << info << false;
        // Only the start of the body counts, not a tag found later.
        QTest::newRow("a file that mentions <html later")
            << QByteArray("text/html") << QByteArray("2.0 <html>\r\n1.0\r\n") << false;
        // A body too short to hold the whole tag is not a page.
        QTest::newRow("<htm and no more") << QByteArray() << QByteArray("<htm") << false;
    }

    void webPagesAreKnownByTheirBody()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(bool, webPage);
        HostileHttpServer server;
        // The length is always sent. The Content-Type header is sent only when the row gives one.
        QList<QByteArray> headers { "Content-Length: " + QByteArray::number(body.size()) };
        if (!type.isEmpty())
            headers << "Content-Type: " + type;
        server.answer("/f", withHeaders(headers, body), Then::Hold);
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.body, body);
        QCOMPARE(result.webPage, webPage);
    }

    // The stall and pace rules judge the line, not the fetches: new fetches that keep starting on a line
    // that moves nothing, or only the heads of short 404s, keep no stuck download alive.
    void stuckWhileNewFetchesKeepStarting_data()
    {
        QTest::addColumn<QByteArray>("others"); // the answer to each fetch started meanwhile
        QTest::addColumn<QString>("error");
        // With silent others, the stuck fetch ends by the 1 s stall time.
        QTest::newRow("others silent") << QByteArray() << u"nothing received for 1 s"_s;
        // The 404 heads move a few bytes, which is enough to pass the stall rule but not the 1
        // KiB/s floor.
        QTest::newRow("others short 404s")
            << responseHead("HTTP/1.1 404 Not Found", { "Content-Length: 0" }) << u"under 1 KiB/s over 1 s"_s;
    }

    void stuckWhileNewFetchesKeepStarting()
    {
        QFETCH(QByteArray, others);
        QFETCH(QString, error);
        HostileHttpServer server;
        // 100 of 1000 bytes and then nothing.
        server.answer("/stuck", withHeaders({ "Content-Length: 1000" }, body1000.left(100)), Then::Hold);
        server.answer("/other", others, Then::Hold);
        CurlFetcher fetcher(1000, 1024, 1000);
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const QString base = u"http://%1"_s.arg(server.address());
        std::optional<FetchResult> stuck;
        Fetcher::Request stuckRequest;
        stuckRequest.url = QUrl(base + u"/stuck"_s);
        fetcher.start(stuckRequest, [&stuck](const FetchResult& result) { stuck = result; });
        Fetcher::Request other;
        other.url = QUrl(base + u"/other"_s);
        int started = 0;
        int ended = 0;
        QTimer starter;
        // Starts a new /other fetch every 100 ms for as long as /stuck lasts.
        connect(&starter, &QTimer::timeout, this, [&] {
            ++started;
            fetcher.start(other, [&ended](const FetchResult&) { ++ended; });
        });
        starter.start(100);

        // The stuck fetch must still end within 5 s, though fresh fetches keep starting.
        QTRY_VERIFY_WITH_TIMEOUT(stuck.has_value(), 5000);
        starter.stop();
        QCOMPARE(stuck->error, error);
        // At least 5 starts prove the line was busy while /stuck stalled.
        QVERIFY2(started >= 5, QByteArray::number(started));
        // Only 404s end. Silent others stay open until the fetcher goes.
        if (!others.isEmpty())
            QVERIFY2(ended >= 3, QByteArray::number(ended));
    }

    void progressCountsTheBody()
    {
        HostileHttpServer server;
        // "abc" and "defg" make a 7-byte body. Chunked means no total is known, so total is -1.
        server.answer("/f", withHeaders({ "Transfer-Encoding: chunked" }, chunkedBody({ "abc", "defg" })));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        QList<qint64> seen;
        fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())), nullptr,
            [&](qint64 received, qint64 total) {
                QCOMPARE(total, -1);
                seen.append(received);
            });
        // Progress runs from 0 to 7, counting the body only and not the chunk framing.
        QCOMPARE(seen.first(), 0);
        QCOMPARE(seen.last(), 7);
    }

    void sinkThatCannotBeWritten()
    {
        HostileHttpServer server;
        server.answer("/f", lengthResponse(body1000));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        MemorySink full;
        // The sink fails once 100 bytes are written. That gives SinkFailed, which is distinct from
        // the network's Failed.
        full.failAfter = 100;
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://%1/f"_s.arg(server.address())), &full);
        QCOMPARE(result.status, FetchResult::Status::SinkFailed);
        QCOMPARE(result.error, u"cannot write"_s);
    }

    void noServer()
    {
        // The port of a server already destroyed, so the connection is refused.
        quint16 port = 0;
        {
            HostileHttpServer gone;
            port = gone.port();
        }
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Direct, {}, {});
        const FetchResult result = fetchNow(fetcher, QUrl(u"http://127.0.0.1:%1/f"_s.arg(port)));
        QVERIFY(!result.ok());
        QCOMPARE(result.error, u"the connection was refused"_s);
    }

    void unusableProxyFields()
    {
        CurlFetcher fetcher;
        // A non-numeric proxy port is refused before any connection.
        fetcher.setConnection(Fetcher::Connection::Proxy, u"127.0.0.1"_s, u"proxy"_s);
        QCOMPARE(fetchNow(fetcher, QUrl(u"http://127.0.0.1:1/f"_s)).error,
            u"the proxy host or port is not usable"_s);
    }

    // Through a proxy the request names the whole address.
    void proxyGetsTheWholeAddress()
    {
        HostileHttpServer proxy;
        // The proxy is asked for the full absolute URL, not just the path.
        proxy.answer("http://updates.kelvaro.example/projects/kelvaro/info.ver", lengthResponse("via proxy"));
        CurlFetcher fetcher;
        fetcher.setConnection(Fetcher::Connection::Proxy, u"127.0.0.1"_s, QString::number(proxy.port()));
        QCOMPARE(fetchNow(fetcher, QUrl(u"http://updates.kelvaro.example/projects/kelvaro/info.ver"_s)).body,
            "via proxy");
    }

private:
    TestCertificates m_certificates;
};

QTEST_GUILESS_MAIN(TestCurlFetcher)
#include "tst_curlfetcher.moc"
