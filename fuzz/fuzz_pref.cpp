// The launcher's pref decoder on arbitrary bytes, checked against the layout (three little-endian 32-bit
// integers, then the key's bytes, a field the bytes lack read as 0), and its encoder: a well-formed record
// encodes back to the same bytes, and any decoded record survives an encode and a decode. The decoded key
// then chooses among adapters whose keys are near it: the choice is the first listed adapter with exactly
// that key, or none when no listed adapter has it or the key is empty.
#include "core/Prefs.h"

#include <QByteArray>
#include <QByteArrayList>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

std::int32_t field(const QByteArray& bytes, qsizetype offset)
{
    if (bytes.size() < offset + 4)
        return 0;
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes.at(offset + i));
    return std::int32_t(value);
}

// Adapters whose keys are the stored key, keys it starts with or that start with it, and keys of
// other lengths; the byte after the record, when there is one, says how many of them are listed.
void checkAdapterChoice(const PrefsRecord& record, const QByteArray& bytes)
{
    const QByteArray& key = record.deviceKey;
    const QByteArrayList keys { "6d657361-3232-2e33-2e36-000000000000", key.left(key.size() - 1),
        QByteArray(), key + '\0', key, key.toUpper(), key };
    QList<AdapterEntry> adapters;
    for (const QByteArray& k : keys)
        adapters.append(AdapterEntry { QString(), k });
    const qsizetype end = 12 + key.size();
    const qsizetype listed = bytes.size() > end ? std::uint8_t(bytes.at(end)) % 10 : adapters.size();

    const std::optional<qsizetype> chosen = storedAdapter(record, adapters, listed);
    const qsizetype shown = std::min(listed, adapters.size());
    qsizetype first = -1;
    for (qsizetype i = 0; i < shown && first < 0; ++i)
        if (adapters[i].deviceKey == key)
            first = i;
    if (key.isEmpty() ? chosen.has_value() : chosen.value_or(-1) != first)
        abort();
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const PrefsRecord record = decodePrefs(bytes);
    const std::int32_t length = field(bytes, 8);
    const bool keyFits = length > 0 && bytes.size() - 12 >= length;
    if (record.language != field(bytes, 0) || record.vsync != field(bytes, 4)
        || record.deviceKey != (keyFits ? bytes.mid(12, length) : QByteArray()))
        abort();

    const QByteArray encoded = encodePrefs(record);
    if (encoded.size() != 12 + record.deviceKey.size() || decodePrefs(encoded) != record)
        abort();
    const bool wellFormed = bytes.size() >= 12 && length >= 0 && bytes.size() == 12 + qsizetype(length);
    if (wellFormed && encoded != bytes)
        abort();
    checkAdapterChoice(record, bytes);
    return 0;
}
