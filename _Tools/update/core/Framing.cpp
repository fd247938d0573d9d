/*
 * Turns a server's response bytes into what the updater can judge: HeadReader gathers head lines
 * as the transport passes them in and parses them with parseHead, dropping interim 1xx heads.
 * bodyFraming then reads the final head, together with the range that was asked for, and decides
 * how its body is delimited and whether it is refused. ChunkDecoder strips chunked framing from
 * body bytes. judge compares the framing with the bytes that came and with how the transfer ended,
 * and gives an empty string for a body that is whole, else the reason.
 */
#include "core/Framing.h"

#include "core/Text.h"

#include <algorithm>

namespace Framing {

namespace {

    // One line of a chunk's framing or trailer; far above what any server sends.
    constexpr qsizetype lineLimit = 8 << 10;
    constexpr qsizetype trailerLimit = 64 << 10;
    // Interim 1xx heads allowed before a final one; the ninth fails the head.
    constexpr int interimLimit = 8;

    // The characters of an HTTP token; a header name made of anything else makes the whole head
    // bad.
    bool isTokenChar(char c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
    }

    bool isBlank(char c)
    {
        return c == ' ' || c == '\t';
    }

    HeadParse bad(const QString& error)
    {
        HeadParse parse;
        parse.state = HeadParse::State::Bad;
        parse.error = error;
        return parse;
    }

    // For "HTTP/1.1 200 OK" the version digit is at 7 and the code at 9 to 11; for "HTTP/2 200"
    // the code is at 7 to 9. A reason phrase is accepted but not kept.
    bool parseStatusLine(QByteArrayView line, ResponseHead& head)
    {
        // HTTP/1.x SP 3DIGIT [SP reason], or HTTP/2 SP 3DIGIT [SP]
        qsizetype at = 0;
        if (line.startsWith("HTTP/1.") && line.size() > 8 && line[7] >= '0' && line[7] <= '9') {
            head.majorVersion = 1;
            head.minorVersion = line[7] - '0';
            at = 8;
        } else if (line.startsWith("HTTP/2")) {
            head.majorVersion = 2;
            head.minorVersion = 0;
            at = 6;
        } else {
            return false;
        }
        if (line.size() < at + 4 || line[at] != ' ')
            return false;
        for (qsizetype i = at + 1; i < at + 4; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return false;
        }
        // A fourth digit or other text glued to the code, as in "HTTP/1.1 2000", is refused.
        if (line.size() > at + 4 && line[at + 4] != ' ')
            return false;
        head.status = (line[at + 1] - '0') * 100 + (line[at + 2] - '0') * 10 + (line[at + 3] - '0');
        return true;
    }

    BodyFraming refused(const QString& reason)
    {
        BodyFraming framing;
        framing.reason = reason;
        return framing;
    }

    // "bytes FIRST-LAST/TOTAL", each a decimal length.
    bool parseContentRange(QByteArrayView text, qint64& first, qint64& last, qint64& total)
    {
        text = trimmed(text);
        if (!text.startsWith("bytes "))
            return false;
        text = trimmed(text.sliced(6));
        const qsizetype dash = text.indexOf('-');
        const qsizetype slash = text.indexOf('/');
        if (dash <= 0 || slash <= dash)
            return false;
        first = decimalNumber(text.first(dash));
        last = decimalNumber(text.sliced(dash + 1, slash - dash - 1));
        total = decimalNumber(text.sliced(slash + 1));
        return first >= 0 && last >= first && total > last;
    }

}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// Splits comma-separated header values, over every repeat of the header, into trimmed elements.
// "a, b" and a second "c" give a, b, c; an empty element between commas is kept.
QList<QByteArrayView> listElements(const QList<QByteArray>& values)
{
    QList<QByteArrayView> elements;
    for (const QByteArray& value : values) {
        QByteArrayView rest = value;
        while (true) {
            const qsizetype comma = rest.indexOf(',');
            elements.append(trimmed(comma < 0 ? rest : rest.first(comma)));
            if (comma < 0)
                break;
            rest = rest.sliced(comma + 1);
        }
    }
    return elements;
}

// Header names are matched case-insensitively, and every occurrence is returned in arrival order.
QList<QByteArray> ResponseHead::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            found.append(value);
    }
    return found;
}

