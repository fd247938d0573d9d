#include "platform/LinuxFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mntent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

enum class Wanted { Files, Folders };

FileSystem::Listing listFolder(const QByteArray& folder, Wanted wanted)
{
    FileSystem::Listing listing;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.error = PlatformError::fromErrno(errno, folder);
        return listing;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        listing.error = PlatformError::fromErrno(errno, folder);
        ::close(fd);
        return listing;
    }
    const unsigned char wantedType = wanted == Wanted::Files ? DT_REG : DT_DIR;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                listing.error = PlatformError::fromErrno(errno, folder);
                listing.names.clear();
            }
            break;
        }
        // Hidden names, and the folder's own "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        bool take = entry->d_type == wantedType;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            if (::fstatat(fd, entry->d_name, &st, 0) == 0)
                take = wanted == Wanted::Files ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
        }
        if (take)
            listing.names.push_back(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return listing;
}

// Whether `path` is `folder` or lies below it.
bool isWithin(const QByteArray& path, const QByteArray& folder)
{
    if (folder == "/")
        return path.startsWith('/');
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
    FILE* table = ::setmntent("/proc/self/mounts", "re");
    if (!table)
        return points;
    struct mntent entry;
    char buffer[4 * PATH_MAX];
    while (::getmntent_r(table, &entry, buffer, sizeof buffer)) {
        const QByteArray point(entry.mnt_dir);
        if (QByteArray(entry.mnt_type) == "rootfs" || (which == Mounts::Drives && isSystemFolder(point)))
            continue;
        points.push_back(point);
    }
    ::endmntent(table);
    return points;
}

} // namespace

FileSystem::Listing LinuxFileSystem::files(const QByteArray& folder) const
{
    return listFolder(folder, Wanted::Files);
}

FileSystem::Listing LinuxFileSystem::subfolders(const QByteArray& folder) const
{
    return listFolder(folder, Wanted::Folders);
}

QList<QByteArray> LinuxFileSystem::drives() const
{
    QList<QByteArray> roots { QByteArray("/") };
    for (const QByteArray& point : mountPoints(Mounts::Drives)) {
        // File systems that hold nothing (automount places and the like) are left out.
        struct statvfs st;
        if (roots.contains(point) || ::statvfs(point.constData(), &st) != 0 || st.f_blocks == 0)
            continue;
        roots.push_back(point);
    }
    std::sort(roots.begin(), roots.end());
    return roots;
}

QByteArray LinuxFileSystem::driveOf(const QByteArray& path) const
{
    // The mount point nearest above the path, once links are resolved.
    QByteArray resolved = path;
    if (char* real = ::realpath(path.constData(), nullptr)) {
        resolved = QByteArray(real);
        std::free(real);
    }
    QByteArray best("/");
    for (const QByteArray& point : mountPoints(Mounts::All)) {
        if (point.size() > best.size() && isWithin(resolved, point))
            best = point;
    }
    return best;
}

QByteArray LinuxFileSystem::workingFolder() const
{
    if (char* folder = ::getcwd(nullptr, 0)) {
        QByteArray bytes(folder);
        std::free(folder);
        return bytes;
    }
    return {};
}
