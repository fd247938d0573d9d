/*
 * Implements a loopback HTTP test server. HostileListener accepts connections, as plain sockets or
 * as TLS ones once useTls has given it a configuration. The constructor wires each new socket to
 * read, which cuts requests at the blank line, records each path and head, and picks an answer: a
 * range answer, a plain answer, or a held 404. start writes the answer's bytes directly, or queues
 * them on the shared link that sendOnLink drains on each timer tick. sendPieces then sends the
 * timed pieces and calls then, which ends the exchange. Each socket keeps its unparsed bytes in
 * the "request" property and marks an answer in progress with the "busy" property.
 */
#include "support/HostileHttpServer.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// Endless tops the socket's queue up to this many bytes (64 KiB) whenever it falls below it.
constexpr qint64 endlessBlock = 64 << 10;

// An abort with lingering off sends a reset rather than the orderly end of a close.
void reset(QTcpSocket* socket)
{
    // Flushes first, so Qt's buffered bytes reach the socket before abort throws its buffer away.
    socket->flush();
    // Sets l_onoff to 1 and l_linger to 0, which turns the close done by abort into a reset.
    const linger off { 1, 0 };
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
    socket->abort();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

// Hands over plain connections, or ones that speak TLS as the server once it has a configuration.
class HostileListener : public QTcpServer {
public:
    using QTcpServer::QTcpServer;
    void useTls(const QSslConfiguration& configuration) { m_tls = configuration; }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // Without a TLS configuration, the base class makes an ordinary QTcpSocket.
        if (!m_tls) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto* socket = new QSslSocket(this);
        // A descriptor that cannot be adopted is dropped, and no connection is handed over for it.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(*m_tls);
        // The socket is queued as pending before the handshake starts, so the server's
        // newConnection handler wires it up before any decrypted data can arrive.
        addPendingConnection(socket);
        socket->startServerEncryption();
    }

private:
    std::optional<QSslConfiguration> m_tls;
};

HostileHttpServer::HostileHttpServer()
    : m_server(new HostileListener(this))
{
    // Port 0 lets the system pick a free port, and port() reports the one it chose.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // Reparenting to the server lets openConnections find the socket through findChildren.
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            // Counts the bytes handed to the system on every connection, 404 answers included.
            connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 bytes) { m_bytesSent += bytes; });
            // Once deleted, the socket reads as null through the QPointers held in m_waiting and
            // m_link.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

void HostileHttpServer::answer(const QByteArray& path, const Answer& answer)
{
    m_answers.insert(path, answer);
}

QString HostileHttpServer::useTls(const QString& certificateFile, const QString& keyFile)
{
    // An empty returned string means TLS is now on. Any other string says why it is not.
    if (!QSslSocket::supportsSsl())
        return u"Qt has no TLS backend"_s;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readAll(certificateFile));
    // The key is read as an EC key in PEM. A key of another kind comes back null and yields the
    // message below.
    const QSslKey key(readAll(keyFile), QSsl::Ec);
    if (chain.isEmpty() || key.isNull())
        return u"cannot read the certificate "_s + certificateFile + u" or its key "_s + keyFile;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are not asked for certificates, and ALPN offers HTTP/1.1 only.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({ QSslConfiguration::NextProtocolHttp1_1 });
    // Only connections accepted from now on speak TLS.
    m_server->useTls(configuration);
    return {};
}

quint16 HostileHttpServer::port() const
{
    return m_server->serverPort();
}

QString HostileHttpServer::address() const
{
    return u"127.0.0.1:%1"_s.arg(port());
}

int HostileHttpServer::openConnections() const
{
    int open = 0;
    // A socket that has disconnected and waits for deleteLater is no longer in ConnectedState, so
    // it is not counted.
    for (const QTcpSocket* socket : findChildren<QTcpSocket*>()) {
        if (socket->state() == QAbstractSocket::ConnectedState)
            ++open;
    }
    return open;
}

void HostileHttpServer::release()
{
    // Takes the list and leaves it empty, so a second release sends nothing. Sockets already
    // deleted are null and are skipped.
    for (const auto& [socket, rest] : std::exchange(m_waiting, {})) {
        if (socket) {
            socket->write(rest);
            socket->disconnectFromHost();
        }
    }
}

void HostileHttpServer::read(QTcpSocket* socket)
{
    // Bytes after the last complete head wait in "request" until the next readyRead. Bodies are
    // not parsed: whatever follows a blank line is taken as the start of the next request.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    // A connection held open after its answer may carry the next request, as a kept-alive one does.
    while (!socket->property("busy").toBool()) {
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QByteArray head = request.left(end);
        request.remove(0, end + 4);
        // The path is the second word of the request line, so "GET /a HTTP/1.1" gives "/a". A line
        // with a single word gives an empty path.
        const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
        m_requests.append(path);
        m_heads.append(head);
        // Appending CRLF and lowercasing lets any header line starting with "range:" match,
        // whatever its case. The request line cannot match, because no CRLF comes before it.
        const bool ranged = (head + "\r\n").toLower().contains("\r\nrange:");
        const QMap<QByteArray, Answer>& answers
            = ranged && m_rangeAnswers.contains(path) ? m_rangeAnswers : m_answers;
        const auto found = answers.constFind(path);
        const Answer answer = found != answers.constEnd()
            ? *found
            : Answer { responseHead("HTTP/1.1 404 Not Found", { "Content-Length: 9" }) + "not found",
                  Then::Hold };
        // Only a Hold answer without pieces leaves the socket idle, so the loop goes on to the
        // next buffered request at once. Any other answer stops the loop here. For a Hold with
        // pieces, sendPieces later clears busy; for the other endings it stays set, and later
        // requests on that connection are buffered but never answered.
        socket->setProperty("busy", answer.then != Then::Hold || !answer.pieces.isEmpty());
        start(socket, answer);
    }
    socket->setProperty("request", request);
}

