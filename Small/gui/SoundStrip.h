#pragma once

#include "core/SoundFacts.h"

#include <QWidget>

// The selected sound's facts and waveform, with the place of the playing sound. Where it is too low for a
// line of text it draws the waveform alone, and the facts go to its tooltip.
class SoundStrip final : public QWidget {
    Q_OBJECT
public:
    explicit SoundStrip(QWidget* parent = nullptr);

    void clear();
    void setFacts(const SoundFacts& facts);
    // The peaks from `first` on, out of SoundReader::PeakCount.
    void addPeaks(int first, const QList<Peak>& peaks);
    // The text shown when the sound has no facts (not a sound, or none selected).
    void setNote(const QString& note);
    // Where the playing sound is, in seconds; negative when the strip's sound does not play.
    void setPosition(double seconds);

    // The facts in one line; empty until they are read.
    const QString& factsLine() const { return m_factsLine; }
    // Whether the strip has room for the line of facts.
    bool showsFacts() const;
    double position() const { return m_position; }
    int peaksDrawn() const { return m_filled; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect waveRect() const;

    QString m_factsLine;
    QString m_note;
    double m_seconds = 0;
    QList<Peak> m_peaks;
    int m_filled = 0; // peaks received, from the first on
    double m_position = -1;
};
