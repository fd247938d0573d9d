#include "platform/CurlFetcher.h"

#include "core/Framing.h"
#include "core/NetworkEnvironment.h"

#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>

using namespace Framing;

namespace {

constexpr qsizetype headLimit = 64 << 10;
// Of a body that does not count (an error page, a redirect), this much is read so that its connection
// stays usable; more, and the connection goes.
constexpr qint64 discardLimit = 64 << 10;
constexpr int redirectLimit = 5;
constexpr long receiveBuffer = 256 << 10;

QString seconds(int ms)
{
    return QString::number(ms / 1000.0) + QStringLiteral(" s");
}

QString tooLarge()
{
    return QStringLiteral("more than %1 MiB").arg(Fetcher::memoryBodyLimit >> 20);
}

// The average rate over the last window: samples of the bytes received so far, one per tick.
class RateWindow {
public:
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
        if (nowMs - m_samples.back().ms >= m_tickMs)
            m_samples.push_back({ nowMs, received });
        while (m_samples.size() > 1 && m_samples[1].ms <= nowMs - m_windowMs)
            m_samples.pop_front();
        const Sample& start = m_samples.front();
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

// The proxy a fetch goes through, in curl's form; empty for none.
struct ProxyRoute {
    QByteArray url;
    QByteArray user;
    QByteArray password;
    bool credentials() const { return !user.isEmpty() || !password.isEmpty(); }
};

QByteArray hostForUrl(const QString& host)
{
    return host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
}

ProxyRoute routeOf(const QNetworkProxy& proxy)
{
    ProxyRoute route;
    const QByteArray address = hostForUrl(proxy.hostName()) + ':' + QByteArray::number(proxy.port());
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        route.url = "http://" + address;
        break;
    case QNetworkProxy::Socks5Proxy:
        // The proxy resolves the host name, as it does for a tunnel.
        route.url = "socks5h://" + address;
        break;
    default:
        return route;
    }
    route.user = proxy.user().toUtf8();
    route.password = proxy.password().toUtf8();
    return route;
}

// all_proxy, which the system's proxy settings do not read, for an address they send direct.
ProxyRoute allProxyFor(const QUrl& url)
{
    const QByteArray value = qgetenv("all_proxy").isEmpty() ? qgetenv("ALL_PROXY") : qgetenv("all_proxy");
    if (value.isEmpty())
        return {};
    const QByteArray noProxy = qgetenv("no_proxy").isEmpty() ? qgetenv("NO_PROXY") : qgetenv("no_proxy");
    if (bypassesProxy(url.host(), noProxy))
        return {};
    const QUrl proxy(QString::fromUtf8(value));
    const QString scheme = proxy.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::NoProxy;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h")
        || scheme == QLatin1String("socks"))
        type = QNetworkProxy::Socks5Proxy;
    if (type == QNetworkProxy::NoProxy || proxy.host().isEmpty())
        return {};
    return routeOf(
        QNetworkProxy(type, proxy.host(), quint16(proxy.port(type == QNetworkProxy::HttpProxy ? 80 : 1080)),
            proxy.userName(QUrl::FullyDecoded), proxy.password(QUrl::FullyDecoded)));
}

}

struct CurlFetcher::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

struct CurlFetcher::Transfer {
    enum class Body { Waiting, Keep, Discard };

    explicit Transfer(quint64 id)
        : id(id)
    {
    }
    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // A new hop starts reading afresh.
    void startHop()
    {
        heads = HeadReader(headLimit);
        body = Body::Waiting;
        framing = {};
        chunks = {};
        bodyBytes = 0;
        discarded = 0;
        redirect = false;
        status = 0;
    }

    quint64 id;
    CurlFetcher* owner = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errors[CURL_ERROR_SIZE] = {};
    Request request;
    Done done;
    QUrl url;
    int hops = 0;
    ProxyRoute proxy;
    bool added = false;
    QString early; // a failure known before anything was sent

    HeadReader heads { headLimit };
    Body body = Body::Waiting;
    BodyFraming framing;
    ChunkDecoder chunks;
    int status = 0;
    bool redirect = false;
    qint64 bodyBytes = 0;
    qint64 discarded = 0;
    QByteArray memory;
    QString failure; // why this side ended the exchange
    bool sinkFailed = false;
    bool unflushed = false; // body bytes given to the sink since its last flush

