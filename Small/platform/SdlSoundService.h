#pragma once

#include "core/SoundService.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct _Mix_Music;

// Plays through the mixer's music channel, which streams the file from disk as it plays. Only a regular file
// that the sound check recognises reaches the mixer, which then reads it through the descriptor the check
// read. One per program: the audio output is shared by the whole process.
//
// An open output costs CPU even in silence (a sound server's stream is fed all the time), so it is closed
// once nothing has played for a while, and opened again by a play, or ahead of one by `prepare`, on a
// thread of its own that also closes it.
class SdlSoundService final : public SoundService {
public:
    SdlSoundService();
    ~SdlSoundService() override;

    SdlSoundService(const SdlSoundService&) = delete;
    SdlSoundService& operator=(const SdlSoundService&) = delete;

    PlayResult play(const QByteArray& path) override;
    void stop() override;
    void prepare() override;
    double position() const override;

    // How long the output stays open after the last sound ended or stopped.
    static constexpr std::chrono::seconds Linger { 2 };

private:
    // These run with m_lock held.
    bool openOutput();
    void closeOutput();
    void keepOutput();

    bool m_started = false; // the audio subsystem and the mixer's decoders
    QString m_outputFailure; // why the output last failed to open
    mutable std::mutex m_lock; // every call into the mixer
    std::condition_variable m_wake;
    bool m_open = false;
    bool m_wanted = false;
    bool m_quit = false;
    std::chrono::steady_clock::time_point m_lastUse;
    _Mix_Music* m_music = nullptr;
    std::atomic<quint64> m_mixes = 0; // the rounds the mixer has mixed, counted on its thread
    std::thread m_keeper; // opens and closes the output
};
