#pragma once

#include "core/FileSystem.h"

// The file operations on Linux system calls. For a test build's crash points, stopAt N > 0 makes the
// process end itself at once, with status 86, just before the Nth operation that changes the disk.
class LinuxFileSystem : public FileSystem {
public:
    explicit LinuxFileSystem(long long stopAt = 0);

    FileStatus status(const QByteArray& path, Links links) override;
    std::optional<QByteArray> realPath(const QByteArray& path) override;
    SystemError readFile(const QByteArray& path, qint64 limit, QByteArray& bytes) override;
    SystemError setPermissions(const QByteArray& path, unsigned permissions) override;
    SystemError setCurrentFolder(const QByteArray& path) override;
    Handle lock(const QByteArray& path, bool& held, SystemError& error) override;
    void unlock(Handle handle, const QByteArray& path) override;
    SystemError removeFile(const QByteArray& path) override;
    SystemError removeTree(const QByteArray& path) override;
    SystemError makeFolder(const QByteArray& path) override;
    Handle openFile(const QByteArray& path, SystemError& error) override;
    qint64 read(Handle handle, char* data, qint64 size, SystemError& error) override;
    Handle createFile(const QByteArray& path, SystemError& error) override;
    SystemError write(Handle handle, const char* data, qint64 size) override;
    void startWriteBack(Handle handle, qint64 offset, qint64 length) override;
    SystemError syncData(Handle handle) override;
    QByteArray systemStart() override;
    SystemError syncAndClose(Handle handle) override;
    SystemError close(Handle handle) override;
    SystemError rename(const QByteArray& from, const QByteArray& to) override;
    SystemError syncFolder(const QByteArray& path) override;
    QList<QByteArray> listFolder(const QByteArray& path, SystemError& error) override;
    Handle openToAppend(const QByteArray& path, qint64& size, SystemError& error) override;
    SystemError truncate(Handle handle, qint64 size) override;
    qint64 freeSpace(const QByteArray& path) override;

private:
    void step();

    long long m_stopAt = 0;
    // Read once: it holds for the process's life.
    std::optional<QByteArray> m_systemStart;
    long long m_steps = 0;
};
