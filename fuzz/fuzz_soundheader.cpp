// The sound service's check of a file's first bytes, run on the file as the service reads it: the first
// bytes, the length of an ID3v2 tag among them, then the bytes behind the tag. What the check passes on is
// checked to be safe for the sound library: the part of the file it names lies inside the file, and a WAV
// reaches the decoder as a well-formed header whose format the decoders can take, a FLAC, Vorbis or Opus
// stream only with a rate and channels in bounds. With the first byte 0xff the file is longer than the
// bytes the check looks at: the input from its third byte on, with zeros of that length and 1 KiB more
// inserted behind its first 4 * (second byte) bytes. Otherwise the input from its second byte on is the file.
// What passes is then read as a decoder reads it, for playing and for the facts: in pieces and seeks that the
// input's own bytes choose, it gives the header, then the checked part of the file and never a byte outside
// it; and its bytes, taken as samples, fold into peaks that stay in order and in bounds.
#include "core/SoundFacts.h"
#include "core/SoundHeader.h"
#include "core/SoundStreamRead.h"

#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// Reads the stream in pieces and seeks chosen by `choices`, comparing every byte with the header followed by
// the checked part of `file`, then folds the stream's bytes into peaks as samples.
void readAsADecoder(const SoundStream& stream, QByteArrayView file, QByteArrayView choices)
{
    const qint64 size = streamSize(stream);
    const auto expected = [&](qint64 at) {
        return at < stream.header.size() ? stream.header[at]
                                         : file[stream.offset + at - stream.header.size()];
    };
    const FileReader reader = [&](char* out, qint64 length, qint64 offset) -> qint64 {
        if (offset < stream.offset || length <= 0 || offset + length > stream.offset + stream.length)
            abort();
        std::memcpy(out, file.data() + offset, size_t(length));
        return length;
    };
    static std::vector<char> buffer(4096);
    qint64 position = 0;
    for (qsizetype i = 0; i + 1 < std::min<qsizetype>(choices.size(), 64); i += 2) {
        const quint8 step = quint8(choices[i]);
        const quint8 amount = quint8(choices[i + 1]);
        if (step % 4 == 0) {
            const auto from = SeekFrom(step / 4 % 3);
            const qint64 offset = (qint64(amount) - 128) * (step / 12 + 1) * 37;
            const std::optional<qint64> seeked = seekedPosition(position, size, offset, from);
            const qint64 base = from == SeekFrom::Start ? 0 : from == SeekFrom::Current ? position : size;
            if (seeked.has_value() != (base + offset >= 0) || (seeked && *seeked != base + offset))
                abort();
            if (seeked)
                position = *seeked;
            continue;
        }
        const qint64 length = qint64(amount) * (step % 8 + 1) * 3;
        const qint64 got
            = readStream(stream, position, buffer.data(), std::min<qint64>(length, 4096), reader);
        const qint64 wanted = position >= size ? 0 : std::min({ length, qint64(4096), size - position });
        if (got != std::max<qint64>(wanted, 0))
            abort();
        for (qint64 at = 0; at < got; ++at) {
            if (buffer[size_t(at)] != expected(position + at))
                abort();
        }
        position += got;
    }

    // The bytes as 8-bit samples of up to eight channels, in blocks of a length the input chose.
    const int channels = choices.size() > 1 ? quint8(choices[1]) % 8 + 1 : 1;
    const qint64 frames = std::min<qint64>(size, 1 << 20) / channels;
    const int count = choices.size() > 2 ? quint8(choices[2]) % 64 + 1 : 16;
    // The length a decoder names may be off, or the largest count when it cannot tell.
    const qint64 named = choices.size() > 3 && quint8(choices[3]) == 0x80
        ? std::numeric_limits<qint64>::max()
        : frames + (choices.size() > 3 ? qint8(choices[3]) : 0);
    PeakFolder folder(named, channels, count);
    std::vector<float> samples;
    qint64 done = 0;
    int complete = 0;
    while (done < frames) {
        const qint64 block = std::min<qint64>(frames - done, 1 + (done % 97) * 13);
        samples.resize(size_t(block * channels));
        for (qint64 i = 0; i < block * channels; ++i)
            samples[size_t(i)] = (quint8(expected((done * channels + i) % size)) - 128) / 128.0f;
        folder.add(samples.data(), block);
        if (folder.complete() < complete || folder.complete() > count)
            abort();
        complete = folder.complete();
        done += block;
    }
    folder.finish();
    if (folder.complete() != count || folder.peaks().size() != count)
        abort();
    for (const Peak& peak : folder.peaks()) {
        if (!(peak.low <= peak.high) || peak.low < -1 || peak.high > 1)
            abort();
    }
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
    readAsADecoder(stream, file, QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
