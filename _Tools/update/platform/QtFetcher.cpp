/*
 * Fetches http addresses over a plain QTcpSocket with a hand-built HTTP/1.1 GET, following up to
 * five redirects. fetch runs one exchange per hop. Each exchange connects on the route routeFor
 * picks (direct, through an HTTP proxy in absolute form, or through SOCKS5), sends the request
 * once connected, and turns the event loop, feeding each read to an Exchange. Exchange parses the
 * head with the Framing helpers, skips interim answers, and hands the body to a sink or to memory
 * under a size cap. The loop ends on a result, a redirect, a cancel, a closed connection, a stall,
 * or a rate under the floor that RateWindow watches.
 */
#include "platform/QtFetcher.h"

#include "core/Framing.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QNetworkProxyFactory>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <deque>

using namespace Framing;

namespace {

// What one read takes from the socket, and all that the socket holds before it is read.
constexpr qint64 readChunk = 256 << 10;
// Below this size a head is parsed only once its end is seen. At this size it goes to parseHead,
// which gets the same limit.
constexpr qsizetype headLimit = 64 << 10;
constexpr int interimLimit = 8;
constexpr int redirectLimit = 5;

QByteArray requestFor(const QUrl& url, bool absoluteForm)
{
    QByteArray target = absoluteForm
        ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
        : url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    // A URL without a path still needs a target.
    if (target.isEmpty())
        target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(80) != 80)
        host += ':' + QByteArray::number(url.port());
    // Byte for byte as the server has it: no compression, nothing from a cache on the way.
    return "GET " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nUser-Agent: Ostrevan Update\r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
          "Cache-Control: no-cache\r\nPragma: no-cache\r\nConnection: close\r\n\r\n";
}

// 1500 ms gives "1.5 s".
QString seconds(int ms)
{
    return QString::number(ms / 1000.0) + QStringLiteral(" s");
}

QString tooLarge()
{
    return QStringLiteral("more than %1 MiB").arg(Fetcher::memoryBodyLimit >> 20);
}

// One request and its response, fed the bytes that arrive; ends with a result or a redirect.
class Exchange {
public:
    // url and progress are held by reference, so they must outlive the Exchange, as they do in
    // QtFetcher::exchange.
    Exchange(const QUrl& url, QIODevice* sink, const Fetcher::Progress& progress)
        : m_url(url)
        , m_sink(sink)
        , m_progress(progress)
    {
    }

    bool ended() const { return m_ended; }
    FetchResult& result() { return m_result; }
    const QUrl& redirect() const { return m_redirect; }

    // The most the next read may take: nothing past a stated length.
    qint64 wanted() const
    {
        // With a stated length, the read stops at the body's end so that later bytes stay in the
        // socket: length 1000 with 900 kept allows 100.
        if (m_inBody && m_framing.kind == BodyFraming::Kind::Length)
            return std::min(readChunk, m_framing.length - m_result.bytes);
        return readChunk;
    }

    void take(QByteArrayView bytes)
    {
        if (m_inBody) {
            takeBody(bytes);
            return;
        }
        m_headBytes.append(bytes);
        takeHead();
    }

    // Inside the body, the close is judged as the transfer's end. Before any byte, the socket's
    // own error is reported, unless the server simply closed.
    void connectionEnded(const QAbstractSocket& socket, qint64 received)
    {
        if (m_inBody)
            finish(TransferEnd::ConnectionEnded);
        else if (received == 0 && socket.error() != QAbstractSocket::RemoteHostClosedError)
            fail(socket.errorString());
        else
            fail(received == 0 ? QStringLiteral("connection closed before any response")
                               : QStringLiteral("connection closed in the response head"));
    }

