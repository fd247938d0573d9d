/*
 * Thin POSIX wrappers that take paths as raw bytes, so the tests can make, read, list and remove
 * files whose names are not UTF-8. removeTree walks a tree through entries, and failure shows only
 * as false or an empty result, never as a thrown error.
 */
#include "support/Files.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

bool write(const QByteArray& path, const QByteArray& contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    // Loops because one write may put fewer bytes than asked; a zero or negative return stops it,
    // and the size check below turns that short write into false.
    while (done < contents.size()) {
        const ssize_t put
            = ::write(fd, contents.constData() + done, static_cast<size_t>(contents.size() - done));
        if (put <= 0)
            break;
        done += put;
    }
    return ::close(fd) == 0 && done == contents.size();
}

QByteArray read(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray contents;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // End of file and a read error both end the loop, so an error mid-file returns the bytes
        // read so far.
        if (got <= 0)
            break;
        contents.append(buffer, got);
    }
    ::close(fd);
    return contents;
}

bool makeFolder(const QByteArray& path)
{
    return ::mkdir(path.constData(), 0755) == 0;
}

bool exists(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

bool removeTree(const QByteArray& folder)
{
    struct stat st;
    // lstat rather than stat, so a link is unlinked itself and never followed; a path that is
    // already gone counts as removed.
    if (::lstat(folder.constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(folder.constData()) == 0;
    bool removed = true;
    for (const QByteArray& name : entries(folder))
        removed = removeTree(folder + '/' + name) && removed;
    return ::rmdir(folder.constData()) == 0 && removed;
}

QList<QByteArray> entries(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    // readdir gives no fixed order, so sorting lets tests compare lists directly.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace files
