#pragma once

#include "core/Exchange.h"
#include "core/Fetcher.h"
#include "core/Pace.h"
#include "core/ProxyRoutes.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class QSocketNotifier;

// The fetch on libcurl's multi interface, driven by the window's event loop: curl's sockets are watched by
// socket notifiers and its time-outs by one timer, so fetches run side by side on this thread and
// connections are kept alive between them. curl frames each exchange; what an answer means is judged by
// the exchange it feeds with the head lines, the raw body and the end.
class CurlFetcher : public QObject, public Fetcher {
public:
    // The fetches under way fail when none of them receives anything for stallMs, and when together they
    // receive less than floorBytesPerSecond on average over floorWindowMs.
    explicit CurlFetcher(int stallMs = 30000, qint64 floorBytesPerSecond = 1024, int floorWindowMs = 30000);
    ~CurlFetcher() override;

    void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) override;
    void start(const Request& request, Done done) override;
    void cancelAll() override;

private:
    struct Transfer;
    struct Watch;
    // A socket curl opened: the bytes of the answers curl read from it so far.
    struct OpenSocket {
        quint64 answered = 0;
    };
    static int onSocket(void* easy, int socket, int what, void* self, void* socketData);
    static int onTimer(void* multi, long ms, void* self);
    static int onOpened(void* self, int socket, int purpose);
    static int onClose(void* self, int socket);
    static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
    static size_t onBody(char* data, size_t size, size_t count, void* transfer);
    int socketOf(const Transfer& transfer) const;
    bool countsBytes(const Transfer& transfer) const;
    bool isTlsHttp1(const Transfer& transfer) const;
    void counted(Transfer& transfer, size_t bytes);
    bool lengthMet(Transfer& transfer);
    Transfer* find(quint64 id) const;
    void watch(int socket, int what);
    void act(int socket, int flags);
    void collectFinished();
    void failSinks();
    void begin(Transfer& transfer, const QUrl& url);
    void finished(Transfer& transfer, int code);
    void fail(Transfer& transfer, const QString& why);
    void report(Transfer& transfer, FetchResult result);
    void checkPace();

    void* m_multi = nullptr;
    QTimer m_timer;
    QTimer m_pace;
    QElapsedTimer m_clock;
    int m_paceTick;
    Pace m_traffic;
    ProxyRoutes m_routes;
    std::map<int, std::unique_ptr<Watch>> m_watches;
    std::map<int, OpenSocket> m_sockets;
    std::vector<std::unique_ptr<Transfer>> m_transfers;
    quint64 m_lastId = 0;
};
