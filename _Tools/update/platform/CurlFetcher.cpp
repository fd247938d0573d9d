#include "platform/CurlFetcher.h"

#include "core/Exchange.h"
#include "core/NetworkEnvironment.h"
#include "platform/CurlErrors.h"
#include "platform/QtSystemProxy.h"

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace {

constexpr long receiveBuffer = 256 << 10;
// TCP_CLOSE_WAIT, the state of a connection whose peer has closed, as the kernel numbers it.
constexpr int closeWait = 8;

}

struct CurlFetcher::Watch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

struct CurlFetcher::Transfer {
    Transfer(quint64 id, const Request& request)
        : id(id)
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
    Done done;
    ProxyRoute proxy;
    bool added = false;
    QString early; // a failure known before anything was sent
    // The socket this hop's answer comes through, once its first bytes have come, and whether curl has
    // closed it.
    int socket = -1;
    bool closed = false;
    Exchange exchange;
};

CurlFetcher::CurlFetcher(int stallMs, qint64 floorBytesPerSecond, int floorWindowMs)
    : m_paceTick(std::clamp(std::min(stallMs, floorWindowMs > 0 ? floorWindowMs : stallMs) / 10, 10, 1000))
    , m_traffic(stallMs, floorBytesPerSecond, floorWindowMs, m_paceTick)
    , m_routes(&qtSystemProxy)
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

void CurlFetcher::setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    m_routes.set(connection, proxyHost, proxyPort);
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

    t.early = m_routes.unusable();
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
    t.proxy = m_routes.routeFor(url);
    t.socket = -1;
    t.closed = false;
    t.exchange.startHop(url, t.proxy.route());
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
        // Every socket is known from its opening to its close, to see what a connection received.
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &CurlFetcher::onOpened);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlFetcher::onClose);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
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
        if (const Request& request = t.exchange.request(); request.resumeFrom > 0) {
            t.headers = curl_slist_append(t.headers, ("If-Range: " + request.validator).constData());
            const QByteArray range = QByteArray::number(request.resumeFrom) + '-';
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
    t.owner->counted(t, bytes);
    // Nothing may be thrown through curl.
    try {
        if (!t.exchange.headerLine(QByteArrayView(data, qsizetype(bytes))))
            return 0;
        // A head that states a length of 0 meets it at its end.
        return !t.exchange.lengthMet() || t.owner->lengthMet(t) ? bytes : 0;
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
    t.owner->counted(t, bytes);
    try {
        if (!t.exchange.body(QByteArrayView(data, qsizetype(bytes))))
            return 0;
        // A connection that holds bytes past the answer cannot carry the next one.
        if (t.exchange.lengthMet() && !t.owner->lengthMet(t))
            return 0;
        return bytes;
    } catch (const std::exception&) {
        t.exchange.failed(QStringLiteral("out of memory"));
        return 0;
    }
}

namespace {

// An address as curl names it, and its port, of a socket's own end or its peer's.
std::pair<QByteArray, int> addressOf(int socket, bool peer)
{
    sockaddr_storage address {};
    socklen_t size = sizeof address;
    auto* any = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(socket, any, &size) : ::getsockname(socket, any, &size)) != 0)
        return { {}, -1 };
    char text[64] = {};
    if (address.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return { text, ntohs(in->sin_port) };
    }
    if (address.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
        return { text, ntohs(in->sin6_port) };
    }
    return { {}, -1 };
}

// Every byte the connection received, read by curl or still waiting; -1 when the system does not say.
qint64 receivedOn(int socket)
{
    tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received))
        return -1;
    // The peer's close counts as one byte of the stream.
    return qint64(info.tcpi_bytes_received) - (info.tcpi_state == closeWait ? 1 : 0);
}

}

int CurlFetcher::onOpened(void* self, int socket, int purpose)
{
    if (purpose == CURLSOCKTYPE_IPCXN)
        static_cast<CurlFetcher*>(self)->m_sockets[socket] = {};
    return CURL_SOCKOPT_OK;
}

int CurlFetcher::onClose(void* self, int socket)
{
    auto* fetcher = static_cast<CurlFetcher*>(self);
    fetcher->m_sockets.erase(socket);
    for (const std::unique_ptr<Transfer>& t : fetcher->m_transfers) {
        if (t->socket == socket)
            t->closed = true;
    }
    return ::close(socket);
}

