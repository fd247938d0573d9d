#include "platform/SdlSoundService.h"

#include "core/SoundHeader.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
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

// A descriptor of `path` when it names a regular file (through links), -1 otherwise. A device is never
// opened, as its driver's open may act (rewind a tape, take a line); what is swapped in after that look is
// opened without blocking, so that a FIFO or a device is only looked at, never waited on.
int openRegularFile(const QByteArray& path, qint64& size)
{
    struct stat first { };
    if (::stat(path.constData(), &first) != 0 || !S_ISREG(first.st_mode))
        return -1;
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info { };
    const int flags = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // Read only and refused: a failed close loses nothing.
        static_cast<void>(::close(fd));
        return -1;
    }
    size = info.st_size;
    return fd;
}

// What the mixer reads of a checked file: the check's header, then the checked part of the file through the
// descriptor the check read, so that a file put in its place since can never reach a decoder.
//
// A decoder that hunts for its next frame through a long run of junk after a good start reads all of it
// within one round of the mixer, and a stop or the next play waits for it; opening an Ogg file with junk at
// its end reads the junk over and over. So a decoder may read only so much before its sound starts and in
// any one round of the mixer, far more than any sound needs; past that the file ends for it for good, as a
// read error.
struct CheckedFile {
    // Until the sound starts: the opening, and the seek to the start at play.
    static constexpr qint64 BytesBeforePlay = 32 * 1024 * 1024;
    // Per round of 1,024 frames at 44,100 Hz; the widest sound the check passes needs 0.6 MB.
    static constexpr qint64 BytesPerMix = 8 * 1024 * 1024;

    int fd = -1;
    QByteArray header;
    qint64 offset = 0;
    qint64 length = 0;
    const std::atomic<quint64>& mixes; // the mixer's rounds so far
    std::atomic<bool> playing = false;
    qint64 position = 0;
    quint64 mix = 0;
    qint64 used = 0;
    bool spent = false;

    qint64 size() const { return header.size() + length; }

    bool mayRead(qint64 bytes)
    {
        if (playing) {
            const quint64 now = mixes;
            if (now != mix) {
                mix = now;
                used = 0;
            }
        }
        spent = spent || used + bytes > (playing ? BytesPerMix : BytesBeforePlay);
        if (!spent)
            used += bytes;
        return !spent;
    }
};

CheckedFile& fileOf(SDL_RWops* ops)
{
    return *static_cast<CheckedFile*>(ops->hidden.unknown.data1);
}

Sint64 checkedSize(SDL_RWops* ops)
{
    return fileOf(ops).size();
}

Sint64 checkedSeek(SDL_RWops* ops, Sint64 offset, int whence)
{
    CheckedFile& file = fileOf(ops);
    qint64 base = 0;
    if (whence == RW_SEEK_CUR)
        base = file.position;
    else if (whence == RW_SEEK_END)
        base = file.size();
    else if (whence != RW_SEEK_SET)
        return SDL_SetError("unknown seek origin");
    if (offset < -base || offset > std::numeric_limits<qint64>::max() - base)
        return SDL_SetError("seek out of range");
    file.position = base + offset;
    return file.position;
}

size_t checkedRead(SDL_RWops* ops, void* buffer, size_t size, size_t count)
{
    CheckedFile& file = fileOf(ops);
    // Some decoders tell an error from the end of the file by errno, as after fread.
    errno = 0;
    if (size == 0 || file.position >= file.size())
        return 0;
    const auto wanted = static_cast<qint64>(
        std::min<size_t>(count, static_cast<size_t>(file.size() - file.position) / size) * size);
    auto* out = static_cast<char*>(buffer);
    qint64 done = 0;
    if (file.position < file.header.size()) {
        done = std::min<qint64>(wanted, file.header.size() - file.position);
        std::memcpy(out, file.header.constData() + file.position, static_cast<size_t>(done));
    }
    if (done < wanted) {
        if (!file.mayRead(wanted - done)) {
            SDL_SetError("the sound file reads on without end");
            errno = EIO;
            return 0;
        }
        const qint64 got = readAt(
            file.fd, out + done, wanted - done, file.offset + file.position + done - file.header.size());
        if (got < 0) {
            const int error = errno;
            SDL_SetError("cannot read the sound file: %s", std::strerror(error));
            errno = error;
            return 0;
        }
        done += got;
    }
    const size_t whole = static_cast<size_t>(done) / size;
    file.position += static_cast<qint64>(whole * size);
    return whole;
}

