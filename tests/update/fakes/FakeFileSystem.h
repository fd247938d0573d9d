#pragma once

#include "platform/LinuxFileSystem.h"

#include <QStringList>

using namespace Qt::StringLiterals;

// The real file system, with a record of each operation that changes the disk, in order: "rename FROM
// TO", "syncFolder PATH", ...; what a power loss would keep cannot be seen otherwise.
class FakeFileSystem : public LinuxFileSystem {
public:
    Handle lock(const QString& path, bool& held, SystemError& error) override
    {
        operations << u"lock "_s + path;
        return LinuxFileSystem::lock(path, held, error);
    }
    void unlock(Handle handle, const QString& path) override
    {
        operations << u"unlock "_s + path;
        LinuxFileSystem::unlock(handle, path);
    }
    SystemError removeFile(const QString& path) override
    {
        operations << u"removeFile "_s + path;
        return LinuxFileSystem::removeFile(path);
    }
    SystemError removeTree(const QString& path) override
    {
        operations << u"removeTree "_s + path;
        return LinuxFileSystem::removeTree(path);
    }
    SystemError makeFolder(const QString& path) override
    {
        operations << u"makeFolder "_s + path;
        return LinuxFileSystem::makeFolder(path);
    }
    Handle createFile(const QString& path, SystemError& error) override
    {
        operations << u"createFile "_s + path;
        return LinuxFileSystem::createFile(path, error);
    }
    SystemError syncAndClose(Handle handle) override
    {
        operations << u"syncAndClose"_s;
        return LinuxFileSystem::syncAndClose(handle);
    }
    SystemError rename(const QString& from, const QString& to) override
    {
        operations << u"rename "_s + from + u' ' + to;
        return LinuxFileSystem::rename(from, to);
    }
    SystemError syncFolder(const QString& path) override
    {
        operations << u"syncFolder "_s + path;
        return LinuxFileSystem::syncFolder(path);
    }

    QStringList operations;
};
