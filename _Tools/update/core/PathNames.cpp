/*
 * Turns path bytes into displayable text, escaping each byte that does not start a valid UTF-8
 * sequence and each control byte, and gives a path's folder part.
 */
#include "core/PathNames.h"

namespace {

// The length of the UTF-8 sequence at i, 0 when none starts there (overlong forms, surrogates and code
// points above U+10FFFF are none).
qsizetype sequenceAt(const QByteArray& bytes, qsizetype i)
{
    const auto at = [&](qsizetype k) { return uchar(bytes.at(k)); };
    const uchar lead = at(i);
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF are excluded here because they can only begin
    // overlong forms or values above U+10FFFF.
    const qsizetype length = lead < 0x80 ? 1
        : lead >= 0xC2 && lead <= 0xDF   ? 2
        : lead >= 0xE0 && lead <= 0xEF   ? 3
        : lead >= 0xF0 && lead <= 0xF4   ? 4
                                         : 0;
    if (length == 0 || i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k)
        if ((at(i + k) & 0xC0) != 0x80)
            return 0;
    const uchar second = length > 1 ? at(i + 1) : 0;
    // The second byte's range rules out overlong three- and four-byte forms (after E0 and F0),
    // surrogates (after ED) and values above U+10FFFF (after F4).
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

}

QString readablePath(const QByteArray& path)
{
    QString text;
    for (qsizetype i = 0; i < path.size();) {
        const qsizetype length = sequenceAt(path, i);
        const uchar byte = uchar(path.at(i));
        // Only single bytes can be control characters, since every multi-byte lead is at least
        // 0xC2. A stray 0xFF shows as "\xFF" and the scan moves on by one byte.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            text += QLatin1String("\\x");
            text += QLatin1Char(hex[byte >> 4]);
            text += QLatin1Char(hex[byte & 0xF]);
            ++i;
        } else {
            text += QString::fromUtf8(path.constData() + i, length);
            i += length;
        }
    }
    return text;
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    // For example, "a/b" gives "a", "/a" gives "/" and "a/" gives "a".
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}
