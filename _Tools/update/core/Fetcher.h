#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <functional>

// Where the body of a fetch begins, as the response's head told it.
struct BodyStart {
    qint64 offset = 0; // the file's byte the body's first byte is: 0, or where a staged part ends
    qint64 total = -1; // the whole file's size, when the head states it
    QByteArray validator; // the server's strong ETag, else its Last-Modified; empty when it gave neither
};

// Where a download's body goes as it arrives.
class BodySink {
public:
    virtual ~BodySink() = default;
    // Before the first byte: an offset of 0 means the body starts over, so what the sink held goes.
    virtual bool begin(const BodyStart& start) = 0;
    virtual bool write(QByteArrayView bytes) = 0;
    // What was written so far is to reach its place now: the bytes that came in one go have all been
    // given. A sink may keep them until then, so that they reach the disk in one write.
    virtual bool flush() { return true; }
    // Why begin, write or flush failed, for the report.
    virtual QString error() const = 0;
};

struct FetchResult {
    enum class Status {
        Ok, // status 200 (or 206 for the rest asked for) and the whole body, its end known and met
        Failed, // no connection, another status, a body of unknown or unmet length, a stall
        SinkFailed, // the body could not be written where it was to go
    };
    // What the player can act on, beside the failure itself.
    enum class Cause { Other, ProxyCredentials, Certificate, Redirect };
    Status status = Status::Failed;
    Cause cause = Cause::Other;
    QByteArray body; // the body, when no sink was given
    qint64 bytes = 0; // body bytes this fetch received
    QString error; // why it failed, for the log: "no length stated", "status 206", ...
    // The body kept in memory starts as a web page does, whatever the server labelled it.
    bool webPage = false;
    // The answer to a request for the rest of a file did not continue it: the part is of no use, and the
    // file is to be asked for whole.
    bool wholeNeeded = false;

    bool ok() const { return status == Status::Ok; }
};

// The updater's HTTP fetch. Fetches run side by side on the window's thread, driven by its event loop:
// start returns at once, and each fetch reports once, later, through its done function.
class Fetcher {
public:
    enum class Connection {
        System, // the proxy the system's settings name for each address
        Direct, // no proxy
        Proxy, // the HTTP proxy host:port
    };
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Done = std::function<void(const FetchResult& result)>;

    struct Request {
        QUrl url;
        // Without a sink the body is kept in the result, at most memoryBodyLimit bytes of it.
        BodySink* sink = nullptr;
        // The rest of a file from this byte on, asked for only while the file is still the one validator
        // names; its whole size was resumeTotal. 0: the whole file.
        qint64 resumeFrom = 0;
        qint64 resumeTotal = -1;
        QByteArray validator;
        Progress progress;
    };

    // A body fetched into memory is at most this long; a longer one fails the fetch.
    static constexpr qint64 memoryBodyLimit = 4 << 20;

    virtual ~Fetcher() = default;

    // Holds for every later fetch until set again; the proxy fields count only for Proxy.
    virtual void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) = 0;

    // Starts fetching request.url; done is called once, never from inside start. The sink and the
    // functions must outlive the fetch.
    virtual void start(const Request& request, Done done) = 0;

    // Ends every fetch under way; their done functions are not called.
    virtual void cancelAll() = 0;
};
