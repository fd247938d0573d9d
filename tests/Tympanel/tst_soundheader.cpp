/*
 * Tests which byte streams the sound check accepts. The local recognise helper drives id3v2Length
 * and recogniseSound the way its comment gives for the sound service. Test files come from sox
 * when it can make them, or are built with the soundfiles helpers, which can also rewrite single
 * fields of sox output. For each accepted stream, the tests check the format, check that the
 * offset and length lie inside the file, and, for WAV only, check a rebuilt header that holds just
 * the checked format chunk and a data chunk header. The ID3v2 length reader and the file size
 * passed alongside the head are also tested on their own.
 */
#include "core/SoundHeader.h"
#include "support/SoundFiles.h"

#include <QHash>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace Qt::StringLiterals;
using soundfiles::WavFormat;

// Lets SoundFormat serve as a QFETCH column.
Q_DECLARE_METATYPE(SoundFormat)

namespace {

// The check as the sound service runs it: the file's first bytes, or those after its ID3v2 tag.
SoundStream recognise(const QByteArray& file)
{
    const QByteArrayView bytes(file);
    // The tag length is read from at most SoundHeadLength bytes. It is 0 when there is no tag, so
    // the check then starts at the file's first byte.
    const qint64 tag = id3v2Length(bytes.first(std::min(bytes.size(), SoundHeadLength)));
    // A tag that claims more bytes than the file holds leaves nothing to check. The "tag longer
    // than the file" row expects this default stream to carry no format.
    if (tag > bytes.size())
        return {};
    const QByteArrayView rest = bytes.sliced(static_cast<qsizetype>(tag));
    // Passes the tag length as the stream's start and the whole file's size, so offsets and
    // lengths are judged against the file, not only against the head.
    return recogniseSound(rest.first(std::min(rest.size(), SoundHeadLength)), tag, file.size());
}

QByteArray wavOf(const WavFormat& format, int blocks = 100)
{
    // Fills a whole number of blocks with a non-zero byte. For example, a block alignment of 4
    // with 100 blocks gives 400 sample bytes, and 0 blocks gives an empty data chunk.
    return soundfiles::wav(format, QByteArray(format.blockAlign * blocks, '\x11'));
}

} // namespace

// Which files the sound check lets a decoder see, by their first bytes alone.
class TestSoundHeader : public QObject {
    Q_OBJECT

private:
    // Holds the sox-made files for the whole run. Their bytes are also kept in m_sox.
    QTemporaryDir m_dir;
    QHash<QString, QByteArray> m_sox; // tones made by sox, by name; empty where sox is missing

