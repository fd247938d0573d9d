#pragma once

#include <QByteArray>
#include <QString>

// What a play gives: the sound started, or the reason it did not, in words for the user.
struct PlayResult {
    QString failure;

    explicit operator bool() const { return failure.isEmpty(); }
};

// Plays one sound file at a time.
class SoundService {
public:
    virtual ~SoundService() = default;

    // Starts the file at the path (the bytes the system names it by) playing and returns at once, streaming
    // it while it plays; a sound in progress gives way to it. Fails when the file cannot be opened (the
    // system's reason), is no sound the check recognises or no decoder takes, or when there is no audio
    // output (the output's reason). With the output closed, the sound starts once it is open, and what
    // fails then is told by lateFailure().
    virtual PlayResult play(const QByteArray& path) = 0;
    // Why the sound of the last play that returned before it started did not start after all, once;
    // empty when there is nothing to tell.
    virtual QString lateFailure() = 0;
    // Stops any sound in progress.
    virtual void stop() = 0;
    // A play may follow soon: the output, closed while nothing plays, is opened in the background, so that
    // the play returns at once.
    virtual void prepare() = 0;
    // How far the sound in progress has played, in seconds; negative when none plays.
    virtual double position() const = 0;
};