// A line end at or beyond limit, or limit bytes buffered with no line end, makes the head too
// long. Fewer bytes and no line end return the parse with its state left as it was, meaning the
// head is not complete yet.
HeadParse parseHead(QByteArrayView bytes, qsizetype limit)
{
    HeadParse parse;
    qsizetype start = 0;
    bool first = true;
    while (true) {
        const qsizetype lf = bytes.indexOf('\n', start);
        if (lf < 0 || lf >= limit) {
            if (bytes.size() >= limit)
                return bad(QStringLiteral("response head longer than %1 bytes").arg(limit));
            return parse;
        }
        QByteArrayView line = bytes.sliced(start, lf - start);
        if (line.endsWith('\r'))
            line.chop(1);
        start = lf + 1;
        if (first) {
            if (!parseStatusLine(line, parse.head))
                return bad(QStringLiteral("not an HTTP status line: ") + quoted(line));
            first = false;
            continue;
        }
        if (line.isEmpty())
            break;
        // A line starting with a blank would continue the previous header (obsolete folding); it
        // is refused rather than joined.
        if (isBlank(line.front()))
            return bad(QStringLiteral("folded header line"));
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return bad(QStringLiteral("bad header line: ") + quoted(line));
        const QByteArrayView name = line.first(colon);
        for (const char c : name) {
            if (!isTokenChar(c))
                return bad(QStringLiteral("bad header name: ") + quoted(name));
        }
        parse.head.headers.append({ name.toByteArray(), trimmed(line.sliced(colon + 1)).toByteArray() });
    }
    parse.state = HeadParse::State::Done;
    // size counts the bytes up to and including the blank line, so whatever follows in bytes is
    // body.
    parse.size = start;
    return parse;
}

BodyFraming bodyFraming(const ResponseHead& head, const RangeAsked& asked)
{
    const auto notTheRest = [](const QString& why) {
        BodyFraming framing = refused(why);
        framing.wholeNeeded = true;
        return framing;
    };
    // When asking for the rest, 416 means the server will not serve that range; the staged part is
    // then useless, so wholeNeeded is set.
    if (asked.from > 0 && head.status == 416)
        return notTheRest(QStringLiteral("status 416"));
    const bool rest = asked.from > 0 && head.status == 206;
    if (head.status != 200 && !rest)
        return refused(QStringLiteral("status %1").arg(head.status));
    qint64 first = 0;
    qint64 last = -1;
    qint64 total = -1;
    if (rest) {
        const QList<QByteArray> ranges = head.values("Content-Range");
        if (ranges.size() != 1 || !parseContentRange(ranges.front(), first, last, total))
            return notTheRest(QStringLiteral("status 206 without one byte range"));
        // The 206 must continue the part exactly: asked.from 1000 with asked.total 5000 accepts
        // only "bytes 1000-4999/5000". A range ending before the file's end, or a file of another
        // size, means the part cannot be completed.
        if (first != asked.from || last != total - 1 || (asked.total >= 0 && total != asked.total))
            return notTheRest(
                QStringLiteral("status 206 for bytes %1-%2 of %3, not the rest from byte %4 of %5")
                    .arg(first)
                    .arg(last)
                    .arg(total)
                    .arg(asked.from)
                    .arg(asked.total));
        // A resumed range is only trusted when it names the same strong ETag or Last-Modified the
        // part was fetched with; a missing validator counts as a different file.
        const QByteArray version = validatorOf(head);
        if (version.isEmpty())
            return notTheRest(QStringLiteral("status 206 naming no version of the file"));
        if (version != asked.validator)
            return notTheRest(QStringLiteral("status 206 for another version of the file than the part's"));
    }

    BodyFraming framing;
    const QList<QByteArray> lengths = head.values("Content-Length");
    const QList<QByteArray> codings = head.values("Transfer-Encoding");
    // Only a single "chunked" coding on HTTP/1.1 or later is decoded. A Content-Length beside it,
    // another coding, HTTP/1.0 or HTTP/2 leaves the framing refused with the reason set.
    if (!codings.isEmpty()) {
        const QList<QByteArrayView> elements = listElements(codings);
        if (head.majorVersion != 1)
            framing.reason = QStringLiteral("a transfer coding in an HTTP/2 response");
        else if (head.minorVersion == 0)
            framing.reason = QStringLiteral("chunked in an HTTP/1.0 response");
        else if (elements.size() != 1 || elements.front().compare("chunked", Qt::CaseInsensitive) != 0)
            framing.reason = QStringLiteral("transfer coding ") + quoted(codings.join(", "));
        else if (!lengths.isEmpty())
            framing.reason = QStringLiteral("both a length and chunked stated");
        else
            framing.kind = BodyFraming::Kind::Chunked;
    } else if (lengths.isEmpty()) {
        // Without a length, an HTTP/1 body ends only when the connection closes, which cannot be
        // told apart from a cut, so it is refused. HTTP/2 marks its own stream end.
        if (head.majorVersion == 1)
            framing.reason = QStringLiteral("no length stated");
        else
            framing.kind = BodyFraming::Kind::Stream;
    } else {
        // Repeats of one length, in one line or several, say nothing new; two different lengths conflict.
        qint64 length = -1;
        // "5, 5" or two lines of 5 give 5; "5, 6" is a conflict.
        for (const QByteArrayView element : listElements(lengths)) {
            const qint64 value = decimalNumber(element);
            if (value < 0)
                return refused(QStringLiteral("invalid length ") + quoted(element));
            if (length >= 0 && value != length)
                return refused(QStringLiteral("conflicting lengths %1 and %2").arg(length).arg(value));
            length = value;
        }
        if (length < 0)
            return refused(QStringLiteral("invalid length ") + quoted(lengths.join(", ")));
        framing.kind = BodyFraming::Kind::Length;
        framing.length = length;
    }
    if (framing.kind == BodyFraming::Kind::Refused)
        return framing;

    if (rest) {
        if (framing.kind == BodyFraming::Kind::Length && framing.length != last - first + 1)
            return refused(
                QStringLiteral("conflicting lengths %1 and %2").arg(framing.length).arg(last - first + 1));
        // For a resumed body, the range fixes the length even when the body is chunked, so judge
        // checks chunked bytes against it too. offset and total tell the sink where the body lies
        // in the file.
        framing.length = last - first + 1;
        framing.offset = first;
        framing.total = total;
    } else if (framing.kind == BodyFraming::Kind::Length) {
        framing.total = framing.length;
    }
    return framing;
}