    // Empty for any name sox could not make. recognisesByFirstBytes skips rows that expect a
    // format but receive such an empty file.
    QByteArray sox(const QString& name) const { return m_sox.value(name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Each WAV's options choose its encoding and sample size. The FLAC, Ogg and MP3 tones
        // carry no options, so only their names set them apart.
        const QList<std::pair<QString, QStringList>> tones {
            { u"pcm8.wav"_s, { u"-e"_s, u"unsigned"_s, u"-b"_s, u"8"_s } },
            { u"pcm16.wav"_s, { u"-b"_s, u"16"_s } },
            { u"pcm24.wav"_s, { u"-b"_s, u"24"_s } },
            { u"pcm32.wav"_s, { u"-b"_s, u"32"_s } },
            { u"float32.wav"_s, { u"-e"_s, u"float"_s, u"-b"_s, u"32"_s } },
            { u"float64.wav"_s, { u"-e"_s, u"float"_s, u"-b"_s, u"64"_s } },
            { u"alaw.wav"_s, { u"-e"_s, u"a-law"_s } },
            { u"ulaw.wav"_s, { u"-e"_s, u"u-law"_s } },
            { u"ima.wav"_s, { u"-e"_s, u"ima-adpcm"_s } },
            { u"msadpcm.wav"_s, { u"-e"_s, u"ms-adpcm"_s } },
            { u"tone.flac"_s, {} },
            { u"tone.ogg"_s, {} },
            { u"tone.mp3"_s, {} },
        };
        for (const auto& [name, options] : tones)
            m_sox.insert(name, soundfiles::withSox(m_dir.filePath(name), options));
    }

    void recognisesByFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<SoundFormat>("format");
        // These rows expect either WAV or no format at all.
        const auto wavRow = [](const char* name, const QByteArray& file, bool good) {
            QTest::newRow(name) << file << (good ? SoundFormat::Wav : SoundFormat::None);
        };

        // Made by sox: every encoding the WAV check knows, and the other three formats.
        for (const QString& name :
            { u"pcm8.wav"_s, u"pcm16.wav"_s, u"pcm24.wav"_s, u"pcm32.wav"_s, u"float32.wav"_s,
                u"float64.wav"_s, u"alaw.wav"_s, u"ulaw.wav"_s, u"ima.wav"_s, u"msadpcm.wav"_s })
            QTest::addRow("sox %s", qPrintable(name)) << sox(name) << SoundFormat::Wav;
        QTest::newRow("sox flac") << sox(u"tone.flac"_s) << SoundFormat::Flac;
        QTest::newRow("sox ogg vorbis") << sox(u"tone.ogg"_s) << SoundFormat::Vorbis;
        QTest::newRow("sox mp3") << sox(u"tone.mp3"_s) << SoundFormat::Mp3;
        QTest::newRow("flac behind an ID3v2 tag")
            << soundfiles::id3v2Tag(3000) + sox(u"tone.flac"_s) << SoundFormat::Flac;
        // The 200,000-byte tag is far longer than SoundHeadLength. The FLAC is still expected to
        // be found, because recognise skips the tag before taking the head.
        QTest::newRow("flac behind an ID3v2 tag longer than the first bytes looked at")
            << soundfiles::id3v2Tag(200000) + sox(u"tone.flac"_s) << SoundFormat::Flac;
        QTest::newRow("mp3 behind an ID3v2 tag")
            << soundfiles::id3v2Tag(500) + sox(u"tone.mp3"_s) << SoundFormat::Mp3;
        // Zeros between the tag and the first frame are expected to be passed over.
        // streamStartsAfterTheTag checks the offset this yields.
        QTest::newRow("mp3 behind an ID3v2 tag and stray zeros")
            << soundfiles::id3v2Tag(500) + QByteArray(37, '\0') + sox(u"tone.mp3"_s) << SoundFormat::Mp3;

        // The WAV format chunk, field by field, with its limits.
        wavRow("wav 1 channel at 1,000 Hz", wavOf({ 1, 1, 1000, 2, 16 }), true);
        wavRow("wav 8 channels at 384,000 Hz", wavOf({ 1, 8, 384000, 16, 16 }), true);
        wavRow("wav 0 channels", wavOf({ 1, 0, 44100, 4, 16 }), false);
        wavRow("wav 0 channels, block alignment 0", wavOf({ 1, 0, 44100, 0, 16 }, 0), false);
        wavRow("wav 9 channels", wavOf({ 1, 9, 44100, 18, 16 }), false);
        wavRow("wav 32768 channels", wavOf({ 1, 32768, 44100, 4, 16 }), false);
        wavRow("wav 1 Hz", wavOf({ 1, 2, 1, 4, 16 }), false);
        wavRow("wav 999 Hz", wavOf({ 1, 2, 999, 4, 16 }), false);
        wavRow("wav 384,001 Hz", wavOf({ 1, 2, 384001, 4, 16 }), false);
        wavRow("wav 400 kHz", wavOf({ 1, 2, 400000, 4, 16 }), false);
        // Block alignment must be channels times bytes per sample. Two channels of 16 bits give 4,
        // so both 3 and 5 are refused.
        wavRow("wav block alignment one short", wavOf({ 1, 2, 44100, 3, 16 }), false);
        wavRow("wav block alignment one over", wavOf({ 1, 2, 44100, 5, 16 }), false);
        wavRow("wav 12 bits", wavOf({ 1, 2, 44100, 4, 12 }), false);
        wavRow("wav 0 bits", wavOf({ 1, 2, 44100, 4, 0 }), false);
        wavRow("float of 16 bits", wavOf({ 3, 2, 44100, 4, 16 }), false);
        wavRow("float 0 channels", wavOf({ 3, 0, 44100, 8, 32 }), false);
        wavRow("A-law 16 bits", wavOf({ 6, 2, 44100, 4, 16 }), false);
        wavRow("A-law 0 channels", wavOf({ 6, 0, 44100, 2, 8 }), false);
        // Mu-law uses one byte per sample, so two channels need an alignment of 2, not 4.
        wavRow("mu-law block alignment of two bytes a sample", wavOf({ 7, 2, 44100, 4, 8 }), false);
        // IMA ADPCM blocks are expected to be a multiple of four bytes and longer than their
        // preamble. With two channels, 1024 passes, 1030 is not a multiple of four, and 8 is no
        // longer than the preamble.
        wavRow("IMA ADPCM block of whole words", wavOf({ 0x11, 2, 44100, 1024, 4 }), true);
        wavRow("IMA ADPCM block not of whole words", wavOf({ 0x11, 2, 44100, 1030, 4 }), false);
        wavRow("IMA ADPCM block no longer than its preamble", wavOf({ 0x11, 2, 44100, 8, 4 }), false);
        wavRow("MS ADPCM block shorter than its preamble", wavOf({ 2, 2, 44100, 13, 4 }), false);
        wavRow("GSM, which no decoder here reads", wavOf({ 0x31, 1, 8000, 65, 0 }), false);
        // These rows rewrite one field in a sox file's format chunk, given by its offset in the
        // chunk body, its new value and its width in bytes. Offset 2 holds channels, 4 the rate
        // and 18 the valid bits.
        wavRow(
            "24-bit sox file with 0 channels", soundfiles::withWavField(sox(u"pcm24.wav"_s), 2, 0, 2), false);
        wavRow("A-law sox file at 1 Hz", soundfiles::withWavField(sox(u"alaw.wav"_s), 4, 1, 4), false);
        wavRow("extensible with an unknown subformat",
            soundfiles::withWavField(sox(u"pcm24.wav"_s), 24 + 4, 0x12345678, 4), false);
        wavRow("extensible with more valid bits than bits",
            soundfiles::withWavField(sox(u"pcm24.wav"_s), 18, 32, 2), false);

        // The WAV chunks.
        const QByteArray good = wavOf({});
        const QByteArray samples(400, '\x11');
        QByteArray fmt16 = good.mid(20, 16);
        // Thirty bytes end inside the format body. Thirty-six bytes end just after it, before any
        // data chunk.
        wavRow("wav truncated in its format chunk", good.first(30), false);
        wavRow("wav without its data chunk", good.first(36), false);
        wavRow("wav with an empty data chunk", soundfiles::wav({}, {}), false);
        // Fewer sample bytes than one block leaves a decoder nothing whole to read.
        wavRow("wav with less than one block of samples", soundfiles::wav({}, QByteArray(3, '\x11')), false);
        wavRow("wav with other chunks before the samples",
            soundfiles::wav({}, samples,
                soundfiles::chunk("LIST", "INFOISFT\x03\0\0\0ab\0"_ba) + soundfiles::chunk("JUNK", "x")),
            true);
        // The LIST chunk alone is SoundHeadLength bytes long, so the data chunk lies beyond the
        // head the check sees.
        wavRow("wav whose chunk before the samples reaches past the first bytes",
            soundfiles::wav({}, samples, soundfiles::chunk("LIST", QByteArray(SoundHeadLength, 'x'))), false);
        // Built by hand so the chunk order can break the rule that the format comes first, appears
        // once and has its full 16 bytes.
        wavRow("wav with the data before the format",
            "RIFF\0\0\0\0WAVE"_ba + soundfiles::chunk("data", samples) + soundfiles::chunk("fmt ", fmt16),
            false);
        wavRow("wav with two format chunks",
            "RIFF\0\0\0\0WAVE"_ba + soundfiles::chunk("fmt ", fmt16) + soundfiles::chunk("fmt ", fmt16)
                + soundfiles::chunk("data", samples),
            false);
        wavRow("wav with a short format chunk",
            "RIFF\0\0\0\0WAVE"_ba + soundfiles::chunk("fmt ", fmt16.first(14))
                + soundfiles::chunk("data", samples),
            false);
        // Only the RIFF form is expected to pass. The remaining bytes are those of an accepted
        // file.
        wavRow("RIFX, big-endian", "RIFX" + good.sliced(4), false);
        wavRow("RF64", "RF64" + good.sliced(4), false);
        wavRow("AIFF",
            "FORM\0\0\0\x20"_ba
            "AIFFCOMM"
                + QByteArray(24, '\0'),
            false);

        // FLAC and Ogg headers.
        QTest::newRow("flac at 1 Hz")
            << soundfiles::withFlacRate(sox(u"tone.flac"_s), 1) << SoundFormat::None;
        // FLAC has the same 1,000 Hz floor as WAV.
        QTest::newRow("flac at 999 Hz")
            << soundfiles::withFlacRate(sox(u"tone.flac"_s), 999) << SoundFormat::None;
        QTest::newRow("flac at 1,000 Hz")
            << soundfiles::withFlacRate(sox(u"tone.flac"_s), 1000) << SoundFormat::Flac;
        // A bad stream behind a tag is still refused, since the tag only moves the point where the
        // check starts.
        QTest::newRow("flac at 1 Hz behind an ID3v2 tag")
            << soundfiles::id3v2Tag(100) + soundfiles::withFlacRate(sox(u"tone.flac"_s), 1)
            << SoundFormat::None;
        QTest::newRow("flac marker alone") << "fLaC"_ba << SoundFormat::None;
        // Even with a block of the right length, a first metadata block that is not STREAMINFO is
        // expected to be refused.
        QTest::newRow("flac whose first block is not STREAMINFO")
            << "fLaC\x04\0\0\x22"_ba + QByteArray(34, '\0') << SoundFormat::None;
        QTest::newRow("ogg vorbis at 1 Hz")
            << soundfiles::withVorbisFormat(sox(u"tone.ogg"_s), 2, 1) << SoundFormat::None;
        QTest::newRow("ogg vorbis with 0 channels")
            << soundfiles::withVorbisFormat(sox(u"tone.ogg"_s), 0, 44100) << SoundFormat::None;
        QTest::newRow("ogg vorbis with 9 channels")
            << soundfiles::withVorbisFormat(sox(u"tone.ogg"_s), 9, 44100) << SoundFormat::None;
        // Opus is built by hand, since sox writes none. It is expected to be recognised from a
        // stream-starting Ogg page that carries an OpusHead packet.
        QTest::newRow("ogg opus") << "OggS\0\x02"_ba + QByteArray(20, '\0') + "\x01\x13OpusHead\x01\x02"_ba
                + QByteArray(9, '\0')
                                  << SoundFormat::Opus;
        QTest::newRow("ogg page that does not begin a stream")
            << "OggS\0\0"_ba + sox(u"tone.ogg"_s).sliced(6) << SoundFormat::None;
        QTest::newRow("ogg of another codec")
            << "OggS\0\x02"_ba + QByteArray(20, '\0') + "\x01\x2a\x80theora"_ba + QByteArray(40, '\0')
            << SoundFormat::None;
        // Unlike FLAC and MP3, a WAV is not expected to be found behind an ID3v2 tag.
        QTest::newRow("wav behind an ID3v2 tag") << soundfiles::id3v2Tag(100) + good << SoundFormat::None;

        // MPEG audio frames.
        const QByteArray mp3 = sox(u"tone.mp3"_s);
        // The 4-byte frame header alone passes, but the same header followed by zeros does not.
        // So, when the bytes after a header are present, they are judged too.
        QTest::newRow("mp3 frame header followed by zeros")
            << mp3.first(4) + QByteArray(100000, '\0') << SoundFormat::None;
        QTest::newRow("mp3 frame header alone") << mp3.first(4) << SoundFormat::Mp3;
        // Both rows keep sox's later frames and rewrite only the first header, to a version or
        // bitrate the check refuses.
        QTest::newRow("mp3 of the reserved MPEG version")
            << "\xff\xeb\x90\x64"_ba + mp3.sliced(4) << SoundFormat::None;
        QTest::newRow("mp3 of the free bitrate")
            << "\xff\xfb\x00\x64"_ba + mp3.sliced(4) << SoundFormat::None;
        QTest::newRow("ID3v2 tag before junk")
            << soundfiles::id3v2Tag(100) + QByteArray(5000, 'j') << SoundFormat::None;
        // Only 50 of the tag's bytes are kept, so its stated size is more than the file holds.
        QTest::newRow("ID3v2 tag longer than the file")
            << soundfiles::id3v2Tag(100).first(50) << SoundFormat::None;
        QTest::newRow("all 0xFF bytes") << QByteArray(5000, '\xff') << SoundFormat::None;

        // What is no sound at all.
        QTest::newRow("junk .mid") << "MThd\0\0\0\x06\0\x01\0\x01\x01\xe0MTrk junk junk"_ba
                                   << SoundFormat::None;
        QTest::newRow("text named .wav") << "RIFF? no.\n"_ba << SoundFormat::None;
        QTest::newRow("text") << "just some words\n"_ba << SoundFormat::None;
        // Empty and all-zero input must simply give no format.
        QTest::newRow("empty") << QByteArray() << SoundFormat::None;
        QTest::newRow("zeros") << QByteArray(SoundHeadLength, '\0') << SoundFormat::None;
        QTest::newRow("JPEG") << "\xff\xd8\xff\xe0\0\x10JFIF\0"_ba + QByteArray(100, '\x42')
                              << SoundFormat::None;
    }

