#pragma once

#include <QList>
#include <QString>

// What the strip shows of a sound: its facts, read by its decoder, and its waveform as peaks.
struct SoundFacts {
    QString format; // the container and the encoding, such as "FLAC, 16-bit"
    int rate = 0; // frames a second
    int channels = 0;
    qint64 frames = 0;
};

// The facts in one line: "0:03.25 · FLAC, 16-bit · 44,100 Hz · stereo".
QString factsText(const SoundFacts& facts);
// A length in seconds as the line gives it: "0:03.25", "1:00:00.00".
QString lengthText(double seconds);

// The lowest and the highest sample, over all channels, of one stretch of the sound.
struct Peak {
    float low = 0;
    float high = 0;
};

// Folds a sound's samples, as they are decoded, into a fixed number of peaks spread over its length, so
// that the memory stays the same whatever the length. Frames past the length the decoder named fall into
// the last peak.
class PeakFolder {
public:
    PeakFolder(qint64 frames, int channels, int count);

    // Takes `frames` frames of interleaved samples.
    void add(const float* samples, qint64 frames);
    // The peaks complete so far, from the first on; all of them once `finish` ran.
    int complete() const { return m_complete; }
    void finish();
    const QList<Peak>& peaks() const { return m_peaks; }

private:
    qint64 m_frames;
    int m_channels;
    QList<Peak> m_peaks;
    qint64 m_seen = 0;
    int m_complete = 0;
    bool m_started = false; // whether the peak being filled has a sample yet
};
