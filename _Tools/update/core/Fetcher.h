#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QIODevice;

struct FetchResult {
    enum class Status {
        Ok, // status 200 and the whole body, its end known and met
        Failed, // no connection, another status, a body of unknown or unmet length, a stall, a cancel
        SinkFailed, // the body could not be written where it was to go
    };
    Status status = Status::Failed;
    QByteArray body; // the body, when no sink was given
    qint64 bytes = 0;
    QString error; // why it failed, for the log: "no length stated", "status 206", ...

    bool ok() const { return status == Status::Ok; }
};

// The updater's blocking HTTP fetch. While a fetch runs the calling thread goes on handling events,
// user input included, so that the window repaints and can cancel it: the caller keeps out whatever
// else must not run meanwhile.
class Fetcher {
public:
    enum class Connection {
        System, // the system's proxy settings
        Direct, // no proxy
        Proxy, // the HTTP proxy host:port
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;

    // A body fetched into memory is at most this long; a longer one fails the fetch.
    static constexpr qint64 memoryBodyLimit = 4 << 20;

    virtual ~Fetcher() = default;

    // Holds for every later fetch until set again; the proxy fields count only for Proxy.
    virtual void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) = 0;

    // The body of url, byte for byte. With a sink the body is written there as it arrives and not kept.
    virtual FetchResult fetch(const QUrl& url, QIODevice* sink = nullptr, const Progress& progress = {}) = 0;

    // Ends the fetch in progress as failed, and fails every later one until setConnection is called.
    virtual void cancel() = 0;
};
