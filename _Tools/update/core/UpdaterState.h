#pragma once

#include "Byte.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

// The updater's fields, owned by its window.
struct UpdaterState {
    QString installedVersion;
    QString newestVersion;
    QString lineText;
    QByteArray infoBytes;
    QStringList lineTokens;
    std::array<QString, 21> fetchList {};
    Byte fetchCount;
    Byte lastToken;
    Byte connectionType;
    QString lineBreak;
    QString serverBaseUrl;
    Byte itemIndex;
    Byte scanIndex;
};