    void recognisesByFirstBytes()
    {
        QFETCH(QByteArray, file);
        QFETCH(SoundFormat, format);
        if (file.isEmpty() && format != SoundFormat::None)
            QSKIP("sox is not installed");
        const SoundStream stream = recognise(file);
        QCOMPARE(stream.format, format);
        if (format == SoundFormat::None)
            return;
        // The decoder's part of the file lies inside it and holds something.
        QVERIFY(stream.offset >= 0);
        QVERIFY(stream.length > 0);
        QVERIFY(stream.offset + stream.length <= file.size());
        QCOMPARE(stream.header.isEmpty(), format != SoundFormat::Wav);
    }

    void wavHeaderIsRebuiltFromTheCheckedChunks_data()
    {
        QTest::addColumn<QByteArray>("leading"); // chunks before the format chunk
        QTest::addColumn<QByteArray>("extension"); // bytes of the format chunk past its first 16
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<quint32>("dataLength"); // as the file declares it; 0 for the real length
        const QByteArray none;
        QTest::newRow("plain") << none << none << none << none << 0u;
        QTest::newRow("odd chunk before the samples, padded")
            << none << none << soundfiles::chunk("JUNK", "odd") << none << 0u;
        QTest::newRow("odd chunk before the format, padded")
            << soundfiles::chunk("JUNK", "odd") << none << none << none << 0u;
        // The pad byte follows it in the rebuilt header too, where a decoder looks for the data chunk.
        QTest::newRow("odd format chunk") << none << "\x01\0x"_ba << none << none << 0u;
        QTest::newRow("even format chunk with an extension")
            << none << "\x02\0xy"_ba << soundfiles::chunk("JUNK", "odd") << none << 0u;
        // The rebuilt header is checked below to hold only the format and data chunks, so this
        // sampler chunk is expected to be left out of it.
        QTest::newRow("sampler chunk with a hundred million loops")
            << none << none
            << soundfiles::chunk("smpl", QByteArray(28, '\0') + "\x00\xe1\xf5\x05"_ba + QByteArray(4, '\0'))
            << none << 0u;
        // Chunks after the samples, one claiming a huge length, must not be counted in the
        // stream's length.
        QTest::newRow("chunks after the samples")
            << none << none << none
            << soundfiles::chunk("LIST", QByteArray(3, 'x')) + "id3 \xff\xff\xff\xff"_ba << 0u;
        // A declared length beyond the file is cut to the bytes the file holds, then to whole
        // blocks. 4001 becomes 4000 when the file holds that many bytes.
        QTest::newRow("data length past the end of the file") << none << none << none << none << 0xFFFFFFFFu;
        QTest::newRow("data length of a part block") << none << none << none << none << 4001u;
    }

