#pragma once

#include "core/FileSystem.h"

// The file operations on Linux system calls. For tests of what a crash leaves behind, the environment
// variable KELVARO_UPDATE_STOP_AT_STEP=N makes the process end itself at once, with status 86, just
// before the Nth operation that changes the disk.
class LinuxFileSystem : public FileSystem {
public:
    LinuxFileSystem();

    Handle lock(const QString& path, bool& held, SystemError& error) override;
    void unlock(Handle handle, const QString& path) override;
    SystemError removeFile(const QString& path) override;
    SystemError removeTree(const QString& path) override;
    SystemError makeFolder(const QString& path) override;
    Handle createFile(const QString& path, SystemError& error) override;
    SystemError write(Handle handle, const char* data, qint64 size) override;
    void startWriteBack(Handle handle, qint64 offset, qint64 length) override;
    SystemError syncAndClose(Handle handle) override;
    SystemError close(Handle handle) override;
    SystemError rename(const QString& from, const QString& to) override;
    SystemError syncFolder(const QString& path) override;
    Kind kindOf(const QString& path) override;
    qint64 fileSize(const QString& path) override;
    SystemError readFile(const QString& path, qint64 limit, QByteArray& bytes) override;
    QStringList listFolder(const QString& path, SystemError& error) override;
    Handle openToAppend(const QString& path, qint64& size, SystemError& error) override;
    SystemError truncate(Handle handle, qint64 size) override;

private:
    void step();

    long long m_stopAt = 0;
    long long m_steps = 0;
};
