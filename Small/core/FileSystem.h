#pragma once

#include "core/PlatformError.h"

#include <QStringList>
#include <optional>

// What the window reads from the file system: folder listings and the drives.
class FileSystem {
public:
    struct Listing {
        QStringList names;
        std::optional<PlatformError> error;
    };

    virtual ~FileSystem() = default;

    // The plain names of the folder's ordinary files, in the file system's order: no folders, no hidden
    // files, no special files (pipes, sockets, devices); a link counts as what it points to.
    virtual Listing files(const QString& folder) const = 0;
    // The plain names of the folder's subfolders, hidden ones left out, in the file system's order.
    virtual Listing subfolders(const QString& folder) const = 0;
    // The drives offered by the drive list, sorted.
    virtual QStringList drives() const = 0;
    // The drive holding the path.
    virtual QString driveOf(const QString& path) const = 0;
};
