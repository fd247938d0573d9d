#include "platform/SdlSoundService.h"

#include <SDL.h>
#include <SDL_mixer.h>

SdlSoundService::SdlSoundService()
{
    openOutput();
}

SdlSoundService::~SdlSoundService()
{
    if (!m_open)
        return;
    stop();
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int SdlSoundService::play(const QByteArray& path)
{
    // An output that was missing at start may have appeared since.
    if (!m_open && !openOutput())
        return 0;
    Mix_Music* music = Mix_LoadMUS(path.constData());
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

void SdlSoundService::stop()
{
    if (!m_open)
        return;
    Mix_HaltMusic();
    if (m_music) {
        Mix_FreeMusic(m_music);
        m_music = nullptr;
    }
}

bool SdlSoundService::openOutput()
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