    QElapsedTimer clock;
    qint64 received = 0;
    qint64 lastArrival = 0;
    std::unique_ptr<RateWindow> rate;

    void arrived(qint64 size)
    {
        received += size;
        lastArrival = clock.elapsed();
    }
};

CurlFetcher::CurlFetcher(int stallMs, qint64 floorBytesPerSecond, int floorWindowMs)
    : m_stallMs(stallMs)
    , m_floorBytesPerSecond(floorBytesPerSecond)
    , m_floorWindowMs(floorWindowMs)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    m_multi = curl_multi_init();
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlFetcher::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlFetcher::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    m_pace.setInterval(
        std::clamp(std::min(m_stallMs, m_floorWindowMs > 0 ? m_floorWindowMs : m_stallMs) / 10, 10, 1000));
    connect(&m_pace, &QTimer::timeout, this, [this] { checkPace(); });
}

CurlFetcher::~CurlFetcher()
{
    cancelAll();
    m_watches.clear();
    curl_multi_cleanup(m_multi);
    curl_global_cleanup();
}

void CurlFetcher::setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    m_connection = connection;
    m_proxyHost = proxyHost;
    m_proxyPort = proxyPort;
}

int CurlFetcher::onSocket(void*, int socket, int what, void* self, void*)
{
    static_cast<CurlFetcher*>(self)->watch(socket, what);
    return 0;
}

int CurlFetcher::onTimer(void*, long ms, void* self)
{
    auto* fetcher = static_cast<CurlFetcher*>(self);
    if (ms < 0)
        fetcher->m_timer.stop();
    else
        fetcher->m_timer.start(int(std::min<long>(ms, 1 << 30)));
    return 0;
}

void CurlFetcher::watch(int socket, int what)
{
    if (what == CURL_POLL_REMOVE) {
        const auto found = m_watches.find(socket);
        if (found == m_watches.end())
            return;
        // curl may drop a socket inside that socket's own notification: the notifier goes later.
        for (std::unique_ptr<QSocketNotifier>* notifier : { &found->second->read, &found->second->write }) {
            if (*notifier) {
                (*notifier)->setEnabled(false);
                notifier->release()->deleteLater();
            }
        }
        m_watches.erase(found);
        return;
    }
    std::unique_ptr<Watch>& entry = m_watches[socket];
    if (!entry)
        entry = std::make_unique<Watch>();
    const auto ensure
        = [this, socket](std::unique_ptr<QSocketNotifier>& notifier, QSocketNotifier::Type type, bool on) {
              if (!notifier && on) {
                  notifier = std::make_unique<QSocketNotifier>(socket, type);
                  const int flag = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
                  connect(notifier.get(), &QSocketNotifier::activated, this,
                      [this, socket, flag] { act(socket, flag); });
              }
              if (notifier)
                  notifier->setEnabled(on);
          };
    ensure(entry->read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    ensure(entry->write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlFetcher::act(int socket, int flags)
{
    int running = 0;
    curl_multi_socket_action(m_multi, socket, flags, &running);
    // What came in this go reaches its sink's place before the next wait.
    for (const std::unique_ptr<Transfer>& t : m_transfers) {
        if (t->unflushed && t->request.sink && !t->sinkFailed && !t->request.sink->flush())
            t->sinkFailed = true;
        t->unflushed = false;
    }
    collectFinished();
    failSinks();
}

void CurlFetcher::collectFinished()
{
    // Read every message first: what a done function does may remove other transfers.
    std::vector<std::pair<quint64, CURLcode>> ended;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char* data = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &data);
        ended.emplace_back(reinterpret_cast<Transfer*>(data)->id, message->data.result);
    }
    for (const auto& [id, code] : ended) {
        if (Transfer* transfer = find(id))
            finished(*transfer, code);
    }
}

// The transfer still under way with that id; a done function may have ended others.
CurlFetcher::Transfer* CurlFetcher::find(quint64 id) const
{
    for (const std::unique_ptr<Transfer>& transfer : m_transfers) {
        if (transfer->id == id)
            return transfer.get();
    }
    return nullptr;
}

void CurlFetcher::start(const Request& request, Done done)
{
    auto transfer = std::make_unique<Transfer>(++m_lastId);
    transfer->owner = this;
    transfer->request = request;
    transfer->done = std::move(done);
    transfer->url = request.url;
    transfer->clock.start();
    transfer->rate = std::make_unique<RateWindow>(m_floorBytesPerSecond, m_floorWindowMs, m_pace.interval());
    Transfer& t = *transfer;
    m_transfers.push_back(std::move(transfer));
    if (!m_pace.isActive())
        m_pace.start();

    if (m_connection == Connection::Proxy) {
        bool ok = false;
        const quint16 port = m_proxyPort.toUShort(&ok);
        const QString host = m_proxyHost.trimmed();
        if (!ok || port == 0 || host.isEmpty() || host.contains(QLatin1Char('/'))
            || host.contains(QLatin1Char('@')))
            t.early = QStringLiteral("the proxy host or port is not usable");
        else
            t.proxy.url = "http://" + hostForUrl(host) + ':' + QByteArray::number(port);
    }
    if (t.early.isEmpty())
        begin(t);
    if (!t.early.isEmpty()) {
        const quint64 id = t.id;
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (Transfer* transfer = find(id))
                    fail(*transfer, transfer->early);
            },
            Qt::QueuedConnection);
    }
}

