#pragma once

#include "core/SoundFacts.h"

#include <QByteArray>
#include <QObject>

// Reads a sound's facts and its peaks on a worker thread, from the same checked stream that playing uses,
// and reports them on the thread that asked, the peaks in batches as they are decoded. Only the read last
// asked for is reported: a new read or a cancel drops the one in progress at once.
class SoundReader : public QObject {
    Q_OBJECT
public:
    // How many peaks a whole sound is folded into.
    static constexpr int PeakCount = 2048;

    using QObject::QObject;

    virtual void read(const QByteArray& path) = 0;
    virtual void cancel() = 0;

Q_SIGNALS:
    void factsRead(const SoundFacts& facts);
    // The peaks from `first` on; a batch follows the one before it.
    void peaksRead(int first, const QList<Peak>& peaks);
    void finished();
    // The file is no sound that the check and the decoder take.
    void failed();
};