    void wavHeaderIsRebuiltFromTheCheckedChunks()
    {
        QFETCH(QByteArray, leading);
        QFETCH(QByteArray, extension);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(quint32, dataLength);
        // Tone samples make data bytes that indexOf can find again to locate the data chunk.
        const QByteArray samples = soundfiles::toneSamples(440, 0.1);
        const QByteArray format = soundfiles::formatBody({}, extension);
        QByteArray file = soundfiles::riffWave(leading + soundfiles::chunk("fmt ", format) + before
            + soundfiles::chunk("data", samples) + after);
        // The data chunk's length field is the 4 bytes just before the samples.
        const qsizetype dataAt = file.indexOf(samples);
        if (dataLength != 0)
            qToLittleEndian(dataLength, file.data() + dataAt - 4);

        const SoundStream stream = recognise(file);
        QCOMPARE(stream.format, SoundFormat::Wav);
        // Only the samples of the file, in whole blocks, reach the decoder.
        QCOMPARE(stream.offset, qint64(dataAt));
        // The declared length, capped at the bytes that follow the data chunk header (the samples
        // plus any later chunks), then rounded down to whole 4-byte blocks. For example, 4001
        // gives 4000.
        const qint64 expected = dataLength == 0
            ? samples.size()
            : std::min<qint64>(dataLength, samples.size() + after.size()) / 4 * 4;
        QCOMPARE(stream.length, expected);
        // Behind a header with the checked format chunk and nothing else. An odd-length one holds its pad
        // byte, so that the data chunk follows it at once for a reader that skips pad bytes as for one that
        // does not.
        const QByteArray header = stream.header;
        // An odd-length format body gains one zero pad byte. In the "odd format chunk" row, 16
        // bytes plus a 3-byte extension make 19, which pads to 20.
        const QByteArray padded = format + QByteArray(format.size() % 2, '\0');
        // Twelve bytes of RIFF header and WAVE, 8 bytes of fmt chunk header, the padded body, then
        // 8 bytes of data chunk header.
        QCOMPARE(header.size(), 20 + padded.size() + 8);
        QCOMPARE(header.first(4), "RIFF"_ba);
        // The RIFF size counts everything after its own 8 bytes, including the sample bytes the
        // decoder reads after the header.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 4), quint32(header.size() - 8 + expected));
        QCOMPARE(header.sliced(8, 8), "WAVEfmt "_ba);
        // The length written for the format chunk includes the pad byte.
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 16), quint32(padded.size()));
        QCOMPARE(header.sliced(20, padded.size()), padded);
        QCOMPARE(header.sliced(20 + padded.size(), 4), "data"_ba);
        QCOMPARE(qFromLittleEndian<quint32>(header.constData() + 20 + padded.size() + 4), quint32(expected));
    }

    void extensibleWavKeepsItsSubformat()
    {
        // The test expects sox's 24-bit file to have a format chunk of at least 40 bytes, the
        // extensible form.
        const QByteArray file = sox(u"pcm24.wav"_s);
        if (file.isEmpty())
            QSKIP("sox is not installed");
        const SoundStream stream = recognise(file);
        QCOMPARE(stream.format, SoundFormat::Wav);
        // The whole format chunk, subformat and all.
        const qsizetype format = file.indexOf("fmt ");
        const quint32 length = qFromLittleEndian<quint32>(file.constData() + format + 4);
        QVERIFY(length >= 40);
        // The rebuilt header carries the full chunk, not just its first 16 bytes.
        QCOMPARE(qFromLittleEndian<quint32>(stream.header.constData() + 16), length);
        QCOMPARE(stream.header.sliced(20, length), file.sliced(format + 8, length));
    }

    void streamStartsAfterTheTag_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("zeros");
        QTest::newRow("flac") << u"tone.flac"_s << 3000 << 0;
        QTest::newRow("mp3") << u"tone.mp3"_s << 3000 << 0;
        QTest::newRow("mp3 after stray zeros") << u"tone.mp3"_s << 3000 << 99;
    }

    void streamStartsAfterTheTag()
    {
        QFETCH(QString, name);
        QFETCH(int, padding);
        QFETCH(int, zeros);
        const QByteArray sound = sox(name);
        if (sound.isEmpty())
            QSKIP("sox is not installed");
        const QByteArray file = soundfiles::id3v2Tag(padding) + QByteArray(zeros, '\0') + sound;
        // The tag length is its 10-byte header plus its body.
        QCOMPARE(id3v2Length(file), qint64(10 + padding));
        const SoundStream stream = recognise(file);
        // For example, padding of 3000 with 99 zeros gives an offset of 10 + 3000 + 99 = 3109, and
        // the length is that of the sound alone.
        QCOMPARE(stream.offset, qint64(10 + padding + zeros));
        QCOMPARE(stream.length, qint64(sound.size()));
        QVERIFY(stream.header.isEmpty());
    }

    void id3v2LengthOfTags_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("length");
        // Sizes are syncsafe, 7 bits per byte, so the last two bytes here give 2 × 128 + 1 = 257.
        QTest::newRow("version 3") << "ID3\x03\0\0\0\0\x02\x01"_ba << qint64(10 + 257);
        // A footer flag adds 10 bytes in version 4. In version 3 the same bit adds nothing.
        QTest::newRow("version 4 with a footer") << "ID3\x04\0\x10\0\0\0\x05"_ba << qint64(10 + 5 + 10);
        QTest::newRow("version 3 with the footer bit, which it does not have")
            << "ID3\x03\0\x10\0\0\0\x05"_ba << qint64(10 + 5);
        // Four bytes of 0x7f make the largest syncsafe size, 2^28 − 1.
        QTest::newRow("largest") << "ID3\x04\0\0\x7f\x7f\x7f\x7f"_ba << qint64(10 + 0x0FFFFFFF);
        // A size byte with its top bit set, an unknown version, or fewer than 10 bytes each give
        // 0.
        QTest::newRow("size not syncsafe") << "ID3\x04\0\0\0\0\x80\x05"_ba << qint64(0);
        QTest::newRow("unknown version") << "ID3\x05\0\0\0\0\0\x05"_ba << qint64(0);
        QTest::newRow("cut short") << "ID3\x04\0\0\0\0"_ba << qint64(0);
        QTest::newRow("no tag") << "fLaC\0\0\0\x22\0\0"_ba << qint64(0);
    }

    void id3v2LengthOfTags()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, length);
        QCOMPARE(id3v2Length(head), length);
    }

    void headsInconsistentWithTheFileSizeAreRefused()
    {
        const QByteArray file = wavOf({});
        // The arguments are the head, the stream's start and the file's size. A size one short of
        // the head, or a negative start, contradicts the bytes given and is refused, while the
        // exact size passes.
        QCOMPARE(recogniseSound(file, 0, file.size() - 1).format, SoundFormat::None);
        QCOMPARE(recogniseSound(file, -1, file.size()).format, SoundFormat::None);
        QCOMPARE(recogniseSound(file, 0, file.size()).format, SoundFormat::Wav);
    }
};

QTEST_GUILESS_MAIN(TestSoundHeader)
#include "tst_soundheader.moc"
