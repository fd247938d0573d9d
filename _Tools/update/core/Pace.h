#pragma once

#include <QList>
#include <QString>

// The stall and pace rules, judged on all the traffic of the fetches under way together: fetches that
// share one link take turns on it, so one that waits behind the others is not failed while bytes arrive.
// Fed times in milliseconds from any clock and the bytes as they arrive.
class Pace {
public:
    // Fails when nothing arrives for stallMs, and when less than floorBytesPerSecond on average arrives
    // over floorWindowMs (0: no floor); samples are taken at most every tickMs.
    Pace(qint64 stallMs, qint64 floorBytesPerSecond, qint64 floorWindowMs, qint64 tickMs);

    // Traffic starts after a time with no fetch under way.
    void begin(qint64 nowMs);
    void arrived(qint64 nowMs, qint64 bytes);
    // Empty while the traffic keeps up, else why it does not, for every fetch under way.
    QString judge(qint64 nowMs);

private:
    struct Sample {
        qint64 ms;
        qint64 bytes;
    };
    qint64 m_stallMs;
    qint64 m_floor;
    qint64 m_windowMs;
    qint64 m_tickMs;
    qint64 m_received = 0;
    qint64 m_lastArrival = 0;
    QList<Sample> m_samples;
};
