#pragma once

#include "core/Fetcher.h"
#include "core/Framing.h"

#include <QUrl>

#include <optional>

// Every rule of what an answer to one of the updater's requests means, hop by hop: fed the head's lines,
// the body as it arrives and how the transfer ended, an exchange decides whether the body is kept,
// read past or refused, whether a redirect is followed, and what the fetch reports. It hands a kept body
// to the request's sink, or keeps it in memory, and reports progress.
class Exchange {
public:
    struct Limits {
        qsizetype head = 64 << 10;
        // Of a body that does not count (an error page, a redirect), this much is read so that its
        // connection stays usable; more, and the connection goes.
        qint64 discard = 64 << 10;
        qint64 memory = Fetcher::memoryBodyLimit;
        int redirects = 5;
    };
    // The proxy the current hop goes through.
    struct Route {
        bool viaProxy = false;
        bool credentials = false; // a user name or password was given to it
    };
    // What is to become of the fetch once a hop's transfer has ended.
    struct Outcome {
        enum class Kind {
            Report, // result is the fetch's result
            Transport, // the head never arrived whole: the transport's own error names why
            Follow, // ask next, a new hop
        };
        Kind kind = Kind::Report;
        FetchResult result;
        QUrl next;
    };

    Exchange(const Fetcher::Request& request, Limits limits);
    explicit Exchange(const Fetcher::Request& request)
        : Exchange(request, Limits {})
    {
    }

    // A hop to url starts reading afresh.
    void startHop(const QUrl& url, Route route);
    const QUrl& url() const { return m_url; }
    const Fetcher::Request& request() const { return m_request; }
    const Limits& limits() const { return m_limits; }

    // One line of a head with its line end; false ends the transfer.
    bool headerLine(QByteArrayView line);
    // Body bytes as the server framed them; false ends the transfer.
    bool body(QByteArrayView data);
    // The transport saw bytes past the body's stated length: this many, or when 0 an unknown number.
    void excess(qint64 bytes);
    // What came in since the last flush reaches the sink's place; false when the sink failed.
    bool flush();
    // Nothing may be thrown through the transport: a failure of this side that it caught.
    void failed(const QString& why);

    bool sinkFailed() const { return m_sinkFailed; }
    // The body that is kept has reached its stated length: whatever the server sent past it is excess.
    bool lengthMet() const
    {
        return m_use == Use::Keep && m_framing.kind == Framing::BodyFraming::Kind::Length
            && m_bodyBytes == m_framing.length;
    }
    // Some of a head has arrived on this hop.
    bool headStarted() const { return m_heads.started(); }
    // The final head has arrived and leaves its connection open for the next request.
    bool headKeepsConnection() const
    {
        return m_heads.state() == Framing::HeadReader::State::Done
            && Framing::keepsConnection(m_heads.head());
    }

    // The hop's transfer ended: complete when the transport saw no error. redirectTarget is where the
    // transport resolved the Location of a redirect to, if any.
    Outcome finish(bool complete, const QUrl& redirectTarget);

    // A failure of the transport on this hop, naming the host when a redirect led there.
    FetchResult transportFailed(FetchResult result) const;

    // The reason and cause when a proxy wants credentials or refused the ones given.
    static FetchResult proxyCredentials(Route route);
    // What the proxy's answer to a tunnel's CONNECT with this status means, when it refused the tunnel.
    static std::optional<FetchResult> tunnelRefused(long status, Route route);

private:
    enum class Use { Waiting, Keep, Discard };
    bool headDone(const Framing::ResponseHead& head);
    bool keep(QByteArrayView data);
    FetchResult follow(const QUrl& next);
    QString statusFailure(const Framing::ResponseHead& head) const;

    Fetcher::Request m_request;
    Limits m_limits;
    QUrl m_url;
    Route m_route;
    int m_hops = 0;

    Framing::HeadReader m_heads;
    Use m_use = Use::Waiting;
    Framing::BodyFraming m_framing;
    Framing::ChunkDecoder m_chunks;
    bool m_redirect = false;
    qint64 m_bodyBytes = 0;
    qint64 m_discarded = 0;
    qint64 m_excess = 0;
    bool m_someExcess = false;
    QByteArray m_memory;
    QString m_failure;
    bool m_sinkFailed = false;
    bool m_unflushed = false;
};
