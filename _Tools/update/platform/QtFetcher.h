#pragma once

#include "core/Fetcher.h"

// The fetch on Qt's TCP socket. The HTTP/1.1 exchange is read here rather than by Qt's HTTP reply, which
// merges repeated header lines into one and may report a body cut between two chunks as finished: the
// framing rules need each header line as sent and the very end of the body.
class QtFetcher : public Fetcher {
public:
    // A fetch fails when nothing arrives for stallMs, and when less than floorBytesPerSecond on average
    // arrives over floorWindowMs.
    explicit QtFetcher(int stallMs = 30000, qint64 floorBytesPerSecond = 1024, int floorWindowMs = 30000);

    void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) override;
    FetchResult fetch(const QUrl& url, QIODevice* sink = nullptr, const Progress& progress = {}) override;
    void cancel() override;

private:
    struct Route;
    Route routeFor(const QUrl& url) const;
    FetchResult exchange(const QUrl& url, QIODevice* sink, const Progress& progress, QUrl& redirect);
    QString stallReason() const;
    QString floorReason() const;

    Connection m_connection = Connection::Direct;
    QString m_proxyHost;
    quint16 m_proxyPort = 0;
    bool m_proxyUsable = true;
    bool m_cancelled = false;
    int m_stallMs;
    qint64 m_floorBytesPerSecond;
    int m_floorWindowMs;
};