// Sets up the current hop of the transfer and hands it to curl; early says why it could not be.
void CurlFetcher::begin(Transfer& t)
{
    const QString scheme = t.url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || t.url.host().isEmpty()) {
        t.early
            = QStringLiteral("not an http or https address: ") + t.url.toDisplayString(QUrl::RemoveUserInfo);
        return;
    }
    if (m_connection == Connection::System) {
        t.proxy = routeOf(QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(t.url)).value(0));
        if (t.proxy.url.isEmpty())
            t.proxy = allProxyFor(t.url);
    }
    t.startHop();
    if (!t.easy) {
        t.easy = curl_easy_init();
        CURL* easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errors);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are judged here, hop by hop.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // The body byte for byte as the server framed it: the framing is judged here.
        curl_easy_setopt(easy, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlFetcher::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlFetcher::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBuffer);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "Ostrevan Update");
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // OpenSSL programs take their trusted certificates from SSL_CERT_FILE and SSL_CERT_DIR; curl itself
        // does not look, and knows only where the system it was built on keeps them.
        const QByteArray folder = qgetenv("SSL_CERT_DIR");
        const QByteArray file = trustedCertificates(qgetenv("SSL_CERT_FILE"), folder,
            [](const QByteArray& path) { return ::access(path.constData(), R_OK) == 0; });
        if (!file.isEmpty())
            curl_easy_setopt(easy, CURLOPT_CAINFO, file.constData());
        if (!folder.isEmpty())
            curl_easy_setopt(easy, CURLOPT_CAPATH, folder.constData());
        // Byte for byte as the server has it: no compression, nothing from a cache on the way.
        for (const char* header :
            { "Accept-Encoding: identity", "Cache-Control: no-cache", "Pragma: no-cache" })
            t.headers = curl_slist_append(t.headers, header);
        if (t.request.resumeFrom > 0) {
            t.headers = curl_slist_append(t.headers, ("If-Range: " + t.request.validator).constData());
            const QByteArray range = QByteArray::number(t.request.resumeFrom) + '-';
            curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
        }
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
    }
    const QByteArray url = t.url.toEncoded(QUrl::RemoveFragment);
    curl_easy_setopt(t.easy, CURLOPT_URL, url.constData());
    // Fetches to one https server share one HTTP/2 connection rather than each opening its own.
    curl_easy_setopt(t.easy, CURLOPT_PIPEWAIT, scheme == QLatin1String("https") ? 1L : 0L);
    // Always named, so that curl never takes a proxy from the environment on its own.
    curl_easy_setopt(t.easy, CURLOPT_PROXY, t.proxy.url.constData());
    curl_easy_setopt(t.easy, CURLOPT_PROXYUSERNAME, t.proxy.user.constData());
    curl_easy_setopt(t.easy, CURLOPT_PROXYPASSWORD, t.proxy.password.constData());
    curl_easy_setopt(t.easy, CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
    if (curl_multi_add_handle(m_multi, t.easy) != CURLM_OK) {
        t.early = QStringLiteral("the transfer could not start");
        return;
    }
    t.added = true;
}