// HTTP/2 heads never count as keeping the connection. Any "close" token wins. HTTP/1.1 keeps the
// connection by default, while HTTP/1.0 keeps it only with "keep-alive".
bool keepsConnection(const ResponseHead& head)
{
    if (head.majorVersion != 1)
        return false;
    bool close = false;
    bool keepAlive = false;
    for (const QByteArrayView element : listElements(head.values("Connection"))) {
        close = close || element.compare("close", Qt::CaseInsensitive) == 0;
        keepAlive = keepAlive || element.compare("keep-alive", Qt::CaseInsensitive) == 0;
    }
    return !close && (head.minorVersion >= 1 || keepAlive);
}

// A weak ETag starts with W/ rather than a quote, so it falls through to Last-Modified. Repeats of
// either header give nothing, because it is not clear which would apply.
QByteArray validatorOf(const ResponseHead& head)
{
    const QList<QByteArray> tags = head.values("ETag");
    if (tags.size() == 1 && tags.front().startsWith('"') && tags.front().endsWith('"')
        && tags.front().size() >= 2)
        return tags.front();
    const QList<QByteArray> modified = head.values("Last-Modified");
    if (modified.size() == 1 && !modified.front().isEmpty())
        return modified.front();
    return {};
}

QString judge(const BodyFraming& framing, qint64 bodyBytes, TransferEnd end)
{
    if (framing.kind == BodyFraming::Kind::Refused)
        return framing.reason;
    // Chunked and stream bodies are only whole when the transport saw their end; a length-framed
    // body is judged by its count instead.
    if (framing.kind != BodyFraming::Kind::Length && end != TransferEnd::BodyEnd)
        return framing.kind == BodyFraming::Kind::Chunked ? QStringLiteral("cut before the last chunk")
                                                          : QStringLiteral("cut before the stream's end");
    // Applies to every kind once a length is known. 3000 of 4000 bytes is "cut short at 3000 of
    // 4000 bytes".
    if (framing.length >= 0 && bodyBytes < framing.length)
        return QStringLiteral("cut short at %1 of %2 bytes").arg(bodyBytes).arg(framing.length);
    if (framing.length >= 0 && bodyBytes > framing.length)
        return QStringLiteral("%1 bytes, more than its length %2").arg(bodyBytes).arg(framing.length);
    return {};
}

// Frames the head as bodyFraming does when called with the head alone.
QString judge(const ResponseHead& head, qint64 bodyBytes, TransferEnd end)
{
    return judge(bodyFraming(head), bodyBytes, end);
}

