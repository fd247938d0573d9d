#pragma once

#include "core/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <optional>

// What the window reads from the file system: folder listings and the drives. Names and paths are the
// bytes the system gives, never decoded.
class FileSystem {
public:
    struct Listing {
        QList<QByteArray> names;
        std::optional<PlatformError> error;
    };

    virtual ~FileSystem() = default;

    // The plain names of the folder's ordinary files, in the file system's order: no folders, no hidden
    // files, no special files (pipes, sockets, devices); a link counts as what it points to.
    virtual Listing files(const QByteArray& folder) const = 0;
    // The plain names of the folder's subfolders, hidden ones left out, in the file system's order.
    virtual Listing subfolders(const QByteArray& folder) const = 0;
    // The drives offered by the drive list (the mounted file systems' folders), sorted.
    virtual QList<QByteArray> drives() const = 0;
    // The drive holding the path.
    virtual QByteArray driveOf(const QByteArray& path) const = 0;
    // The program's working folder, absolute; empty when it cannot be found.
    virtual QByteArray workingFolder() const = 0;
};
