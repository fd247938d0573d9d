/*
 * Carries out the updater's file operations on POSIX and Linux system calls, sorting each errno
 * into a SystemError kind that keeps the system's message. Every path goes through sys, and
 * descriptors come back as Handles. The calls that change the disk call step first, which counts
 * them so that a test build can end the process at a chosen one. openFile and readFile refuse
 * anything but regular files. lock takes an flock on a lock file that unlock removes, and
 * removeTree empties folders through descriptors before it removes them.
 */
#include "platform/LinuxFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Sorts an errno value into the kinds callers act on, with strerror's text as the reason. Zero
// gives the default error, the one the success paths return. ENOTEMPTY from rmdir comes out as
// IsFolder, and EDQUOT, a full quota, as DiskFull like ENOSPC.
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
    // ELOOP is what an O_NOFOLLOW open answers when it meets a link, so a link where a file should
    // be counts as something already there.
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

// Must be called right after the failing call, before anything else can change errno.
SystemError lastError()
{
    return fromErrno(errno);
}

// For a FIFO, socket or device no errno fits, so the kind is Other.
SystemError notRegular()
{
    return { SystemError::Kind::Other, QStringLiteral("not a regular file") };
}

// The path as the system takes it. A name that holds a zero byte names no file: it is handed over as the
// empty name, which every call refuses as missing, and never cut short at the zero.
// Whether the open descriptor is a regular file, which is all the updater reads.
SystemError checkRegular(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return lastError();
    // A folder gets EISDIR's kind, IsFolder, so callers can tell it apart from other things that
    // are not files.
    if (S_ISDIR(st.st_mode))
        return fromErrno(EISDIR);
    if (!S_ISREG(st.st_mode))
        return notRegular();
    return {};
}

const char* sys(const QByteArray& path)
{
    return path.contains('\0') ? "" : path.constData();
}

// Removes every entry of the open folder, each link removed itself; closes the folder.
int emptyFolder(int folder)
{
    // fdopendir takes over the descriptor, and from then on closedir closes it. If fdopendir
    // fails, the descriptor is closed by hand here.
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        const int code = errno;
        ::close(folder);
        return code;
    }
    // The first errno met ends both loops and is returned. Zero means every entry went.
    int code = 0;
    // Bounded: each pass removes what it reads, and a folder that refills itself is not ours to chase.
    for (int pass = 0; pass < 1000 && code == 0; ++pass) {
        ::rewinddir(dir);
        // Removing entries while the folder is read may make readdir skip some, so passes start
        // again from the top until one removes nothing.
        bool removedAny = false;
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            struct stat st;
            // With AT_SYMLINK_NOFOLLOW a link to a folder is seen as the link: unlinkat removes
            // it, and what it points to is left alone.
            if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                code = errno;
                break;
            }
            if (S_ISDIR(st.st_mode)) {
                // Opened relative to this folder with O_NOFOLLOW: a subfolder swapped for a link
                // since fstatat fails here instead of having the link's target emptied.
                const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0 || (code = emptyFolder(inner)) != 0) {
                    // code is set only when the recursion failed; otherwise openat failed and
                    // errno holds why.
                    code = code ? code : errno;
                    break;
                }
                // The subfolder, now empty, is removed by its name in this folder.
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

LinuxFileSystem::LinuxFileSystem(long long stopAt)
    : m_stopAt(stopAt)
{
}

void LinuxFileSystem::step()
{
    // m_steps counts only when stopAt is set. With stopAt 3, the third counted call exits before
    // its system call runs, and _exit skips atexit handlers and stdio flushing, as a crash would.
    if (m_stopAt > 0 && ++m_steps == m_stopAt)
        ::_exit(86);
}

FileStatus LinuxFileSystem::status(const QByteArray& path, Links links)
{
    struct stat st;
    FileStatus status;
    // Kept looks at a link itself (lstat). Otherwise the link is followed, and a dangling link
    // fails. Any failure returns the FileStatus as default-constructed.
    if ((links == Links::Kept ? ::lstat(sys(path), &st) : ::stat(sys(path), &st)) != 0)
        return status;
    status.type = S_ISREG(st.st_mode) ? FileStatus::Type::File
        : S_ISDIR(st.st_mode)         ? FileStatus::Type::Folder
        : S_ISLNK(st.st_mode)         ? FileStatus::Type::Link
                                      : FileStatus::Type::Other;
    // Only the read, write and execute bits of owner, group and others are kept, and the set-id
    // and sticky bits are dropped: mode 0104755 gives 0755.
    status.permissions = st.st_mode & 0777;
    status.size = st.st_size;
    return status;
}

