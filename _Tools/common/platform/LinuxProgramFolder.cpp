#include "platform/LinuxProgramFolder.h"

#include <unistd.h>

std::optional<QByteArray> programFolder()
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
    // An executable replaced or deleted while it runs (an update may replace the updater) keeps its
    // folder: the kernel's " (deleted)" mark goes with the last component.
    const qsizetype slash = executable.lastIndexOf('/');
    return slash == 0 ? QByteArray("/") : executable.left(slash);
}
