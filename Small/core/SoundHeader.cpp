#include "core/SoundHeader.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace {

// Beyond these the decoders divide by zero, or their resampler to the output rate takes gigabytes.
constexpr quint32 MinRate = 1000;
constexpr quint32 MaxRate = 384000;
constexpr quint32 MaxChannels = 8;

bool rateFits(quint32 rate)
{
    return rate >= MinRate && rate <= MaxRate;
}
bool channelsFit(quint32 channels)
{
    return channels >= 1 && channels <= MaxChannels;
}

quint8 byteAt(QByteArrayView bytes, qsizetype at)
{
    return static_cast<quint8>(bytes[at]);
}
quint16 le16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.data() + at);
}
quint32 le32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.data() + at);
}
quint32 be32(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.data() + at);
}
quint64 be64(QByteArrayView bytes, qsizetype at)
{
    return qFromBigEndian<quint64>(bytes.data() + at);
}

void appendLe32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// WAVE format tags; the extensible one names the real tag in its subformat GUID.
enum : quint16 {
    Pcm = 0x0001,
    MsAdpcm = 0x0002,
    IeeeFloat = 0x0003,
    ALaw = 0x0006,
    MuLaw = 0x0007,
    ImaAdpcm = 0x0011,
    Extensible = 0xFFFE,
};

constexpr qsizetype BasicFormatLength = 16;
constexpr qsizetype ExtensibleFormatLength = 40;
constexpr qsizetype SubformatAt = 24;

// What follows the tag in the subformat GUID of every format that has a tag.
constexpr std::array<quint8, 14> SubformatTail { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
    0x00, 0x38, 0x9B, 0x71 };

// Whether the bits per sample and the block alignment agree with the channels, as each decoder takes one of
// them for the size of a frame or of a block.
bool formatConsistent(quint16 tag, quint32 channels, quint32 blockAlign, quint32 bits)
{
    switch (tag) {
    case Pcm:
        return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && blockAlign == channels * (bits / 8);
    case IeeeFloat:
        return (bits == 32 || bits == 64) && blockAlign == channels * (bits / 8);
    case ALaw:
    case MuLaw:
        return bits == 8 && blockAlign == channels;
    case MsAdpcm:
        // A block opens with 7 bytes per channel and holds at least the two samples they carry.
        return bits == 4 && blockAlign >= 7 * channels;
    case ImaAdpcm:
        // A block is a 4-byte preamble per channel, then 4-byte words of each channel in turn.
        return bits == 4 && blockAlign >= 8 * channels && blockAlign % (4 * channels) == 0;
    default:
        return false;
    }
}

// The format chunk when its fields agree with one another and with what the decoders can take.
std::optional<QByteArray> checkedWavFormat(QByteArrayView chunk)
{
    if (chunk.size() < BasicFormatLength)
        return std::nullopt;
    quint16 tag = le16(chunk, 0);
    const quint16 channels = le16(chunk, 2);
    const quint32 rate = le32(chunk, 4);
    const quint16 blockAlign = le16(chunk, 12);
    const quint16 bits = le16(chunk, 14);
    if (tag == Extensible) {
        if (chunk.size() < ExtensibleFormatLength || le16(chunk, 18) > bits)
            return std::nullopt;
        tag = le16(chunk, SubformatAt);
        const QByteArrayView tail = chunk.sliced(SubformatAt + 2, SubformatTail.size());
        if (!std::equal(SubformatTail.begin(), SubformatTail.end(), tail.begin(),
                [](quint8 expected, char actual) { return static_cast<quint8>(actual) == expected; }))
            return std::nullopt;
    }
    if (!channelsFit(channels) || !rateFits(rate) || !formatConsistent(tag, channels, blockAlign, bits))
        return std::nullopt;
    // Rebuilt at an even length, its pad byte inside it: a reader of RIFF that skips the pad byte of an
    // odd-length chunk and the mixer's, which does not, then both find the data chunk right behind it.
    QByteArray format = chunk.toByteArray();
    if (format.size() % 2)
        format += '\0';
    return format;
}

