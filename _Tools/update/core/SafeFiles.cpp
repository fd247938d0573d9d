/*
 * Writes and reads files through FileSystem, turning each failure into a numbered RunError whose
 * detail gives the path and the system's reason. replaceFile writes a synced temporary beside the
 * target, renames it over the target and then syncs the folder, so the target holds either its old
 * bytes or the new ones.
 */
#include "core/SafeFiles.h"

#include "core/PathNames.h"
#include "core/RunError.h"

void throwFileFailure(const SystemError& error, const QByteArray& path)
{
    const QString detail = readablePath(path) + QStringLiteral(" (") + error.reason + QLatin1Char(')');
    switch (error.kind) {
    case SystemError::Kind::DiskFull:
        throw RunError::diskFull(detail);
    case SystemError::Kind::PermissionDenied:
        throw RunError::permissionDenied(detail);
    case SystemError::Kind::NotFound:
        throw RunError::pathNotFound(detail);
    default:
        throw RunError::fileAccess(detail);
    }
}

// For example, "/g/data.bin" gives "/g/.data.bin.update-tmp". With no slash, slash is -1, so the
// result is ".data.bin.update-tmp" beside the name.
QByteArray temporaryFor(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return path.left(slash + 1) + '.' + path.mid(slash + 1) + ".update-tmp";
}

void writeNewFile(FileSystem& files, const QByteArray& path, const QByteArray& bytes, bool sync,
    const QByteArray& reportedPath)
{
    // Errors name reportedPath when it is given, so a failure on a temporary file names the real
    // target.
    const QByteArray named = reportedPath.isEmpty() ? path : reportedPath;
    SystemError error;
    const FileSystem::Handle handle = files.createFile(path, error);
    check(error, named);
    error = files.write(handle, bytes.constData(), bytes.size());
    if (error.failed()) {
        files.close(handle);
    } else {
        error = sync ? files.syncAndClose(handle) : files.close(handle);
    }
    if (error.failed()) {
        // The partial file is removed before throwing, so a failed write leaves no file behind.
        files.removeFile(path);
        throwFileFailure(error, named);
    }
}

void replaceFile(FileSystem& files, const QByteArray& path, const QByteArray& bytes)
{
    const QByteArray temporary = temporaryFor(path);
    // Any temporary left by an earlier run is removed before createFile makes a new one.
    check(files.removeFile(temporary), temporary);
    writeNewFile(files, temporary, bytes, true, path);
    if (const SystemError error = files.rename(temporary, path); error.failed()) {
        files.removeFile(temporary);
        throwFileFailure(error, path);
    }
    // The folder is synced so that the rename itself reaches the disk.
    check(files.syncFolder(folderOf(path)), folderOf(path));
}

QByteArray readStart(FileSystem& files, const QByteArray& path, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    SystemError error;
    const FileSystem::Handle handle = files.openFile(path, error);
    check(error, path);
    const qint64 got = files.read(handle, bytes.data(), bytes.size(), error);
    // The handle is closed before the read error is checked, so a failed read does not leak it.
    files.close(handle);
    check(error, path);
    // A file shorter than size yields only the bytes it has.
    bytes.truncate(got);
    return bytes;
}
