#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

// The framing rules of the updater's HTTP/1.1 fetch. A body counts as arrived only when its end is known
// and met: one valid Content-Length equal to the bytes received, or a chunked body that reached its last
// chunk. A body that only the connection's end delimits proves nothing, since a cut looks the same.
namespace Framing {

using HeaderPairs = QList<QPair<QByteArray, QByteArray>>;

// A response's status line and header lines, one pair per header line, in the order sent.
struct ResponseHead {
    int minorVersion = 1; // HTTP/1.minorVersion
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

// Reads the response head at the start of bytes. A head longer than limit bytes is Bad.
HeadParse parseHead(QByteArrayView bytes, qsizetype limit);

// How the head delimits the body of a 200 response to a GET, or why that body cannot count.
struct BodyFraming {
    enum class Kind { Length, Chunked, Refused };
    Kind kind = Kind::Refused;
    qint64 length = -1; // Length: the body's size
    QString reason; // Refused: "status 206", "no length stated", "conflicting lengths 1000 and 500", ...
};

BodyFraming bodyFraming(const ResponseHead& head);

enum class TransferEnd {
    BodyEnd, // the reader stopped where the head says the body ends: at its length, after its last chunk
    ConnectionEnded, // the connection closed or broke first
};

// Empty when the body arrived whole, else the reason it did not, for the log.
QString judge(const ResponseHead& head, qint64 bodyBytes, TransferEnd end);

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
