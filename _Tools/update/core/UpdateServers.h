#pragma once

#include <QString>

// The two update servers, each a host name with an optional ":port", and the scheme of both addresses.
struct UpdateServers {
    QString primaryHost;
    QString mirrorHost;
    QString scheme = QStringLiteral("http");

    // The base address of every file the chosen server offers.
    QString primaryBaseUrl() const
    {
        return scheme + QStringLiteral("://") + primaryHost + QStringLiteral("/projects/kelvaro/");
    }
    QString mirrorBaseUrl() const
    {
        return scheme + QStringLiteral("://") + mirrorHost + QStringLiteral("/");
    }
};
