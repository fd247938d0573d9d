/*
 * Turns a sound's facts into one line of text and folds decoded samples into a fixed number of
 * peaks. lengthText rounds a length to hundredths, and factsText uses it for frames divided by
 * rate. PeakFolder is built with the frame count the decoder reported and is fed interleaved
 * samples in decoding order through add. complete() tells how many leading peaks are final, and
 * finish() marks every peak final once decoding ends.
 */
#include "core/SoundFacts.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QString lengthText(double seconds)
{
    // Negative lengths clamp to zero. For example, 3.254 s gives 325 hundredths, so minutes is 0
    // and rest is "03.25", giving "0:03.25"; 3600 s reaches 60 minutes and takes the hour form,
    // "1:00:00.00".
    const auto hundredths = static_cast<qint64>(std::llround(std::max(seconds, 0.0) * 100));
    const qint64 minutes = hundredths / 6000;
    const QString rest = QStringLiteral("%1.%2")
                             .arg(hundredths / 100 % 60, 2, 10, QLatin1Char('0'))
                             .arg(hundredths % 100, 2, 10, QLatin1Char('0'));
    if (minutes < 60)
        return QStringLiteral("%1:%2").arg(minutes).arg(rest);
    return QStringLiteral("%1:%2:%3").arg(minutes / 60).arg(minutes % 60, 2, 10, QLatin1Char('0')).arg(rest);
}

QString factsText(const SoundFacts& facts)
{
    const QString channels = facts.channels == 1 ? QStringLiteral("mono")
        : facts.channels == 2                    ? QStringLiteral("stereo")
                                                 : QStringLiteral("%1 channels").arg(facts.channels);
    // A rate of 0 gives a length of 0 rather than a division by zero.
    const double seconds = facts.rate > 0 ? static_cast<double>(facts.frames) / facts.rate : 0;
    return QStringLiteral("%1 \u00b7 %2 \u00b7 %3 Hz \u00b7 %4")
        .arg(lengthText(seconds), facts.format, QLocale(QLocale::English).toString(facts.rate), channels);
}

PeakFolder::PeakFolder(qint64 frames, int channels, int count)
    // A head may claim any length; past a year of frames the peaks' arithmetic would overflow.
    : m_frames(std::clamp<qint64>(frames, 1, qint64(1) << 40))
    , m_channels(std::max(channels, 1))
    , m_peaks(std::max(count, 1))
{
}

void PeakFolder::add(const float* samples, qint64 frames)
{
    const qint64 count = m_peaks.size();
    for (qint64 frame = 0; frame < frames;) {
        // The peak that the next frame falls in, and the first frame of the one after it.
        const qint64 index = std::min(m_seen * count / m_frames, count - 1);
        const qint64 next
            = index == count - 1 ? m_seen + frames - frame : ((index + 1) * m_frames + count - 1) / count;
        // At least one frame per pass, so the loop always advances.
        const qint64 run = std::min(frames - frame, std::max<qint64>(next - m_seen, 1));
        // Reaching a later peak makes every earlier one final, and clears m_started so the new
        // peak starts from its own samples, not from the zeros it was built with.
        if (index > m_complete) {
            m_complete = static_cast<int>(index);
            m_started = false;
        }
        Peak& peak = m_peaks[index];
        const float* from = samples + frame * m_channels;
        const auto [low, high] = std::minmax_element(from, from + run * m_channels);
        if (!m_started) {
            peak = { *low, *high };
            m_started = true;
        } else {
            peak = { std::min(peak.low, *low), std::max(peak.high, *high) };
        }
        frame += run;
        m_seen += run;
    }
}

void PeakFolder::finish()
{
    // Peaks that no frame reached stay at their initial zeros.
    m_complete = static_cast<int>(m_peaks.size());
}
