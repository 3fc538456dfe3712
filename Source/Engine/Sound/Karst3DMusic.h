// Stand-in for the music module, with the operations the engine and the map reader call:
// no songs, nothing plays.
#pragma once

#include "Karst3DCallTrace.h"
#include "PlatformComponent.h"

#include <string>

class TKarst3D_Music
{
public:
    TKarst3D_Music(const std::string& dataPath, Platform::TComponent* owner) : DataPath(dataPath), Owner(owner) {}
    void Initialize() { TraceCall("Music.Initialize"); }
    // The highest song index; -1 when there is none.
    int LastIndex() const { return -1; }
    bool IsLooped(int /*index*/) const { return false; }
    bool IsPlaying(int /*index*/) const { return false; }
    void Play(int /*index*/) { TraceCall("Music.Play"); }
    void StopAll() { TraceCall("Music.StopAll"); }
    // Plays a file below the data path; False when it cannot (an empty name plays nothing).
    bool PlayFile(const std::string& /*fileName*/, bool /*looped*/)
    {
        TraceCall("Music.PlayFile");
        return false;
    }

    bool Enabled = false;
    std::string DataPath;
    Platform::TComponent* Owner;
};
