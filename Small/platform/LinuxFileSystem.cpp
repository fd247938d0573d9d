/*
 * Implements the file system for Linux. A listing reads raw directory entries and passes each
 * visible regular file or folder, with links followed, to a callback until the callback returns
 * false. Drives are the mounted file systems from the kernel's mount table, minus system folders
 * and empty file systems. The drive of a path is the longest mount point containing its resolved
 * form. readStart reads a slice of a regular file along with its size.
 */
#include "platform/LinuxFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::optional<PlatformError> listFolder(const QByteArray& folder, const FileSystem::Take& take)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return PlatformError::fromErrno(errno, folder);
    // Read in large steps: a folder of a million names takes a few dozen calls.
    constexpr size_t BufferBytes = 256 * 1024;
    const std::unique_ptr<char[]> buffer(new char[BufferBytes]);
    std::optional<PlatformError> failure;
    for (bool more = true; more;) {
        // getdents64 returns 0 once every entry has been read, which ends the loop.
        const ssize_t got = ::getdents64(fd, buffer.get(), BufferBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                failure = PlatformError::fromErrno(errno, folder);
            break;
        }
        for (ssize_t at = 0; at < got && more;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.get() + at);
            // The offset advances before any filter, so a skipped entry still moves to the next
            // record.
            at += entry->d_reclen;
            // Hidden names, and the folder's own "." and "..".
            if (entry->d_name[0] == '.')
                continue;
            unsigned char type = entry->d_type;
            // A link, or an entry whose type is unknown, is classified by stat, which follows
            // links. A link to a file counts as a file, while a broken link or a link to any other
            // kind is dropped.
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat st;
                type = DT_UNKNOWN;
                if (::fstatat(fd, entry->d_name, &st, 0) == 0)
                    type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
            }
            if (type != DT_REG && type != DT_DIR)
                continue;
            // A false return from take ends both loops, and the descriptor is still closed.
            more = take(QByteArrayView(entry->d_name),
                type == DT_REG ? FileSystem::Kind::File : FileSystem::Kind::Folder);
        }
    }
    // A close error is reported only when reading did not already fail.
    if (::close(fd) != 0 && !failure)
        failure = PlatformError::fromErrno(errno, folder);
    return failure;
}

// Whether `path` is `folder` or lies below it.
bool isWithin(const QByteArray& path, const QByteArray& folder)
{
    if (folder == "/")
        return path.startsWith('/');
    // The slash check stops a sibling prefix from matching. With folder "/dev", "/dev/pts" is
    // within but "/devices" is not. at() is in range because a path that starts with the folder
    // and differs from it must be longer.
    return path == folder || (path.startsWith(folder) && path.at(folder.size()) == '/');
}

// The kernel's and the device manager's own folders, offered as no drive.
bool isSystemFolder(const QByteArray& mountPoint)
{
    for (const char* system : { "/dev", "/proc", "/sys", "/var/run", "/var/lock" }) {
        if (isWithin(mountPoint, QByteArray(system)))
            return true;
    }
    return false;
}

enum class Mounts { All, Drives };

// The folders of the mounted file systems, as the mount table names them (its escapes undone).
QList<QByteArray> mountPoints(Mounts which)
{
    QList<QByteArray> points;
    // The "e" mode asks for a close-on-exec stream.
    FILE* table = ::setmntent("/proc/self/mounts", "re");
    if (!table)
        return points;
    struct mntent entry;
    char buffer[4 * PATH_MAX];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        const QByteArray point(entry.mnt_dir);
        // Entries of type rootfs are skipped. When only drives are wanted, mount points within the
        // system folders are skipped too.
        if (QByteArray(entry.mnt_type) == "rootfs" || (which == Mounts::Drives && isSystemFolder(point)))
            continue;
        points.push_back(point);
    }
    ::endmntent(table);
    return points;
}

} // namespace

std::optional<PlatformError> LinuxFileSystem::list(const QByteArray& folder, const Take& take) const
{
    return listFolder(folder, take);
}

QList<QByteArray> LinuxFileSystem::drives() const
{
    // "/" is always present; the contains check drops mount points that are listed more than once.
    QList<QByteArray> roots { QByteArray("/") };
    for (const QByteArray& point : mountPoints(Mounts::Drives)) {
        // File systems that hold nothing (automount places and the like) are left out.
        struct statvfs st;
        if (roots.contains(point) || ::statvfs(point.constData(), &st) != 0 || st.f_blocks == 0)
            continue;
        roots.push_back(point);
    }
    // The drives come back sorted by bytes, so "/" comes first.
    std::sort(roots.begin(), roots.end());
    return roots;
}

QByteArray LinuxFileSystem::driveOf(const QByteArray& path) const
{
    // The mount point nearest above the path, once links are resolved.
    QByteArray resolved = path;
    // If realpath fails, for example on a missing path, the path is used as given.
    if (char* real = ::realpath(path.constData(), nullptr)) {
        resolved = QByteArray(real);
        std::free(real);
    }
    QByteArray best("/");
    for (const QByteArray& point : mountPoints(Mounts::All)) {
        // The longest containing mount point wins. With "/", "/home" and "/home/a/usb" mounted,
        // "/home/a/usb/x" maps to "/home/a/usb".
        if (point.size() > best.size() && isWithin(resolved, point))
            best = point;
    }
    return best;
}

QByteArray LinuxFileSystem::workingFolder() const
{
    // With a null buffer, getcwd allocates the name. Failure, such as a working folder that was
    // removed, gives an empty result.
    if (char* folder = ::getcwd(nullptr, 0)) {
        QByteArray bytes(folder);
        std::free(folder);
        return bytes;
    }
    return {};
}

std::optional<FileSystem::FileStart> LinuxFileSystem::readStart(
    const QByteArray& path, qint64 offset, qsizetype length) const
{
    // Non-blocking: a pipe put in the file's place since the listing never holds the reader up.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<FileStart> start;
    // A FIFO, device or folder opened here yields no result.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        FileStart read { QByteArray(length, Qt::Uninitialized), st.st_size };
        qsizetype done = 0;
        while (done < length) {
            const ssize_t got
                = ::pread(fd, read.bytes.data() + done, static_cast<size_t>(length - done), offset + done);
            if (got < 0 && errno == EINTR)
                continue;
            // End of file before length bytes keeps the short read, while a read error discards
            // the whole result.
            if (got <= 0) {
                if (got < 0)
                    done = -1;
                break;
            }
            done += got;
        }
        if (done >= 0) {
            // The buffer shrinks to the bytes actually read, so a slice near the end of the file
            // is shorter than length.
            read.bytes.truncate(done);
            start = std::move(read);
        }
    }
    ::close(fd);
    return start;
}
