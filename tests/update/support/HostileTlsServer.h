#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QSslSocket;
class QTcpServer;

// A loopback https server (HTTP/1 only) that answers a path with exactly the pieces it is given, each in a
// TLS record of its own and the next one a pause later, and then holds the connection open for the next
// request or closes it: the framings over TLS that well-behaved servers never send.
class HostileTlsServer : public QObject {
public:
    enum class Then {
        Hold, // keep the connection open for the next request
        Close, // end TLS (close_notify) and close, without having said so in the head
    };
    struct Answer {
        QList<QByteArray> pieces;
        Then then = Then::Hold;
    };

    // Speaks TLS with the certificate and key in PEM; error() says why when they cannot be read.
    HostileTlsServer(const QString& certificateFile, const QString& keyFile, int pauseMs = 100);

    void answer(const QByteArray& path, const Answer& answer) { m_answers.insert(path, answer); }
    QString address() const;
    QString error() const { return m_error; }
    // Paths asked for, in order.
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void read(QSslSocket* socket);
    void send(QSslSocket* socket, const Answer& answer, qsizetype piece);

    QTcpServer* m_server;
    QMap<QByteArray, Answer> m_answers;
    QList<QByteArray> m_requests;
    QString m_error;
    int m_pauseMs;
};
