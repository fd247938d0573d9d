#pragma once

#include <QByteArray>

// What a file command gives: success, or the C library's error number of its failure.
struct CommandResult {
    int error = 0;

    explicit operator bool() const { return error == 0; }
};

// Deleting and renaming one file. Paths are the bytes the system names the files by.
class FileCommands {
public:
    virtual ~FileCommands() = default;

    // Removes the file at the path. Never removes a folder, not even an empty one; a link is removed, not
    // what it points to.
    virtual CommandResult deleteFile(const QByteArray& path) = 0;
    // Gives the file at `from` the path `to`, which may lie in another folder or on another file system.
    // Never replaces anything at `to` (EEXIST), and never moves a folder (EISDIR).
    virtual CommandResult moveFile(const QByteArray& from, const QByteArray& to) = 0;
};