// Takes one line at a time, line end included. Empty views are ignored, and once Done or Bad,
// further lines change nothing.
HeadReader::State HeadReader::take(QByteArrayView line)
{
    if (m_state != State::Reading || line.isEmpty())
        return m_state;
    m_started = true;
    if (m_bytes.size() + line.size() > m_limit) {
        m_state = State::Bad;
        m_error = QStringLiteral("response head longer than %1 bytes").arg(m_limit);
        return m_state;
    }
    m_bytes.append(line);
    // Only a bare line end closes a head; until then lines are just gathered, within the limit.
    if (line != "\r\n" && line != "\n")
        return m_state;
    const HeadParse parse = parseHead(m_bytes, m_limit);
    if (parse.state != HeadParse::State::Done) {
        m_state = State::Bad;
        m_error = parse.state == HeadParse::State::Bad ? parse.error
                                                       : QStringLiteral("a head without its status line");
        return m_state;
    }
    m_bytes.clear();
    const int status = parse.head.status;
    // An interim head is dropped and reading starts over for the next head. 101 is taken as final,
    // because after it the connection switches protocols.
    if (status >= 100 && status < 200 && status != 101) {
        if (++m_interims > interimLimit) {
            m_state = State::Bad;
            m_error = QStringLiteral("more than %1 interim responses").arg(interimLimit);
        }
        return m_state;
    }
    m_head = parse.head;
    m_state = State::Done;
    return m_state;
}

// Returns at most one slice of chunk data per call and advances input past everything it consumed.
// Callers loop until an empty view comes back, meaning the input is used up or the decoder is Done
// or Bad. Bytes after the last chunk's trailer stay in input for the caller to see.
QByteArrayView ChunkDecoder::take(QByteArrayView& input)
{
    while (!input.isEmpty() && m_state != State::Done && m_state != State::Bad) {
        if (m_state == State::Data) {
            const qsizetype size = qsizetype(std::min<qint64>(m_remaining, input.size()));
            const QByteArrayView data = input.first(size);
            input = input.sliced(size);
            m_remaining -= size;
            if (m_remaining == 0)
                m_state = State::DataEnd;
            return data;
        }
        // Size, chunk-end and trailer lines may arrive split across calls, so they build up in
        // m_line until their line feed.
        const qsizetype lf = input.indexOf('\n');
        const qsizetype size = lf < 0 ? input.size() : lf + 1;
        if (m_line.size() + size > lineLimit) {
            fail(QStringLiteral("chunk line longer than %1 bytes").arg(lineLimit));
            break;
        }
        m_line.append(input.first(size));
        input = input.sliced(size);
        if (lf < 0)
            break;
        // A bare LF is refused here, although parseHead allows one in the head.
        if (!m_line.endsWith("\r\n")) {
            fail(QStringLiteral("chunk line not ended by CR LF"));
            break;
        }
        const QByteArray text = m_line.chopped(2);
        m_line.clear();
        line(text);
    }
    return {};
}

// Advances the state on each complete line, with its CR LF removed.
void ChunkDecoder::line(QByteArrayView text)
{
    switch (m_state) {
    case State::Size: {
        // chunk-size [ BWS ";" extension ]: at most 15 hex digits, so that the size fits in 64 bits.
        qint64 size = 0;
        qsizetype digits = 0;
        for (; digits < text.size(); ++digits) {
            const char c = text[digits];
            const int value = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f'             ? c - 'a' + 10
                : c >= 'A' && c <= 'F'             ? c - 'A' + 10
                                                   : -1;
            if (value < 0)
                break;
            // A sixteenth digit is refused, leading zeros included, because 15 hex digits (at most
            // 2^60 - 1) always fit in a qint64.
            if (digits == 15) {
                fail(QStringLiteral("chunk size too large"));
                return;
            }
            size = size * 16 + value;
        }
        const QByteArrayView rest = trimmed(text.sliced(digits));
        // An extension after ";" is ignored. Anything else after the digits, or no digits at all,
        // is bad.
        if (digits == 0 || (!rest.isEmpty() && rest.front() != ';')) {
            fail(QStringLiteral("bad chunk size ") + quoted(text));
            return;
        }
        m_remaining = size;
        m_state = size == 0 ? State::Trailer : State::Data;
        return;
    }
    // The chunk's data must be followed directly by CR LF; any other text means the chunk ran over
    // its stated size.
    case State::DataEnd:
        if (!text.isEmpty())
            fail(QStringLiteral("chunk longer than its size"));
        else
            m_state = State::Size;
        return;
    case State::Trailer:
        // Every trailer line counts with its CR LF, including the blank line that ends the body,
        // toward the 64 KiB limit.
        m_trailerBytes += text.size() + 2;
        if (text.isEmpty())
            m_state = State::Done;
        else if (m_trailerBytes > trailerLimit)
            fail(QStringLiteral("trailer longer than %1 bytes").arg(trailerLimit));
        return;
    case State::Data:
    case State::Done:
    case State::Bad:
        return;
    }
}

void ChunkDecoder::fail(const QString& why)
{
    m_state = State::Bad;
    m_error = why;
}

}
