#include "platform/SdlSoundService.h"

#include "core/PlatformError.h"
#include "core/SoundStreamRead.h"
#include "platform/CheckedSoundFile.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace {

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

    std::unique_ptr<CheckedSoundFile> sound;
    const std::atomic<quint64>& mixes; // the mixer's rounds so far
    std::atomic<bool> playing = false;
    qint64 position = 0;
    quint64 mix = 0;
    qint64 used = 0;
    bool spent = false;

    qint64 size() const { return sound->size(); }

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
    if (whence != RW_SEEK_SET && whence != RW_SEEK_CUR && whence != RW_SEEK_END)
        return SDL_SetError("unknown seek origin");
    const SeekFrom from = whence == RW_SEEK_SET ? SeekFrom::Start
        : whence == RW_SEEK_CUR                 ? SeekFrom::Current
                                                : SeekFrom::End;
    const std::optional<qint64> position = seekedPosition(file.position, file.size(), offset, from);
    if (!position)
        return SDL_SetError("seek out of range");
    file.position = *position;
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
    const qint64 fromFile = std::min(wanted, file.position + wanted - file.sound->stream().header.size());
    if (fromFile > 0 && !file.mayRead(fromFile)) {
        SDL_SetError("the sound file reads on without end");
        errno = EIO;
        return 0;
    }
    const qint64 done = file.sound->read(static_cast<char*>(buffer), wanted, file.position);
    if (done < 0) {
        const int error = errno;
        SDL_SetError("cannot read the sound file: %s", std::strerror(error));
        errno = error;
        return 0;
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
    const bool closed = file->sound->close();
    delete file;
    SDL_FreeRW(ops);
    return closed ? 0 : SDL_SetError("cannot close the sound file");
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
    QString failure; // without music
};

QString sdlWords(const QString& what)
{
    return what + QStringLiteral(": ") + QString::fromUtf8(SDL_GetError());
}

// The mixer's music for a file the check recognised as a sound, when a decoder takes it.
Loaded loadChecked(std::unique_ptr<CheckedSoundFile> sound, const std::atomic<quint64>& mixes)
{
    SDL_RWops* ops = SDL_AllocRW();
    if (!ops)
        return { .failure = sdlWords(QStringLiteral("The sound cannot be read")) };
    const Mix_MusicType type = musicType(sound->stream().format);
    auto* file = new CheckedFile { std::move(sound), mixes };
    ops->type = SDL_RWOPS_UNKNOWN;
    ops->hidden.unknown.data1 = file;
    ops->size = checkedSize;
    ops->seek = checkedSeek;
    ops->read = checkedRead;
    ops->write = checkedWrite;
    ops->close = checkedClose;
    // The mixer owns the file from here on, and closes it also when no decoder takes it.
    Mix_Music* music = Mix_LoadMUSType_RW(ops, type, 1);
    if (!music)
        return { .failure = sdlWords(QStringLiteral("The sound cannot be decoded")) };
    return { .music = music, .file = file, .failure = {} };
}

} // namespace

SdlSoundService::SdlSoundService(std::chrono::milliseconds linger)
    : m_linger(linger)
{
    // The program ends on SIGTERM and SIGINT as ever; SDL would turn them into events nobody reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    m_started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!m_started)
        m_outputFailure = sdlWords(QStringLiteral("The sound output cannot be opened"));
    else
        Mix_Init(MIX_INIT_FLAC | MIX_INIT_OGG | MIX_INIT_MP3 | MIX_INIT_OPUS);
    m_keeper = std::thread([this] { keepOutput(); });
}

