#pragma once

#include "core/Fetcher.h"

#include <QNetworkAccessManager>

// The fetch on Qt Network, with a network manager of its own so that its proxy choice touches nothing
// else in the process.
class QtFetcher : public Fetcher {
public:
    explicit QtFetcher(int stallTimeoutMs = 30000);

    void setConnection(Connection connection, const QString& proxyHost, const QString& proxyPort) override;
    FetchResult fetch(const QUrl& url, QIODevice* sink, const Progress& progress) override;

private:
    QNetworkAccessManager m_manager;
    int m_stallTimeoutMs;
    bool m_proxyUsable = true;
};
