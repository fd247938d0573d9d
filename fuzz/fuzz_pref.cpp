// The launcher's pref decoder on arbitrary bytes, checked against the layout (three little-endian 32-bit
// integers, then the key's bytes, a field the bytes lack read as 0), and its encoder: a well-formed record
// encodes back to the same bytes, and any decoded record survives an encode and a decode.
#include "core/Prefs.h"

#include <QByteArray>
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
    return 0;
}
