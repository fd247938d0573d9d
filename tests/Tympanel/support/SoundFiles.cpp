/*
 * Builds sound files for the tests byte by byte: little-endian field writers feed chunk,
 * formatBody and riffWave, which wav joins into a RIFF WAVE file, while sox makes FLAC, Ogg and
 * MP3 tones that the with* functions patch in place. hostileSounds pairs each bad file's name with
 * a maker that writes it at a given path and reports through Made whether it was made, or skipped
 * because sox or the privilege to make a device node is missing. writeSparse stretches files to 2
 * GiB without writing the zeros.
 */
#include "support/SoundFiles.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <numbers>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace soundfiles {

namespace {

    void appendLe16(QByteArray& out, quint16 value)
    {
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
    }

    void appendLe32(QByteArray& out, quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    }

    // The Ogg page checksum: CRC-32 with the polynomial 0x04C11DB7, not reflected, starting from 0.
    quint32 oggChecksum(QByteArrayView page)
    {
        // Starts from 0 with no final inversion; each byte enters the top 8 bits and is shifted
        // out a bit at a time, XORing the polynomial whenever the top bit was set.
        quint32 crc = 0;
        for (const char byte : page) {
            crc ^= static_cast<quint32>(static_cast<quint8>(byte)) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        return crc;
    }

} // namespace

QByteArray withSox(const QString& path, const QStringList& options, double frequency, double seconds)
{
    // Checking for the program first makes a missing sox an empty result rather than a failed
    // start.
    if (QStandardPaths::findExecutable(u"sox"_s).isEmpty())
        return {};
    QProcess sox;
    // "-n" gives sox no input file; the rate and channel count, then the caller's options, apply
    // to the output at path, which gets a sine at the given frequency and volume 0.4.
    sox.start(u"sox"_s,
        QStringList { u"-n"_s, u"-r"_s, u"44100"_s, u"-c"_s, u"2"_s } + options
            + QStringList { path, u"synth"_s, QString::number(seconds), u"sine"_s, QString::number(frequency),
                u"vol"_s, u"0.4"_s });
    // A minute at most; a timeout, crash or nonzero exit all give empty bytes, which callers read
    // as sox being unusable.
    if (!sox.waitForFinished(60000) || sox.exitStatus() != QProcess::NormalExit || sox.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    QByteArray out = id;
    // The length counts the body only, not the pad byte: a 3-byte body is written with length 3
    // but takes 4 bytes.
    appendLe32(out, static_cast<quint32>(body.size()));
    out += body;
    // RIFF chunks must start on even offsets, so an odd body gets one zero byte after it.
    if (body.size() % 2)
        out += '\0';
    return out;
}

QByteArray formatBody(const WavFormat& format, const QByteArray& extension)
{
    QByteArray fmt;
    appendLe16(fmt, format.tag);
    appendLe16(fmt, format.channels);
    appendLe32(fmt, format.rate);
    // The byte rate is rate times block align: 44100 × 4 = 176400 for the default format, and 4
    // for a 1 Hz file.
    appendLe32(fmt, format.rate * format.blockAlign);
    appendLe16(fmt, format.blockAlign);
    appendLe16(fmt, format.bits);
    // The extension is appended raw, so any size field it needs must be in its own bytes.
    return fmt + extension;
}

QByteArray riffWave(const QByteArray& chunks)
{
    QByteArray out("RIFF");
    // The RIFF size counts "WAVE" and the chunks but not the 8 bytes of "RIFF" and this size.
    appendLe32(out, static_cast<quint32>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

QByteArray wav(
    const WavFormat& format, const QByteArray& samples, const QByteArray& before, const QByteArray& after)
{
    // The format chunk always comes first; before and after let a test place extra chunks around
    // the data chunk.
    return riffWave(chunk("fmt ", formatBody(format)) + before + chunk("data", samples) + after);
}

QByteArray toneSamples(double frequency, double seconds)
{
    constexpr int Rate = 44100;
    // The frame count truncates toward zero; one second gives 44100 frames.
    const auto frames = static_cast<int>(seconds * Rate);
    QByteArray samples;
    // Each frame is two 16-bit samples, 4 bytes.
    samples.reserve(frames * 4);
    for (int i = 0; i < frames; ++i) {
        // Amplitude 12000 keeps the tone well inside the 16-bit range, and both channels get the
        // same value.
        const auto value = static_cast<qint16>(12000 * std::sin(2 * std::numbers::pi * frequency * i / Rate));
        // Casting to quint16 keeps the two's-complement bits of a negative sample.
        appendLe16(samples, static_cast<quint16>(value));
        appendLe16(samples, static_cast<quint16>(value));
    }
    return samples;
}

QByteArray withWavField(QByteArray wav, int at, quint32 value, int size)
{
    // Offsets count from the format body, 8 bytes past the "fmt " id (id and length); in
    // formatBody's layout, at 2 is channels, 4 the rate, 8 the byte rate, 12 block align and 14
    // bits.
    const qsizetype body = wav.indexOf("fmt ") + 8;
    // With size 2 only the low 16 bits of value are written.
    if (size == 2)
        qToLittleEndian(static_cast<quint16>(value), wav.data() + body + at);
    else
        qToLittleEndian(value, wav.data() + body + at);
    return wav;
}

QByteArray withFlacRate(QByteArray flac, quint32 rate)
{
    // The rate is the top 20 bits of the 64 bits that follow STREAMINFO's block and frame sizes.
    char* fields = flac.data() + 8 + 10;
    const quint64 old = qFromBigEndian<quint64>(fields);
    // Keeps the low 44 bits and replaces the top 20 with the rate; bits of rate above the
    // twentieth are shifted out of the 64-bit word, so only its low 20 bits survive.
    qToBigEndian((old & ((quint64(1) << 44) - 1)) | (quint64(rate) << 44), fields);
    return flac;
}

QByteArray withVorbisFormat(QByteArray ogg, quint8 channels, quint32 rate)
{
    // The identification header starts with packet type 1 and "vorbis", then a 4-byte version, so
    // channels sit 11 bytes in and the rate 12.
    const qsizetype header = ogg.indexOf("\x01vorbis");
    ogg[header + 11] = static_cast<char>(channels);
    qToLittleEndian(rate, ogg.data() + header + 12);
    // Byte 26 of the first Ogg page counts its segments, and the table after it gives each length;
    // one 30-byte segment makes the page 27 + 1 + 30 = 58 bytes.
    const int segments = static_cast<quint8>(ogg[26]);
    qsizetype length = 27 + segments;
    for (int i = 0; i < segments; ++i)
        length += static_cast<quint8>(ogg[27 + i]);
    // The page checksum is computed with its own field, at byte 22, set to zero, so it is cleared
    // before summing.
    qToLittleEndian(quint32(0), ogg.data() + 22);
    qToLittleEndian(oggChecksum(QByteArrayView(ogg).first(length)), ogg.data() + 22);
    return ogg;
}

QByteArray id3v2Tag(int padding)
{
    // "ID3", major version 4, revision 0 and no flags.
    QByteArray tag("ID3\x04\x00\x00", 6);
    // The size is written as four 7-bit bytes, highest first: padding 300 gives 0, 0, 2, 44, since
    // 300 = 2 × 128 + 44.
    for (int shift = 21; shift >= 0; shift -= 7)
        tag += static_cast<char>((padding >> shift) & 0x7F);
    return tag + QByteArray(padding, '\0');
}

bool writeSparse(const QString& path, const QByteArray& contents, qint64 size, const QByteArray& tail)
{
    QFile file(path);
    // Writes contents, then resize extends with zeros to size minus the tail, so that the tail
    // written at that offset ends the file exactly at size.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()
        || !file.resize(size - tail.size()))
        return false;
    if (!tail.isEmpty() && (!file.seek(size - tail.size()) || file.write(tail) != tail.size()))
        return false;
    file.close();
    // Closing flushes buffered bytes, so errors are checked only after it.
    return file.error() == QFileDevice::NoError;
}

namespace {

    // 2 << 30 is 2^31 bytes, one more than the largest signed 32-bit value.
    constexpr qint64 TwoGiB = qint64(2) << 30;

    Made written(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
            return Made::No;
        file.close();
        return file.error() == QFileDevice::NoError ? Made::Yes : Made::No;
    }

    Made sparse(const QString& path, const QByteArray& contents, const QByteArray& tail = {})
    {
        return writeSparse(path, contents, TwoGiB, tail) ? Made::Yes : Made::No;
    }

    // A tone made by sox at the path, then changed.
    Made fromSox(const QString& path, const std::function<Made(const QByteArray&)>& change)
    {
        // withSox writes the tone to the same path, so the change then overwrites sox's own file.
        const QByteArray tone = withSox(path);
        return tone.isEmpty() ? Made::WithoutSox : change(tone);
    }

    Made wavOf(const QString& path, const WavFormat& format)
    {
        // The samples are always one second of 16-bit stereo at 440 Hz, whatever the format
        // claims, so header and data disagree.
        return written(path, wav(format, toneSamples(440, 1)));
    }

} // namespace

QList<Hostile> hostileSounds()
{
    return {
        { "WAV with 0 channels", u"channels0.wav"_s,
            [](const QString& path) {
                // Fields in WavFormat order: tag, channels, rate, block align, bits.
                return wavOf(path, { 1, 0, 44100, 4, 16 });
            } },
        { "WAV with 32768 channels", u"channels32768.wav"_s,
            [](const QString& path) {
                return wavOf(path, { 1, 32768, 44100, 4, 16 });
            } },
        { "float WAV with 0 channels", u"float0.wav"_s,
            [](const QString& path) {
                return wavOf(path, { 3, 0, 44100, 8, 32 });
            } },
        { "A-law WAV with 0 channels", u"alaw0.wav"_s,
            [](const QString& path) {
                return wavOf(path, { 6, 0, 44100, 2, 8 });
            } },
        { "WAV at 1 Hz", u"rate1.wav"_s,
            [](const QString& path) {
                return wavOf(path, { 1, 2, 1, 4, 16 });
            } },
        { "FLAC at 1 Hz", u"rate1.flac"_s,
            [](const QString& path) {
                return fromSox(
                    path, [&](const QByteArray& flac) { return written(path, withFlacRate(flac, 1)); });
            } },
        { "Ogg Vorbis at 1 Hz", u"rate1.ogg"_s,
            [](const QString& path) {
                return fromSox(
                    path, [&](const QByteArray& ogg) { return written(path, withVorbisFormat(ogg, 2, 1)); });
            } },
        { "junk .mid", u"junk.mid"_s,
            [](const QString& path) {
                return written(path, "MThd\0\0\0\x06\0\x01\0\x01\x01\xe0MTrk junk"_ba);
            } },
        { "FIFO", u"pipe.wav"_s,
            [](const QString& path) {
                // A FIFO named like a WAV file, created with no writer.
                return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? Made::Yes : Made::No;
            } },
        { "link to a zero device made in the test's folder", u"device.wav"_s,
            [](const QString& path) {
                const QByteArray node = QFile::encodeName(path) + ".node";
                // EPERM means the test may not make device nodes, reported as WithoutRoot so the
                // case can be skipped rather than failed.
                if (::mknod(node.constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
                    return errno == EPERM ? Made::WithoutRoot : Made::No;
                // The link carries the .wav name the folder shows; the node it points to keeps the
                // ".node" suffix.
                return ::symlink(node.constData(), QFile::encodeName(path).constData()) == 0 ? Made::Yes
                                                                                             : Made::No;
            } },
        { "2 GiB file that is no sound", u"movie.mkv"_s,
            [](const QString& path) { return sparse(path, "\x1a\x45\xdf\xa3 not a sound"_ba); } },
        { "2 GiB of zeros behind an MP3 frame header", u"frame.mp3"_s,
            [](const QString& path) {
                // Only the first 4 bytes of sox's MP3 are kept, the rest of the 2 GiB being zeros.
                return fromSox(path, [&](const QByteArray& mp3) { return sparse(path, mp3.first(4)); });
            } },
        { "2 GiB of zeros behind an ID3v2 tag claiming 256 MiB", u"tag.mp3"_s,
            [](const QString& path) { return sparse(path, "ID3\x04\0\0\x7f\x7f\x7f\x7f"_ba); } },
        { "Ogg Vorbis followed by 2 GiB of zeros", u"padded.ogg"_s,
            [](const QString& path) {
                // The whole Ogg file is kept at the start, followed by zeros up to 2 GiB.
                return fromSox(path, [&](const QByteArray& ogg) { return sparse(path, ogg); });
            } },
        { "Ogg Vorbis with 2 GiB of zeros inside", u"hollow.ogg"_s,
            [](const QString& path) {
                // Split between two pages, so that a decoder that reads on through the zeros plays it whole.
                return fromSox(path, [&](const QByteArray& ogg) {
                    // Looks for a page start from the middle on; when none is found the file is
                    // not made.
                    const qsizetype page = ogg.indexOf("OggS", ogg.size() / 2);
                    return page < 0 ? Made::No : sparse(path, ogg.first(page), ogg.sliced(page));
                });
            } },
    };
}

} // namespace soundfiles