SdlSoundService::~SdlSoundService()
{
    {
        const std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    m_keeper.join();
    if (!m_started)
        return;
    if (m_open)
        closeOutput();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

PlayResult SdlSoundService::play(const QByteArray& path)
{
    int error = 0;
    std::unique_ptr<CheckedSoundFile> sound = CheckedSoundFile::open(path, &error);
    if (!sound)
        return { error != 0 ? failureReason(error) : QStringLiteral("The file is not a sound file") };
    const std::lock_guard lock(m_lock);
    m_lastUse = std::chrono::steady_clock::now();
    m_lateFailure.clear();
    if (m_open)
        return start(std::move(sound));
    // No output, and none last time either: its reason at once.
    if (!m_started || !m_outputFailure.isEmpty()) {
        if (!openOutput())
            return { m_outputFailure };
        m_wake.notify_all();
        return start(std::move(sound));
    }
    if (m_music) {
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }
    m_pending = std::move(sound);
    m_starting = true;
    m_wanted = true;
    m_wake.notify_all();
    return {};
}

PlayResult SdlSoundService::start(std::unique_ptr<CheckedSoundFile> sound)
{
    const Loaded loaded = loadChecked(std::move(sound), m_mixes);
    if (!loaded.music)
        return { loaded.failure };
    // Starting the new music halts the one in progress.
    if (Mix_PlayMusic(loaded.music, 0) != 0) {
        const QString failure = sdlWords(QStringLiteral("The sound cannot be played"));
        Mix_FreeMusic(loaded.music);
        return { failure };
    }
    loaded.file->playing = true;
    if (m_music)
        Mix_FreeMusic(m_music);
    m_music = loaded.music;
    return {};
}

bool SdlSoundService::outputOpen() const
{
    const std::lock_guard lock(m_lock);
    return m_open;
}

QString SdlSoundService::lateFailure()
{
    const std::lock_guard lock(m_lock);
    return std::exchange(m_lateFailure, {});
}

void SdlSoundService::stop()
{
    const std::lock_guard lock(m_lock);
    m_lastUse = std::chrono::steady_clock::now();
    m_pending.reset();
    m_starting = false;
    if (!m_open)
        return;
    Mix_HaltMusic();
    if (m_music) {
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }
}

void SdlSoundService::prepare()
{
    {
        const std::lock_guard lock(m_lock);
        m_lastUse = std::chrono::steady_clock::now();
        if (m_open || m_wanted)
            return;
        m_wanted = true;
    }
    m_wake.notify_all();
}

double SdlSoundService::position() const
{
    // Not held up by the output opening: the sound is about to start.
    if (m_starting)
        return 0;
    const std::lock_guard lock(m_lock);
    if (!m_open || !m_music || !Mix_PlayingMusic())
        return -1;
    return Mix_GetMusicPosition(m_music);
}

bool SdlSoundService::openOutput()
{
    if (!m_started)
        return false;
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        m_outputFailure = sdlWords(QStringLiteral("The sound output cannot be opened"));
        return false;
    }
    Mix_SetPostMix(countMix, &m_mixes);
    m_outputFailure.clear();
    m_open = true;
    m_lastUse = std::chrono::steady_clock::now();
    return true;
}

void SdlSoundService::closeOutput()
{
    Mix_HaltMusic();
    if (m_music) {
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }
    Mix_SetPostMix(nullptr, nullptr);
    Mix_CloseAudio();
    m_open = false;
}

void SdlSoundService::keepOutput()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        if (m_wanted) {
            m_wanted = false;
            if (!m_open)
                openOutput();
            if (m_pending) {
                const PlayResult started
                    = m_open ? start(std::exchange(m_pending, {})) : PlayResult { m_outputFailure };
                m_pending.reset();
                m_lateFailure = started.failure;
                m_starting = false;
            }
            continue;
        }
        if (!m_open) {
            m_wake.wait(lock);
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (Mix_PlayingMusic()) {
            // Looked at again after a while: the music's end has no hook that may take the lock.
            m_lastUse = now;
            m_wake.wait_for(lock, m_linger);
        } else if (now - m_lastUse >= m_linger) {
            closeOutput();
        } else {
            m_wake.wait_until(lock, m_lastUse + m_linger);
        }
    }
}
