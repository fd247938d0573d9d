#pragma once

#include <QByteArray>

#include <optional>

// The file `pref`, named by the bytes of its path, read and replaced whole.
class PrefsFile {
public:
    virtual ~PrefsFile() = default;

    // The file's bytes, as far as a record can reach, when it is a regular file that can be read;
    // nothing for anything else (missing, a folder, a FIFO, a device), without ever waiting on it.
    virtual std::optional<QByteArray> read(const QByteArray& path) = 0;

    // Writes the bytes to a new file beside `path` and renames it over `path`, so that a write that
    // fails leaves the previous file whole and a link at `path` is replaced, never written through.
    // Returns whether the new file is in place.
    virtual bool write(const QByteArray& path, const QByteArray& bytes) = 0;
};
