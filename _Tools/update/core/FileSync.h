#pragma once

#include <QString>

class QFileDevice;

// Moving written data from the system's cache to the disk.
class FileSync {
public:
    virtual ~FileSync() = default;
    // Flushes the file's data to the disk; false when that fails.
    virtual bool syncToDisk(const QString& path) = 0;
    // Starts writing a range of an open file to the disk without waiting, so that a later syncToDisk has
    // little left to do.
    virtual void startWriteBack(const QFileDevice& file, qint64 offset, qint64 length) = 0;
};