    void fail(const QString& why)
    {
        m_result.status = FetchResult::Status::Failed;
        m_result.error = why;
        m_result.body.clear();
        m_ended = true;
    }

private:
    void takeHead()
    {
        while (true) {
            // Parsed only once its empty line may be there or it is too long, so that a head sent a byte at
            // a time is not read again from its start for each byte.
            const qsizetype from = std::max<qsizetype>(0, m_searchedTo - 2);
            m_searchedTo = m_headBytes.size();
            if (m_headBytes.size() < headLimit && m_headBytes.indexOf("\n\n", from) < 0
                && m_headBytes.indexOf("\n\r\n", from) < 0)
                return;
            const HeadParse parse = parseHead(m_headBytes, headLimit);
            if (parse.state == HeadParse::State::NeedMore)
                return;
            if (parse.state == HeadParse::State::Bad)
                return fail(QStringLiteral("bad response: ") + parse.error);
            // The head's bytes are dropped; what follows is the next response or the body.
            m_headBytes.remove(0, parse.size);
            m_searchedTo = 0;
            const int status = parse.head.status;
            // An interim answer such as 100 Continue comes before the real one.
            if (status >= 100 && status < 200 && status != 101) {
                if (++m_interims > interimLimit)
                    return fail(QStringLiteral("more than %1 interim responses").arg(interimLimit));
                continue;
            }
            m_head = parse.head;
            break;
        }
        const QList<QByteArray> locations = m_head.values("Location");
        const int status = m_head.status;
        // A redirect is followed only with exactly one Location and only to http. Anything else
        // falls through, and its body is read as the result.
        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
            && locations.size() == 1) {
            // A relative Location is resolved against the address just asked.
            const QUrl target = m_url.resolved(QUrl::fromEncoded(locations.front()));
            if (target.scheme() == QLatin1String("http")) {
                m_redirect = target;
                m_ended = true;
                return;
            }
        }
        m_framing = bodyFraming(m_head);
        if (m_framing.kind == BodyFraming::Kind::Refused)
            return fail(m_framing.reason);
        // Without a sink, a stated length over the memory limit fails before any body byte is
        // kept.
        if (!m_sink && m_framing.length > Fetcher::memoryBodyLimit)
            return fail(tooLarge());
        m_inBody = true;
        if (m_progress)
            m_progress(0, m_framing.length);
        // Bytes that came after the head in the same read are the start of the body.
        const QByteArray rest = std::exchange(m_headBytes, {});
        takeBody(rest);
    }

    void takeBody(QByteArrayView bytes)
    {
        // With a stated length, no more than the rest of the length is kept from one call, and the
        // remainder is ignored. Chunked input goes through the decoder, and the loop repeats while
        // input is left and the body is not yet whole.
        while (!m_ended && !bodyWhole()) {
            QByteArrayView data;
            if (m_framing.kind == BodyFraming::Kind::Length) {
                data = bytes.first(std::min<qint64>(bytes.size(), m_framing.length - m_result.bytes));
                bytes = {};
            } else {
                data = m_chunks.take(bytes);
                if (m_chunks.bad())
                    return fail(QStringLiteral("bad chunk: ") + m_chunks.error());
            }
            if (!data.isEmpty())
                keep(data);
            if (bytes.isEmpty())
                break;
        }
        if (!m_ended && bodyWhole())
            finish(TransferEnd::BodyEnd);
    }

    bool bodyWhole() const
    {
        return m_framing.kind == BodyFraming::Kind::Length ? m_result.bytes == m_framing.length
                                                           : m_chunks.done();
    }

    void keep(QByteArrayView data)
    {
        if (m_sink) {
            // A short write ends the exchange as SinkFailed with the sink's error text, not as
            // Failed. Bytes already written stay in the sink.
            if (m_sink->write(data.data(), data.size()) != data.size()) {
                m_result.status = FetchResult::Status::SinkFailed;
                m_result.error = m_sink->errorString();
                m_ended = true;
                return;
            }
        } else {
            // Checked before appending, so the body held in memory never passes memoryBodyLimit.
            if (m_result.bytes + data.size() > Fetcher::memoryBodyLimit)
                return fail(tooLarge());
            m_result.body.append(data);
        }
        m_result.bytes += data.size();
        if (m_progress)
            m_progress(m_result.bytes, m_framing.length);
    }

    void finish(TransferEnd end)
    {
        // judge weighs the head, the byte count and how the transfer ended. Any text it returns is
        // a failure.
        const QString verdict = judge(m_head, m_result.bytes, end);
        if (!verdict.isEmpty())
            return fail(verdict);
        m_result.status = FetchResult::Status::Ok;
        m_ended = true;
    }

    const QUrl& m_url;
    QIODevice* m_sink;
    const Fetcher::Progress& m_progress;
    FetchResult m_result;
    QUrl m_redirect;
    bool m_ended = false;
    QByteArray m_headBytes;
    qsizetype m_searchedTo = 0;
    int m_interims = 0;
    ResponseHead m_head;
    BodyFraming m_framing;
    bool m_inBody = false;
    ChunkDecoder m_chunks;
};