SoundStream recogniseWav(QByteArrayView head, qint64 offset, qint64 fileSize)
{
    if (head.size() < 12 || head.first(4) != "RIFF" || head.sliced(8, 4) != "WAVE")
        return {};
    std::optional<QByteArray> format;
    qsizetype at = 12;
    while (at + 8 <= head.size()) {
        const QByteArrayView id = head.sliced(at, 4);
        const quint32 length = le32(head, at + 4);
        const qsizetype body = at + 8;
        if (id == "data") {
            // The format comes first.
            if (!format)
                return {};
            const qint64 blockAlign = le16(*format, 12);
            qint64 samples = std::min<qint64>(length, fileSize - offset - body);
            samples -= samples % blockAlign;
            if (samples == 0)
                return {};
            QByteArray header("RIFF");
            appendLe32(header,
                static_cast<quint32>(std::min<qint64>(
                    4 + 8 + format->size() + 8 + samples, std::numeric_limits<quint32>::max())));
            header += "WAVEfmt ";
            appendLe32(header, static_cast<quint32>(format->size()));
            header += *format;
            header += "data";
            appendLe32(header, static_cast<quint32>(samples));
            return { SoundFormat::Wav, header, offset + body, samples };
        }
        if (id == "fmt ") {
            if (format || length > static_cast<quint64>(head.size() - body))
                return {};
            format = checkedWavFormat(head.sliced(body, length));
            if (!format)
                return {};
        }
        // Chunks are padded to an even length.
        at = body + static_cast<qsizetype>(length) + (length & 1);
    }
    return {};
}

SoundStream recogniseOgg(QByteArrayView head, qint64 offset, qint64 fileSize)
{
    // The first page begins the stream, and its first packet is the codec's identification header.
    if (head.size() < 27 || head.first(4) != "OggS" || byteAt(head, 4) != 0
        || (byteAt(head, 5) & 0x03) != 0x02)
        return {};
    const int segments = byteAt(head, 26);
    if (segments == 0 || 27 + segments > head.size())
        return {};
    const QByteArrayView packet = head.sliced(27 + segments);
    if (packet.size() >= 16 && packet.first(7) == "\x01vorbis" && le32(packet, 7) == 0) {
        if (!channelsFit(byteAt(packet, 11)) || !rateFits(le32(packet, 12)))
            return {};
        return { SoundFormat::Vorbis, {}, offset, fileSize - offset };
    }
    // Opus always decodes at 48 kHz; the rate in its header is only the original's.
    if (packet.size() >= 10 && packet.first(8) == "OpusHead" && (byteAt(packet, 8) & 0xF0) == 0) {
        if (!channelsFit(byteAt(packet, 9)))
            return {};
        return { SoundFormat::Opus, {}, offset, fileSize - offset };
    }
    return {};
}

SoundStream recogniseFlac(QByteArrayView head, qint64 offset, qint64 fileSize)
{
    // The marker, then the STREAMINFO block, which comes first and is 34 bytes long.
    constexpr qsizetype Info = 8;
    if (head.size() < Info + 34 || head.first(4) != "fLaC" || (byteAt(head, 4) & 0x7F) != 0
        || (be32(head, 4) & 0x00FFFFFF) != 34)
        return {};
    // 20 bits of sampling rate, 3 of channels less one, 5 of bits per sample less one.
    const quint64 fields = be64(head, Info + 10);
    const auto rate = static_cast<quint32>(fields >> 44);
    const auto bits = static_cast<quint32>((fields >> 36) & 0x1F) + 1;
    if (!rateFits(rate) || bits < 4)
        return {};
    return { SoundFormat::Flac, {}, offset, fileSize - offset };
}

