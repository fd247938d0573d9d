/*
 * Turns one HTTP response into a fetch result. Header lines go through a HeadReader until the head
 * is done. The finished head decides whether the body is kept, discarded or refused. Kept bytes
 * are de-chunked when needed, held to the framed length, and written to the request's sink or
 * gathered in memory. Calls run in this order: startHop, header lines, body pieces, excess
 * reports, then finish, which judges everything gathered. startHop resets only the per-hop state,
 * so the redirect count carries across all hops of one fetch.
 */
#include "core/Exchange.h"

#include "core/Text.h"

using namespace Framing;

namespace {

QString tooLarge(qint64 limit)
{
    // Whole MiB, rounded down: a limit of 67108864 shows as 64, and one of 1.5 MiB shows as 1.
    return QStringLiteral("more than %1 MiB").arg(limit >> 20);
}

// A short token as it is, anything else quoted.
QString named(QByteArrayView text)
{
    // Plain only for 1 to 20 letters, digits or hyphens: "gzip" is shown as it is, while an empty
    // coding or one with a blank is quoted.
    bool plain = !text.isEmpty() && text.size() <= 20;
    for (const char c : text)
        plain = plain
            && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
    return plain ? QString::fromLatin1(text) : quoted(text);
}

// The content codings of the head other than identity, which the request never asked for.
QList<QByteArray> encodings(const QList<QByteArray>& values)
{
    QList<QByteArray> found;
    for (const QByteArrayView coding : listElements(values)) {
        // Comma lists are split into elements and identity is matched regardless of case, so
        // "gzip, Identity" yields only gzip.
        if (!coding.isEmpty() && coding.compare("identity", Qt::CaseInsensitive) != 0)
            found.append(coding.toByteArray());
    }
    return found;
}

// A body that starts as a web page does, after blanks and a byte order mark.
bool startsLikeWebPage(QByteArrayView body)
{
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    while (!body.isEmpty() && QByteArrayView(" \t\r\n\f").contains(body.front()))
        body = body.sliced(1);
    const auto startsWith = [&body](QByteArrayView text) {
        // The prefix is matched regardless of case, so "<!DOCTYPE HTML>" counts; a body shorter
        // than the text never does.
        return body.size() >= text.size() && body.first(text.size()).compare(text, Qt::CaseInsensitive) == 0;
    };
    return startsWith("<!doctype html") || startsWith("<html");
}

bool isRedirect(int status)
{
    // 300 and 304 are not followed; they go on to be framed like any other status.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}

Exchange::Exchange(const Fetcher::Request& request, Limits limits)
    : m_request(request)
    , m_limits(limits)
    , m_heads(limits.head)
{
}

void Exchange::startHop(const QUrl& url, Route route)
{
    // m_hops and m_memory are not reset here: the redirect limit counts over the whole fetch, and
    // memory is cleared only once a head is kept.
    m_url = url;
    m_route = route;
    m_heads = HeadReader(m_limits.head);
    m_use = Use::Waiting;
    m_framing = {};
    m_chunks = {};
    m_redirect = false;
    m_bodyBytes = 0;
    m_discarded = 0;
    m_excess = 0;
    m_someExcess = false;
}

bool Exchange::headerLine(QByteArrayView line)
{
    // Lines after the final head are an HTTP/2 stream's trailer.
    if (m_heads.state() != HeadReader::State::Reading)
        return true;
    // Returning false ends the exchange; finish reports the failure kept here.
    if (m_heads.take(line) == HeadReader::State::Bad) {
        m_failure = QStringLiteral("bad response: ") + m_heads.error();
        return false;
    }
    if (m_heads.state() != HeadReader::State::Done)
        return true;
    return headDone(m_heads.head());
}

bool Exchange::headDone(const ResponseHead& head)
{
    // A redirect with no Location, or with several, is not followed and is treated as an ordinary
    // status.
    if (isRedirect(head.status) && head.values("Location").size() == 1) {
        m_redirect = true;
        m_use = Use::Discard;
        return true;
    }
    // The resume offset, total and validator let bodyFraming tell a 206 that continues the staged
    // part from a body that must be taken whole.
    m_framing
        = bodyFraming(head, RangeAsked { m_request.resumeFrom, m_request.resumeTotal, m_request.validator });
    // The server did not continue the part, so the body is only read past; finish reports
    // wholeNeeded with the framing's reason.
    if (m_framing.wholeNeeded) {
        m_use = Use::Discard;
        return true;
    }
    if (m_framing.kind == BodyFraming::Kind::Refused) {
        // A status that does not count ends the fetch once its body has been read past, keeping the
        // connection; a body that cannot be framed ends it at once.
        if (head.status != 200 && !(m_request.resumeFrom > 0 && head.status == 206)) {
            m_use = Use::Discard;
            return true;
        }
        m_failure = m_framing.reason;
        return false;
    }
    // Encoded bytes are not the file, and ranges of them are not ranges of the file.
    if (const QList<QByteArray> coded = encodings(head.values("Content-Encoding")); !coded.isEmpty()) {
        QStringList names;
        for (const QByteArray& coding : coded)
            names << named(coding);
        m_failure = QStringLiteral("the server sent it %1-encoded, which was not asked for")
                        .arg(names.join(QStringLiteral(", ")));
        return false;
    }
    // A body held in memory whose declared length is over the limit is refused before any of it
    // arrives.
    if (!m_request.sink && m_framing.length > m_limits.memory) {
        m_failure = tooLarge(m_limits.memory);
        return false;
    }
    m_use = Use::Keep;
    if (m_request.sink) {
        // The sink is told where the body starts in the file, the file's total and the head's
        // validator, and it may refuse.
        if (!m_request.sink->begin({ m_framing.offset, m_framing.total, validatorOf(head) })) {
            m_sinkFailed = true;
            return false;
        }
    } else {
        m_memory.clear();
    }
    if (m_request.progress)
        m_request.progress(m_framing.offset, m_framing.total);
    return true;
}

bool Exchange::body(QByteArrayView data)
{
    switch (m_use) {
    case Use::Waiting:
        return true;
    case Use::Discard:
        m_discarded += data.size();
        // A discarded body is read so that the connection can be kept, but past limits.discard
        // bytes the connection is given up.
        return m_discarded <= m_limits.discard;
    case Use::Keep:
        break;
    }
    if (m_framing.kind != BodyFraming::Kind::Chunked)
        return keep(data);
    // Bytes after the final chunk are not taken.
    while (!data.isEmpty() && !m_chunks.done()) {
        const QByteArrayView piece = m_chunks.take(data);
        if (m_chunks.bad()) {
            m_failure = QStringLiteral("bad chunk: ") + m_chunks.error();
            return false;
        }
        if (!piece.isEmpty() && !keep(piece))
            return false;
    }
    return true;
}

bool Exchange::keep(QByteArrayView data)
{
    // With a length of 100 and 90 kept, a 20-byte piece fails as a whole, even though 10 of its
    // bytes would fit.
    if (m_framing.kind == BodyFraming::Kind::Length && m_bodyBytes + data.size() > m_framing.length) {
        m_failure = QStringLiteral("more body than its length %1").arg(m_framing.length);
        return false;
    }
    if (m_request.sink) {
        if (!m_request.sink->write(data)) {
            m_sinkFailed = true;
            return false;
        }
        // flush writes out only when something was written since the last flush.
        m_unflushed = true;
    } else {
        if (m_memory.size() + data.size() > m_limits.memory) {
            m_failure = tooLarge(m_limits.memory);
            return false;
        }
        m_memory.append(data);
    }
    // Only kept body bytes count, with any chunk framing removed.
    m_bodyBytes += data.size();
    if (m_request.progress)
        m_request.progress(m_framing.offset + m_bodyBytes, m_framing.total);
    return true;
}

void Exchange::excess(qint64 bytes)
{
    m_someExcess = true;
    // A negative count still marks excess but adds nothing, so finish then leaves out the byte
    // count.
    m_excess += std::max<qint64>(bytes, 0);
}

bool Exchange::flush()
{
    // A sink that already failed is not flushed again.
    if (m_unflushed && m_request.sink && !m_sinkFailed && !m_request.sink->flush())
        m_sinkFailed = true;
    m_unflushed = false;
    return !m_sinkFailed;
}

void Exchange::failed(const QString& why)
{
    // The first failure is kept; later ones would only be its consequences.
    if (m_failure.isEmpty())
        m_failure = why;
}

Exchange::Outcome Exchange::finish(bool complete, const QUrl& redirectTarget)
{
    // A flush that fails here still turns the result into SinkFailed.
    flush();
    Outcome out;
    FetchResult& result = out.result;
    // Checks run in order: sink failure, own failure, unfinished head, redirect, discarded body,
    // excess, and last the framing judgement.
    if (m_sinkFailed) {
        result.status = FetchResult::Status::SinkFailed;
        result.error = m_request.sink->error();
        return out;
    }
    if (!m_failure.isEmpty()) {
        result.error = m_failure;
        return out;
    }
    if (m_heads.state() != HeadReader::State::Done) {
        // The error is left empty for the caller, which knows how the transport ended.
        out.kind = Outcome::Kind::Transport;
        return out;
    }
    const ResponseHead& head = m_heads.head();
    if (m_redirect) {
        result = follow(redirectTarget);
        // An empty error means the hop is allowed, and the caller starts it at out.next.
        if (result.error.isEmpty()) {
            out.kind = Outcome::Kind::Follow;
            out.next = redirectTarget;
        }
        return out;
    }
    if (m_use == Use::Discard) {
        if (m_framing.wholeNeeded) {
            result.error = m_framing.reason;
            result.wholeNeeded = true;
        } else if (head.status == 407 && m_route.viaProxy) {
            result = proxyCredentials(m_route);
        } else {
            result.error = statusFailure(head);
        }
        return out;
    }
    if (m_someExcess) {
        result.error = QStringLiteral("more body than its length %1").arg(m_framing.length);
        if (m_excess > 0)
            result.error += QStringLiteral(" (%1 bytes more)").arg(m_excess);
        return out;
    }
    // A chunked body is ended by its last chunk; other framings depend on whether the transfer
    // completed.
    const bool ended = m_framing.kind == BodyFraming::Kind::Chunked ? m_chunks.done() : complete;
    result.error = judge(m_framing, m_bodyBytes, ended ? TransferEnd::BodyEnd : TransferEnd::ConnectionEnded);
    if (result.error.isEmpty()) {
        result.status = FetchResult::Status::Ok;
        result.bytes = m_bodyBytes;
        // Known by its body, not its label: a misconfigured server labels real files text/html.
        result.webPage = !m_request.sink && startsLikeWebPage(m_memory);
        result.body = std::move(m_memory);
    }
    return out;
}

// The next hop of a redirect, within the rules: http may lead to https, https never back to http.
FetchResult Exchange::follow(const QUrl& next)
{
    const QString to = next.scheme().toLower();
    const QString shown = next.toDisplayString(QUrl::RemoveUserInfo);
    FetchResult result;
    result.cause = FetchResult::Cause::Redirect;
    // Each refusal keeps the cause Redirect; only an allowed hop changes it to Other.
    if (!next.isValid() || (to != QLatin1String("http") && to != QLatin1String("https")))
        result.error = QStringLiteral("refused a redirect to ") + shown;
    else if (m_url.scheme().toLower() == QLatin1String("https") && to == QLatin1String("http"))
        result.error = QStringLiteral("refused a redirect from https to ") + shown;
    else if (++m_hops > m_limits.redirects)
        result.error = QStringLiteral("more than %1 redirects").arg(m_limits.redirects);
    else
        result.cause = FetchResult::Cause::Other;
    return result;
}

FetchResult Exchange::transportFailed(FetchResult result) const
{
    // The player knows the server asked for, not the one it sent them to.
    if (m_hops > 0 && result.cause != FetchResult::Cause::ProxyCredentials
        && !result.error.contains(m_url.host()))
        result.error += QStringLiteral(", at %1, the host a redirect led to")
                            .arg(QUrl(m_url.adjusted(QUrl::RemoveUserInfo)).authority());
    return result;
}

// The status, and for a server that says it is busy, when it asks to be tried again.
QString Exchange::statusFailure(const ResponseHead& head) const
{
    QString why = QStringLiteral("status %1").arg(head.status);
    if (head.status != 503 && head.status != 429)
        return why;
    why += QStringLiteral(", the server is busy");
    const QList<QByteArray> retry = head.values("Retry-After");
    if (retry.size() != 1 || retry.front().isEmpty())
        return why;
    // decimalNumber gives a negative value for anything that is not a plain number, and such a
    // value is quoted as it stands.
    const qint64 delay = decimalNumber(trimmed(retry.front()));
    if (delay >= 0)
        return why + QStringLiteral(", it asks to try again in %1 s").arg(delay);
    return why + QStringLiteral(", it asks to try again after ") + quoted(retry.front());
}

FetchResult Exchange::proxyCredentials(Route route)
{
    FetchResult result;
    result.cause = FetchResult::Cause::ProxyCredentials;
    result.error = route.credentials ? QStringLiteral("the proxy refused the user name and password")
                                     : QStringLiteral("the proxy asks for a user name and password");
    return result;
}

std::optional<FetchResult> Exchange::tunnelRefused(long status, Route route)
{
    // A 407 to the tunnel request gives the same credentials message as a 407 response.
    if (status == 407)
        return proxyCredentials(route);
    // Any status below 300 lets the tunnel stand; 300 and above refuse it.
    if (status < 300)
        return std::nullopt;
    FetchResult result;
    result.error = QStringLiteral("the proxy refused the tunnel (status %1)").arg(status);
    return result;
}