void CurlFetcher::cancelAll()
{
    std::vector<std::unique_ptr<Transfer>> gone = std::move(m_transfers);
    m_transfers.clear();
    for (const std::unique_ptr<Transfer>& transfer : gone) {
        if (transfer->added)
            curl_multi_remove_handle(m_multi, transfer->easy);
    }
    m_pace.stop();
}

void CurlFetcher::report(Transfer& t, FetchResult result)
{
    if (t.added)
        curl_multi_remove_handle(m_multi, t.easy);
    t.added = false;
    Done done = std::move(t.done);
    const auto found = std::find_if(m_transfers.begin(), m_transfers.end(),
        [&t](const std::unique_ptr<Transfer>& transfer) { return transfer.get() == &t; });
    if (found != m_transfers.end())
        m_transfers.erase(found);
    if (m_transfers.empty())
        m_pace.stop();
    if (done)
        done(result);
}

void CurlFetcher::fail(Transfer& t, const QString& why)
{
    FetchResult result;
    result.error = why;
    report(t, std::move(result));
}

void CurlFetcher::checkPace()
{
    std::vector<std::pair<quint64, QString>> slow;
    for (const std::unique_ptr<Transfer>& t : m_transfers) {
        if (!t->added)
            continue;
        const qint64 now = t->clock.elapsed();
        if (now - t->lastArrival >= m_stallMs)
            slow.emplace_back(t->id, stallReason());
        else if (!t->rate->keepsUp(now, t->received))
            slow.emplace_back(t->id, floorReason());
    }
    for (const auto& [id, why] : slow) {
        if (Transfer* transfer = find(id))
            fail(*transfer, why);
    }
}

QString CurlFetcher::stallReason() const
{
    return QStringLiteral("nothing received for ") + seconds(m_stallMs);
}

QString CurlFetcher::floorReason() const
{
    const QString floor = m_floorBytesPerSecond % 1024 == 0
        ? QStringLiteral("%1 KiB/s").arg(m_floorBytesPerSecond / 1024)
        : QStringLiteral("%1 bytes/s").arg(m_floorBytesPerSecond);
    return QStringLiteral("under ") + floor + QStringLiteral(" over ") + seconds(m_floorWindowMs);
}

