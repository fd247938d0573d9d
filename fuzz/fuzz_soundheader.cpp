// The sound service's check of a file's first bytes, run on the file as the service reads it: the first
// bytes, the length of an ID3v2 tag among them, then the bytes behind the tag. What the check passes on is
// checked to be safe for the sound library: the part of the file it names lies inside the file, and a WAV
// reaches the decoder as a well-formed header whose format the decoders can take, a FLAC, Vorbis or Opus
// stream only with a rate and channels in bounds. With the first byte 0xff the file is longer than the
// bytes the check looks at: the input from its third byte on, with zeros of that length and 1 KiB more
// inserted behind its first 4 * (second byte) bytes. Otherwise the input from its second byte on is the file.
#include "core/SoundHeader.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sanitizer/asan_interface.h>
#include <vector>

namespace {

// Holds the bytes of the file from an offset, as many as the service reads, with the memory around them
// poisoned so that a read past them is an error of the sanitizer. One buffer for every input: a fresh
// allocation of 64 KiB for each would cost more than the check.
class Head {
public:
    QByteArrayView read(QByteArrayView file, qint64 offset)
    {
        const qint64 size = std::clamp<qint64>(file.size() - offset, 0, SoundHeadLength);
        ASAN_UNPOISON_MEMORY_REGION(m_bytes.data(), m_bytes.size());
        std::copy_n(file.data() + std::min<qint64>(offset, file.size()), size, m_bytes.data() + guard);
        ASAN_POISON_MEMORY_REGION(m_bytes.data(), guard);
        ASAN_POISON_MEMORY_REGION(m_bytes.data() + guard + size, m_bytes.size() - guard - size);
        return QByteArrayView(m_bytes.data() + guard, qsizetype(size));
    }

private:
    static constexpr qsizetype guard = 64;
    std::vector<char> m_bytes = std::vector<char>(SoundHeadLength + 2 * guard);
};

quint16 le16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}

quint32 le32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}

bool rateFits(quint64 rate)
{
    return rate >= 1000 && rate <= 384000;
}

bool channelsFit(quint32 channels)
{
    return channels >= 1 && channels <= 8;
}

// The rebuilt header: RIFF, WAVE, a format chunk of at least 16 bytes and of an even length (where a reader
// that skips pad bytes and one that does not agree on what follows), and the head of a data chunk of
// exactly the samples named, a whole number of blocks.
bool wavHeaderSafe(const SoundStream& stream)
{
    const QByteArray& header = stream.header;
    if (header.size() < 44 || !header.startsWith("RIFF") || header.sliced(8, 8) != "WAVEfmt ")
        return false;
    const quint32 formatLength = le32(header, 16);
    const qsizetype dataAt = 20 + qsizetype(formatLength);
    if (formatLength < 16 || formatLength % 2 != 0 || header.size() != dataAt + 8
        || header.sliced(dataAt, 4) != "data" || le32(header, dataAt + 4) != stream.length
        || le32(header, 4) != std::min<qint64>(header.size() - 8 + stream.length, 0xffffffff))
        return false;
    const QByteArrayView format = QByteArrayView(header).sliced(20, formatLength);
    const quint16 channels = le16(format, 2);
    const quint16 blockAlign = le16(format, 12);
    return channelsFit(channels) && rateFits(le32(format, 4)) && blockAlign > 0 && stream.length > 0
        && stream.length % blockAlign == 0;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static std::vector<char> longFile;
    QByteArrayView file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] == 0xff && size >= 2) {
        const QByteArrayView rest = file.sliced(1);
        const qsizetype split = std::min<qsizetype>(4 * data[1], rest.size());
        longFile.assign(rest.begin(), rest.begin() + split);
        longFile.resize(split + SoundHeadLength + 1024, '\0');
        longFile.insert(longFile.end(), rest.begin() + split, rest.end());
        file = QByteArrayView(longFile.data(), qsizetype(longFile.size()));
    }
    const qint64 fileSize = file.size();

    static Head first;
    static Head behindTag;
    const QByteArrayView head = first.read(file, 0);
    const qint64 tag = id3v2Length(head);
    if (tag < 0 || (tag > 0 && (tag < 10 || !head.startsWith("ID3"))))
        abort();
    const SoundStream stream = recogniseSound(tag > 0 ? behindTag.read(file, tag) : head, tag, fileSize);
    if (stream.format == SoundFormat::None)
        return 0;

    // The decoder reads the header, then the named part of the file, which lies inside it.
    if (stream.offset < tag || stream.length <= 0 || stream.offset + stream.length > fileSize)
        abort();
    if (tag > 0 && stream.format != SoundFormat::Flac && stream.format != SoundFormat::Mp3)
        abort();
    if (stream.format != SoundFormat::Wav && !stream.header.isEmpty())
        abort();
    const QByteArrayView start = file.sliced(stream.offset);
    switch (stream.format) {
    case SoundFormat::Wav:
        if (!wavHeaderSafe(stream))
            abort();
        break;
    case SoundFormat::Vorbis:
    case SoundFormat::Opus: {
        if (stream.offset != 0 || stream.length != fileSize || start.size() < 27)
            abort();
        const qsizetype packet = 27 + quint8(start[26]);
        const bool vorbis = stream.format == SoundFormat::Vorbis;
        if (start.size() < packet + (vorbis ? 16 : 10))
            abort();
        const QByteArrayView id = start.sliced(packet);
        if (vorbis ? !channelsFit(quint8(id[11])) || !rateFits(le32(id, 12)) : !channelsFit(quint8(id[9])))
            abort();
        break;
    }
    case SoundFormat::Flac:
        if (stream.offset != tag || stream.length != fileSize - tag || start.size() < 42
            || !start.startsWith("fLaC") || !rateFits(qFromBigEndian<quint32>(start.data() + 18) >> 12))
            abort();
        break;
    case SoundFormat::Mp3:
        if (start.size() < 4 || quint8(start[0]) != 0xff || (quint8(start[1]) & 0xe0) != 0xe0
            || stream.length != fileSize - stream.offset)
            abort();
        break;
    case SoundFormat::None:
        break;
    }
    return 0;
}