// The average rate over the last window: samples of the bytes received so far, one per tick.
class RateWindow {
public:
    // The samples start with one at time 0 with 0 bytes, so the first window counts from the start
    // of the exchange.
    RateWindow(qint64 floorBytesPerSecond, int windowMs, int tickMs)
        : m_floor(floorBytesPerSecond)
        , m_windowMs(windowMs)
        , m_tickMs(tickMs)
    {
    }

    // False once a whole window has passed with less than the floor on average.
    bool keepsUp(qint64 nowMs, qint64 received)
    {
        if (m_floor <= 0 || m_windowMs <= 0)
            return true;
        // At most one sample per tick keeps the deque small: a 30000 ms window at 1000 ms ticks
        // holds about 31.
        if (nowMs - m_samples.back().ms >= m_tickMs)
            m_samples.push_back({ nowMs, received });
        // Drops the oldest while the next is still at or before the window's start, so front stays
        // the latest sample no later than that start.
        while (m_samples.size() > 1 && m_samples[1].ms <= nowMs - m_windowMs)
            m_samples.pop_front();
        const Sample& start = m_samples.front();
        // True until a whole window has passed since the first sample. After that the bytes since
        // front must reach floor times window: 1024 B/s over 10000 ms needs 10240 bytes.
        return start.ms > nowMs - m_windowMs || (received - start.bytes) * 1000 >= m_floor * m_windowMs;
    }

private:
    struct Sample {
        qint64 ms;
        qint64 bytes;
    };
    qint64 m_floor;
    int m_windowMs;
    int m_tickMs;
    std::deque<Sample> m_samples { { 0, 0 } };
};

}

struct QtFetcher::Route {
    QString host;
    quint16 port = 80;
    QNetworkProxy socketProxy = QNetworkProxy::NoProxy;
    bool absoluteForm = false;
};

QtFetcher::QtFetcher(int stallMs, qint64 floorBytesPerSecond, int floorWindowMs)
    : m_stallMs(stallMs)
    , m_floorBytesPerSecond(floorBytesPerSecond)
    , m_floorWindowMs(floorWindowMs)
{
}

// Clears a cancel. A proxy with an empty host, or a port that is zero or not a number, makes every
// later exchange fail at once.
void QtFetcher::setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    m_connection = connection;
    m_cancelled = false;
    m_proxyUsable = true;
    if (connection == Connection::Proxy) {
        bool ok = false;
        m_proxyPort = proxyPort.toUShort(&ok);
        m_proxyHost = proxyHost.trimmed();
        m_proxyUsable = ok && m_proxyPort != 0 && !m_proxyHost.isEmpty();
    }
}

// Only sets the flag and wakes the event dispatcher, so a loop blocked in processEvents returns
// and sees it.
void QtFetcher::cancel()
{
    m_cancelled = true;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->wakeUp();
}

QtFetcher::Route QtFetcher::routeFor(const QUrl& url) const
{
    Route route { url.host(), quint16(url.port(80)) };
    QNetworkProxy proxy = QNetworkProxy::NoProxy;
    if (m_connection == Connection::Proxy)
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, m_proxyHost, m_proxyPort);
    else if (m_connection == Connection::System)
        proxy = QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0);
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        // Through an HTTP proxy, the socket connects to the proxy and the request names the whole
        // URL.
        route.host = proxy.hostName();
        route.port = proxy.port();
        route.absoluteForm = true;
        break;
    case QNetworkProxy::Socks5Proxy:
        // SOCKS5 is handled by the socket itself, so the request stays in origin form.
        route.socketProxy = proxy;
        break;
    default:
        break;
    }
    return route;
}

