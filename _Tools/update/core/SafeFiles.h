#pragma once

#include "core/FileSystem.h"

#include <QByteArray>
#include <QIODevice>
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

// A file open through the seam as a sink for a download: each write goes straight to the file, and the
// first failure is kept for the report.
class SinkFile : public QIODevice {
public:
    SinkFile(FileSystem& files, FileSystem::Handle handle);

    const SystemError& error() const { return m_error; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    FileSystem& m_files;
    FileSystem::Handle m_handle;
    SystemError m_error;
};
