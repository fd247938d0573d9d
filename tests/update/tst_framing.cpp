/*
 * Checks the HTTP response rules in Framing and the shared pace judge in Pace without any network.
 * Each case turns a literal head into a ResponseHead with parseHead. It then asks bodyFraming how
 * the body is delimited or why it is refused, and judge whether a given byte count and way of
 * ending make a whole body, where an empty string means the body counts and any other string is
 * the reason it does not. HeadReader and ChunkDecoder are fed bytes bit by bit, as a transfer
 * delivers them, and must reach the same result however the input is split. Reasons are compared
 * as text, so rewording them in Framing means updating these tables.
 */
#include "core/Framing.h"
#include "core/Pace.h"

#include <QTest>

using namespace Qt::StringLiterals;

// (ms since the step before, bytes that arrived then)
using PaceSteps = QList<QPair<int, int>>;
using namespace Framing;

namespace {

// Parses with a limit of 64 << 10 = 65536 bytes; a head in the tables that fails to parse stops
// the whole run with qFatal instead of handing the checks an empty head.
ResponseHead headOf(const QByteArray& bytes)
{
    const HeadParse parse = parseHead(bytes, 64 << 10);
    if (parse.state != HeadParse::State::Done)
        qFatal("test head does not parse: %s", bytes.constData());
    return parse.head;
}

// The body data a decoder gives for input fed in pieces of the given size, and its state afterwards.
QByteArray decode(ChunkDecoder& decoder, const QByteArray& input, qsizetype piece)
{
    QByteArray data;
    // Feeds the input in slices of the given size; take consumes from the front of rest and may
    // stop inside a slice, such as at a chunk's end, so the inner loop calls it again until the
    // slice is used up. Both loops stop once the decoder is done or bad, leaving any later bytes
    // unread.
    for (qsizetype at = 0; at < input.size() && !decoder.done() && !decoder.bad(); at += piece) {
        // The last slice is shorter when the size does not divide the input: 10 bytes in pieces of
        // 3 are fed as 3, 3, 3 and 1.
        QByteArrayView rest = QByteArrayView(input).sliced(at, std::min(piece, input.size() - at));
        while (!rest.isEmpty() && !decoder.done() && !decoder.bad())
            data += decoder.take(rest);
    }
    return data;
}

}

