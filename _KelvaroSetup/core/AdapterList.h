#pragma once

#include "core/AdapterEntry.h"
#include "core/DisplayDevices.h"

#include <QList>

#include <cstdint>

struct AdapterList {
    std::int32_t adapterCount = 0;
    QList<AdapterEntry> adapterTable;
    // The descriptions for the list control; item k belongs to adapterTable[k].
    QStringList items;
};

// Asks the session for its devices. A step that fails is skipped; a device whose strings cannot be read
// still gets its entry and its item, with those strings empty.
AdapterList enumerateAdapters(DisplayDeviceSession& session);
