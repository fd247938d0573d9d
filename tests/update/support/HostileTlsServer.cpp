/*
 * Implements a loopback TLS test server. TlsListener wraps each accepted descriptor in a
 * QSslSocket owned by the server. It hands the socket to the constructor's callback, which
 * connects readyRead to read, and then starts the server handshake. read cuts heads out of the
 * received bytes, records each path and marks the socket busy. send writes the answer one piece at
 * a time, m_pauseMs apart, then either closes the connection or clears busy and reads again. Setup
 * failures are stored in m_error, and construction goes on regardless.
 */
#include "support/HostileTlsServer.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

class TlsListener : public QTcpServer {
public:
    TlsListener(QObject* parent, QSslConfiguration configuration, std::function<void(QSslSocket*)> accepted)
        : QTcpServer(parent)
        , m_configuration(std::move(configuration))
        , m_accepted(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket's parent is the listener's parent, which is the HostileTlsServer.
        auto* socket = new QSslSocket(parent());
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setSslConfiguration(m_configuration);
        // The callback runs before the handshake, so the signals are connected before any data can
        // arrive.
        m_accepted(socket);
        socket->startServerEncryption();
    }

private:
    QSslConfiguration m_configuration;
    std::function<void(QSslSocket*)> m_accepted;
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

HostileTlsServer::HostileTlsServer(const QString& certificateFile, const QString& keyFile, int pauseMs)
    : m_pauseMs(pauseMs)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromData(readAll(certificateFile));
    const QSslKey key(readAll(keyFile), QSsl::Ec);
    if (chain.isEmpty() || key.isNull())
        m_error = u"cannot read the certificate "_s + certificateFile + u" or its key "_s + keyFile;
    // The checks run in order and each later failure overwrites the earlier message. With no TLS
    // backend, that is what error() reports even if the files were also unreadable.
    if (!QSslSocket::supportsSsl())
        m_error = u"Qt has no TLS backend"_s;
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setAllowedNextProtocols({ QSslConfiguration::NextProtocolHttp1_1 });
    m_server = new TlsListener(this, configuration, [this](QSslSocket* socket) {
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    });
    // A failure to listen overwrites both earlier messages.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        m_error = m_server->errorString();
}

QString HostileTlsServer::address() const
{
    return u"127.0.0.1:%1"_s.arg(m_server->serverPort());
}

void HostileTlsServer::read(QSslSocket* socket)
{
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    // Every answer sets busy, so each connection is answered one request at a time. Later heads
    // stay buffered in "request".
    while (!socket->property("busy").toBool()) {
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const QByteArray head = request.left(end);
        request.remove(0, end + 4);
        const QByteArray path = head.left(head.indexOf("\r\n")).split(' ').value(1);
        m_requests.append(path);
        // An unknown path gets a 9-byte 404, and the connection is held open.
        const Answer answer = m_answers.value(
            path, Answer { { "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found" }, Then::Hold });
        socket->setProperty("busy", true);
        send(socket, answer, 0);
    }
    socket->setProperty("request", request);
}

void HostileTlsServer::send(QSslSocket* socket, const Answer& answer, qsizetype piece)
{
    // An index past the end writes nothing, so an answer with no pieces goes straight to its
    // ending.
    if (piece < answer.pieces.size()) {
        socket->write(answer.pieces[piece]);
        socket->flush();
    }
    // With pieces a, b and c, a goes out now, b after one pause and c after two. The ending
    // follows right after c.
    if (piece + 1 < answer.pieces.size()) {
        // The QPointer ends the chain if the socket is deleted during the pause.
        QTimer::singleShot(m_pauseMs, this, [this, socket = QPointer<QSslSocket>(socket), answer, piece] {
            if (socket)
                send(socket, answer, piece + 1);
        });
        return;
    }
    // Close leaves busy set, so no further request on this connection is answered.
    if (answer.then == Then::Close) {
        socket->disconnectFromHost();
        return;
    }
    socket->setProperty("busy", false);
    read(socket);
}
