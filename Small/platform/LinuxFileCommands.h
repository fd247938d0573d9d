#pragma once

#include "core/FileCommands.h"

#include <QByteArray>

// Deleting with unlink; renaming with a rename that never replaces, falling back where the file system
// refuses it.
class LinuxFileCommands final : public FileCommands {
public:
    CommandResult deleteFile(const QByteArray& path) override;
    CommandResult moveFile(const QByteArray& from, const QByteArray& to) override;
};

// The steps of a rename that never replaces, for when renaming in place is not possible. Each returns 0 or
// the C library error number; on failure the source is left where it was.
namespace linux_rename {

// Hard-links the file under its new name, then unlinks the old name (same file system).
int linkThenUnlink(const QByteArray& from, const QByteArray& to);
// Copies the file to a new name that must not exist yet, then removes the source (any file system).
int copyThenRemove(const QByteArray& from, const QByteArray& to);

} // namespace linux_rename