size_t checkedWrite(SDL_RWops*, const void*, size_t, size_t)
{
    SDL_SetError("the sound file is open for reading only");
    return 0;
}

int checkedClose(SDL_RWops* ops)
{
    CheckedFile* file = &fileOf(ops);
    const int closed = ::close(file->fd);
    delete file;
    SDL_FreeRW(ops);
    return closed == 0 ? 0 : SDL_SetError("cannot close the sound file");
}

Mix_MusicType musicType(SoundFormat format)
{
    switch (format) {
    case SoundFormat::Wav:
        return MUS_WAV;
    case SoundFormat::Vorbis:
        return MUS_OGG;
    case SoundFormat::Opus:
        return MUS_OPUS;
    case SoundFormat::Flac:
        return MUS_FLAC;
    case SoundFormat::Mp3:
        return MUS_MP3;
    case SoundFormat::None:
        break;
    }
    return MUS_NONE;
}

void countMix(void* mixes, Uint8*, int)
{
    ++*static_cast<std::atomic<quint64>*>(mixes);
}

struct Loaded {
    Mix_Music* music = nullptr;
    CheckedFile* file = nullptr; // the music's, while it lives
};

// The mixer's music for `path` when the check recognises the file as a sound; none otherwise.
Loaded loadChecked(const QByteArray& path, const std::atomic<quint64>& mixes)
{
    qint64 fileSize = 0;
    const int fd = openRegularFile(path, fileSize);
    if (fd < 0)
        return {};
    const QByteArray head = readHead(fd, 0, fileSize);
    const qint64 tag = id3v2Length(head);
    SoundStream stream = recogniseSound(tag > 0 ? readHead(fd, tag, fileSize) : head, tag, fileSize);
    SDL_RWops* ops = stream.format == SoundFormat::None ? nullptr : SDL_AllocRW();
    if (!ops) {
        static_cast<void>(::close(fd));
        return {};
    }
    auto* file = new CheckedFile { fd, std::move(stream.header), stream.offset, stream.length, mixes };
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->hidden.unknown.data1 = file;
    ops->size = checkedSize;
    ops->seek = checkedSeek;
    ops->read = checkedRead;
    ops->write = checkedWrite;
    ops->close = checkedClose;
    // The mixer owns the file from here on, and closes it also when no decoder takes it.
    Mix_Music* music = Mix_LoadMUSType_RW(ops, musicType(stream.format), 1);
    return { music, music ? file : nullptr };
}

} // namespace

SdlSoundService::SdlSoundService()
{
    openOutput();
}

SdlSoundService::~SdlSoundService()
{
    if (!m_open)
        return;
    stop();
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlSoundService::play(const QByteArray& path)
{
    // An output that was missing at start may have appeared since.
    if (!m_open && !openOutput())
        return 0;
    const Loaded loaded = loadChecked(path, m_mixes);
    if (!loaded.music)
        return 0;
    // Starting the new music halts the one in progress.
    if (Mix_PlayMusic(loaded.music, 0) != 0) {
        Mix_FreeMusic(loaded.music);
        return 0;
    }
    loaded.file->playing = true;
    if (m_music)
        Mix_FreeMusic(m_music);
    m_music = loaded.music;
    return 1;
}

void SdlSoundService::stop()
{
    if (!m_open)
        return;
    Mix_HaltMusic();
    if (m_music) {
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }
}

bool SdlSoundService::openOutput()
{
    // The program ends on SIGTERM and SIGINT as ever; SDL would turn them into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    Mix_Init(MIX_INIT_FLAC | MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_OPUS);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_SetPostMix(countMix, &m_mixes);
    m_open = true;
    return true;
}
