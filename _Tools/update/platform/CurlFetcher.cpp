#include "platform/CurlFetcher.h"

#include "core/Exchange.h"
#include "core/NetworkEnvironment.h"

#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QSocketNotifier>

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr long receiveBuffer = 256 << 10;

using ProxyRoute = CurlFetcher::ProxyRoute;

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

// all_proxy, which the system's proxy settings do not read, for the addresses they send direct.
ProxyRoute allProxy()
{
    const QByteArray value = qgetenv("all_proxy").isEmpty() ? qgetenv("ALL_PROXY") : qgetenv("all_proxy");
    if (value.isEmpty())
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

Exchange::Route routeFor(const ProxyRoute& proxy)
{
    return { !proxy.url.isEmpty(), proxy.credentials() };
}

// The excess curl reports in its info text about a body longer than its stated length.
qint64 excessIn(QByteArrayView text)
{
    if (!text.startsWith("Excess found"))
        return -1;
    const qsizetype at = text.indexOf("excess = ");
    qint64 bytes = 0;
    for (qsizetype i = at < 0 ? text.size() : at + 9; i < text.size() && text[i] >= '0' && text[i] <= '9';
         ++i)
        bytes = std::min<qint64>(bytes * 10 + (text[i] - '0'), qint64(1) << 50);
    return bytes;
}

}

struct CurlFetcher::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

struct CurlFetcher::Transfer {
    Transfer(quint64 id, const Request& request)
        : id(id)
        , request(request)
        , exchange(request)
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

    quint64 id;
    CurlFetcher* owner = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    char errors[CURL_ERROR_SIZE] = {};
    Request request;
    Done done;
    ProxyRoute proxy;
    bool added = false;
    QString early; // a failure known before anything was sent
    Exchange exchange;
};

CurlFetcher::CurlFetcher(int stallMs, qint64 floorBytesPerSecond, int floorWindowMs)
    : m_paceTick(std::clamp(std::min(stallMs, floorWindowMs > 0 ? floorWindowMs : stallMs) / 10, 10, 1000))
    , m_traffic(stallMs, floorBytesPerSecond, floorWindowMs, m_paceTick)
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
    m_pace.setInterval(m_paceTick);
    connect(&m_pace, &QTimer::timeout, this, [this] { checkPace(); });
    m_clock.start();
}

CurlFetcher::~CurlFetcher()
{
    cancelAll();
    m_watches.clear();
    curl_multi_cleanup(m_multi);
    curl_global_cleanup();
}

// The proxies of a run are read once, when its connection is set.
void CurlFetcher::setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    m_connection = connection;
    m_named = {};
    m_namedError.clear();
    m_allProxy = {};
    m_noProxy.clear();
    if (connection == Connection::Proxy) {
        bool ok = false;
        const quint16 port = proxyPort.toUShort(&ok);
        const QString host = proxyHost.trimmed();
        if (!ok || port == 0 || host.isEmpty() || host.contains(QLatin1Char('/'))
            || host.contains(QLatin1Char('@')))
            m_namedError = QStringLiteral("the proxy host or port is not usable");
        else
            m_named.url = "http://" + hostForUrl(host) + ':' + QByteArray::number(port);
    }
    if (connection == Connection::System) {
        m_allProxy = allProxy();
        m_noProxy = qgetenv("no_proxy").isEmpty() ? qgetenv("NO_PROXY") : qgetenv("no_proxy");
    }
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
    for (const std::unique_ptr<Transfer>& t : m_transfers)
        t->exchange.flush();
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
    auto transfer = std::make_unique<Transfer>(++m_lastId, request);
    transfer->owner = this;
    transfer->done = std::move(done);
    Transfer& t = *transfer;
    m_transfers.push_back(std::move(transfer));
    if (!m_pace.isActive()) {
        m_traffic.begin(m_clock.elapsed());
        m_pace.start();
    }

    if (m_connection == Connection::Proxy) {
        t.early = m_namedError;
        t.proxy = m_named;
    }
    if (t.early.isEmpty())
        begin(t, request.url);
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