// The length of the MPEG audio frame whose header `bytes` open with; 0 when they open with none.
qsizetype mpegFrameLength(QByteArrayView bytes)
{
    if (bytes.size() < 4 || byteAt(bytes, 0) != 0xFF || (byteAt(bytes, 1) & 0xE0) != 0xE0)
        return 0;
    const int version = (byteAt(bytes, 1) >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (byteAt(bytes, 1) >> 1) & 3; // 1: III, 2: II, 3: I
    const int bitrateIndex = byteAt(bytes, 2) >> 4;
    const int rateIndex = (byteAt(bytes, 2) >> 2) & 3;
    const int padding = (byteAt(bytes, 2) >> 1) & 1;
    // The reserved values, and the free bitrate, from which no frame length follows.
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3
        || (byteAt(bytes, 3) & 3) == 2)
        return 0;
    static constexpr int Kbps[2][3][15] = {
        { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
            { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
            { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
        { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
            { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
    };
    static constexpr int Rates[3] = { 44100, 48000, 32000 };
    const bool mpeg1 = version == 3;
    const int layerIndex = 3 - layer; // 0: I, 1: II, 2: III
    const int bitrate = Kbps[mpeg1 ? 0 : 1][layerIndex][bitrateIndex] * 1000;
    const int rate = Rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    if (layerIndex == 0)
        return (12 * bitrate / rate + padding) * 4;
    return (layerIndex == 2 && !mpeg1 ? 72 : 144) * bitrate / rate + padding;
}

// A frame header followed by the next frame's, of the same version, layer and rate, where the bytes reach
// that far (or by an ID3v1 tag), so that a stray pair of bytes in any other file does not pass.
bool mpegFramesStart(QByteArrayView head)
{
    const qsizetype length = mpegFrameLength(head);
    if (length == 0)
        return false;
    if (length + 4 > head.size())
        return true;
    const QByteArrayView next = head.sliced(length);
    if (next.first(3) == "TAG")
        return true;
    return mpegFrameLength(next) != 0 && (byteAt(next, 1) & 0xFE) == (byteAt(head, 1) & 0xFE)
        && (byteAt(next, 2) & 0x0C) == (byteAt(head, 2) & 0x0C);
}

SoundStream recogniseMp3(QByteArrayView head, qint64 offset, qint64 fileSize)
{
    qsizetype start = 0;
    // Some taggers leave zeros between the tag and the first frame.
    if (offset > 0) {
        while (start < head.size() && head[start] == '\0')
            ++start;
    }
    if (!mpegFramesStart(head.sliced(start)))
        return {};
    return { SoundFormat::Mp3, {}, offset + start, fileSize - offset - start };
}

} // namespace

qint64 id3v2Length(QByteArrayView head)
{
    if (head.size() < 10 || head.first(3) != "ID3" || byteAt(head, 3) < 2 || byteAt(head, 3) > 4
        || byteAt(head, 4) == 0xFF)
        return 0;
    qint64 size = 0;
    for (qsizetype i = 6; i < 10; ++i) {
        if (byteAt(head, i) & 0x80)
            return 0;
        size = size << 7 | byteAt(head, i);
    }
    const bool footer = byteAt(head, 3) == 4 && (byteAt(head, 5) & 0x10);
    return 10 + size + (footer ? 10 : 0);
}

SoundStream recogniseSound(QByteArrayView head, qint64 offset, qint64 fileSize)
{
    if (offset < 0 || fileSize - offset < head.size())
        return {};
    if (offset > 0) {
        SoundStream flac = recogniseFlac(head, offset, fileSize);
        return flac.format != SoundFormat::None ? flac : recogniseMp3(head, offset, fileSize);
    }
    for (const auto recognise : { recogniseWav, recogniseOgg, recogniseFlac, recogniseMp3 }) {
        SoundStream stream = recognise(head, offset, fileSize);
        if (stream.format != SoundFormat::None)
            return stream;
    }
    return {};
}
