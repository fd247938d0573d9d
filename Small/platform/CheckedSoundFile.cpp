#include "platform/CheckedSoundFile.h"

#include "core/SoundStreamRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Up to `length` bytes at `offset`, fewer at the end of the file; -1 on an error, with errno set.
qint64 readAt(int fd, char* buffer, qint64 length, qint64 offset)
{
    qint64 done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, static_cast<size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The bytes from `offset` on that the check looks at; empty when they cannot be read.
QByteArray readHead(int fd, qint64 offset, qint64 fileSize)
{
    QByteArray head(static_cast<qsizetype>(std::clamp<qint64>(fileSize - offset, 0, SoundHeadLength)), '\0');
    const qint64 got = readAt(fd, head.data(), head.size(), offset);
    head.truncate(static_cast<qsizetype>(std::max<qint64>(got, 0)));
    return head;
}

// A descriptor of `path` when it names a regular file (through links); otherwise -1, with `error` the
// system's error number, EISDIR for a folder, or 0 for another kind of file. A device is never
// opened, as its driver's open may act (rewind a tape, take a line); what is swapped in after that look is
// opened without blocking, so that a FIFO or a device is only looked at, never waited on.
int openRegularFile(const QByteArray& path, qint64& size, int& error)
{
    struct stat first { };
    if (::stat(path.constData(), &first) != 0) {
        error = errno;
        return -1;
    }
    error = S_ISDIR(first.st_mode) ? EISDIR : 0;
    if (!S_ISREG(first.st_mode))
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    struct stat info { };
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        error = regular ? errno : 0;
        // Read only and refused: a failed close loses nothing.
        static_cast<void>(::close(fd));
        return -1;
    }
    size = info.st_size;
    return fd;
}

} // namespace

std::unique_ptr<CheckedSoundFile> CheckedSoundFile::open(const QByteArray& path, int* error)
{
    qint64 fileSize = 0;
    int failure = 0;
    const int fd = openRegularFile(path, fileSize, failure);
    if (error)
        *error = failure;
    if (fd < 0)
        return nullptr;
    const QByteArray head = readHead(fd, 0, fileSize);
    const qint64 tag = id3v2Length(head);
    SoundStream stream = recogniseSound(tag > 0 ? readHead(fd, tag, fileSize) : head, tag, fileSize);
    if (stream.format == SoundFormat::None) {
        // Read only and refused: a failed close loses nothing.
        static_cast<void>(::close(fd));
        return nullptr;
    }
    return std::unique_ptr<CheckedSoundFile>(new CheckedSoundFile(fd, std::move(stream)));
}

CheckedSoundFile::CheckedSoundFile(int fd, SoundStream stream)
    : m_fd(fd)
    , m_stream(std::move(stream))
{
}

CheckedSoundFile::~CheckedSoundFile()
{
    // Read only: a failed close loses nothing.
    if (m_fd >= 0)
        static_cast<void>(::close(m_fd));
}

qint64 CheckedSoundFile::size() const
{
    return streamSize(m_stream);
}

qint64 CheckedSoundFile::read(char* out, qint64 length, qint64 position) const
{
    return readStream(m_stream, position, out, length,
        [this](char* to, qint64 bytes, qint64 offset) { return readAt(m_fd, to, bytes, offset); });
}

bool CheckedSoundFile::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd < 0 || ::close(fd) == 0;
}
