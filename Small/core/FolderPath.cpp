#include "core/FolderPath.h"

#include <cerrno>
#include <cstdint>
#include <limits>

std::variant<QString, PlatformError> currentFolderFrom(const QString& folderListPath, QChar separator)
{
    QString folder = folderListPath + separator;
    if (folder.size() > std::numeric_limits<std::int16_t>::max())
        return PlatformError { EOVERFLOW, QStringLiteral("Overflow"), folderListPath };
    const auto n = static_cast<std::int16_t>(folder.size());
    // Positions count from 1; those past the end of the shortened text never match.
    for (int i = 1; i <= n; ++i) {
        if (i < folder.size() && folder.at(i - 1) == separator && folder.at(i) == separator)
            folder.remove(i, 1);
    }
    return folder;
}
