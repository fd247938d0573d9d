#pragma once

#include "core/SoundHeader.h"

#include <QByteArray>

#include <memory>

// A sound file opened and checked as playing and the facts read it: only a regular file that the sound
// check recognises, then read through the descriptor the check read, so that a file put in its place since
// can never reach a decoder, and only as the checked stream: the check's header, then the checked part.
class CheckedSoundFile {
public:
    // None when the path names no regular file or the check does not recognise it; then `error`, when given,
    // is the system's error number of the failure to open it (EISDIR for a folder), or 0 for a file that
    // is no sound.
    static std::unique_ptr<CheckedSoundFile> open(const QByteArray& path, int* error = nullptr);
    ~CheckedSoundFile();

    CheckedSoundFile(const CheckedSoundFile&) = delete;
    CheckedSoundFile& operator=(const CheckedSoundFile&) = delete;

    const SoundStream& stream() const { return m_stream; }
    qint64 size() const;
    // Up to `length` bytes of the stream at `position`, fewer at its end; -1 on an error, with errno set.
    qint64 read(char* out, qint64 length, qint64 position) const;
    // False when the descriptor's close fails.
    bool close();

private:
    CheckedSoundFile(int fd, SoundStream stream);

    int m_fd;
    SoundStream m_stream;
};
