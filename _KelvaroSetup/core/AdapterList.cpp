#include "core/AdapterList.h"

AdapterList enumerateAdapters(DisplayDeviceSession& session)
{
    AdapterList list;
    const std::unique_ptr<DisplayDeviceEnumeration> devices = session.enumeration();
    if (!devices)
        return list;

    if (const std::optional<int> count = devices->count()) {
        list.adapterCount = *count;
        list.adapterTable = QList<AdapterEntry>(std::max(0, *count));
    }

    const std::optional<int> count = devices->count();
    if (!count)
        return list;
    // The table was sized by the first count: a device beyond it has no entry and so no item either,
    // which keeps list positions and table indices equal.
    const int last = std::min<qsizetype>(*count, list.adapterTable.size());
    for (int i = 1; i <= last; ++i) {
        AdapterEntry& entry = list.adapterTable[i - 1];
        if (std::optional<QByteArray> key = devices->identifier(i))
            entry.deviceKey = std::move(*key);
        if (std::optional<QString> description = devices->description(i))
            entry.description = std::move(*description);
        list.items.append(entry.description);
    }
    return list;
}
