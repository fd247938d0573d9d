#include "platform/LinuxAppFolder.h"

#include <unistd.h>

std::optional<QByteArray> executableFolder()
{
    // readlink does not say how long the name is: the buffer grows until the whole name fits.
    for (qsizetype size = 256; size <= 1 << 20; size *= 4) {
        QByteArray buffer(size, Qt::Uninitialized);
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), size_t(size));
        if (length < 0)
            return std::nullopt;
        if (length < size)
            return folderOfExecutable(buffer.left(length));
    }
    return std::nullopt;
}

std::optional<QByteArray> folderOfExecutable(const QByteArray& executable)
{
    if (!executable.startsWith('/'))
        return std::nullopt;
    // An update may replace the running updater: the kernel then marks the last component
    // " (deleted)", and the folder stays the same.
    const qsizetype slash = executable.lastIndexOf('/');
    return slash == 0 ? QByteArray("/") : executable.left(slash);
}
