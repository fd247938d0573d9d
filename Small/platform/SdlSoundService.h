#pragma once

#include "core/SoundService.h"

#include <atomic>

struct _Mix_Music;

// Plays through the mixer's music channel, which streams the file from disk as it plays. Only a regular file
// that the sound check recognises reaches the mixer, which then reads it through the descriptor the check
// read. One per program: the audio output is shared by the whole process.
class SdlSoundService final : public SoundService {
public:
    SdlSoundService();
    ~SdlSoundService() override;

    SdlSoundService(const SdlSoundService&) = delete;
    SdlSoundService& operator=(const SdlSoundService&) = delete;

    int play(const QByteArray& path) override;
    void stop() override;

private:
    bool openOutput();

    bool m_open = false;
    _Mix_Music* m_music = nullptr;
    std::atomic<quint64> m_mixes = 0; // the rounds the mixer has mixed, counted on its thread
};