class TestFraming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Whether a head leaves its connection open, as the transport decides it: a close the server did not
    // announce then means something went wrong on the connection.
    void keepsConnection_data()
    {
        // HTTP/1.1 keeps the connection unless some Connection header lists close, in any case and
        // among other tokens with blanks; HTTP/1.0 keeps it only with keep-alive; HTTP/2 is
        // reported as not keeping it.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("HTTP/1.1") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << true;
        QTest::newRow("HTTP/1.1, keep-alive")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\n\r\n") << true;
        QTest::newRow("HTTP/1.1, close among others")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: Keep-Alive\r\nConnection: upgrade , CLOSE\r\n\r\n")
            << false;
        QTest::newRow("HTTP/1.0") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << false;
        QTest::newRow("HTTP/1.0, keep-alive")
            << QByteArray("HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\n\r\n") << true;
        QTest::newRow("HTTP/2") << QByteArray("HTTP/2 200\r\n\r\n") << false;
    }

    void keepsConnection()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, keeps);
        QCOMPARE(Framing::keepsConnection(headOf(head)), keeps);
    }

    // The pace of all fetches together, fed (ms since the last step, bytes) steps: stall 3 s, floor
    // 1 KiB/s over 3 s.
    void paceJudgesTheTrafficTogether_data()
    {
        QTest::addColumn<PaceSteps>("steps");
        QTest::addColumn<QString>("why"); // after the last step; empty: keeps up
        using Steps = PaceSteps;
        // Worked rows: "a piece just in time" never goes 3000 ms without bytes (2900 each time);
        // the drip brings 100 bytes every 500 ms, so after 7 steps (3500 ms) the last 3 s hold 600
        // bytes, under 1024, while after 4 steps (2000 ms) no full window has passed; 3000 bytes a
        // second stays above the floor.
        QTest::newRow("silent from the start") << Steps { { 3000, 0 } } << u"nothing received for 3 s"_s;
        QTest::newRow("a piece just in time") << Steps { { 2900, 4000 }, { 2900, 4000 } } << QString();
        QTest::newRow("silent after a burst")
            << Steps { { 100, 100000 }, { 2000, 0 }, { 1000, 0 } } << u"nothing received for 3 s"_s;
        QTest::newRow("a drip under the floor") << Steps { { 500, 100 }, { 500, 100 }, { 500, 100 },
            { 500, 100 }, { 500, 100 }, { 500, 100 }, { 500, 100 } }
                                                << u"under 1 KiB/s over 3 s"_s;
        QTest::newRow("a drip under the floor, within the first window")
            << Steps { { 500, 100 }, { 500, 100 }, { 500, 100 }, { 500, 100 } } << QString();
        QTest::newRow("3 KB/s shared, in turns") << Steps { { 1000, 3000 }, { 1000, 3000 }, { 1000, 3000 },
            { 1000, 3000 }, { 1000, 3000 } } << QString();
    }

    void paceJudgesTheTrafficTogether()
    {
        QFETCH(PaceSteps, steps);
        QFETCH(QString, why);
        Pace pace(3000, 1024, 3000, 300);
        qint64 now = 1000000;
        pace.begin(now);
        QString judged;
        for (const auto& [ms, bytes] : steps) {
            // Judged each tick in between, as the fetch's timer does.
            for (int tick = 300; tick < ms; tick += 300)
                judged = pace.judge(now + tick);
            now += ms;
            // A step of zero bytes only moves the clock on; judged keeps the verdict of the last
            // call, and that verdict is the one compared.
            if (bytes > 0)
                pace.arrived(now, bytes);
            judged = pace.judge(now);
        }
        QCOMPARE(judged, why);
    }

    // Rows of a 200 head, the body bytes received and how the transfer ended; judge returns an
    // empty reason only when the body is whole.
    void judgement_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<TransferEnd>("end");
        QTest::addColumn<QString>("reason"); // empty: the body counts

        // Builds an HTTP/1.1 200 head from the given header lines plus the closing blank line.
        const auto row = [](const char* name, const QByteArray& headers, qint64 bytes, TransferEnd end,
                             const QString& reason) {
            QTest::newRow(name) << QByteArray("HTTP/1.1 200 OK\r\n" + headers + "\r\n") << bytes << end
                                << reason;
        };
        const TransferEnd body = TransferEnd::BodyEnd;
        const TransferEnd cut = TransferEnd::ConnectionEnded;
        // A length must be plain decimal digits: a sign, a blank inside or nothing at all is
        // invalid, blanks and tabs around it are trimmed, and repeats across lines or in a comma
        // list must agree. A body without a length or chunked coding is refused however it ended,
        // while meeting the length counts even if the connection then closed.
        row("length met", "Content-Length: 1000\r\n", 1000, body, {});
        row("length met, then the connection ended", "Content-Length: 1000\r\n", 1000, cut, {});
        row("length 0 met", "Content-Length: 0\r\n", 0, body, {});
        row("one short of its length", "Content-Length: 1000\r\n", 999, cut,
            u"cut short at 999 of 1000 bytes"_s);
        row("one past its length", "Content-Length: 1000\r\n", 1001, body,
            u"1001 bytes, more than its length 1000"_s);
        row("no length, the connection's end", "", 500, cut, u"no length stated"_s);
        row("no length, however it ended", "", 500, body, u"no length stated"_s);
        row("length abc", "Content-Length: abc\r\n", 3, cut, uR"(invalid length "abc")"_s);
        row("length -5", "Content-Length: -5\r\n", 0, cut, uR"(invalid length "-5")"_s);
        row("length +5", "Content-Length: +5\r\n", 5, body, uR"(invalid length "+5")"_s);
        row("length empty", "Content-Length:\r\n", 0, body, uR"(invalid length "")"_s);
        row("length with a space inside", "Content-Length: 1 0\r\n", 10, body, uR"(invalid length "1 0")"_s);
        // The limit is the digit count: 19 digits are refused even though 10^18 fits in a qint64,
        // while 18 nines pass.
        row("length of 19 digits", "Content-Length: 1000000000000000000\r\n", 0, cut,
            uR"(invalid length "1000000000000000000")"_s);
        row("length of 18 digits", "Content-Length: 999999999999999999\r\n", 999999999999999999, body, {});
        row("length with blanks around it", "Content-Length: \t 10 \t\r\n", 10, body, {});
        row("two lengths, second smaller", "Content-Length: 1000\r\nContent-Length: 500\r\n", 500, body,
            u"conflicting lengths 1000 and 500"_s);
        row("two lengths, second larger", "Content-Length: 500\r\nContent-Length: 1000\r\n", 500, body,
            u"conflicting lengths 500 and 1000"_s);
        row("two lengths in one line", "Content-Length: 500, 1000\r\n", 500, body,
            u"conflicting lengths 500 and 1000"_s);
        row("one length twice", "Content-Length: 500\r\ncontent-length: 500\r\n", 500, body, {});
        row("one length listed twice", "Content-Length: 500, 500\r\n", 500, body, {});
        row("a list with an empty member", "Content-Length: 500,\r\n", 500, body, uR"(invalid length "")"_s);
        // Chunked must be the only transfer coding, matched in any case, and never come with a
        // length; repeated Transfer-Encoding headers are joined into one list, so "chunked" twice
        // is refused like any other list.
        row("chunked, last chunk", "Transfer-Encoding: chunked\r\n", 10, body, {});
        row("chunked, name and value in other case", "transfer-encoding: Chunked\r\n", 10, body, {});
        row("chunked, cut before the last chunk", "Transfer-Encoding: chunked\r\n", 10, cut,
            u"cut before the last chunk"_s);
        row("chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 10\r\n", 10, body,
            u"both a length and chunked stated"_s);
        row("another transfer coding", "Transfer-Encoding: gzip, chunked\r\n", 10, body,
            uR"(transfer coding "gzip, chunked")"_s);
        row("chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", 10, body,
            uR"(transfer coding "chunked, chunked")"_s);
        row("identity coding", "Transfer-Encoding: identity\r\n", 10, cut,
            uR"(transfer coding "identity")"_s);
    }

    void judgement()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bytes);
        QFETCH(TransferEnd, end);
        QFETCH(QString, reason);
        QCOMPARE(judge(headOf(head), bytes, end), reason);
    }

    // With no range asked, every status but 200 is refused as "status N", even a 206 whose length
    // is met, and judge gives the same reason for a body that would otherwise count.
    void statusesOtherThan200Refuse_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("reason");
        QTest::newRow("206 with a length met") << QByteArray(
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/5000\r\n"
            "Content-Length: 1000\r\n\r\n") << u"status 206"_s;
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << u"status 204"_s;
        QTest::newRow("203") << QByteArray("HTTP/1.1 203 OK\r\nContent-Length: 1\r\n\r\n") << u"status 203"_s;
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n")
                             << u"status 404"_s;
        QTest::newRow("500") << QByteArray("HTTP/1.1 500 Oops\r\n\r\n") << u"status 500"_s;
    }

    void statusesOtherThan200Refuse()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, reason);
        const BodyFraming framing = bodyFraming(headOf(head));
        QCOMPARE(framing.kind, BodyFraming::Kind::Refused);
        QCOMPARE(framing.reason, reason);
        QCOMPARE(judge(headOf(head), 1000, TransferEnd::BodyEnd), reason);
    }

    void http10()
    {
        // HTTP/1.0 with a length counts even when the connection's end closes the body; without a
        // length it is still refused, and chunked coding is refused outright in 1.0.
        const ResponseHead withLength = headOf("HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n");
        QCOMPARE(withLength.minorVersion, 0);
        QCOMPARE(judge(withLength, 4, TransferEnd::ConnectionEnded), QString());
        QCOMPARE(
            judge(headOf("HTTP/1.0 200 OK\r\n\r\n"), 4, TransferEnd::ConnectionEnded), u"no length stated"_s);
        QCOMPARE(
            judge(headOf("HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"), 4, TransferEnd::BodyEnd),
            u"chunked in an HTTP/1.0 response"_s);
    }

    // The rest of a file asked for from byte 1000 of 5000, of its version "v1": only a 206 for exactly that
    // rest of that version continues it; a 200 starts the file over; any other rest, or a refused range,
    // means the file is to be asked for whole.
    void restOfAFile_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("reason"); // empty: the body counts
        QTest::addColumn<bool>("wholeNeeded");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("total");
        // A row for a response that continues or restarts the file, with the expected offset,
        // length and total; the defaults 0, -1 and -1 serve rows whose framing is refused.
        const auto row = [](const char* name, const QByteArray& head, const QString& reason,
                             qint64 offset = 0, qint64 length = -1, qint64 total = -1) {
            QTest::newRow(name) << head << reason << false << offset << length << total;
        };
        // A row for a response the part cannot use: the file must be asked for whole, and no
        // offset, length or total is checked.
        const auto notTheRest = [](const char* name, const QByteArray& head, const QString& reason) {
            QTest::newRow(name) << head << reason << true << qint64(0) << qint64(-1) << qint64(-1);
        };
        // A 206 head tagged with the strong validator "v1", the same one the asked range names.
        const QByteArray partial = "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\n";
        // Bytes 1000-4999 give offset 1000 and length 4999 - 1000 + 1 = 4000 of a 5000-byte total;
        // the chunked and HTTP/2 rows take the same length from the range.
        row("the rest", partial + "Content-Range: bytes 1000-4999/5000\r\nContent-Length: 4000\r\n\r\n", {},
            1000, 4000, 5000);
        row("the rest, chunked",
            partial + "Content-Range: bytes 1000-4999/5000\r\nTransfer-Encoding: chunked\r\n\r\n", {}, 1000,
            4000, 5000);
        row("the rest over HTTP/2",
            "HTTP/2 206\r\netag: \"v1\"\r\ncontent-range: bytes 1000-4999/5000\r\n\r\n", {}, 1000, 4000,
            5000);
        // A 200 restarts at offset 0, with length and total both taken from Content-Length.
        row("the whole file again", "HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n", {}, 0, 6000, 6000);
        row("the whole file again, another version",
            "HTTP/1.1 200 OK\r\nETag: \"v2\"\r\nContent-Length: 5000\r\n\r\n", {}, 0, 5000, 5000);
        notTheRest("a rest of another version, If-Range ignored",
            "HTTP/1.1 206 Partial Content\r\nETag: \"v2\"\r\nContent-Range: bytes 1000-4999/5000\r\n"
            "Content-Length: 4000\r\n\r\n",
            u"status 206 for another version of the file than the part's"_s);
        // A weak ETag is not matched, so the validator is the date, which is not "v1".
        notTheRest("a rest of a weakly tagged version: its date is not the part's",
            "HTTP/1.1 206 Partial Content\r\nETag: W/\"v1\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 "
            "GMT\r\n"
            "Content-Range: bytes 1000-4999/5000\r\nContent-Length: 4000\r\n\r\n",
            u"status 206 for another version of the file than the part's"_s);
        notTheRest("a rest naming no version",
            "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-4999/5000\r\nContent-Length: "
            "4000\r\n\r\n",
            u"status 206 naming no version of the file"_s);
        notTheRest("a rest from another byte",
            partial + "Content-Range: bytes 0-4999/5000\r\nContent-Length: 5000\r\n\r\n",
            u"status 206 for bytes 0-4999 of 5000, not the rest from byte 1000 of 5000"_s);
        notTheRest("a rest that stops short of the end",
            partial + "Content-Range: bytes 1000-3999/5000\r\nContent-Length: 3000\r\n\r\n",
            u"status 206 for bytes 1000-3999 of 5000, not the rest from byte 1000 of 5000"_s);
        notTheRest("a file grown since",
            partial + "Content-Range: bytes 1000-5999/6000\r\nContent-Length: 5000\r\n\r\n",
            u"status 206 for bytes 1000-5999 of 6000, not the rest from byte 1000 of 5000"_s);
        notTheRest("no range stated", partial + "Content-Length: 4000\r\n\r\n",
            u"status 206 without one byte range"_s);
        notTheRest("an unknown total",
            partial + "Content-Range: bytes 1000-4999/*\r\nContent-Length: 4000\r\n\r\n",
            u"status 206 without one byte range"_s);
        notTheRest("two ranges",
            partial + "Content-Range: bytes 1000-4999/5000\r\nContent-Range: bytes 1000-4999/5000\r\n\r\n",
            u"status 206 without one byte range"_s);
        notTheRest("several parts",
            partial + "Content-Type: multipart/byteranges; boundary=x\r\nContent-Length: 4200\r\n\r\n",
            u"status 206 without one byte range"_s);
        // The rest itself is the right one, so wholeNeeded stays false, but the stated 3999
        // conflicts with the 4000 the range implies and the framing is refused.
        row("a length other than the range's",
            partial + "Content-Range: bytes 1000-4999/5000\r\nContent-Length: 3999\r\n\r\n",
            u"conflicting lengths 3999 and 4000"_s);
        row("a rest without a length", partial + "Content-Range: bytes 1000-4999/5000\r\n\r\n",
            u"no length stated"_s);
        notTheRest("range not satisfiable", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n",
            u"status 416"_s);
    }

    void restOfAFile()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, reason);
        QFETCH(bool, wholeNeeded);
        QFETCH(qint64, offset);
        QFETCH(qint64, length);
        QFETCH(qint64, total);
        // The asked range is the rest from byte 1000 of a 5000-byte file of version "v1".
        const BodyFraming framing = bodyFraming(headOf(head), RangeAsked { 1000, 5000, "\"v1\"" });
        QCOMPARE(framing.reason, reason);
        // The kind is Refused exactly when a reason is given.
        QCOMPARE(framing.kind == BodyFraming::Kind::Refused, !reason.isEmpty());
        QCOMPARE(framing.wholeNeeded, wholeNeeded);
        if (!reason.isEmpty())
            return;
        QCOMPARE(framing.offset, offset);
        QCOMPARE(framing.length, length);
        QCOMPARE(framing.total, total);
        // A rest is whole at its length, whatever frames it.
        QCOMPARE(judge(framing, length, TransferEnd::BodyEnd), QString());
        // For the rest of length 4000, one byte fewer gives "cut short at 3999 of 4000 bytes".
        QCOMPARE(judge(framing, length - 1, TransferEnd::BodyEnd),
            u"cut short at %1 of %2 bytes"_s.arg(length - 1).arg(length));
    }

    // An HTTP/2 200 without a length is framed as a stream that only its own end completes; a
    // stated length is still enforced, any transfer coding is refused, and a 206 is refused when
    // no range was asked.
    void http2StreamEndsTheBody()
    {
        const ResponseHead head = headOf("HTTP/2 200 \r\ncontent-type: text/plain\r\n\r\n");
        QCOMPARE(head.majorVersion, 2);
        const BodyFraming framing = bodyFraming(head);
        QCOMPARE(framing.kind, BodyFraming::Kind::Stream);
        QCOMPARE(judge(framing, 10, TransferEnd::BodyEnd), QString());
        QCOMPARE(judge(framing, 10, TransferEnd::ConnectionEnded), u"cut before the stream's end"_s);
        QCOMPARE(judge(headOf("HTTP/2 200\r\ncontent-length: 10\r\n\r\n"), 9, TransferEnd::BodyEnd),
            u"cut short at 9 of 10 bytes"_s);
        QCOMPARE(judge(headOf("HTTP/2 200\r\ntransfer-encoding: chunked\r\n\r\n"), 9, TransferEnd::BodyEnd),
            u"a transfer coding in an HTTP/2 response"_s);
        QCOMPARE(
            bodyFraming(headOf("HTTP/2 206\r\ncontent-range: bytes 0-9/10\r\n\r\n")).reason, u"status 206"_s);
    }

    // validatorOf prefers a single strong ETag; a weak ETag or two ETags fall back to the
    // Last-Modified value, and an unquoted ETag alone gives nothing.
    void validators_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QByteArray>("validator");
        const QByteArray modified = "Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n";
        QTest::newRow("strong ETag") << QByteArray("ETag: \"6b-2f\"\r\n" + modified)
                                     << QByteArray("\"6b-2f\"");
        QTest::newRow("weak ETag: the date instead")
            << QByteArray("ETag: W/\"6b-2f\"\r\n" + modified) << QByteArray("Tue, 15 Dec 2026 10:00:00 GMT");
        QTest::newRow("date alone") << modified << QByteArray("Tue, 15 Dec 2026 10:00:00 GMT");
        QTest::newRow("two ETags: the date") << QByteArray("ETag: \"a\"\r\nETag: \"b\"\r\n" + modified)
                                             << QByteArray("Tue, 15 Dec 2026 10:00:00 GMT");
        QTest::newRow("an ETag that is no quoted string") << QByteArray("ETag: 6b-2f\r\n") << QByteArray();
        QTest::newRow("neither") << QByteArray() << QByteArray();
    }

    void validators()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, validator);
        QCOMPARE(validatorOf(headOf("HTTP/1.1 200 OK\r\n" + headers + "\r\n")), validator);
    }

    // The lines of a head as they come one by one: interim heads are passed over, the final one kept, and
    // nothing after it taken.
    void headReader()
    {
        // Allows heads of up to 1000 bytes.
        HeadReader reader(1000);
        QVERIFY(!reader.started());
        // The 100 Continue head and its blank line are passed over; the state stays Reading until
        // the final head's blank line.
        for (const char* line :
            { "HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n" })
            QCOMPARE(reader.take(line), HeadReader::State::Reading);
        QVERIFY(reader.started());
        QCOMPARE(reader.take("\r\n"), HeadReader::State::Done);
        // After Done, further lines are ignored: the state stays Done and X-Trailer never joins
        // the headers.
        QCOMPARE(reader.take("X-Trailer: 1\r\n"), HeadReader::State::Done);
        QCOMPARE(reader.head().status, 200);
        QCOMPARE(reader.head().headers, HeaderPairs({ { "Content-Length", "5" } }));

        // Each filler line is 22 bytes, so 100 of them come to 2200 bytes, far over the limit; the
        // loop therefore ends on Bad well before its count.
        HeadReader endless(1000);
        QCOMPARE(endless.take("HTTP/1.1 200 OK\r\n"), HeadReader::State::Reading);
        HeadReader::State state = HeadReader::State::Reading;
        for (int i = 0; i < 100 && state == HeadReader::State::Reading; ++i)
            state = endless.take("X-Filler: 0123456789\r\n");
        QCOMPARE(state, HeadReader::State::Bad);
        QCOMPARE(endless.error(), u"response head longer than 1000 bytes"_s);

        // Up to 9 interim heads are sent, and the loop stops once the state leaves Reading; 8 is
        // the most allowed.
        HeadReader interims(1000);
        for (int i = 0; i < 9 && interims.state() == HeadReader::State::Reading; ++i) {
            interims.take("HTTP/1.1 102 Processing\r\n");
            interims.take("\r\n");
        }
        QCOMPARE(interims.state(), HeadReader::State::Bad);
        QCOMPARE(interims.error(), u"more than 8 interim responses"_s);
    }

    void headLinesAreKeptAsSent()
    {
        const QByteArray bytes = "HTTP/1.1 200 Fine Thanks\r\nContent-Length: 1000\r\nX-A:  one two \r\n"
                                 "Content-Length: 500\r\n\r\nbody";
        // size counts the head through its blank line, so it is the whole input less the 4 bytes
        // of "body".
        const HeadParse parse = parseHead(bytes, 1000);
        QCOMPARE(parse.state, HeadParse::State::Done);
        QCOMPARE(parse.size, bytes.size() - 4);
        QCOMPARE(parse.head.status, 200);
        QCOMPARE(parse.head.minorVersion, 1);
        // Header order and repeats are kept, values are trimmed at the ends but keep inner blanks,
        // and values() matches the name in any case.
        const HeaderPairs expected { { "Content-Length", "1000" }, { "X-A", "one two" },
            { "Content-Length", "500" } };
        QCOMPARE(parse.head.headers, expected);
        QCOMPARE(parse.head.values("content-length"), QList<QByteArray>({ "1000", "500" }));
    }

    // Heads parsed with a 64-byte limit: LF alone may end lines, a status line needs HTTP/1.x or
    // HTTP/2 and a three-digit code, and folded lines and blanks before the colon are refused.
    void headsThatAreNotWhole_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<HeadParse::State>("state");
        QTest::addColumn<QString>("error"); // the start of it
        const auto needMore = HeadParse::State::NeedMore;
        const auto bad = HeadParse::State::Bad;
        QTest::newRow("nothing") << QByteArray() << needMore << QString();
        QTest::newRow("half a status line") << QByteArray("HTTP/1.1 20") << needMore << QString();
        QTest::newRow("no empty line yet")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n") << needMore << QString();
        QTest::newRow("lines ended by LF alone")
            << QByteArray("HTTP/1.1 200 OK\nA: b\n\n") << HeadParse::State::Done << QString();
        QTest::newRow("status line without a reason")
            << QByteArray("HTTP/1.1 200\r\n\r\n") << HeadParse::State::Done << QString();
        QTest::newRow("HTTP/2") << QByteArray("HTTP/2 200\r\n\r\n") << HeadParse::State::Done << QString();
        QTest::newRow("HTTP/2 as curl hands it over")
            << QByteArray("HTTP/2 200 \r\ncontent-length: 5\r\n\r\n") << HeadParse::State::Done << QString();
        QTest::newRow("HTTP/3") << QByteArray("HTTP/3 200\r\n\r\n") << bad << u"not an HTTP status line"_s;
        QTest::newRow("HTTP/2.0") << QByteArray("HTTP/2.0 200\r\n\r\n") << bad
                                  << u"not an HTTP status line"_s;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-x\r\n\r\n") << bad << u"not an HTTP status line"_s;
        QTest::newRow("status of two digits")
            << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << bad << u"not an HTTP status line"_s;
        QTest::newRow("status of four digits")
            << QByteArray("HTTP/1.1 2000\r\n\r\n") << bad << u"not an HTTP status line"_s;
        QTest::newRow("folded header line")
            << QByteArray("HTTP/1.1 200 OK\r\nA: b\r\n c\r\n\r\n") << bad << u"folded header line"_s;
        QTest::newRow("blank before the colon")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length : 5\r\n\r\n") << bad << u"bad header name"_s;
        QTest::newRow("no colon") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length 5\r\n\r\n") << bad
                                  << u"bad header line"_s;
        QTest::newRow("longer than the limit") << QByteArray("HTTP/1.1 200 OK\r\n" + QByteArray(100, 'a'))
                                               << bad << u"response head longer than 64 bytes"_s;
        // A complete head is still refused when it is too long: a 17-byte status line, a 65-byte
        // header line and the closing blank line come to 84 bytes, over 64.
        QTest::newRow("whole but longer than the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nA: " + QByteArray(60, 'a') + "\r\n\r\n") << bad
            << u"response head longer than 64 bytes"_s;
    }

    void headsThatAreNotWhole()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(HeadParse::State, state);
        QFETCH(QString, error);
        const HeadParse parse = parseHead(bytes, 64);
        QCOMPARE(parse.state, state);
        // Only the start of each error is listed, so it is matched as a prefix; comparing
        // emptiness too makes an empty expectation mean no error at all.
        QVERIFY2(parse.error.startsWith(error), qPrintable(parse.error));
        QCOMPARE(parse.error.isEmpty(), error.isEmpty());
    }

    // Rows of chunked input, the data it yields, whether the last chunk and trailer were read, and
    // the start of the error if the input is bad.
    void chunkedBodies_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("error"); // the start of it; empty when not bad
        QTest::newRow("two chunks and the last") << QByteArray("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n")
                                                 << QByteArray("hello world") << true << QString();
        QTest::newRow("hex sizes in both cases")
            << QByteArray("a\r\n0123456789\r\nB\r\nabcdefghijk\r\n0\r\n\r\n")
            << QByteArray("0123456789abcdefghijk") << true << QString();
        // Chunk extensions after ';' and trailer lines are read and dropped.
        QTest::newRow("extensions and a trailer")
            << QByteArray("5;name=value\r\nhello\r\n0 ; last\r\nChecksum: abc\r\n\r\n") << QByteArray("hello")
            << true << QString();
        QTest::newRow("only the last chunk") << QByteArray("0\r\n\r\n") << QByteArray() << true << QString();
        // The decoder stops at the end of the chunked body, leaving the next response's bytes
        // unread.
        QTest::newRow("bytes after the end are left")
            << QByteArray("1\r\nx\r\n0\r\n\r\nHTTP/1.1 200") << QByteArray("x") << true << QString();
        // Input that stops early is neither done nor bad: the decoder waits for more.
        QTest::newRow("cut before the last chunk")
            << QByteArray("5\r\nhello\r\n") << QByteArray("hello") << false << QString();
        QTest::newRow("cut inside a chunk")
            << QByteArray("5\r\nhel") << QByteArray("hel") << false << QString();
        QTest::newRow("last chunk without the trailer's end")
            << QByteArray("1\r\nx\r\n0\r\n") << QByteArray("x") << false << QString();
        QTest::newRow("no size") << QByteArray("\r\nhello\r\n") << QByteArray() << false
                                 << u"bad chunk size"_s;
        QTest::newRow("size not hex")
            << QByteArray("zz\r\nhello\r\n") << QByteArray() << false << u"bad chunk size"_s;
        QTest::newRow("signed size") << QByteArray("-5\r\nhello\r\n") << QByteArray() << false
                                     << u"bad chunk size"_s;
        // 16 hex digits are refused as too large.
        QTest::newRow("size of 16 hex digits")
            << QByteArray("1000000000000000\r\n") << QByteArray() << false << u"chunk size too large"_s;
        // The size is 2, so "he" is passed on, and the decoder then expects CR LF but finds "llo".
        QTest::newRow("chunk longer than its size")
            << QByteArray("2\r\nhello\r\n0\r\n\r\n") << QByteArray("he") << false
            << u"chunk longer than its size"_s;
        // Unlike head lines, chunk lines must end in CR LF.
        QTest::newRow("size line ended by LF alone")
            << QByteArray("5\nhello\r\n") << QByteArray() << false << u"chunk line not ended by CR LF"_s;
        // Size lines and trailers have length limits, so endless input ends as bad rather than
        // growing.
        QTest::newRow("endless size line")
            << QByteArray(20000, '1') << QByteArray() << false << u"chunk line longer than"_s;
        QTest::newRow("endless trailer") << QByteArray("0\r\n" + QByteArray("A: b\r\n").repeated(20000))
                                         << QByteArray() << false << u"trailer longer than"_s;
    }

    // Each input fed whole, then one byte at a time, then in pieces of 3: the same data and ending.
    void chunkedBodies()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, data);
        QFETCH(bool, done);
        QFETCH(QString, error);
        // A piece of input.size() + 1 feeds everything in one slice; the other sizes split the
        // input anywhere, even inside a size line or a CR LF.
        for (const qsizetype piece : { input.size() + 1, qsizetype(1), qsizetype(3) }) {
            ChunkDecoder decoder;
            QCOMPARE(decode(decoder, input, std::max<qsizetype>(piece, 1)), data);
            QCOMPARE(decoder.done(), done);
            QCOMPARE(decoder.bad(), !error.isEmpty());
            QVERIFY2(decoder.error().startsWith(error), qPrintable(decoder.error()));
        }
    }

    // A 1 MiB chunk comes back as one view into the input's own bytes, starting right after the
    // size line, so a large chunk is passed on without a copy; the closing "\r\n0\r\n\r\n" yields
    // no data and ends the body.
    void largeChunkPassesThroughAsViews()
    {
        const QByteArray big(1 << 20, 'b');
        const QByteArray input = chunkHead(big.size()) + big + "\r\n0\r\n\r\n";
        ChunkDecoder decoder;
        QByteArrayView rest = input;
        const QByteArrayView data = decoder.take(rest);
        QCOMPARE(data.size(), big.size());
        QCOMPARE(data.data(), input.constData() + chunkHead(big.size()).size());
        while (!rest.isEmpty())
            QVERIFY(decoder.take(rest).isEmpty());
        QVERIFY(decoder.done());
    }

private:
    // The size line for a chunk: 1 << 20 = 1048576 gives "100000\r\n", 8 bytes.
    static QByteArray chunkHead(qsizetype size) { return QByteArray::number(size, 16) + "\r\n"; }
};

// No QApplication is created, since nothing here uses widgets.
QTEST_APPLESS_MAIN(TestFraming)
#include "tst_framing.moc"