size_t CurlFetcher::onHeader(char* data, size_t size, size_t count, void* transfer)
{
    auto& t = *static_cast<Transfer*>(transfer);
    const size_t bytes = size * count;
    t.arrived(qint64(bytes));
    // Nothing may be thrown through curl.
    try {
        return t.owner->headerLine(t, QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
    } catch (const std::exception&) {
        t.failure = QStringLiteral("out of memory");
        return 0;
    }
}

size_t CurlFetcher::onBody(char* data, size_t size, size_t count, void* transfer)
{
    auto& t = *static_cast<Transfer*>(transfer);
    const size_t bytes = size * count;
    t.arrived(qint64(bytes));
    try {
        return t.owner->bodyData(t, QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
    } catch (const std::exception&) {
        t.failure = QStringLiteral("out of memory");
        return 0;
    }
}

// Each line of the head as it arrives; at its end, what becomes of the body. False ends the exchange.
bool CurlFetcher::headerLine(Transfer& t, QByteArrayView line)
{
    // Lines after the final head are an HTTP/2 stream's trailer.
    if (t.heads.state() != HeadReader::State::Reading)
        return true;
    if (t.heads.take(line) == HeadReader::State::Bad) {
        t.failure = QStringLiteral("bad response: ") + t.heads.error();
        return false;
    }
    if (t.heads.state() != HeadReader::State::Done)
        return true;
    const ResponseHead& head = t.heads.head();
    t.status = head.status;
    const bool redirect = head.status == 301 || head.status == 302 || head.status == 303 || head.status == 307
        || head.status == 308;
    if (redirect && head.values("Location").size() == 1) {
        t.redirect = true;
        t.body = Transfer::Body::Discard;
        return true;
    }
    t.framing = bodyFraming(head, RangeAsked { t.request.resumeFrom, t.request.resumeTotal });
    if (t.framing.kind == BodyFraming::Kind::Refused) {
        // A status that does not count ends the fetch once its body has been read past, keeping the
        // connection; a body that cannot be framed ends it at once.
        if (head.status != 200 && !(t.request.resumeFrom > 0 && head.status == 206)) {
            t.body = Transfer::Body::Discard;
            return true;
        }
        t.failure = t.framing.reason;
        return false;
    }
    if (!t.request.sink && t.framing.length > memoryBodyLimit) {
        t.failure = tooLarge();
        return false;
    }
    t.body = Transfer::Body::Keep;
    if (t.request.sink) {
        if (!t.request.sink->begin({ t.framing.offset, t.framing.total, validatorOf(head) })) {
            t.sinkFailed = true;
            return false;
        }
    } else {
        t.memory.clear();
    }
    if (t.request.progress)
        t.request.progress(t.framing.offset, t.framing.total);
    return true;
}

bool CurlFetcher::bodyData(Transfer& t, QByteArrayView data)
{
    switch (t.body) {
    case Transfer::Body::Waiting:
        return true;
    case Transfer::Body::Discard:
        t.discarded += data.size();
        return t.discarded <= discardLimit;
    case Transfer::Body::Keep:
        break;
    }
    if (t.framing.kind != BodyFraming::Kind::Chunked)
        return keep(t, data);
    while (!data.isEmpty() && !t.chunks.done()) {
        const QByteArrayView piece = t.chunks.take(data);
        if (t.chunks.bad()) {
            t.failure = QStringLiteral("bad chunk: ") + t.chunks.error();
            return false;
        }
        if (!piece.isEmpty() && !keep(t, piece))
            return false;
    }
    return true;
}

bool CurlFetcher::keep(Transfer& t, QByteArrayView data)
{
    if (t.request.sink) {
        if (!t.request.sink->write(data)) {
            t.sinkFailed = true;
            return false;
        }
        t.unflushed = true;
    } else {
        if (t.memory.size() + data.size() > memoryBodyLimit) {
            t.failure = tooLarge();
            return false;
        }
        t.memory.append(data);
    }
    t.bodyBytes += data.size();
    if (t.request.progress)
        t.request.progress(t.framing.offset + t.bodyBytes, t.framing.total);
    return true;
}

namespace {

QString systemReason(long code)
{
    return QString::fromLocal8Bit(std::strerror(int(code)));
}

}

// Why an exchange ended before its head was whole: the network, the proxy, TLS.
QString CurlFetcher::transportError(Transfer& t, int code, FetchResult::Cause& cause) const
{
    const QString said = QString::fromLocal8Bit(t.errors).trimmed();
    const bool viaProxy = !t.proxy.url.isEmpty();
    long connectCode = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 407)
        return proxyCredentialsReason(t, cause);
    if (connectCode >= 300)
        return QStringLiteral("the proxy refused the tunnel (status %1)").arg(connectCode);
    if (t.heads.started()) {
        if (code == CURLE_OUT_OF_MEMORY || said.startsWith(QLatin1String("Too large")))
            return QStringLiteral("bad response: response head longer than %1 bytes").arg(headLimit);
        if (code == CURLE_WEIRD_SERVER_REPLY && said.contains(QLatin1String("Content-Length")))
            return QStringLiteral("invalid length");
        if (code == CURLE_WEIRD_SERVER_REPLY)
            return QStringLiteral("bad response: ") + said;
        return QStringLiteral("connection closed in the response head");
    }
    long systemCode = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &systemCode);
    switch (code) {
    case CURLE_GOT_NOTHING:
        return QStringLiteral("connection closed before any response");
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("bad response: ") + said;
    case CURLE_COULDNT_CONNECT:
        return (viaProxy ? QStringLiteral("the proxy: ") : QString())
            + (systemCode ? systemReason(systemCode) : said);
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("the proxy's host name is not known");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("the host name %1 is not known").arg(t.url.host());
    case CURLE_PEER_FAILED_VERIFICATION:
        cause = FetchResult::Cause::Certificate;
        return QStringLiteral("the server's certificate does not check out: ") + said;
    case CURLE_SSL_CONNECT_ERROR:
        cause = FetchResult::Cause::Certificate;
        return QStringLiteral("no secure connection: ") + said;
    case CURLE_SSL_CACERT_BADFILE:
        cause = FetchResult::Cause::Certificate;
        return QStringLiteral("the trusted certificates cannot be read: ") + said;
    case CURLE_PROXY: {
        long socks = CURLPX_OK;
        curl_easy_getinfo(t.easy, CURLINFO_PROXY_ERROR, &socks);
        if (socks == CURLPX_NO_AUTH || socks == CURLPX_USER_REJECTED)
            return proxyCredentialsReason(t, cause);
        return QStringLiteral("the proxy: ") + said;
    }
    default:
        return said.isEmpty() ? QString::fromLatin1(curl_easy_strerror(CURLcode(code))) : said;
    }
}

