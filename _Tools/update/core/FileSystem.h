#pragma once

#include "core/PathNames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// What the system said when a file operation failed.
struct SystemError {
    enum class Kind { None, DiskFull, PermissionDenied, NotFound, Exists, IsFolder, CrossDevice, Other };
    Kind kind = Kind::None;
    QString reason; // the system's own words

    bool failed() const { return kind != Kind::None; }
};

// What is at a path.
struct FileStatus {
    enum class Type { Missing, File, Folder, Link, Other };
    Type type = Type::Missing;
    // The permission bits of the mode (rwx for owner, group and others).
    unsigned permissions = 0;
    qint64 size = 0;
};

// The file operations of an update that need the system itself: nothing is followed through a link at
// the path given, new files are made only where nothing is, every write, flush and close is checked,
// and folders are flushed after renames. Every path is the file system's bytes, never decoded.
class FileSystem {
public:
    using Handle = int;
    static constexpr Handle noHandle = -1;
    enum class Links { Kept, Followed };

    virtual ~FileSystem() = default;

    // What is at path: with Links::Kept a link is itself; with Links::Followed it is what it leads to,
    // Missing when it leads nowhere. Anything the system cannot look at is Missing.
    virtual FileStatus status(const QByteArray& path, Links links) = 0;
    // The absolute path with every link followed and no "." or ".." left; nothing when some part of it
    // is missing or cannot be looked at.
    virtual std::optional<QByteArray> realPath(const QByteArray& path) = 0;
    // The whole of the regular file at path (a link to one is followed) when it holds at most limit
    // bytes; a larger file fails without its bytes being read past the limit.
    virtual SystemError readFile(const QByteArray& path, qint64 limit, QByteArray& bytes) = 0;
    // Sets the permission bits of what path names (a link is followed); on a file system that keeps
    // none, nothing is set and nothing fails.
    virtual SystemError setPermissions(const QByteArray& path, unsigned permissions) = 0;
    // Makes path the process's current folder.
    virtual SystemError setCurrentFolder(const QByteArray& path) = 0;

    // An exclusive lock on the file at path, which is made when missing (a link there is removed
    // first). noHandle when it could not be taken: held is then true when another holder has it, and
    // error says why otherwise.
    virtual Handle lock(const QByteArray& path, bool& held, SystemError& error) = 0;
    // Removes the lock file and gives the lock up.
    virtual void unlock(Handle handle, const QByteArray& path) = 0;

    // Removes the file or link at path; nothing there is no failure, a folder is one.
    virtual SystemError removeFile(const QByteArray& path) = 0;
    // Removes what is at path: a folder with everything below it, each link removed and never followed.
    virtual SystemError removeTree(const QByteArray& path) = 0;
    virtual SystemError makeFolder(const QByteArray& path) = 0;

    // The regular file at path, open for reading; fails when path is a link or anything but a file.
    virtual Handle openFile(const QByteArray& path, SystemError& error) = 0;
    // Reads up to size bytes at the file's position: how many were read, 0 at the end, -1 on a failure,
    // which error then names.
    virtual qint64 read(Handle handle, char* data, qint64 size, SystemError& error) = 0;

    // A new, empty file at path, open for writing; fails when anything, a link included, is there.
    virtual Handle createFile(const QByteArray& path, SystemError& error) = 0;
    virtual SystemError write(Handle handle, const char* data, qint64 size) = 0;
    // Starts writing a range of the file to the disk without waiting, so that the flush finds little.
    virtual void startWriteBack(Handle handle, qint64 offset, qint64 length) = 0;
    // Flushes the file's data and size to the disk; the handle stays open.
    virtual SystemError syncData(Handle handle) = 0;
    // Names this start of the system: what was written and not flushed is lost only when it changes (a
    // power cut, a restart). Empty when the system does not say.
    virtual QByteArray systemStart() = 0;
    // Flushes the file's data to the disk, then closes it; the handle is closed whatever the outcome.
    virtual SystemError syncAndClose(Handle handle) = 0;
    virtual SystemError close(Handle handle) = 0;

    // Puts from in place of to in one step.
    virtual SystemError rename(const QByteArray& from, const QByteArray& to) = 0;
    // Flushes the folder's entries to the disk, so that a rename into it survives a power loss.
    virtual SystemError syncFolder(const QByteArray& path) = 0;

    // The names in the folder at path, a link there not followed.
    virtual QList<QByteArray> listFolder(const QByteArray& path, SystemError& error) = 0;
    // The regular file at path open for writing at its end, and its size; nothing else is opened.
    virtual Handle openToAppend(const QByteArray& path, qint64& size, SystemError& error) = 0;
    // Cuts the open file to size bytes; writes go on at its new end.
    virtual SystemError truncate(Handle handle, qint64 size) = 0;
    // The bytes the file system that holds path has left for the updater; -1 when it cannot tell.
    virtual qint64 freeSpace(const QByteArray& path) = 0;
};

// The nearest folder above path that is there ("/" or "." at the most): where the folders still to be made
// for path would lie.
inline QByteArray nearestFolderOf(const QByteArray& path, FileSystem& files)
{
    QByteArray folder = folderOf(path);
    while (folder != "/" && folder != "."
        && files.status(folder, FileSystem::Links::Kept).type == FileStatus::Type::Missing)
        folder = folderOf(folder);
    return folder;
}
