/*
 * Encodes and decodes the pref record in little-endian byte order, with bounds checks so that
 * short or damaged bytes read as zeros instead of being read past their end. Also matches a stored
 * device key against the adapters the list shows.
 */
#include "core/Prefs.h"

#include <QtEndian>

#include <algorithm>

namespace {

void appendInt(QByteArray& bytes, std::int32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

std::int32_t intAt(const QByteArray& bytes, qsizetype offset)
{
    // Four bytes must remain from offset; with fewer, the field reads as 0.
    if (bytes.size() < offset + 4)
        return 0;
    return qFromLittleEndian<std::int32_t>(bytes.constData() + offset);
}

} // namespace

QByteArray encodePrefs(const PrefsRecord& record)
{
    QByteArray bytes;
    // Three 4-byte fields come before the key.
    bytes.reserve(12 + record.deviceKey.size());
    appendInt(bytes, record.language);
    appendInt(bytes, record.vsync);
    appendInt(bytes, std::int32_t(record.deviceKey.size()));
    bytes.append(record.deviceKey);
    return bytes;
}

PrefsRecord decodePrefs(const QByteArray& bytes)
{
    PrefsRecord record;
    record.language = intAt(bytes, 0);
    record.vsync = intAt(bytes, 4);
    const std::int32_t length = intAt(bytes, 8);
    // Below 12 bytes the left side is negative, so no positive length passes. With 17 bytes, a
    // length of 5 gives the 5 key bytes and a length of 6 gives an empty key.
    if (length > 0 && bytes.size() - 12 >= length)
        record.deviceKey = bytes.mid(12, length);
    return record;
}

std::optional<qsizetype> storedAdapter(
    const PrefsRecord& record, const QList<AdapterEntry>& adapters, qsizetype listed)
{
    if (record.deviceKey.isEmpty())
        return std::nullopt;
    // Only entries the list control shows are searched, so any index returned is a valid list
    // position.
    const qsizetype last = std::min(listed, adapters.size());
    for (qsizetype i = 0; i < last; ++i) {
        if (adapters[i].deviceKey == record.deviceKey)
            return i;
    }
    return std::nullopt;
}

QByteArray prefsPath(const QByteArray& appFolder)
{
    return appFolder + "/pref";
}
