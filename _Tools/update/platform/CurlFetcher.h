#pragma once

#include "core/Fetcher.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

// The fetch on libcurl's multi interface, driven by the window's event loop: curl's sockets are watched by
// socket notifiers and its time-outs by one timer, so fetches run side by side on this thread and
// connections are kept alive between them. curl frames each exchange; the framing rules are judged here
// from the head lines and the raw body that curl hands over.
class CurlFetcher : public QObject, public Fetcher {
public:
    // A fetch fails when nothing arrives for stallMs, and when less than floorBytesPerSecond on average
    // arrives over floorWindowMs.
    explicit CurlFetcher(int stallMs = 30000, qint64 floorBytesPerSecond = 1024, int floorWindowMs = 30000);
    ~CurlFetcher() override;

    void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) override;
    void start(const Request& request, Done done) override;
    void cancelAll() override;

private:
    struct Transfer;
    struct Watch;

    static int onSocket(void* easy, int socket, int what, void* self, void* socketData);
    static int onTimer(void* multi, long ms, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
    static size_t onBody(char* data, size_t size, size_t count, void* transfer);
    bool headerLine(Transfer& transfer, QByteArrayView line);
    bool bodyData(Transfer& transfer, QByteArrayView data);
    bool keep(Transfer& transfer, QByteArrayView data);
    Transfer* find(quint64 id) const;
    void watch(int socket, int what);
    void act(int socket, int flags);
    void collectFinished();
    void failSinks();
    void begin(Transfer& transfer);
    void finished(Transfer& transfer, int code);
    void follow(Transfer& transfer);
    QString transportError(Transfer& transfer, int code, FetchResult::Cause& cause) const;
    QString proxyCredentialsReason(const Transfer& transfer, FetchResult::Cause& cause) const;
    void fail(Transfer& transfer, const QString& why);
    void report(Transfer& transfer, FetchResult result);
    void checkPace();
    QString stallReason() const;
    QString floorReason() const;

    void* m_multi = nullptr;
    QTimer m_timer;
    QTimer m_pace;
    std::map<int, std::unique_ptr<Watch>> m_watches;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    Connection m_connection = Connection::Direct;
    QString m_proxyHost;
    QString m_proxyPort;
    int m_stallMs;
    qint64 m_floorBytesPerSecond;
    int m_floorWindowMs;
    quint64 m_lastId = 0;
};
