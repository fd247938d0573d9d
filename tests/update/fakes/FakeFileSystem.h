/*
 * Each override appends one line to operations and then forwards to LinuxFileSystem. This lets a
 * test compare the exact order of locks, creations, syncs, removals and renames. Lines are added
 * before the real call, so a failed operation still appears. The real result and error are
 * returned unchanged.
 */
#pragma once

#include "platform/LinuxFileSystem.h"

#include <QByteArrayList>

// The real file system, with a record of each operation that changes the disk, in order: "rename FROM
// TO", "syncFolder PATH", ... with the paths' own bytes; what a power loss would keep cannot be seen
// otherwise.
class FakeFileSystem : public LinuxFileSystem {
public:
    Handle lock(const QByteArray& path, bool& held, SystemError& error) override
    {
        operations << "lock " + path;
        return LinuxFileSystem::lock(path, held, error);
    }
    void unlock(Handle handle, const QByteArray& path) override
    {
        operations << "unlock " + path;
        LinuxFileSystem::unlock(handle, path);
    }
    SystemError removeFile(const QByteArray& path) override
    {
        operations << "removeFile " + path;
        return LinuxFileSystem::removeFile(path);
    }
    SystemError removeTree(const QByteArray& path) override
    {
        operations << "removeTree " + path;
        return LinuxFileSystem::removeTree(path);
    }
    SystemError makeFolder(const QByteArray& path) override
    {
        operations << "makeFolder " + path;
        return LinuxFileSystem::makeFolder(path);
    }
    Handle createFile(const QByteArray& path, SystemError& error) override
    {
        operations << "createFile " + path;
        return LinuxFileSystem::createFile(path, error);
    }
    // Only a handle is given here, so the entry carries no path; only its place among the entries
    // ties it to a file.
    SystemError syncData(Handle handle) override
    {
        operations << QByteArray("syncData");
        return LinuxFileSystem::syncData(handle);
    }
    SystemError syncAndClose(Handle handle) override
    {
        operations << QByteArray("syncAndClose");
        return LinuxFileSystem::syncAndClose(handle);
    }
    SystemError rename(const QByteArray& from, const QByteArray& to) override
    {
        operations << "rename " + from + ' ' + to;
        return LinuxFileSystem::rename(from, to);
    }
    SystemError syncFolder(const QByteArray& path) override
    {
        operations << "syncFolder " + path;
        return LinuxFileSystem::syncFolder(path);
    }

    // Grows by one entry per call and is never cleared here; a test reads it, or clears it,
    // between steps.
    QByteArrayList operations;
};
