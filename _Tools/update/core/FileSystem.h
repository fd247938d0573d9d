#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the system said when a file operation failed.
struct SystemError {
    enum class Kind { None, DiskFull, PermissionDenied, NotFound, Exists, IsFolder, CrossDevice, Other };
    Kind kind = Kind::None;
    QString reason; // the system's own words

    bool failed() const { return kind != Kind::None; }
};

// The file operations of an update that need the system itself: nothing is followed through a link at
// the path given, new files are made only where nothing is, every write, flush and close is checked,
// and folders are flushed after renames.
class FileSystem {
public:
    using Handle = int;
    static constexpr Handle noHandle = -1;

    virtual ~FileSystem() = default;

    // An exclusive lock on the file at path, which is made when missing (a link there is removed
    // first). noHandle when it could not be taken: held is then true when another holder has it, and
    // error says why otherwise.
    virtual Handle lock(const QString& path, bool& held, SystemError& error) = 0;
    // Removes the lock file and gives the lock up.
    virtual void unlock(Handle handle, const QString& path) = 0;

    // Removes the file or link at path; nothing there is no failure, a folder is one.
    virtual SystemError removeFile(const QString& path) = 0;
    // Removes what is at path: a folder with everything below it, each link removed and never followed.
    virtual SystemError removeTree(const QString& path) = 0;
    virtual SystemError makeFolder(const QString& path) = 0;

    // A new, empty file at path, open for writing; fails when anything, a link included, is there.
    virtual Handle createFile(const QString& path, SystemError& error) = 0;
    virtual SystemError write(Handle handle, const char* data, qint64 size) = 0;
    // Starts writing a range of the file to the disk without waiting, so that the flush finds little.
    virtual void startWriteBack(Handle handle, qint64 offset, qint64 length) = 0;
    // Flushes the file's data to the disk, then closes it; the handle is closed whatever the outcome.
    virtual SystemError syncAndClose(Handle handle) = 0;
    virtual SystemError close(Handle handle) = 0;

    // Puts from in place of to in one step.
    virtual SystemError rename(const QString& from, const QString& to) = 0;
    // Flushes the folder's entries to the disk, so that a rename into it survives a power loss.
    virtual SystemError syncFolder(const QString& path) = 0;

    enum class Kind { None, File, Folder, Link, Other };
    // What is at path itself, a link not followed.
    virtual Kind kindOf(const QString& path) = 0;
    // The size of the regular file at path; -1 when there is none there.
    virtual qint64 fileSize(const QString& path) = 0;
    // The whole of the regular file at path, when it is at most limit bytes.
    virtual SystemError readFile(const QString& path, qint64 limit, QByteArray& bytes) = 0;
    // The names in the folder at path, a link there not followed.
    virtual QStringList listFolder(const QString& path, SystemError& error) = 0;
    // The regular file at path open for writing at its end, and its size; nothing else is opened.
    virtual Handle openToAppend(const QString& path, qint64& size, SystemError& error) = 0;
    // Cuts the open file to size bytes; writes go on at its new end.
    virtual SystemError truncate(Handle handle, qint64 size) = 0;
};