// What curl read for the transfer counts as read on its connection, as it is read: another transfer may
// take the connection on before this one's end is seen.
void CurlFetcher::counted(Transfer& t, size_t bytes)
{
    if (t.socket < 0)
        t.socket = socketOf(t);
    if (const auto open = m_sockets.find(t.socket); open != m_sockets.end())
        open->second.answered += bytes;
}

// The socket curl reads the transfer's answer from, found by both its ends; -1 when it has none open.
int CurlFetcher::socketOf(const Transfer& t) const
{
    char* localIp = nullptr;
    char* peerIp = nullptr;
    long localPort = 0;
    long peerPort = 0;
    curl_easy_getinfo(t.easy, CURLINFO_LOCAL_IP, &localIp);
    curl_easy_getinfo(t.easy, CURLINFO_LOCAL_PORT, &localPort);
    curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_IP, &peerIp);
    curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_PORT, &peerPort);
    if (!localIp || !peerIp || localPort <= 0)
        return -1;
    for (const auto& [socket, open] : m_sockets) {
        if (addressOf(socket, false) == std::pair<QByteArray, int>(localIp, int(localPort))
            && addressOf(socket, true) == std::pair<QByteArray, int>(peerIp, int(peerPort)))
            return socket;
    }
    return -1;
}

// On a plain HTTP/1 connection of its own, direct or through an HTTP proxy, an answer's bytes are the
// connection's bytes: what it received past them came past the answer.
bool CurlFetcher::countsBytes(const Transfer& t) const
{
    long version = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    return t.exchange.url().scheme().toLower() == QLatin1String("http") && version != CURL_HTTP_VERSION_2_0
        && !t.proxy.url.startsWith("socks");
}

// An HTTP/1 answer over TLS, where records of the protocol's own and their overhead spoil the count.
bool CurlFetcher::isTlsHttp1(const Transfer& t) const
{
    long version = 0;
    curl_easy_getinfo(t.easy, CURLINFO_HTTP_VERSION, &version);
    return t.exchange.url().scheme().toLower() == QLatin1String("https") && version != CURL_HTTP_VERSION_2_0;
}

// curl reads a body of stated length no further than that length, except with the head: bytes past it came
// with the head and are gone, or wait on the connection. Either way the connection received them.
bool CurlFetcher::lengthMet(Transfer& t)
{
    if (isTlsHttp1(t)) {
        // Over TLS, the rest of the record that ended the body waits decrypted; bytes past the body that
        // came with the head make curl close the connection (see finished()).
        curl_tlssessioninfo* tls = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_TLS_SSL_PTR, &tls);
        if (!tls || tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals)
            return true;
        const int waiting = SSL_pending(static_cast<SSL*>(tls->internals));
        if (waiting <= 0)
            return true;
        t.exchange.excess(waiting);
        return false;
    }
    const auto open = m_sockets.find(t.socket);
    if (open == m_sockets.end() || !countsBytes(t))
        return true;
    const qint64 past = receivedOn(t.socket) - qint64(open->second.answered);
    if (past <= 0)
        return true;
    t.exchange.excess(past);
    return false;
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
    // curl closes a connection at the end of an answer that kept it open only when the read of the head
    // held bytes past the body, which it drops.
    if (code == CURLE_OK && t.closed && t.exchange.lengthMet() && t.exchange.headKeepsConnection()
        && isTlsHttp1(t))
        t.exchange.excess(0);
    char* target = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &target);
    Exchange::Outcome outcome
        = t.exchange.finish(code == CURLE_OK, target ? QUrl::fromEncoded(target) : QUrl());
    switch (outcome.kind) {
    case Exchange::Outcome::Kind::Report:
        return report(t, std::move(outcome.result));
    case Exchange::Outcome::Kind::Transport:
        return report(t,
            t.exchange.transportFailed(
                curlTransportError(t.easy, code, t.errors, t.exchange, t.proxy.route())));
    case Exchange::Outcome::Kind::Follow:
        curl_multi_remove_handle(m_multi, t.easy);
        t.added = false;
        begin(t, outcome.next);
        if (!t.early.isEmpty())
            fail(t, t.early);
        return;
    }
}
