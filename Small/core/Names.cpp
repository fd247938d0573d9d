/*
 * Checks whether names are valid UTF-8, turns any name into the text the lists show, with each
 * byte that is not UTF-8 written out as \xNN, and builds sort keys whose plain byte order is the
 * case-folded order of that text. sequenceAt is the one validator that isUtf8 and displayName both
 * use. appendSortKey, compareTies and sortedNames together give every list of names the same total
 * order, whatever order the names come in.
 */
#include "core/Names.h"

#include <algorithm>
#include <vector>

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 when the byte there does not start one.
qsizetype sequenceAt(const unsigned char* s, qsizetype size, qsizetype i)
{
    const unsigned char lead = s[i];
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms;
    // continuation bytes 0x80–0xBF and leads 0xF5–0xFF fall through to return 0.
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
    // The bounds check comes before s[i + 1] is read, so a lead byte at the end of the buffer is
    // rejected without reading past it. For example, E0 80 80 fails here because 0x80 is below the
    // narrowed low of 0xA0.
    if (i + length > size || s[i + 1] < low || s[i + 1] > high)
        return 0;
    // Past the second byte, each byte only has to be a continuation byte.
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

bool isAscii(QByteArrayView bytes)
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
        // This adds the valid run that comes before the bad byte. For example, "a\xFFb" becomes
        // "a", then U+FFFD and "\xFF" with start set to 2, and then the tail "b" after the loop.
        shown += QString::fromUtf8(bytes.constData() + start, i - start);
        // Only the first bad byte of a run gets U+FFFD, so "\xFF\xFE" is shown as U+FFFD\xFF\xFE.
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

bool appendSortKey(QByteArrayView name, QByteArray& out)
{
    // A plain ASCII name without capitals is its own key and appends nothing, and sortKey then
    // returns the name itself. Lowercasing starts at the first capital because every byte before
    // it is already lowercase.
    if (isAscii(name)) {
        const auto capital
            = std::find_if(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        if (capital == name.end())
            return false;
        const qsizetype start = out.size();
        out.append(name.data(), name.size());
        for (qsizetype i = start + (capital - name.begin()); i < out.size(); ++i) {
            if (out[i] >= 'A' && out[i] <= 'Z')
                out[i] = static_cast<char>(out[i] + ('a' - 'A'));
        }
        return true;
    }
    // The key of a non-ASCII name comes from its shown text, so bytes that are not UTF-8 sort by
    // their \xNN form.
    const QString shown = displayName(name.toByteArray());
    for (const QChar c : shown) {
        const char16_t unit = folded(c.unicode());
        if (unit < 0x80) {
            out.append(static_cast<char>(unit));
        } else {
            // Three bytes that keep the order of the units, and always above a plain ASCII byte.
            out.append(static_cast<char>(0x80 | (unit >> 14)));
            out.append(static_cast<char>((unit >> 7) & 0x7F));
            out.append(static_cast<char>(unit & 0x7F));
        }
    }
    return true;
}

QByteArray sortKey(const QByteArray& name)
{
    QByteArray key;
    return appendSortKey(name, key) ? key : name;
}

int compareTies(QByteArrayView a, QByteArrayView b)
{
    // The shown texts are compared only when a name is not ASCII, because an ASCII name's text is
    // its bytes. For example, "A" and "a" share the key "a" and fall to the byte order, which puts
    // "A" first.
    if (!isAscii(a) || !isAscii(b)) {
        const QString shownA = displayName(a.toByteArray());
        const QString shownB = displayName(b.toByteArray());
        if (shownA != shownB)
            return shownA < shownB ? -1 : 1;
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

QList<ShownName> sortedNames(const QList<QByteArray>& names)
{
    struct Keyed {
        QByteArray key;
        const QByteArray* name;
    };
    // Each key is computed once per name rather than once per comparison. The pointers stay valid
    // because `names` is not changed during the call.
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(names.size()));
    for (const QByteArray& name : names)
        keyed.push_back({ sortKey(name), &name });
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (const int order = QByteArrayView(a.key).compare(QByteArrayView(b.key)); order != 0)
            return order < 0;
        return compareTies(*a.name, *b.name) < 0;
    });
    QList<ShownName> sorted;
    sorted.reserve(names.size());
    for (const Keyed& k : keyed)
        sorted.push_back({ *k.name, isAscii(*k.name) ? QString() : displayName(*k.name) });
    return sorted;
}
