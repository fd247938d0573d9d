/*
 * Builds the list's current folder from the folder list's path with one pass over doubled
 * separators, and cleans an absolute path part by part.
 */
#include "core/FolderPath.h"

#include "core/Names.h"

#include <QList>

#include <cerrno>
#include <cstdint>
#include <limits>

std::variant<QByteArray, PlatformError> currentFolderFrom(const QByteArray& folderListPath, char separator)
{
    QByteArray folder = folderListPath + separator;
    // The 16-bit maximum is 32767, so a path of 32767 bytes, which grows to 32768 with the
    // separator, is an overflow.
    if (folder.size() > std::numeric_limits<std::int16_t>::max())
        return PlatformError { EOVERFLOW, QStringLiteral("Overflow"), displayName(folderListPath) };
    // n is the length before any removal, so the loop may run past the end of the shortened text.
    const auto n = static_cast<std::int16_t>(folder.size());
    // Positions count from 1; those past the end of the shortened text never match.
    for (int i = 1; i <= n; ++i) {
        // Example: "/a//b" becomes "/a//b/". At i = 3, bytes 2 and 3 are both "/", so byte 3 is
        // removed, which gives "/a/b/".
        if (i < folder.size() && folder.at(i - 1) == separator && folder.at(i) == separator)
            folder.remove(i, 1);
    }
    return folder;
}

QByteArray cleanFolderPath(const QByteArray& path, const QByteArray& base)
{
    if (!path.startsWith('/') && !base.startsWith('/'))
        return {}; // no folder to start from: a path that names nothing
    // A base that ends in "/" produces an empty part when joined, and the loop below drops that
    // part.
    const QByteArray absolute = path.startsWith('/') ? path : base + '/' + path;
    QList<QByteArray> parts;
    for (const QByteArray& part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped.
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.push_back(part);
    }
    QByteArray cleaned;
    for (const QByteArray& part : parts)
        cleaned += '/' + part;
    return cleaned.isEmpty() ? QByteArray("/") : cleaned;
}
