#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Good and hostile sound files for the tests: tones made by sox in each format and encoding, WAV files
// built field by field, and the same files with one header field changed.
namespace soundfiles {

// A tone of `seconds` made by sox into `path` (its suffix names the format), with sox's output options
// before the name (for instance "-e", "a-law"); the file's bytes, empty when sox is missing or fails.
QByteArray withSox(
    const QString& path, const QStringList& options = {}, double frequency = 440, double seconds = 0.3);

struct WavFormat {
    quint16 tag = 1;
    quint16 channels = 2;
    quint32 rate = 44100;
    quint16 blockAlign = 4;
    quint16 bits = 16;
};

// A WAV file: the format chunk, then `before`, a data chunk of `samples` and `after`.
QByteArray wav(const WavFormat& format, const QByteArray& samples, const QByteArray& before = {},
    const QByteArray& after = {});
// The body of a format chunk for `format`, followed by `extension` (for instance a size and its bytes).
QByteArray formatBody(const WavFormat& format, const QByteArray& extension = {});
// A RIFF WAVE file holding `chunks`, with the RIFF size that counts them.
QByteArray riffWave(const QByteArray& chunks);
// A chunk with its id, length and body, padded to an even length.
QByteArray chunk(const QByteArray& id, const QByteArray& body);
// A sine tone as 16-bit stereo samples at 44,100 Hz.
QByteArray toneSamples(double frequency, double seconds);
// `wav` with the 16-bit or 32-bit field at `at` bytes into its format chunk's body set to `value`.
QByteArray withWavField(QByteArray wav, int at, quint32 value, int size);
// `flac` with the sampling rate in its STREAMINFO set to `rate`.
QByteArray withFlacRate(QByteArray flac, quint32 rate);
// `ogg` with the channels and rate of its Vorbis identification header set, the page's checksum mended.
QByteArray withVorbisFormat(QByteArray ogg, quint8 channels, quint32 rate);
// An ID3v2.4 tag holding `padding` zero bytes.
QByteArray id3v2Tag(int padding);

// Writes `contents`, then makes the file `size` bytes long with a hole of zeros that takes no disk, and
// writes `tail` at its end.
bool writeSparse(const QString& path, const QByteArray& contents, qint64 size, const QByteArray& tail = {});

enum class Made { Yes, No, WithoutSox, WithoutRoot };

// A file that the sound service must refuse without harm: the names give each one's hostility.
struct Hostile {
    const char* name;
    QString file; // its name in the folder
    std::function<Made(const QString& path)> make;
};

QList<Hostile> hostileSounds();

} // namespace soundfiles
