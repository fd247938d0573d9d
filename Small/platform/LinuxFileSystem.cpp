#include "platform/LinuxFileSystem.h"

#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Wanted { Files, Folders };

FileSystem::Listing listFolder(const QString& folder, Wanted wanted)
{
    FileSystem::Listing listing;
    const QByteArray encoded = QFile::encodeName(folder);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            listing.names.push_back(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    return listing;
}

} // namespace

FileSystem::Listing LinuxFileSystem::files(const QString& folder) const
{
    return listFolder(folder, Wanted::Files);
}

FileSystem::Listing LinuxFileSystem::subfolders(const QString& folder) const
{
    return listFolder(folder, Wanted::Folders);
}

QStringList LinuxFileSystem::drives() const
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && !roots.contains(volume.rootPath()))
            roots.push_back(volume.rootPath());
    }
    roots.sort();
    return roots;
}

QString LinuxFileSystem::driveOf(const QString& path) const
{
    return QStorageInfo(path).rootPath();
}
