/*
 * Draws a frame, a line of facts or the note when there is room, a waveform from peaks as they
 * arrive, and a line for the playing place. setFacts makes an array of SoundReader::PeakCount
 * default peaks, addPeaks fills parts of it, and m_filled limits what paintEvent draws. clear
 * resets everything for the next file. The facts line, or else the note, also serves as the
 * tooltip.
 */
#include "gui/SoundStrip.h"

#include "core/SoundReader.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

SoundStrip::SoundStrip(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole rect first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SoundStrip::clear()
{
    m_factsLine.clear();
    m_note.clear();
    m_seconds = 0;
    m_peaks.clear();
    m_filled = 0;
    m_position = -1;
    update();
}

void SoundStrip::setFacts(const SoundFacts& facts)
{
    m_factsLine = factsText(facts);
    // Example: 441000 frames at a rate of 44100 give 10 seconds; a rate of zero gives 0, and then
    // no place line is drawn.
    m_seconds = facts.rate > 0 ? static_cast<double>(facts.frames) / facts.rate : 0;
    m_peaks = QList<Peak>(SoundReader::PeakCount);
    update();
}

void SoundStrip::addPeaks(int first, const QList<Peak>& peaks)
{
    // A batch that would run past the array is dropped; before setFacts the array is empty, so
    // every batch is dropped.
    if (first < 0 || first + peaks.size() > m_peaks.size())
        return;
    std::copy(peaks.begin(), peaks.end(), m_peaks.begin() + first);
    // m_filled keeps the furthest end that any batch has reached.
    m_filled = std::max(m_filled, static_cast<int>(first + peaks.size()));
    update(waveRect());
}

void SoundStrip::setNote(const QString& note)
{
    m_note = note;
    update();
}

void SoundStrip::setPosition(double seconds)
{
    // An unchanged position causes no repaint, so timer ticks with the same value cost nothing.
    if (seconds == m_position)
        return;
    m_position = seconds;
    update(waveRect());
}

bool SoundStrip::showsFacts() const
{
    // The strip needs two lines of text plus 4 pixels; below that, only the waveform is drawn.
    return height() >= 2 * fontMetrics().height() + 4;
}

QRect SoundStrip::waveRect() const
{
    QRect area = rect().adjusted(1, 1, -1, -1);
    if (showsFacts())
        area.setTop(fontMetrics().height() + 3);
    return area;
}

void SoundStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (showsFacts()) {
        painter.setPen(palette().text().color());
        const QRect line(3, 1, width() - 6, fontMetrics().height() + 2);
        const QString text = m_factsLine.isEmpty() ? m_note : m_factsLine;
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text, Qt::ElideRight, line.width()));
    }
    const QRect wave = waveRect();
    if (m_peaks.isEmpty() || wave.width() <= 0 || wave.height() <= 0)
        return;
    const double middle = wave.top() + wave.height() / 2.0;
    const double half = wave.height() / 2.0;
    painter.setPen(palette().highlight().color());
    // Each column shows the widest of the peaks that fall in it, of those received.
    const int count = static_cast<int>(m_peaks.size());
    for (int x = 0; x < wave.width(); ++x) {
        // Example: 400 peaks over 200 columns give column x the peaks 2x and 2x+1. Over 1000
        // columns, each column still takes at least one peak, so neighbouring columns share peaks.
        const int from = static_cast<int>(static_cast<qint64>(x) * count / wave.width());
        const int to = std::min(m_filled,
            std::max(from + 1, static_cast<int>(static_cast<qint64>(x + 1) * count / wave.width())));
        // The loop stops at the first column past the peaks received so far.
        if (from >= to)
            break;
        float low = m_peaks[from].low;
        float high = m_peaks[from].high;
        for (int i = from + 1; i < to; ++i) {
            low = std::min(low, m_peaks[i].low);
            high = std::max(high, m_peaks[i].high);
        }
        // High values go up, so +1 reaches the top and -1 the bottom; each column gets at least
        // one pixel.
        const double top = middle - std::clamp(static_cast<double>(high), -1.0, 1.0) * half;
        const double bottom = middle - std::clamp(static_cast<double>(low), -1.0, 1.0) * half;
        painter.drawLine(
            QPointF(wave.left() + x + 0.5, top), QPointF(wave.left() + x + 0.5, std::max(bottom, top + 1)));
    }
    if (m_position >= 0 && m_seconds > 0) {
        const double at = wave.left() + std::clamp(m_position / m_seconds, 0.0, 1.0) * (wave.width() - 1);
        painter.setPen(QPen(palette().text().color(), 1));
        painter.drawLine(QPointF(at + 0.5, wave.top()), QPointF(at + 0.5, wave.bottom()));
    }
}

bool SoundStrip::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const QString text = m_factsLine.isEmpty() ? m_note : m_factsLine;
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, this);
        // The event is taken, so the base class shows no tooltip of its own.
        return true;
    }
    return QWidget::event(event);
}
