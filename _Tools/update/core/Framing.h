#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// The framing rules of the updater's HTTP fetch. A body counts as arrived only when its end is known and
// met: one valid Content-Length equal to the bytes received, a chunked body that reached its last chunk, or
// an HTTP/2 stream that ended as such. A body that only the connection's end delimits proves nothing, since
// a cut looks the same.
namespace Framing {

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

// A response's status line and header lines, one pair per header line, in the order sent.
struct ResponseHead {
    int majorVersion = 1; // HTTP/majorVersion.minorVersion; HTTP/2 has no minor version
    int minorVersion = 1;
    int status = 0;
    HeaderPairs headers;

    // Every value of the header name (compared ignoring case), in order.
    QList<QByteArray> values(QByteArrayView name) const;
};

struct HeadParse {
    enum class State { NeedMore, Done, Bad };
    State state = State::NeedMore;
    qsizetype size = 0; // Done: the head's bytes, its empty line included; the body follows
    ResponseHead head;
    QString error; // Bad: why
};

// text without the blanks (spaces and tabs) at either end.
QByteArrayView trimmed(QByteArrayView text);
// The comma-separated elements of a header's values, each trimmed; empty ones kept.
QList<QByteArrayView> listElements(const QList<QByteArray>& values);

// Reads the response head at the start of bytes. A head longer than limit bytes is Bad.
HeadParse parseHead(QByteArrayView bytes, qsizetype limit);

// What a request asked for: the whole file, or the rest of it from a byte on.
struct RangeAsked {
    qint64 from = 0; // 0: the whole file
    qint64 total = -1; // the whole file's size when its first part came
    QByteArray validator; // the version of the file its first part is of (see validatorOf)
};

// How the head delimits the body of a response to a GET, or why that body cannot count. A 200 counts, and a
// 206 only as the rest that was asked for, up to the file's end, of the version of the file the first part
// is of: whatever a server, cache or proxy makes of If-Range, a rest of another version joined to the part
// would be neither file.
struct BodyFraming {
    enum class Kind { Length, Chunked, Stream, Refused };
    Kind kind = Kind::Refused;
    qint64 length = -1; // the body's size: stated for Length, and for a rest whatever its framing
    qint64 offset = 0; // where the body begins in the file: 0, or RangeAsked::from for the rest
    qint64 total = -1; // the whole file's size when the head states it
    QString reason; // Refused: "status 206", "no length stated", "conflicting lengths 1000 and 500", ...
    // Refused: the answer does not continue the part asked for (a 416, a rest of another range or version
    // of the file), so the part is of no use, and the file is to be asked for whole.
    bool wholeNeeded = false;
};

BodyFraming bodyFraming(const ResponseHead& head, const RangeAsked& asked = {});

// An HTTP/1 head that leaves its connection open for the next request: HTTP/1.1 unless its Connection names
// close, HTTP/1.0 only when its Connection names keep-alive.
bool keepsConnection(const ResponseHead& head);

// What names this version of the file to the server: a strong ETag, else Last-Modified; empty if neither.
QByteArray validatorOf(const ResponseHead& head);

enum class TransferEnd {
    BodyEnd, // the reader stopped where the head says the body ends: at its length, after its last chunk
    ConnectionEnded, // the connection closed or broke first
};

// Empty when the body arrived whole, else the reason it did not, for the log. BodyEnd for a chunked body is
// its last chunk, for a stream the stream's own end.
QString judge(const BodyFraming& framing, qint64 bodyBytes, TransferEnd end);
QString judge(const ResponseHead& head, qint64 bodyBytes, TransferEnd end);

// The heads of one exchange as they arrive a line at a time: interim heads (100 Continue) are passed over,
// the first final head is kept.
class HeadReader {
public:
    enum class State { Reading, Done, Bad };
    explicit HeadReader(qsizetype limit)
        : m_limit(limit)
    {
    }

    // Takes one line with its line end. Lines after the final head are not taken.
    State take(QByteArrayView line);
    State state() const { return m_state; }
    // Some of a head has arrived.
    bool started() const { return m_started; }
    const ResponseHead& head() const { return m_head; }
    const QString& error() const { return m_error; }

private:
    qsizetype m_limit;
    State m_state = State::Reading;
    bool m_started = false;
    int m_interims = 0;
    QByteArray m_bytes;
    ResponseHead m_head;
    QString m_error;
};

// Takes a chunked body apart as it arrives: framing in, the body's data out.
class ChunkDecoder {
public:
    // Takes bytes from the front of input and returns the body data among them, a view into input. Call
    // again while input is not empty and the body is neither done nor bad.
    QByteArrayView take(QByteArrayView& input);

    // The last chunk and the trailer after it have arrived.
    bool done() const { return m_state == State::Done; }
    bool bad() const { return m_state == State::Bad; }
    const QString& error() const { return m_error; }

private:
    enum class State { Size, Data, DataEnd, Trailer, Done, Bad };
    void line(QByteArrayView text);
    void fail(const QString& why);

    State m_state = State::Size;
    qint64 m_remaining = 0;
    qsizetype m_trailerBytes = 0;
    QByteArray m_line;
    QString m_error;
};

}