void CurlFetcher::begin(Transfer& t, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
        t.early
            = QStringLiteral("not an http or https address: ") + url.toDisplayString(QUrl::RemoveUserInfo);
        return;
    }
    if (m_connection == Connection::System) {
        t.proxy = routeOf(QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url)).value(0));
        if (t.proxy.url.isEmpty() && !bypassesProxy(url.host(), m_noProxy))
            t.proxy = m_allProxy;
    }
    t.exchange.startHop(url, routeFor(t.proxy));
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
        // The info text is where curl tells of a body longer than its stated length.
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &CurlFetcher::onDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &t);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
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
    const QByteArray encoded = url.toEncoded(QUrl::RemoveFragment);
    curl_easy_setopt(t.easy, CURLOPT_URL, encoded.constData());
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

// The run's traffic as a whole keeps up, or every fetch under way fails.
void CurlFetcher::checkPace()
{
    const QString why = m_traffic.judge(m_clock.elapsed());
    if (why.isEmpty())
        return;
    std::vector<quint64> slow;
    for (const std::unique_ptr<Transfer>& t : m_transfers) {
        if (t->added)
            slow.push_back(t->id);
    }
    for (const quint64 id : slow) {
        if (Transfer* transfer = find(id))
            fail(*transfer, why);
    }
}

size_t CurlFetcher::onHeader(char* data, size_t size, size_t count, void* transfer)
{
    auto& t = *static_cast<Transfer*>(transfer);
    const size_t bytes = size * count;
    t.owner->m_traffic.arrived(t.owner->m_clock.elapsed(), qint64(bytes));
    // Nothing may be thrown through curl.
    try {
        return t.exchange.headerLine(QByteArrayView(data, qsizetype(bytes))) ? bytes : 0;
    } catch (const std::exception&) {
        t.exchange.failed(QStringLiteral("out of memory"));
        return 0;
    }
}

size_t CurlFetcher::onBody(char* data, size_t size, size_t count, void* transfer)
{
    auto& t = *static_cast<Transfer*>(transfer);
    const size_t bytes = size * count;
    t.owner->m_traffic.arrived(t.owner->m_clock.elapsed(), qint64(bytes));
    try {
        if (!t.exchange.body(QByteArrayView(data, qsizetype(bytes))))
            return 0;
        if (t.exchange.lengthMet())
            t.owner->peekExcess(t);
        return bytes;
    } catch (const std::exception&) {
        t.exchange.failed(QStringLiteral("out of memory"));
        return 0;
    }
}

namespace {

// The port of a socket's own end or of its peer's, IPv4 or IPv6.
int portOf(int socket, bool peer)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(socket, any, &size) : ::getsockname(socket, any, &size)) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

}

// curl reads a body of stated length no further than that length: bytes the server sent with it past the
// end wait on the connection, which is still this transfer's. Only a plain HTTP/1 one: nothing else may
// come there unasked, where on TLS a record of the protocol's own may.
void CurlFetcher::peekExcess(Transfer& t)
{
    long version = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    if (t.exchange.url().scheme().toLower() != QLatin1String("http") || version == CURL_HTTP_VERSION_2_0)
        return;
    long localPort = 0;
    long peerPort = 0;
    curl_easy_getinfo(t.easy, CURLINFO_LOCAL_PORT, &localPort);
    curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_PORT, &peerPort);
    int socket = -1;
    for (const auto& [watched, watch] : m_watches) {
        if (portOf(watched, false) == localPort && portOf(watched, true) == peerPort)
            socket = watched;
    }
    if (socket < 0 || localPort <= 0)
        return;
    char probe[4096];
    const ssize_t waiting = ::recv(socket, probe, sizeof probe, MSG_PEEK | MSG_DONTWAIT);
    if (waiting > 0)
        t.exchange.excess(waiting);
}

int CurlFetcher::onDebug(void*, int type, char* data, size_t size, void* transfer)
{
    if (type != CURLINFO_TEXT)
        return 0;
    const qint64 excess = excessIn(QByteArrayView(data, qsizetype(size)));
    if (excess >= 0)
        static_cast<Transfer*>(transfer)->exchange.excess(excess);
    return 0;
}

namespace {

QString systemReason(long code)
{
    if (code == ECONNREFUSED)
        return QStringLiteral("the connection was refused");
    return QString::fromLocal8Bit(std::strerror(int(code)));
}

}

