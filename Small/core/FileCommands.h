#pragma once

#include <QByteArray>

// Deleting and renaming one file. Paths are the bytes the system names the files by.
class FileCommands {
public:
    virtual ~FileCommands() = default;

    // Removes the file at the path; true when it was removed. Never removes a folder, not even an empty
    // one; a link is removed, not what it points to.
    virtual bool deleteFile(const QByteArray& path) = 0;
    // Gives the file at `from` the path `to`, which may lie in another folder or on another file system;
    // true on success. Never replaces anything at `to`, and never moves a folder.
    virtual bool moveFile(const QByteArray& from, const QByteArray& to) = 0;
};
