#include "core/Names.h"

#include <algorithm>

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when the byte there does not start one.
qsizetype sequenceAt(const unsigned char* s, qsizetype size, qsizetype i)
{
    const unsigned char lead = s[i];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong below
        else if (lead == 0xED)
            high = 0x9F; // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // past U+10FFFF above
    } else {
        return 0;
    }
    if (i + length > size || s[i + 1] < low || s[i + 1] > high)
        return 0;
    for (qsizetype k = 2; k < length; ++k) {
        if (s[i + k] < 0x80 || s[i + k] > 0xBF)
            return 0;
    }
    return length;
}

// Case folding one UTF-16 unit, with a fast path for ASCII, which most file names are.
inline char16_t folded(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
    return QChar(c).toCaseFolded().unicode();
}

// Alphabetical regardless of case, a text before the longer texts it starts; texts equal but for case in
// the order of their first differing code unit. Either side is UTF-16 or plain ASCII bytes.
template <typename X, typename Y>
int compareIgnoringCase(const X* x, qsizetype xSize, const Y* y, qsizetype ySize)
{
    const qsizetype common = std::min(xSize, ySize);
    for (qsizetype i = 0; i < common; ++i) {
        const auto cx = static_cast<char16_t>(x[i]);
        const auto cy = static_cast<char16_t>(y[i]);
        if (cx == cy)
            continue;
        const char16_t fx = folded(cx);
        const char16_t fy = folded(cy);
        if (fx != fy)
            return fx < fy ? -1 : 1;
    }
    if (xSize != ySize)
        return xSize < ySize ? -1 : 1;
    for (qsizetype i = 0; i < common; ++i) {
        const auto cx = static_cast<char16_t>(x[i]);
        const auto cy = static_cast<char16_t>(y[i]);
        if (cx != cy)
            return cx < cy ? -1 : 1;
    }
    return 0;
}

const unsigned char* asciiOf(const ShownName& name)
{
    return reinterpret_cast<const unsigned char*>(name.bytes.constData());
}

const char16_t* unitsOf(const ShownName& name)
{
    return reinterpret_cast<const char16_t*>(name.decoded.constData());
}

int compareTexts(const ShownName& a, const ShownName& b)
{
    const bool asciiA = a.decoded.isNull();
    const bool asciiB = b.decoded.isNull();
    if (asciiA && asciiB)
        return compareIgnoringCase(asciiOf(a), a.bytes.size(), asciiOf(b), b.bytes.size());
    if (asciiA)
        return compareIgnoringCase(asciiOf(a), a.bytes.size(), unitsOf(b), b.decoded.size());
    if (asciiB)
        return compareIgnoringCase(unitsOf(a), a.decoded.size(), asciiOf(b), b.bytes.size());
    return compareIgnoringCase(unitsOf(a), a.decoded.size(), unitsOf(b), b.decoded.size());
}

bool shownBefore(const ShownName& a, const ShownName& b)
{
    if (const int order = compareTexts(a, b); order != 0)
        return order < 0;
    return a.bytes < b.bytes;
}

bool isAscii(const QByteArray& bytes)
{
    return std::all_of(
        bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool isUtf8(const QByteArray& bytes)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const qsizetype length = sequenceAt(s, size, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

QString displayName(const QByteArray& bytes)
{
    if (isUtf8(bytes))
        return QString::fromUtf8(bytes);
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    QString shown;
    shown.reserve(size * 4);
    qsizetype start = 0; // the start of the valid run not yet added
    bool inBadRun = false;
    for (qsizetype i = 0; i < size;) {
        const qsizetype length = sequenceAt(s, size, i);
        if (length > 0) {
            inBadRun = false;
            i += length;
            continue;
        }
        shown += QString::fromUtf8(bytes.constData() + start, i - start);
        if (!inBadRun)
            shown += QChar(QChar::ReplacementCharacter);
        inBadRun = true;
        static constexpr char Hex[] = "0123456789ABCDEF";
        shown += QLatin1String("\\x");
        shown += QLatin1Char(Hex[s[i] >> 4]);
        shown += QLatin1Char(Hex[s[i] & 0xF]);
        start = ++i;
    }
    shown += QString::fromUtf8(bytes.constData() + start, size - start);
    return shown;
}

QList<ShownName> sortedNames(const QList<QByteArray>& names)
{
    QList<ShownName> sorted;
    sorted.reserve(names.size());
    for (const QByteArray& name : names)
        sorted.push_back({ name, isAscii(name) ? QString() : displayName(name) });
    std::sort(sorted.begin(), sorted.end(), shownBefore);
    return sorted;
}
