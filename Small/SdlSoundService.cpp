#include "SoundService.h"

#include <QFile>

#include <SDL.h>
#include <SDL_mixer.h>

namespace {

// Plays through the mixer's music channel, which streams the file from disk as it plays.
class SdlSoundService final : public SoundService {
public:
    SdlSoundService() { openOutput(); }

    ~SdlSoundService() override
    {
        if (!m_open)
            return;
        stop();
        Mix_CloseAudio();
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    SdlSoundService(const SdlSoundService&) = delete;
    SdlSoundService& operator=(const SdlSoundService&) = delete;

    int play(const QString& path) override
    {
        // An output that was missing at start may have appeared since.
        if (!m_open && !openOutput())
            return 0;
        Mix_Music* music = Mix_LoadMUS(QFile::encodeName(path).constData());
        if (!music)
            return 0;
        // Starting the new music halts the one in progress.
        if (Mix_PlayMusic(music, 0) != 0) {
            Mix_FreeMusic(music);
            return 0;
        }
        if (m_music)
            Mix_FreeMusic(m_music);
        m_music = music;
        return 1;
    }

    void stop() override
    {
        if (!m_open)
            return;
        Mix_HaltMusic();
        if (m_music) {
            Mix_FreeMusic(m_music);
            m_music = nullptr;
        }
    }

private:
    bool openOutput()
    {
        // The program ends on SIGTERM and SIGINT as ever; SDL would turn them into events nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        Mix_Init(MIX_INIT_FLAC | MIX_INIT_OGG | MIX_INIT_MP3);
        if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
            Mix_Quit();
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        m_open = true;
        return true;
    }

    bool m_open = false;
    Mix_Music* m_music = nullptr;
};

} // namespace

std::unique_ptr<SoundService> createSoundService()
{
    return std::make_unique<SdlSoundService>();
}