QString QtFetcher::stallReason() const
{
    return QStringLiteral("nothing received for ") + seconds(m_stallMs);
}

QString QtFetcher::floorReason() const
{
    // 2048 gives "2 KiB/s"; 1500 gives "1500 bytes/s".
    const QString floor = m_floorBytesPerSecond % 1024 == 0
        ? QStringLiteral("%1 KiB/s").arg(m_floorBytesPerSecond / 1024)
        : QStringLiteral("%1 bytes/s").arg(m_floorBytesPerSecond);
    return QStringLiteral("under ") + floor + QStringLiteral(" over ") + seconds(m_floorWindowMs);
}

FetchResult QtFetcher::fetch(const QUrl& url, QIODevice* sink, const Progress& progress)
{
    QUrl next = url;
    // Hop 0 is the first request. If the sixth request also redirects, the loop ends with the
    // error below.
    for (int hop = 0; hop <= redirectLimit; ++hop) {
        QUrl redirect;
        FetchResult result = exchange(next, sink, progress, redirect);
        if (redirect.isEmpty())
            return result;
        next = redirect;
    }
    FetchResult result;
    result.error = QStringLiteral("more than %1 redirects").arg(redirectLimit);
    return result;
}

FetchResult QtFetcher::exchange(const QUrl& url, QIODevice* sink, const Progress& progress, QUrl& redirect)
{
    Exchange exchange(url, sink, progress);
    // Refused before any connection is made.
    if (m_cancelled)
        exchange.fail(QStringLiteral("cancelled"));
    else if (!m_proxyUsable)
        exchange.fail(QStringLiteral("the proxy host or port is not usable"));
    else if (url.scheme() != QLatin1String("http") || url.host().isEmpty())
        exchange.fail(QStringLiteral("not an http address: ") + url.toDisplayString());
    if (exchange.ended())
        return exchange.result();

    const Route route = routeFor(url);
    QTcpSocket socket;
    socket.setProxy(route.socketProxy);
    // Qt holds no more than this of what the server sends before it is read here.
    socket.setReadBufferSize(readChunk);
    // A tenth of the shorter limit, kept between 10 and 1000 ms: stall 30000 ms with window 20000
    // ms gives 1000, and 50 with 50 gives 10.
    const int tickMs = std::clamp(std::min(m_stallMs, m_floorWindowMs) / 10, 10, 1000);
    RateWindow rate(m_floorBytesPerSecond, m_floorWindowMs, tickMs);
    // The wait below returns at each tick at the latest, so that the clocks are looked at.
    QTimer tick;
    tick.start(tickMs);
    QElapsedTimer clock;
    clock.start();
    socket.connectToHost(route.host, route.port);

    bool sent = false;
    qint64 received = 0;
    // Starts at 0, so the stall clock also covers connecting and the wait for the first byte.
    qint64 lastArrival = 0;
    QByteArray buffer(readChunk, Qt::Uninitialized);
    while (!exchange.ended()) {
        if (m_cancelled) {
            exchange.fail(QStringLiteral("cancelled"));
            break;
        }
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(requestFor(url, route.absoluteForm));
            sent = true;
        }
        while (!exchange.ended() && socket.bytesAvailable() > 0) {
            const qint64 size = socket.read(buffer.data(), exchange.wanted());
            if (size <= 0)
                break;
            received += size;
            lastArrival = clock.elapsed();
            exchange.take(QByteArrayView(buffer.constData(), size));
        }
        if (exchange.ended())
            break;
        // A closed socket ends the exchange only once everything buffered has been read.
        if (socket.state() == QAbstractSocket::UnconnectedState && socket.bytesAvailable() == 0) {
            exchange.connectionEnded(socket, received);
            break;
        }
        const qint64 now = clock.elapsed();
        // The stall is checked before the rate, so a silent connection reports the stall.
        if (now - lastArrival >= m_stallMs)
            exchange.fail(stallReason());
        else if (!rate.keepsUp(now, received))
            exchange.fail(floorReason());
        else
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // abort drops the connection at once, without waiting to flush or close gracefully.
    socket.abort();
    redirect = exchange.redirect();
    return std::move(exchange.result());
}
