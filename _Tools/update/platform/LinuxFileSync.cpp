/*
 * Flushes a named file's data to the disk with fdatasync, or starts writing back part of an open
 * file without waiting.
 */
#include "platform/LinuxFileSync.h"

#include <QFile>
#include <fcntl.h>
#include <unistd.h>

bool LinuxFileSync::syncToDisk(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && ::fdatasync(file.handle()) == 0;
}

void LinuxFileSync::startWriteBack(const QFileDevice& file, qint64 offset, qint64 length)
{
    ::sync_file_range(file.handle(), offset, length, SYNC_FILE_RANGE_WRITE);
}
