#pragma once

#include <QByteArray>
#include <QString>

// Sound files for the tests and a reader of what SDL's disk audio driver writes (signed 16-bit stereo at
// 44,100 frames a second).
namespace tones {

constexpr int Rate = 44100;
constexpr int BytesPerFrame = 4;

// A WAV file's contents holding a sine tone.
QByteArray wav(double frequency, double seconds);
// Writes a WAV file holding a sine tone.
bool writeWav(const QString& path, double frequency, double seconds);
// Makes a tone with sox in the format the file name's suffix names; false when sox is missing or fails.
bool writeWithSox(const QString& path, double frequency, double seconds);
bool soxAvailable();

// The frequency of the left channel estimated from its zero crossings.
double frequencyOf(const QByteArray& samples);
// The largest magnitude of any sample.
int peakOf(const QByteArray& samples);

// The disk driver's output file, read at byte offsets as it grows.
class DiskOutput {
public:
    explicit DiskOutput(QString path)
        : m_path(std::move(path))
    {
    }
    const QString& path() const { return m_path; }
    qint64 size() const;
    // The bytes from offset to offset + length (fewer when the file is shorter).
    QByteArray read(qint64 offset, qint64 length) const;
    // A fifth of a second of output written after the present moment, once the mixer has had time to
    // react; empty when the driver writes nothing for ten seconds.
    QByteArray next() const;

private:
    QString m_path;
};

} // namespace tones
