#pragma once

#include "core/FileSystem.h"

#include <QByteArray>
#include <QString>

// The error report's form of a failed file operation: the file, shown readably, and the system's reason.
[[noreturn]] void throwFileFailure(const SystemError& error, const QByteArray& path);
inline void check(const SystemError& error, const QByteArray& path)
{
    if (error.failed())
        throwFileFailure(error, path);
}

// The updater's temporary file for path, beside it, under a name the next run recognises.
QByteArray temporaryFor(const QByteArray& path);

// Writes bytes to a new file at path, nothing being followed; flushed to the disk when sync is set. On a
// failure the new file is removed and the failure thrown, naming reportedPath (path when empty).
void writeNewFile(FileSystem& files, const QByteArray& path, const QByteArray& bytes, bool sync,
    const QByteArray& reportedPath = {});

// Replaces the file at path so that it holds, at every moment, either its old bytes or all of the new
// ones: a temporary file beside it, flushed, renamed over it, the folder flushed.
void replaceFile(FileSystem& files, const QByteArray& path, const QByteArray& bytes);

// The first size bytes of the file at path (fewer when it is shorter), nothing followed.
QByteArray readStart(FileSystem& files, const QByteArray& path, qsizetype size);