void HostileHttpServer::shareLink(int bytesPerSecond)
{
    constexpr int tickMs = 50;
    // For example, 1000 bytes per second gives 50 bytes per 50 ms tick. Any rate below 20 bytes
    // per second would round to 0, so it is raised to 1.
    m_linkBytesPerTick = std::max(1, bytesPerSecond * tickMs / 1000);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { sendOnLink(); });
    timer->start(tickMs);
}

void HostileHttpServer::sendOnLink()
{
    int budget = m_linkBytesPerTick;
    // The budget goes to the answer at the head of the queue first, so the answers behind it
    // receive nothing until it is done.
    while (budget > 0 && !m_link.isEmpty()) {
        Queued& front = m_link.front();
        // A socket deleted while queued is dropped without using any budget.
        if (!front.socket) {
            m_link.removeFirst();
            continue;
        }
        const qsizetype size = std::min<qsizetype>(budget, front.answer.bytes.size() - front.sent);
        front.socket->write(front.answer.bytes.mid(front.sent, size));
        front.sent += size;
        budget -= int(size);
        // Pieces and the ending start only once the answer's bytes have all passed the link. The
        // pieces themselves are not throttled.
        if (front.sent == front.answer.bytes.size()) {
            const Queued done = m_link.takeFirst();
            sendPieces(done.socket, done.answer, 0);
        }
    }
}

void HostileHttpServer::start(QTcpSocket* socket, const Answer& answer)
{
    // The link is in use only after shareLink has set a positive rate.
    if (m_linkBytesPerTick > 0) {
        m_link.append({ socket, answer });
        return;
    }
    socket->write(answer.bytes);
    sendPieces(socket, answer, 0);
}

void HostileHttpServer::sendPieces(QTcpSocket* socket, const Answer& answer, qsizetype piece)
{
    if (piece < answer.pieces.size()) {
        // Flushing here makes the bytes so far leave in a write of their own, ahead of the piece.
        socket->flush();
        // The socket is the timer's context, so the chain stops if the socket is deleted. The
        // answer is captured by value for each step.
        QTimer::singleShot(answer.pieceMs, socket, [this, socket, answer, piece] {
            socket->write(answer.pieces[piece]);
            sendPieces(socket, answer, piece + 1);
        });
        return;
    }
    then(socket, answer);
    // A Hold answer with pieces was marked busy. Clearing that flag and calling read answers any
    // request that arrived during the pieces.
    if (!answer.pieces.isEmpty() && answer.then == Then::Hold) {
        socket->setProperty("busy", false);
        read(socket);
    }
}

void HostileHttpServer::then(QTcpSocket* socket, const Answer& answer)
{
    switch (answer.then) {
    case Then::Close:
        // Pending bytes are written before the connection closes in order.
        socket->disconnectFromHost();
        break;
    case Then::Reset:
        // After the bytes have left, so that the client sees them before the reset.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
            if (socket->bytesToWrite() == 0)
                QTimer::singleShot(20, socket, [socket] { reset(socket); });
        });
        break;
    case Then::Hold:
        break;
    case Then::Release:
        // The answer's bytes are already sent; the rest waits in m_waiting until release().
        m_waiting.append({ socket, answer.rest });
        break;
    case Then::Drip: {
        // The timer is a child of the socket, so the drip stops when the socket is deleted.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, drip = answer.drip] { socket->write(drip); });
        timer->start(answer.dripMs);
        break;
    }
    case Then::Endless: {
        // Keep a little queued, so that it grows only as fast as the client reads.
        const auto more = [socket] {
            if (socket->bytesToWrite() < endlessBlock)
                socket->write(QByteArray(endlessBlock, 'e'));
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        // The first call fills the queue; after that, each bytesWritten refills it.
        more();
        break;
    }
    }
}

QByteArray responseHead(const QByteArray& statusLine, const QList<QByteArray>& headers)
{
    QByteArray head = statusLine + "\r\n";
    for (const QByteArray& header : headers)
        head += header + "\r\n";
    return head + "\r\n";
}

QByteArray lengthResponse(const QByteArray& body)
{
    // For example, the body "abc" gives "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc".
    return responseHead("HTTP/1.1 200 OK", { "Content-Length: " + QByteArray::number(body.size()) }) + body;
}

QByteArray chunkedBody(const QList<QByteArray>& pieces, bool last)
{
    QByteArray body;
    for (const QByteArray& piece : pieces)
        body += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    // Without last, no zero-size chunk is added, and the body ends mid-stream.
    return last ? body + "0\r\n\r\n" : body;
}
