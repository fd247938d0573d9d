#pragma once

#include <QByteArray>

// Plays one sound file at a time.
class SoundService {
public:
    virtual ~SoundService() = default;

    // Starts the file at the path (the bytes the system names it by) playing and returns at once, streaming
    // it while it plays; a sound in progress gives way to it. Nonzero when the sound started; 0 when the file
    // cannot be opened or decoded, or when there is no audio output at all.
    virtual int play(const QByteArray& path) = 0;
    // Stops any sound in progress.
    virtual void stop() = 0;
    // A play may follow soon: the output, closed while nothing plays, is opened in the background, so that
    // the play returns at once.
    virtual void prepare() = 0;
    // How far the sound in progress has played, in seconds; negative when none plays.
    virtual double position() const = 0;
};
