#pragma once

#include "core/SoundService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct _Mix_Music;
class CheckedSoundFile;

// Plays through the mixer's music channel, which streams the file from disk as it plays. Only a regular file
// that the sound check recognises reaches the mixer, which then reads it through the descriptor the check
// read. One per program: the audio output is shared by the whole process.
//
// An open output costs CPU even in silence (a sound server's stream is fed all the time), so it is closed
// once nothing has played for a while, and opened again, ahead of a play by `prepare` or by a play itself,
// on a thread of its own that also closes it: a play finding it closed checks the file, returns, and the
// sound starts once the output is open.
class SdlSoundService final : public SoundService {
public:
    // How long the output stays open after the last sound ended or stopped.
    static constexpr std::chrono::milliseconds Linger { 2000 };

    explicit SdlSoundService(std::chrono::milliseconds linger = Linger);
    ~SdlSoundService() override;

    SdlSoundService(const SdlSoundService&) = delete;
    SdlSoundService& operator=(const SdlSoundService&) = delete;

    PlayResult play(const QByteArray& path) override;
    void stop() override;
    void prepare() override;
    double position() const override;
    QString lateFailure() override;
    // Whether the audio output is open now.
    bool outputOpen() const;

private:
    // These run with m_lock held.
    bool openOutput();
    void closeOutput();
    void keepOutput();
    PlayResult start(std::unique_ptr<CheckedSoundFile> sound);

    const std::chrono::milliseconds m_linger;
    bool m_started = false; // the audio subsystem and the mixer's decoders
    QString m_outputFailure; // why the output last failed to open
    mutable std::mutex m_lock; // every call into the mixer
    std::condition_variable m_wake;
    bool m_open = false;
    bool m_wanted = false;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_lastUse;
    _Mix_Music* m_music = nullptr;
    std::unique_ptr<CheckedSoundFile> m_pending; // to start once the output is open
    std::atomic<bool> m_starting = false; // a play waits for the output
    QString m_lateFailure;
    std::atomic<quint64> m_mixes = 0; // the rounds the mixer has mixed, counted on its thread
    std::thread m_keeper; // opens and closes the output
};
