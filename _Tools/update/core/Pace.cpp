/*
 * Keeps a running byte total, the time of the latest arrival and a list of (time, bytes) samples.
 * begin resets all three, arrived only adds to them, and judge both takes samples and gives the
 * verdict, so the floor is measured only as often as judge is called.
 */
#include "core/Pace.h"

#include <algorithm>

namespace {

QString seconds(qint64 ms)
{
    // For example, 1500 ms reads "1.5 s".
    return QString::number(double(ms) / 1000.0) + QStringLiteral(" s");
}

}

Pace::Pace(qint64 stallMs, qint64 floorBytesPerSecond, qint64 floorWindowMs, qint64 tickMs)
    : m_stallMs(stallMs)
    , m_floor(floorBytesPerSecond)
    , m_windowMs(floorWindowMs)
    , m_tickMs(tickMs)
{
    begin(0);
}

void Pace::begin(qint64 nowMs)
{
    m_received = 0;
    m_lastArrival = nowMs;
    m_samples = { { nowMs, 0 } };
}

void Pace::arrived(qint64 nowMs, qint64 bytes)
{
    m_received += bytes;
    m_lastArrival = std::max(m_lastArrival, nowMs);
}

QString Pace::judge(qint64 nowMs)
{
    // The stall rule is checked first and holds even when no floor is set.
    if (nowMs - m_lastArrival >= m_stallMs)
        return QStringLiteral("nothing received for ") + seconds(m_stallMs);
    if (m_floor <= 0 || m_windowMs <= 0)
        return {};
    if (nowMs - m_samples.back().ms >= m_tickMs)
        m_samples.append({ nowMs, m_received });
    // Leaves at the front the newest sample taken at or before the window's start.
    while (m_samples.size() > 1 && m_samples[1].ms <= nowMs - m_windowMs)
        m_samples.removeFirst();
    const Sample& start = m_samples.front();
    // With too little history there is no verdict yet. Otherwise the comparison is multiplied out
    // to avoid division: a floor of 1024 over 10000 ms needs at least 10240 bytes since the front
    // sample.
    if (start.ms > nowMs - m_windowMs || (m_received - start.bytes) * 1000 >= m_floor * m_windowMs)
        return {};
    const QString floor = m_floor % 1024 == 0 ? QStringLiteral("%1 KiB/s").arg(m_floor / 1024)
                                              : QStringLiteral("%1 bytes/s").arg(m_floor);
    return QStringLiteral("under ") + floor + QStringLiteral(" over ") + seconds(m_windowMs);
}
