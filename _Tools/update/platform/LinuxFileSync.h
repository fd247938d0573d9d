#pragma once

#include "core/FileSync.h"

// The file sync on the Linux system calls.
class LinuxFileSync : public FileSync {
public:
    bool syncToDisk(const QString& path) override;
    void startWriteBack(const QFileDevice& file, qint64 offset, qint64 length) override;
};
