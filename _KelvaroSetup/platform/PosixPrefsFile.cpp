#include "platform/PosixPrefsFile.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The launcher writes 12 + 36 bytes; a larger file is read only as far as a record can reach.
constexpr qsizetype readLimit = 12 + 4096;
constexpr int nameAttempts = 100;

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

PosixPrefsFile::PosixPrefsFile(std::function<QByteArray(const QByteArray& path)> temporaryName)
    : m_temporaryName(std::move(temporaryName))
{
}

QByteArray PosixPrefsFile::randomName(const QByteArray& path)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = path + '.';
    for (int i = 0; i < 6; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name;
}

std::optional<QByteArray> PosixPrefsFile::read(const QByteArray& path)
{
    // A look first, so that a FIFO or a device is not even opened; the open then checks again what
    // it got, in case the name was swapped in between.
    struct stat named { };
    if (::stat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return std::nullopt;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat opened { };
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    QByteArray bytes;
    while (ok && bytes.size() < readLimit) {
        char buffer[4096];
        const ssize_t n
            = ::read(fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, readLimit - bytes.size())));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    if (::close(fd) != 0)
        ok = false;
    if (!ok)
        return std::nullopt;
    return bytes;
}

bool PosixPrefsFile::write(const QByteArray& path, const QByteArray& bytes)
{
    struct stat old { };
    const bool exists = ::lstat(path.constData(), &old) == 0;
    // A pref the player made read-only stays as it is: renaming over it would replace it all the same.
    // A folder cannot be replaced by a file.
    if (exists && ((S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR)) || S_ISDIR(old.st_mode)))
        return false;

    // O_EXCL with O_CREAT never follows a link planted at the name; a taken name is passed over.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < nameAttempts && fd < 0; ++attempt) {
        temporary = m_temporaryName(path);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    // The new file keeps the permissions of the regular file it replaces, where the file system keeps
    // any: FAT answers ENOSYS or EPERM.
    bool ok = !(exists && S_ISREG(old.st_mode)) || ::fchmod(fd, old.st_mode & 0777) == 0 || errno == ENOSYS
        || errno == EPERM || errno == EOPNOTSUPP;
    ok = ok && writeAll(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    // rename replaces whatever the name is, a link included, and never reaches through it.
    ok = ok && ::rename(temporary.constData(), path.constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}
