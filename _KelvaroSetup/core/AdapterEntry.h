#pragma once

#include <QByteArray>
#include <QString>

// One display device as the launcher lists it.
struct AdapterEntry {
    QString description; // shown in the adapter list, exactly as the device reports it
    QByteArray deviceKey; // the identifier the game uses to find the device again
};