std::optional<QByteArray> LinuxFileSystem::realPath(const QByteArray& path)
{
    // Given a null buffer, realpath allocates its result with malloc, hence the free below. It
    // fails when any component is missing.
    char* real = ::realpath(sys(path), nullptr);
    if (!real)
        return std::nullopt;
    QByteArray result(real);
    std::free(real);
    return result;
}

SystemError LinuxFileSystem::readFile(const QByteArray& path, qint64 limit, QByteArray& bytes)
{
    // Cleared first, so that no failure path leaves bytes from an earlier call.
    bytes.clear();
    // Not blocking: a FIFO put in the file's place is refused, not waited on.
    const int fd = ::open(sys(path), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    // A failed check skips the read loop, and the descriptor is still closed below.
    SystemError error = checkRegular(fd);
    QByteArray chunk(64 << 10, Qt::Uninitialized);
    while (!error.failed()) {
        const ssize_t got = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = lastError();
        } else if (got == 0) {
            break;
        } else if (bytes.size() + got > limit) {
            error = { SystemError::Kind::Other, QStringLiteral("larger than %1 bytes").arg(limit) };
        } else {
            bytes.append(chunk.constData(), got);
        }
    }
    ::close(fd);
    // On any failure bytes ends empty, so a caller never sees part of a file.
    if (error.failed())
        bytes.clear();
    return error;
}

SystemError LinuxFileSystem::setPermissions(const QByteArray& path, unsigned permissions)
{
    step();
    // Masked the same way status reports permissions.
    if (::chmod(sys(path), mode_t(permissions & 0777)) == 0)
        return {};
    // A file system without permissions (FAT answers ENOSYS or EPERM) keeps none to copy.
    if (errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP)
        return {};
    return lastError();
}

SystemError LinuxFileSystem::setCurrentFolder(const QByteArray& path)
{
    return ::chdir(sys(path)) == 0 ? SystemError() : lastError();
}

FileSystem::Handle LinuxFileSystem::lock(const QByteArray& path, bool& held, SystemError& error)
{
    // held stays false unless another open file holds the lock.
    held = false;
    step();
    // A holder may remove the file as it lets go: a lock counts only on the file still at the path.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // O_CREAT makes the lock file when it is missing. With O_NOFOLLOW a link at the path fails
        // with ELOOP, and the link is then removed and the open tried again.
        const int fd = ::open(sys(path), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == ELOOP && ::unlink(sys(path)) == 0)
                continue;
            error = lastError();
            return noHandle;
        }
        // LOCK_NB: a lock already held elsewhere answers EWOULDBLOCK at once. That is reported as
        // held, not as an error.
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
        // The device and inode of the locked descriptor are compared with what the path names now.
        // If a holder unlinked the file between open and flock, the lock sits on an orphan, so it
        // is closed and the loop tries again.
        if (::fstat(fd, &open) == 0 && ::lstat(sys(path), &there) == 0 && open.st_dev == there.st_dev
            && open.st_ino == there.st_ino)
            return fd;
        ::close(fd);
    }
    // After five attempts that each locked a file no longer at the path, the lock counts as held
    // by another, and error is left as it was.
    held = true;
    return noHandle;
}

// Unlinks before closing, so the lock is let go only once no new opener can reach this file. A
// waiting lock call then creates a fresh file.
void LinuxFileSystem::unlock(Handle handle, const QByteArray& path)
{
    step();
    ::unlink(sys(path));
    ::close(handle);
}

// A missing path counts as removed. lstat means a link is removed itself. A folder is refused as
// IsFolder before step counts anything.
SystemError LinuxFileSystem::removeFile(const QByteArray& path)
{
    struct stat st;
    if (::lstat(sys(path), &st) != 0)
        return errno == ENOENT ? SystemError() : lastError();
    if (S_ISDIR(st.st_mode))
        return fromErrno(EISDIR);
    step();
    return ::unlink(sys(path)) == 0 ? SystemError() : lastError();
}

