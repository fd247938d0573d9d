#pragma once

#include "core/PlatformError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <functional>
#include <optional>

// What the window reads from the file system: folder listings and the drives. Names and paths are the
// bytes the system gives, never decoded.
class FileSystem {
public:
    enum class Kind { File, Folder };
    // Takes one name of a listing; false stops the listing.
    using Take = std::function<bool(QByteArrayView name, Kind kind)>;

    struct Listing {
        QList<QByteArray> names;
        std::optional<PlatformError> error;
    };

    virtual ~FileSystem() = default;

    // Reads the folder once, handing on each ordinary file and each subfolder by its plain name, in the
    // file system's order: no hidden names, no special files (pipes, sockets, devices); a link counts as
    // what it points to. Stops early when `take` says so. On a failure, names may have been handed on
    // already.
    virtual std::optional<PlatformError> list(const QByteArray& folder, const Take& take) const = 0;
    struct FileStart {
        QByteArray bytes;
        qint64 size = 0; // the whole file's
    };
    // Up to `length` bytes of the regular file at the path, from `offset` on; none when it cannot be read.
    virtual std::optional<FileStart> readStart(
        const QByteArray& path, qint64 offset, qsizetype length) const = 0;
    // The drives offered by the drive list (the mounted file systems' folders), sorted.
    virtual QList<QByteArray> drives() const = 0;
    // The drive holding the path.
    virtual QByteArray driveOf(const QByteArray& path) const = 0;
    // The program's working folder, absolute; empty when it cannot be found.
    virtual QByteArray workingFolder() const = 0;

    // The folder's files, or its subfolders, from one listing; no names on a failure.
    Listing files(const QByteArray& folder) const { return only(folder, Kind::File); }
    Listing subfolders(const QByteArray& folder) const { return only(folder, Kind::Folder); }

private:
    Listing only(const QByteArray& folder, Kind wanted) const
    {
        Listing listing;
        listing.error = list(folder, [&](QByteArrayView name, Kind kind) {
            if (kind == wanted)
                listing.names.push_back(name.toByteArray());
            return true;
        });
        if (listing.error)
            listing.names.clear();
        return listing;
    }
};
