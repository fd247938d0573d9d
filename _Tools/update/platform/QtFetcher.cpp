#include "platform/QtFetcher.h"

#include <QEventLoop>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <memory>

namespace {

// http_proxy, https_proxy and no_proxy, read afresh for every request.
class SystemProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        return QNetworkProxyFactory::systemProxyForQuery(query);
    }
};

constexpr qint64 chunkSize = 256 << 10;

}

QtFetcher::QtFetcher(int stallTimeoutMs)
    : m_stallTimeoutMs(stallTimeoutMs)
{
    m_manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    m_manager.setProxy(QNetworkProxy::NoProxy);
}

void QtFetcher::setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort)
{
    m_manager.clearConnectionCache();
    m_proxyUsable = true;
    switch (connection) {
    case Connection::System:
        m_manager.setProxyFactory(new SystemProxyFactory);
        break;
    case Connection::Proxy: {
        bool ok = false;
        const ushort port = proxyPort.toUShort(&ok);
        m_proxyUsable = ok && port != 0 && !proxyHost.trimmed().isEmpty();
        m_manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, port));
        break;
    }
    case Connection::Direct:
        m_manager.setProxy(QNetworkProxy::NoProxy);
        break;
    }
}

FetchResult QtFetcher::fetch(const QUrl& url, QIODevice* sink, const Progress& progress)
{
    FetchResult result;
    if (!m_proxyUsable) {
        result.error = QStringLiteral("the proxy host or port is not usable");
        return result;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(m_stallTimeoutMs);
    // Byte for byte as the server sends it: no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    std::unique_ptr<QNetworkReply> reply(m_manager.get(request));
    if (sink)
        reply->setReadBufferSize(4 * chunkSize);

    QEventLoop loop;
    qint64 total = -1;
    bool statusOk = false;
    bool sinkFailed = false;
    auto drain = [&] {
        if (!statusOk) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            statusOk = status >= 200 && status < 300;
            if (!statusOk) {
                reply->readAll();
                return;
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            total = length.isValid() ? length.toLongLong() : -1;
        }
        while (reply->bytesAvailable() > 0 && !sinkFailed) {
            const QByteArray chunk = reply->read(chunkSize);
            if (sink) {
                if (sink->write(chunk) != chunk.size()) {
                    sinkFailed = true;
                    reply->abort();
                    return;
                }
            } else {
                result.body += chunk;
            }
            result.bytes += chunk.size();
        }
        if (progress)
            progress(result.bytes, total);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!reply->isFinished()) {
        // The loop was ended from outside, by the program quitting.
        reply->abort();
        result.error = QStringLiteral("cancelled");
        return result;
    }
    if (!sinkFailed)
        drain();

    if (sinkFailed) {
        result.status = FetchResult::Status::SinkFailed;
        result.error = QStringLiteral("cannot write the file");
    } else if (reply->error() == QNetworkReply::OperationCanceledError
        || reply->error() == QNetworkReply::TimeoutError) {
        result.error = QStringLiteral("nothing received for %1 s").arg(m_stallTimeoutMs / 1000.0);
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (!statusOk) {
        result.error = QStringLiteral("HTTP status %1")
                           .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    } else if (total >= 0 && result.bytes != total) {
        result.error = QStringLiteral("%1 of %2 bytes").arg(result.bytes).arg(total);
    } else {
        result.status = FetchResult::Status::Ok;
    }
    if (!result.ok())
        result.body.clear();
    return result;
}
