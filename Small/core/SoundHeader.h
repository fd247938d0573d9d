#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Recognises a sound file by its first bytes before any decoder sees it, and says which part of the file a
// decoder may read. Only the four formats pass, each only with channels and a sampling rate that the
// decoders handle without dividing by zero or allocating without bound.
enum class SoundFormat { None, Wav, Vorbis, Opus, Flac, Mp3 };

struct SoundStream {
    SoundFormat format = SoundFormat::None;
    // What the decoder reads first, in place of the file's own bytes: for a WAV a header rebuilt from the
    // checked format chunk, so that no other chunk of the file reaches the decoder's parser.
    QByteArray header;
    // The bytes of the file that the decoder reads after the header.
    qint64 offset = 0;
    qint64 length = 0;
};

// How many bytes from the start of a file, or from the end of its ID3v2 tag, the check looks at.
inline constexpr qsizetype SoundHeadLength = 64 * 1024;

// The length of the ID3v2 tag that `head` opens with, its footer included; 0 when it opens with none.
qint64 id3v2Length(QByteArrayView head);

// The sound in a file of `fileSize` bytes whose bytes from `offset` on begin with `head` (SoundHeadLength of
// them, or all up to the end of the file). `offset` is 0, or the id3v2Length of the file's first bytes,
// after which only FLAC or MP3 may follow.
SoundStream recogniseSound(QByteArrayView head, qint64 offset, qint64 fileSize);
