/*
 * Deletes with unlink and moves without ever replacing an existing name. A move first tries a
 * no-replace rename. Where the file system lacks that, it links then unlinks, and where hard links
 * are refused or the move crosses file systems, it copies then removes. Regular files are copied
 * with their mode and times and synced. Symbolic links are recreated from their target. Each step
 * returns 0 or an errno value and removes any new name it made when it fails.
 */
#include "platform/LinuxFileCommands.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace linux_rename {

// link fails with EEXIST when the new name exists, so nothing is replaced. If the old name cannot
// be unlinked, the new link is removed and the source stays as it was.
int linkThenUnlink(const QByteArray& from, const QByteArray& to)
{
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    if (::unlink(from.constData()) != 0) {
        const int error = errno;
        ::unlink(to.constData());
        return error;
    }
    return 0;
}

namespace {

    // Copies in 1 MiB reads, looping on short writes until each chunk is fully written. EINTR
    // retries the call; the result is 0 at end of file or the errno value.
    int copyContents(int source, int target)
    {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t got = ::read(source, buffer.data(), buffer.size());
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (got == 0)
                return 0;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::write(target, buffer.data() + done, static_cast<size_t>(got - done));
                if (put < 0) {
                    if (errno == EINTR)
                        continue;
                    return errno;
                }
                done += put;
            }
        }
    }

    int copyFile(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        // If the source became a link since lstat, O_NOFOLLOW makes the open fail rather than copy
        // what the link points to.
        const int source = ::open(from.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (source < 0)
            return errno;
        // O_EXCL: the copy never takes the place of anything already there.
        const int target
            = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
        if (target < 0) {
            const int error = errno;
            ::close(source);
            return error;
        }
        int error = copyContents(source, target);
        if (error == 0) {
            const struct timespec times[2] = { st.st_atim, st.st_mtim };
            ::futimens(target, times);
            // The copy is synced before the source can be unlinked, so the data is on disk before
            // the only other copy goes.
            if (::fsync(target) != 0)
                error = errno;
        }
        if (::close(target) != 0 && error == 0)
            error = errno;
        ::close(source);
        // On any failure the partial copy is removed; O_EXCL made it, so the name was not there
        // before.
        if (error != 0)
            ::unlink(to.constData());
        return error;
    }

    int copyLink(const QByteArray& from, const QByteArray& to, const struct stat& st)
    {
        // For a link, lstat's size is its target's length; the buffer holds one byte more.
        QByteArray target(static_cast<qsizetype>(st.st_size) + 1, '\0');
        const ssize_t length
            = ::readlink(from.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0)
            return errno;
        target.truncate(length);
        return ::symlink(target.constData(), to.constData()) == 0 ? 0 : errno;
    }

} // namespace

int copyThenRemove(const QByteArray& from, const QByteArray& to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return errno;
    int error = 0;
    // Folders give EISDIR; devices, FIFOs and sockets give EOPNOTSUPP, and nothing is created.
    if (S_ISREG(st.st_mode))
        error = copyFile(from, to, st);
    else if (S_ISLNK(st.st_mode))
        error = copyLink(from, to, st);
    else
        error = S_ISDIR(st.st_mode) ? EISDIR : EOPNOTSUPP;
    if (error != 0)
        return error;
    // If the source cannot be removed, the copy is removed, so the file exists under only one
    // name.
    if (::unlink(from.constData()) != 0) {
        error = errno;
        ::unlink(to.constData());
    }
    return error;
}

} // namespace linux_rename

CommandResult LinuxFileCommands::deleteFile(const QByteArray& path)
{
    // Linux's unlink refuses every folder (EISDIR), even for root.
    return { ::unlink(path.constData()) == 0 ? 0 : errno };
}

CommandResult LinuxFileCommands::moveFile(const QByteArray& source, const QByteArray& target)
{
    struct stat st;
    if (::lstat(source.constData(), &st) != 0)
        return { errno };
    // Only files are renamed: a folder's path (the folder being browsed, when nothing is selected)
    // stays where it is.
    if (S_ISDIR(st.st_mode))
        return { EISDIR };
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target exists.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return {};
    int error = errno;
    // EINVAL or ENOSYS means the file system or kernel lacks the flag. If linking then fails with
    // EPERM or EOPNOTSUPP, because hard links are refused, the file is copied. EXDEV means the
    // names are on different file systems.
    if (error == EINVAL || error == ENOSYS) {
        // The file system cannot rename without replacing: a hard link cannot replace either.
        error = linux_rename::linkThenUnlink(source, target);
        if (error == EPERM || error == EOPNOTSUPP)
            error = linux_rename::copyThenRemove(source, target);
    } else if (error == EXDEV) {
        error = linux_rename::copyThenRemove(source, target);
    }
    return { error };
}