QString CurlFetcher::proxyCredentialsReason(const Transfer& t, FetchResult::Cause& cause) const
{
    cause = FetchResult::Cause::ProxyCredentials;
    return t.proxy.credentials() ? QStringLiteral("the proxy refused the user name and password")
                                 : QStringLiteral("the proxy asks for a user name and password");
}

// Transfers whose sink failed between curl's callbacks end as such.
void CurlFetcher::failSinks()
{
    std::vector<quint64> failed;
    for (const std::unique_ptr<Transfer>& t : m_transfers) {
        if (t->sinkFailed && t->added)
            failed.push_back(t->id);
    }
    for (const quint64 id : failed) {
        if (Transfer* transfer = find(id))
            finished(*transfer, CURLE_WRITE_ERROR);
    }
}

void CurlFetcher::finished(Transfer& t, int code)
{
    if (t.request.sink && t.unflushed && !t.sinkFailed && !t.request.sink->flush())
        t.sinkFailed = true;
    t.unflushed = false;
    FetchResult result;
    if (t.sinkFailed) {
        result.status = FetchResult::Status::SinkFailed;
        result.error = t.request.sink->error();
        return report(t, std::move(result));
    }
    if (!t.failure.isEmpty())
        return fail(t, t.failure);
    if (t.heads.state() != HeadReader::State::Done) {
        result.error = transportError(t, code, result.cause);
        return report(t, std::move(result));
    }
    if (t.redirect)
        return follow(t);
    if (t.body == Transfer::Body::Discard) {
        if (t.status == 407 && !t.proxy.url.isEmpty())
            result.error = proxyCredentialsReason(t, result.cause);
        else
            result.error
                = t.framing.reason.isEmpty() ? QStringLiteral("status %1").arg(t.status) : t.framing.reason;
        return report(t, std::move(result));
    }
    const bool ended = t.framing.kind == BodyFraming::Kind::Chunked ? t.chunks.done() : code == CURLE_OK;
    result.error = judge(t.framing, t.bodyBytes, ended ? TransferEnd::BodyEnd : TransferEnd::ConnectionEnded);
    if (result.error.isEmpty()) {
        result.status = FetchResult::Status::Ok;
        result.bytes = t.bodyBytes;
        result.body = std::move(t.memory);
    }
    report(t, std::move(result));
}

// The next hop of a redirect, within the rules: http may lead to https, https never back to http.
void CurlFetcher::follow(Transfer& t)
{
    char* target = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target);
    const QUrl next = target ? QUrl::fromEncoded(target) : QUrl();
    const QString to = next.scheme().toLower();
    const QString shown = next.toDisplayString(QUrl::RemoveUserInfo);
    FetchResult result;
    result.cause = FetchResult::Cause::Redirect;
    if (!next.isValid() || (to != QLatin1String("http") && to != QLatin1String("https"))) {
        result.error = QStringLiteral("refused a redirect to ") + shown;
        return report(t, std::move(result));
    }
    if (t.url.scheme().toLower() == QLatin1String("https") && to == QLatin1String("http")) {
        result.error = QStringLiteral("refused a redirect from https to ") + shown;
        return report(t, std::move(result));
    }
    if (++t.hops > redirectLimit) {
        result.error = QStringLiteral("more than %1 redirects").arg(redirectLimit);
        return report(t, std::move(result));
    }
    curl_multi_remove_handle(m_multi, t.easy);
    t.added = false;
    t.url = next;
    begin(t);
    if (!t.early.isEmpty())
        fail(t, t.early);
}