// Why an exchange ended before its head was whole: the network, the proxy, TLS, in curl's words.
FetchResult CurlFetcher::transportError(Transfer& t, int code) const
{
    FetchResult result;
    const QString said = QString::fromLocal8Bit(t.errors).trimmed();
    const bool viaProxy = !t.proxy.url.isEmpty();
    long connectCode = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    const auto failure = [&result](QString why, FetchResult::Cause cause = FetchResult::Cause::Other) {
        result.error = std::move(why);
        result.cause = cause;
        return result;
    };
    if (std::optional<FetchResult> refused = Exchange::tunnelRefused(connectCode, routeFor(t.proxy)))
        return *refused;
    if (t.exchange.headStarted()) {
        if (code == CURLE_OUT_OF_MEMORY || said.startsWith(QLatin1String("Too large")))
            return failure(QStringLiteral("bad response: response head longer than %1 bytes")
                               .arg(t.exchange.limits().head));
        if (code == CURLE_WEIRD_SERVER_REPLY && said.contains(QLatin1String("Content-Length")))
            return failure(QStringLiteral("invalid length"));
        if (code == CURLE_WEIRD_SERVER_REPLY)
            return failure(QStringLiteral("bad response: ") + said);
        return failure(QStringLiteral("connection closed in the response head"));
    }
    long systemCode = 0;
    curl_easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &systemCode);
    switch (code) {
    case CURLE_GOT_NOTHING:
        return failure(QStringLiteral("connection closed before any response"));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return failure(QStringLiteral("bad response: ") + said);
    case CURLE_COULDNT_CONNECT:
        return failure((viaProxy ? QStringLiteral("the proxy: ") : QString())
            + (systemCode ? systemReason(systemCode) : said));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failure(QStringLiteral("the proxy's host name is not known"));
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(QStringLiteral("the host name %1 is not known").arg(t.exchange.url().host()));
    case CURLE_PEER_FAILED_VERIFICATION:
        return failure(QStringLiteral("the server's certificate does not check out: ") + said,
            FetchResult::Cause::Certificate);
    case CURLE_SSL_CONNECT_ERROR:
        return failure(QStringLiteral("no secure connection: ") + said, FetchResult::Cause::Certificate);
    case CURLE_SSL_CACERT_BADFILE:
        return failure(QStringLiteral("the trusted certificates cannot be read: ") + said,
            FetchResult::Cause::Certificate);
    case CURLE_PROXY: {
        long socks = CURLPX_OK;
        curl_easy_getinfo(t.easy, CURLINFO_PROXY_ERROR, &socks);
        if (socks == CURLPX_NO_AUTH || socks == CURLPX_USER_REJECTED)
            return Exchange::proxyCredentials(routeFor(t.proxy));
        return failure(QStringLiteral("the proxy: ") + said);
    }
    default:
        return failure(said.isEmpty() ? QString::fromLatin1(curl_easy_strerror(CURLcode(code))) : said);
    }
}

// Transfers whose sink failed between curl's callbacks end as such.
void CurlFetcher::failSinks()
{
    std::vector<quint64> failed;
    for (const std::unique_ptr<Transfer>& t : m_transfers) {
        if (t->exchange.sinkFailed() && t->added)
            failed.push_back(t->id);
    }
    for (const quint64 id : failed) {
        if (Transfer* transfer = find(id))
            finished(*transfer, CURLE_WRITE_ERROR);
    }
}

void CurlFetcher::finished(Transfer& t, int code)
{
    char* target = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target);
    Exchange::Outcome outcome
        = t.exchange.finish(code == CURLE_OK, target ? QUrl::fromEncoded(target) : QUrl());
    switch (outcome.kind) {
    case Exchange::Outcome::Kind::Report:
        return report(t, std::move(outcome.result));
    case Exchange::Outcome::Kind::Transport:
        return report(t, t.exchange.transportFailed(transportError(t, code)));
    case Exchange::Outcome::Kind::Follow:
        curl_multi_remove_handle(m_multi, t.easy);
        t.added = false;
        begin(t, outcome.next);
        if (!t.early.isEmpty())
            fail(t, t.early);
        return;
    }
}
