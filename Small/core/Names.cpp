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

// Alphabetical regardless of case; texts equal but for case in code order.
int compareIgnoringCase(const QString& a, const QString& b)
{
    const char16_t* x = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* y = reinterpret_cast<const char16_t*>(b.constData());
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (x[i] == y[i])
            continue;
        const char16_t fx = folded(x[i]);
        const char16_t fy = folded(y[i]);
        if (fx != fy)
            return fx < fy ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

bool shownBefore(const ShownName& a, const ShownName& b)
{
    if (const int order = compareIgnoringCase(a.shown, b.shown); order != 0)
        return order < 0;
    return a.bytes < b.bytes;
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
        sorted.push_back({ name, displayName(name) });
    std::sort(sorted.begin(), sorted.end(), shownBefore);
    return sorted;
}
