#include "platform/LinuxFileSystem.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SystemError fromErrno(int code)
{
    SystemError error;
    switch (code) {
    case 0:
        return error;
    case ENOSPC:
    case EDQUOT:
        error.kind = SystemError::Kind::DiskFull;
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        error.kind = SystemError::Kind::PermissionDenied;
        break;
    case ENOENT:
    case ENOTDIR:
        error.kind = SystemError::Kind::NotFound;
        break;
    case EEXIST:
    case ELOOP:
        error.kind = SystemError::Kind::Exists;
        break;
    case EISDIR:
    case ENOTEMPTY:
        error.kind = SystemError::Kind::IsFolder;
        break;
    case EXDEV:
        error.kind = SystemError::Kind::CrossDevice;
        break;
    default:
        error.kind = SystemError::Kind::Other;
        break;
    }
    error.reason = QString::fromLocal8Bit(std::strerror(code));
    return error;
}

SystemError lastError()
{
    return fromErrno(errno);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Removes every entry of the open folder, each link removed itself; closes the folder.
int emptyFolder(int folder)
{
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        const int code = errno;
        ::close(folder);
        return code;
    }
    int code = 0;
    // Bounded: each pass removes what it reads, and a folder that refills itself is not ours to chase.
    for (int pass = 0; pass < 1000 && code == 0; ++pass) {
        ::rewinddir(dir);
        bool removedAny = false;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st;
            if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                code = errno;
                break;
            }
            if (S_ISDIR(st.st_mode)) {
                const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0 || (code = emptyFolder(inner)) != 0) {
                    code = code ? code : errno;
                    break;
                }
                if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) {
                    code = errno;
                    break;
                }
            } else if (::unlinkat(folder, name, 0) != 0) {
                code = errno;
                break;
            }
            removedAny = true;
        }
        if (!removedAny)
            break;
    }
    ::closedir(dir);
    return code;
}

}

LinuxFileSystem::LinuxFileSystem()
    : m_stopAt(qEnvironmentVariableIntValue("KELVARO_UPDATE_STOP_AT_STEP"))
{
}

void LinuxFileSystem::step()
{
    if (m_stopAt > 0 && ++m_steps == m_stopAt)
        ::_exit(86);
}

FileSystem::Handle LinuxFileSystem::lock(const QString& path, bool& held, SystemError& error)
{
    held = false;
    step();
    const QByteArray name = native(path);
    // A holder may remove the file as it lets go: a lock counts only on the file still at the path.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == ELOOP && ::unlink(name.constData()) == 0)
                continue;
            error = lastError();
            return noHandle;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            if (code == EWOULDBLOCK) {
                held = true;
                return noHandle;
            }
            error = fromErrno(code);
            return noHandle;
        }
        struct stat open;
        struct stat there;
        if (::fstat(fd, &open) == 0 && ::lstat(name.constData(), &there) == 0 && open.st_dev == there.st_dev
            && open.st_ino == there.st_ino)
            return fd;
        ::close(fd);
    }
    held = true;
    return noHandle;
}

void LinuxFileSystem::unlock(Handle handle, const QString& path)
{
    step();
    ::unlink(native(path).constData());
    ::close(handle);
}

SystemError LinuxFileSystem::removeFile(const QString& path)
{
    const QByteArray name = native(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? SystemError() : lastError();
    if (S_ISDIR(st.st_mode))
        return fromErrno(EISDIR);
    step();
    return ::unlink(name.constData()) == 0 ? SystemError() : lastError();
}

SystemError LinuxFileSystem::removeTree(const QString& path)
{
    const QByteArray name = native(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return errno == ENOENT ? SystemError() : lastError();
    step();
    if (!S_ISDIR(st.st_mode))
        return ::unlink(name.constData()) == 0 ? SystemError() : lastError();
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return lastError();
    if (const int code = emptyFolder(folder))
        return fromErrno(code);
    return ::rmdir(name.constData()) == 0 ? SystemError() : lastError();
}

SystemError LinuxFileSystem::makeFolder(const QString& path)
{
    step();
    return ::mkdir(native(path).constData(), 0755) == 0 ? SystemError() : lastError();
}

FileSystem::Handle LinuxFileSystem::createFile(const QString& path, SystemError& error)
{
    step();
    const int fd
        = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        error = lastError();
    return fd;
}

SystemError LinuxFileSystem::write(Handle handle, const char* data, qint64 size)
{
    step();
    while (size > 0) {
        const ssize_t done = ::write(handle, data, size_t(size));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        data += done;
        size -= done;
    }
    return {};
}

void LinuxFileSystem::startWriteBack(Handle handle, qint64 offset, qint64 length)
{
    ::sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
}

SystemError LinuxFileSystem::syncAndClose(Handle handle)
{
    step();
    const SystemError synced = ::fdatasync(handle) == 0 ? SystemError() : lastError();
    const SystemError closed = close(handle);
    return synced.failed() ? synced : closed;
}

SystemError LinuxFileSystem::close(Handle handle)
{
    // A failed close has still released the descriptor: it is never retried.
    return ::close(handle) == 0 || errno == EINTR ? SystemError() : lastError();
}

SystemError LinuxFileSystem::rename(const QString& from, const QString& to)
{
    step();
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? SystemError() : lastError();
}

SystemError LinuxFileSystem::syncFolder(const QString& path)
{
    step();
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    const SystemError synced = ::fsync(fd) == 0 ? SystemError() : lastError();
    ::close(fd);
    return synced;
}

FileSystem::Kind LinuxFileSystem::kindOf(const QString& path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0)
        return Kind::None;
    if (S_ISREG(st.st_mode))
        return Kind::File;
    if (S_ISDIR(st.st_mode))
        return Kind::Folder;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return Kind::Other;
}

qint64 LinuxFileSystem::fileSize(const QString& path)
{
    struct stat st;
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

SystemError LinuxFileSystem::readFile(const QString& path, qint64 limit, QByteArray& bytes)
{
    bytes.clear();
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const SystemError error = lastError();
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > limit) {
        ::close(fd);
        return fromErrno(S_ISDIR(st.st_mode) ? EISDIR : !S_ISREG(st.st_mode) ? EINVAL : EFBIG);
    }
    QByteArray buffer(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (true) {
        const ssize_t got = ::read(fd, buffer.data() + size, size_t(buffer.size() - size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const SystemError error = lastError();
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        size += got;
        if (size > limit) {
            ::close(fd);
            return fromErrno(EFBIG);
        }
        if (size == buffer.size())
            buffer.resize(std::min<qsizetype>(buffer.size() * 2, qsizetype(limit) + 1));
    }
    ::close(fd);
    buffer.truncate(size);
    bytes = std::move(buffer);
    return {};
}

QStringList LinuxFileSystem::listFolder(const QString& path, SystemError& error)
{
    QStringList names;
    const int folder = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        error = lastError();
        return names;
    }
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        error = lastError();
        ::close(folder);
        return names;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
    }
    if (errno != 0)
        error = lastError();
    ::closedir(dir);
    return names;
}

FileSystem::Handle LinuxFileSystem::openToAppend(const QString& path, qint64& size, SystemError& error)
{
    step();
    const int fd
        = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return noHandle;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = fromErrno(EINVAL);
        return noHandle;
    }
    size = st.st_size;
    return fd;
}

SystemError LinuxFileSystem::truncate(Handle handle, qint64 size)
{
    step();
    return ::ftruncate(handle, off_t(size)) == 0 ? SystemError() : lastError();
}
