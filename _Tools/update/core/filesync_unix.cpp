/*
 * Pushes file data toward the disk: syncToDisk waits for it with fdatasync, and startWriteBack
 * only starts writeback on Linux and does nothing elsewhere.
 */
#include "Paths.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

bool syncToDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0;
}

void startWriteBack(const QFileDevice& file, qint64 offset, qint64 length)
{
#ifdef __linux__
    ::sync_file_range(file.handle(), offset, length, SYNC_FILE_RANGE_WRITE);
#else
    Q_UNUSED(file);
    Q_UNUSED(offset);
    Q_UNUSED(length);
#endif
}
