#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

class HostileListener;
class QTcpSocket;

// A loopback HTTP server that answers a path with exactly the bytes it is given and then ends the exchange
// as it is told, however wrong that is: the framings that well-behaved servers never send.
class HostileHttpServer : public QObject {
public:
    enum class Then {
        Close, // close the connection
        Reset, // break the connection with a reset
        Hold, // keep the connection open for the next request
        Drip, // send the drip bytes at each drip interval, without end
        Endless, // send bytes as fast as the client reads them, without end
        Release, // wait for release(), then send the rest and close the connection
    };
    struct Answer {
        QByteArray bytes;
        Then then = Then::Close;
        QByteArray drip = "x";
        int dripMs = 100;
        QByteArray rest {};
        // Sent after bytes, each in a write (over TLS, a record) of its own pieceMs after the one before;
        // then comes the end above.
        QList<QByteArray> pieces {};
        int pieceMs = 100;
    };

    HostileHttpServer();

    // Every connection from now on speaks TLS, with the certificate and key in PEM; says why not when
    // they cannot be read.
    QString useTls(const QString& certificateFile, const QString& keyFile);

    // Every answer from now on leaves through one link of bytesPerSecond, as a slow line shared by all
    // connections: one answer at a time, in the order asked, the others waiting with nothing.
    void shareLink(int bytesPerSecond);

    void answer(const QByteArray& path, const Answer& answer);
    void answer(
        const QByteArray& path, const QByteArray& bytes, Then then = Then::Close, const QByteArray& rest = {})
    {
        answer(path, Answer { bytes, then, "x", 100, rest });
    }
    // The answer to a request for path that asks for a range, whatever its If-Range says, as some caches
    // and proxies give; one without a range still gets the answer above.
    void answerRange(const QByteArray& path, const QByteArray& bytes, Then then = Then::Close)
    {
        m_rangeAnswers.insert(path, Answer { bytes, then });
    }
    quint16 port() const;
    QString address() const;
    // Paths asked for, in order, and each request's head as sent.
    const QList<QByteArray>& requests() const { return m_requests; }
    const QList<QByteArray>& requestHeads() const { return m_heads; }
    // Bytes of all answers that have left for the client.
    qint64 bytesSent() const { return m_bytesSent; }
    // Connections that neither side has closed.
    int openConnections() const;
    // Sends each answer waiting for it its rest and closes its connection.
    void release();

private:
    void read(QTcpSocket* socket);
    void start(QTcpSocket* socket, const Answer& answer);
    void sendPieces(QTcpSocket* socket, const Answer& answer, qsizetype piece);
    void then(QTcpSocket* socket, const Answer& answer);
    void sendOnLink();

    struct Queued {
        QPointer<QTcpSocket> socket;
        Answer answer;
        qsizetype sent = 0;
    };

    HostileListener* m_server;
    QMap<QByteArray, Answer> m_answers;
    QMap<QByteArray, Answer> m_rangeAnswers;
    QList<QByteArray> m_requests;
    QList<QByteArray> m_heads;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
    qint64 m_bytesSent = 0;
    int m_linkBytesPerTick = 0;
    QList<Queued> m_link;
};

// A response head: the status line, the header lines, each without its line end, and the empty line.
QByteArray responseHead(const QByteArray& statusLine, const QList<QByteArray>& headers = {});
// A 200 response with a Content-Length equal to the body's size.
QByteArray lengthResponse(const QByteArray& body);
// A chunked body of the pieces given, with its last chunk when last is set.
QByteArray chunkedBody(const QList<QByteArray>& pieces, bool last = true);
