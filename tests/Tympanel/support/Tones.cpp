/*
 * Writes tone WAVs, either field by field or with sox, and measures 16-bit stereo sample bytes.
 * DiskOutput reads the file SDL's disk audio driver keeps appending to; next waits past a margin
 * for freshly written frames and returns them for frequencyOf and peakOf to check.
 */
#include "support/Tones.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstdlib>
#include <numbers>

using namespace Qt::StringLiterals;

namespace tones {

namespace {

    void putLe32(QByteArray& out, quint32 value)
    {
        char bytes[4];
        qToLittleEndian(value, bytes);
        out.append(bytes, 4);
    }

    void putLe16(QByteArray& out, quint16 value)
    {
        char bytes[2];
        qToLittleEndian(value, bytes);
        out.append(bytes, 2);
    }

    qint16 sampleAt(const QByteArray& samples, qsizetype frame)
    {
        // The frame index times 4 bytes lands on the left sample, the first of each frame.
        return qFromLittleEndian<qint16>(samples.constData() + frame * BytesPerFrame);
    }

} // namespace

QByteArray wav(double frequency, double seconds)
{
    const auto frames = static_cast<quint32>(seconds * Rate);
    QByteArray data;
    data.reserve(static_cast<qsizetype>(frames) * BytesPerFrame);
    for (quint32 i = 0; i < frames; ++i) {
        const auto value = static_cast<qint16>(12000 * std::sin(2 * std::numbers::pi * frequency * i / Rate));
        putLe16(data, static_cast<quint16>(value));
        putLe16(data, static_cast<quint16>(value));
    }
    QByteArray file("RIFF");
    // 36 is "WAVE" (4) plus the fmt chunk's header (8) and body (16) plus the data chunk's header
    // (8).
    putLe32(file, 36 + static_cast<quint32>(data.size()));
    file += "WAVEfmt ";
    putLe32(file, 16);
    putLe16(file, 1);
    putLe16(file, 2);
    putLe32(file, Rate);
    // Byte rate 44100 × 4 = 176400.
    putLe32(file, Rate * BytesPerFrame);
    putLe16(file, BytesPerFrame);
    putLe16(file, 16);
    file += "data";
    putLe32(file, static_cast<quint32>(data.size()));
    file += data;
    return file;
}

bool writeWav(const QString& path, double frequency, double seconds)
{
    const QByteArray file = wav(frequency, seconds);
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

bool soxAvailable()
{
    return !QStandardPaths::findExecutable(u"sox"_s).isEmpty();
}

bool writeWithSox(const QString& path, double frequency, double seconds)
{
    if (!soxAvailable())
        return false;
    QProcess sox;
    sox.start(u"sox"_s,
        { u"-n"_s, u"-r"_s, QString::number(Rate), u"-c"_s, u"2"_s, path, u"synth"_s,
            QString::number(seconds), u"sine"_s, QString::number(frequency), u"vol"_s, u"0.4"_s });
    return sox.waitForFinished(60000) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0
        && QFileInfo(path).size() > 0;
}

double frequencyOf(const QByteArray& samples)
{
    const qsizetype frames = samples.size() / BytesPerFrame;
    if (frames < 2)
        return 0;
    int crossings = 0;
    for (qsizetype i = 1; i < frames; ++i) {
        if ((sampleAt(samples, i - 1) < 0) != (sampleAt(samples, i) < 0))
            ++crossings;
    }
    // A cycle crosses zero twice, so halving the crossings counts cycles over frames / Rate
    // seconds: 176 crossings in 8820 frames give 88 × 44100 / 8820 = 440 Hz.
    return crossings / 2.0 * Rate / static_cast<double>(frames);
}

int peakOf(const QByteArray& samples)
{
    int peak = 0;
    // Steps through every 16-bit sample of both channels; an odd trailing byte is ignored.
    for (qsizetype i = 0; i + 1 < samples.size(); i += 2)
        peak = std::max(peak, std::abs(static_cast<int>(qFromLittleEndian<qint16>(samples.constData() + i))));
    return peak;
}

qint64 DiskOutput::size() const
{
    return QFileInfo(m_path).size();
}

QByteArray DiskOutput::read(qint64 offset, qint64 length) const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(length);
}

QByteArray DiskOutput::next() const
{
    const qint64 buffer = 1024 * BytesPerFrame;
    // Rounds the size down to whole frames, then skips three 1024-frame buffers (12288 bytes) so
    // the returned audio was mixed after this call.
    const qint64 from = (size() / BytesPerFrame) * BytesPerFrame + 3 * buffer;
    // A fifth of a second: 8820 frames, 35280 bytes.
    const qint64 length = Rate / 5 * BytesPerFrame;
    if (!QTest::qWaitFor([&] { return size() >= from + length; }, 10000))
        return {};
    return read(from, length);
}

} // namespace tones
