/*
 * Turns a curl transfer that ended before a whole response head into a FetchResult with a readable
 * reason and cause. A refused proxy tunnel, as Exchange judges it, comes first; once the head has
 * begun only a few curl codes are told apart, and otherwise the code, the system errno and curl's
 * error buffer pick the wording.
 */
#include "platform/CurlErrors.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace {

// ECONNREFUSED gets its own wording; any other errno uses the system's text in the local encoding.
QString systemReason(long code)
{
    if (code == ECONNREFUSED)
        return QStringLiteral("the connection was refused");
    return QString::fromLocal8Bit(std::strerror(int(code)));
}

}

FetchResult curlTransportError(
    void* easy, int code, const char* errors, const Exchange& exchange, Exchange::Route route)
{
    FetchResult result;
    const QString said = QString::fromLocal8Bit(errors).trimmed();
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // Sets the shared result's reason and cause, Other unless given, and returns a copy of it.
    const auto failure = [&result](QString why, FetchResult::Cause cause = FetchResult::Cause::Other) {
        result.error = std::move(why);
        result.cause = cause;
        return result;
    };
    // Checked first, so the proxy's answer to the tunnel request outranks any curl code.
    if (std::optional<FetchResult> refused = Exchange::tunnelRefused(connectCode, route))
        return *refused;
    if (exchange.headStarted()) {
        // During the head, an out-of-memory code or a message starting "Too large" is read as a
        // head over the limit.
        if (code == CURLE_OUT_OF_MEMORY || said.startsWith(QLatin1String("Too large")))
            return failure(QStringLiteral("bad response: response head longer than %1 bytes")
                               .arg(exchange.limits().head));
        if (code == CURLE_WEIRD_SERVER_REPLY && said.contains(QLatin1String("Content-Length")))
            return failure(QStringLiteral("invalid length"));
        if (code == CURLE_WEIRD_SERVER_REPLY)
            return failure(QStringLiteral("bad response: ") + said);
        return failure(QStringLiteral("connection closed in the response head"));
    }
    long systemCode = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemCode);
    switch (code) {
    case CURLE_GOT_NOTHING:
        return failure(QStringLiteral("connection closed before any response"));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return failure(QStringLiteral("bad response: ") + said);
    case CURLE_COULDNT_CONNECT:
        // The system's reason when there is an errno, else curl's message; a proxy route says it
        // was the proxy.
        return failure((route.viaProxy ? QStringLiteral("the proxy: ") : QString())
            + (systemCode ? systemReason(systemCode) : said));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return failure(QStringLiteral("the proxy's host name is not known"));
    case CURLE_COULDNT_RESOLVE_HOST:
        return failure(QStringLiteral("the host name %1 is not known").arg(exchange.url().host()));
    case CURLE_PEER_FAILED_VERIFICATION:
        return failure(QStringLiteral("the server's certificate does not check out: ") + said,
            FetchResult::Cause::Certificate);
    case CURLE_SSL_CONNECT_ERROR:
        return failure(QStringLiteral("no secure connection: ") + said, FetchResult::Cause::Certificate);
    case CURLE_SSL_CACERT_BADFILE:
        return failure(QStringLiteral("the trusted certificates cannot be read: ") + said,
            FetchResult::Cause::Certificate);
    case CURLE_PROXY: {
        // A missing or rejected proxy login asks Exchange for credentials instead of failing
        // plainly.
        long socks = CURLPX_OK;
        curl_easy_getinfo(easy, CURLINFO_PROXY_ERROR, &socks);
        if (socks == CURLPX_NO_AUTH || socks == CURLPX_USER_REJECTED)
            return Exchange::proxyCredentials(route);
        return failure(QStringLiteral("the proxy: ") + said);
    }
    default:
        // Curl's own text for the code, used only when its buffer said nothing.
        return failure(said.isEmpty() ? QString::fromLatin1(curl_easy_strerror(CURLcode(code))) : said);
    }
}