// Anything but a folder, links included, is unlinked directly. A folder is opened with O_NOFOLLOW,
// emptied through its descriptor, then removed with rmdir.
SystemError LinuxFileSystem::removeTree(const QByteArray& path)
{
    struct stat st;
    if (::lstat(sys(path), &st) != 0)
        return errno == ENOENT ? SystemError() : lastError();
    step();
    if (!S_ISDIR(st.st_mode))
        return ::unlink(sys(path)) == 0 ? SystemError() : lastError();
    const int folder = ::open(sys(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return lastError();
    // emptyFolder closes the descriptor on every path.
    if (const int code = emptyFolder(folder))
        return fromErrno(code);
    return ::rmdir(sys(path)) == 0 ? SystemError() : lastError();
}

SystemError LinuxFileSystem::makeFolder(const QByteArray& path)
{
    step();
    // 0755 is further narrowed by the process umask.
    return ::mkdir(sys(path), 0755) == 0 ? SystemError() : lastError();
}

FileSystem::Handle LinuxFileSystem::openFile(const QByteArray& path, SystemError& error)
{
    // O_NONBLOCK opens a FIFO at the path without waiting, and checkRegular then refuses it.
    const int fd = ::open(sys(path), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return noHandle;
    }
    error = checkRegular(fd);
    if (!error.failed())
        return fd;
    ::close(fd);
    return noHandle;
}

qint64 LinuxFileSystem::read(Handle handle, char* data, qint64 size, SystemError& error)
{
    for (;;) {
        // Returns 0 at end of file, and may return fewer bytes than asked. Only EINTR is retried.
        const ssize_t got = ::read(handle, data, size_t(size));
        if (got >= 0)
            return got;
        if (errno != EINTR) {
            error = lastError();
            return -1;
        }
    }
}

FileSystem::Handle LinuxFileSystem::createFile(const QByteArray& path, SystemError& error)
{
    step();
    // With O_EXCL the open fails with EEXIST when anything is at the path, even a dangling link,
    // so an existing file is never written over. A failed open returns its negative descriptor as
    // is.
    const int fd = ::open(sys(path), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        error = lastError();
    return fd;
}

SystemError LinuxFileSystem::write(Handle handle, const char* data, qint64 size)
{
    step();
    // write may take only part of the range, so the loop continues from where it stopped. EINTR
    // retries the same range.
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

// SYNC_FILE_RANGE_WRITE starts writing the range's dirty pages and returns without waiting for
// them. Its result is not looked at.
void LinuxFileSystem::startWriteBack(Handle handle, qint64 offset, qint64 length)
{
    ::sync_file_range(handle, offset, length, SYNC_FILE_RANGE_WRITE);
}

SystemError LinuxFileSystem::syncData(Handle handle)
{
    step();
    // fdatasync flushes the data and only the metadata needed to read it back.
    return ::fdatasync(handle) == 0 ? SystemError() : lastError();
}

QByteArray LinuxFileSystem::systemStart()
{
    // Read on first use only. A failed read is kept too, as an empty id.
    if (!m_systemStart) {
        QByteArray id;
        m_systemStart
            = readFile("/proc/sys/kernel/random/boot_id", 64, id).failed() ? QByteArray() : id.trimmed();
    }
    return *m_systemStart;
}

SystemError LinuxFileSystem::syncAndClose(Handle handle)
{
    step();
    // The close runs even when the sync failed, so the descriptor is released either way. The
    // sync's error wins over the close's.
    const SystemError synced = ::fdatasync(handle) == 0 ? SystemError() : lastError();
    const SystemError closed = close(handle);
    return synced.failed() ? synced : closed;
}

SystemError LinuxFileSystem::close(Handle handle)
{
    // A failed close has still released the descriptor: it is never retried.
    return ::close(handle) == 0 || errno == EINTR ? SystemError() : lastError();
}

SystemError LinuxFileSystem::rename(const QByteArray& from, const QByteArray& to)
{
    step();
    // On one file system, rename replaces an existing target in a single step. Across file systems
    // it fails with EXDEV, which is reported as CrossDevice.
    return ::rename(sys(from), sys(to)) == 0 ? SystemError() : lastError();
}

SystemError LinuxFileSystem::syncFolder(const QByteArray& path)
{
    step();
    // fsync on the folder makes its entries durable, such as a name just created or renamed in it.
    const int fd = ::open(sys(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    const SystemError synced = ::fsync(fd) == 0 ? SystemError() : lastError();
    ::close(fd);
    return synced;
}

QList<QByteArray> LinuxFileSystem::listFolder(const QByteArray& path, SystemError& error)
{
    QList<QByteArray> names;
    // With O_NOFOLLOW, a link at the path fails instead of having its target listed.
    const int folder = ::open(sys(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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
    // readdir reports an error only through errno when it returns null, hence the clearing. The
    // names read before an error are still returned.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    if (errno != 0)
        error = lastError();
    ::closedir(dir);
    return names;
}

FileSystem::Handle LinuxFileSystem::openToAppend(const QByteArray& path, qint64& size, SystemError& error)
{
    step();
    // With O_APPEND every write goes to the end. size gives the length the file had when opened.
    const int fd = ::open(sys(path), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = lastError();
        return noHandle;
    }
    struct stat st;
    // Anything but a regular file is refused with EINVAL's kind, Other.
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

qint64 LinuxFileSystem::freeSpace(const QByteArray& path)
{
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize: 1000 blocks of
    // 4096 bytes give 4096000. Returns -1 when statvfs fails.
    struct statvfs info { };
    if (::statvfs(path.constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}
