/*
 * Builds and recognises the names of patches, finds the ones the signed list gives for an entry,
 * and reads the head of a zstd frame. The head is checked field by field in the frame format's own
 * order.
 */
#include "core/Patches.h"

#include "core/Sha256Sums.h"

namespace {

constexpr QByteArrayView marker = ".from-";
constexpr QByteArrayView suffix = ".zst";
constexpr quint32 frameMagic = 0xFD2FB528;

// Reads count bytes from at, with the last byte as the most significant.
quint64 littleEndian(QByteArrayView bytes, qsizetype at, int count)
{
    quint64 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

bool isLowerHex(QByteArrayView text)
{
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}

namespace Patches {

QByteArray namePrefix(QByteArrayView entryPath)
{
    return entryPath.toByteArray() + marker.toByteArray();
}

QByteArray nameFor(QByteArrayView entryPath, QByteArrayView oldSha256)
{
    return namePrefix(entryPath) + oldSha256.toByteArray().toHex() + suffix.toByteArray();
}

bool isPatchName(QByteArrayView path)
{
    // The marker, 64 hex digits and the suffix make 74 bytes. For example, "a.from-<64 lowercase
    // hex>.zst" is a patch name, but a path ending in "/.from-…zst" is not, because the byte
    // before the marker must not be a slash.
    const qsizetype tail = marker.size() + 64 + suffix.size();
    if (path.size() <= tail || !path.endsWith(suffix))
        return false;
    const QByteArrayView end = path.last(tail);
    return end.startsWith(marker) && isLowerHex(end.sliced(marker.size(), 64))
        && path[path.size() - tail - 1] != '/';
}

QList<QByteArray> listedFrom(const Sha256Sums& sums, QByteArrayView entryPath)
{
    QList<QByteArray> from;
    if (entryPath.isEmpty())
        return from;
    for (const Sha256Sums::Entry& entry : sums.entries()) {
        // The length test and the prefix test come first because they are cheap; isPatchName then
        // confirms the marker and the hex.
        if (entry.path.size() != entryPath.size() + marker.size() + 64 + suffix.size()
            || !entry.path.startsWith(entryPath) || !isPatchName(entry.path))
            continue;
        const QByteArray oldSha256
            = QByteArray::fromHex(entry.path.sliced(entryPath.size() + marker.size(), 64));
        // The same old hash may be listed under more than one entry line but is returned once.
        if (!from.contains(oldSha256))
            from << oldSha256;
    }
    return from;
}

std::optional<QByteArray> listedPatch(
    const Sha256Sums& sums, QByteArrayView entryPath, QByteArrayView oldSha256)
{
    // A hash of any length other than 32 bytes can name no patch.
    if (entryPath.isEmpty() || oldSha256.size() != 32)
        return std::nullopt;
    return sums.sha256(nameFor(entryPath, oldSha256));
}

HeadCheck checkHead(QByteArrayView bytes, qint64 patchSize, qint64 freeBytes)
{
    HeadCheck check;
    // Both helpers return a copy of check. more also sets a refusal, so a caller that runs out of
    // bytes still has a reason to log.
    const auto refuse = [&check](const QString& why) {
        check.refusal = why;
        return check;
    };
    const auto more = [&check, &bytes]() {
        check.needMore = true;
        check.refusal = bytes.isEmpty() ? QStringLiteral("the patch is empty")
                                        : QStringLiteral("the patch is cut short");
        return check;
    };
    // A partial head is accepted while it matches the start of the magic's bytes as they are
    // stored. An empty head matches, giving "the patch is empty".
    if (bytes.size() < 4)
        return bytes == QByteArrayView("\x28\xB5\x2F\xFD").first(bytes.size())
            ? more()
            : refuse(QStringLiteral("it is not a zstd patch"));
    if (littleEndian(bytes, 0, 4) != frameMagic)
        return refuse(QStringLiteral("it is not a zstd patch"));
    if (bytes.size() < 5)
        return more();
    // In the frame header descriptor, bits 7–6 size the content-size field, bit 5 marks a single
    // segment, bit 3 is reserved, bit 2 marks a checksum and bits 1–0 size the dictionary ID.
    const quint8 descriptor = quint8(bytes[4]);
    const int sizeFlag = descriptor >> 6;
    const bool singleSegment = descriptor & 0x20;
    const bool reserved = descriptor & 0x08;
    const int dictionaryFlag = descriptor & 0x03;
    if (reserved)
        return refuse(QStringLiteral("it is not a zstd patch"));
    const int dictionaryBytes = dictionaryFlag == 0 ? 0
        : dictionaryFlag == 1                       ? 1
        : dictionaryFlag == 2                       ? 2
                                                    : 4;
    // Size flag 0 means no size field unless the frame is single-segment, in which case it means
    // one byte. For example, descriptor 0xA4 gives a 4-byte size at offset 5, so 9 bytes are
    // needed.
    const int sizeBytes = sizeFlag == 0 ? (singleSegment ? 1 : 0) : sizeFlag == 1 ? 2 : sizeFlag == 2 ? 4 : 8;
    const qsizetype windowAt = 5;
    // A single-segment frame has no window byte, so the dictionary ID starts directly at offset 5.
    const qsizetype dictionaryAt = windowAt + (singleSegment ? 0 : 1);
    const qsizetype sizeAt = dictionaryAt + dictionaryBytes;
    if (bytes.size() < sizeAt + sizeBytes)
        return more();
    if (dictionaryBytes > 0 && littleEndian(bytes, dictionaryAt, dictionaryBytes) != 0)
        return refuse(QStringLiteral("it names a dictionary"));
    if (sizeBytes == 0)
        return refuse(QStringLiteral("it does not state the size it makes"));
    quint64 size = littleEndian(bytes, sizeAt, sizeBytes);
    // The format stores a two-byte content size less 256.
    if (sizeBytes == 2)
        size += 256;
    if (!singleSegment) {
        const quint8 window = quint8(bytes[windowAt]);
        // The window's exponent is the top five bits plus 10. A log of 31 with any mantissa bits
        // set is larger than 2 GiB.
        const int windowLog = 10 + (window >> 3);
        if (windowLog > 31 || (windowLog == 31 && (window & 7) != 0))
            return refuse(QStringLiteral("its window is over 2 GiB"));
    }
    if (size > quint64(sizeLimit))
        return refuse(QStringLiteral("it makes %1, over the 2 GiB a patch can make")
                          .arg(shownSize(qint64(std::min<quint64>(size, quint64(1) << 62)))));
    if (!(descriptor & 0x04))
        return refuse(QStringLiteral("it carries no checksum"));
    // Only checked once the patch's size is known, that is, when it is not -1.
    if (patchSize >= 0 && patchSize >= qint64(size))
        return refuse(QStringLiteral("it is not smaller than the file"));
    if (freeBytes >= 0 && qint64(size) > freeBytes)
        return refuse(QStringLiteral("it makes %1, more than the disk has free (%2)")
                          .arg(shownSize(qint64(size)), shownSize(freeBytes)));
    check.head = Head { qint64(size), true };
    return check;
}

QString shownSize(qint64 bytes)
{
    // Below 1024 the count is shown exact. Above that, for example, 1536 gives "1.5 KiB" and 2^30
    // gives "1.0 GiB", and the unit stops at EiB.
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    const char* const units[] = { "KiB", "MiB", "GiB", "TiB", "PiB", "EiB" };
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

}
