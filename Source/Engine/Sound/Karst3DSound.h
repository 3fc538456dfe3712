// Stand-in for the sound module, with the operations the engine and the map reader call.
#pragma once

#include "D3DXMath.h"
#include "Karst3DCallTrace.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <string>

class TKarst3D_Sound
{
public:
    TKarst3D_Sound(Platform::TComponent* owner, const std::string& dataPath) : Owner(owner), DataPath(dataPath) {}
    void Initialize() { TraceCall("Sound.Initialize"); }
    // Listener from the main camera's view matrix.
    void Update(const D3DXMATRIX& /*view*/, float /*dt*/) { TraceCall("Sound.Update"); }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceCall("Sound.LoadFromText");
        return true;
    }
    // Creates the buffers of the map's sound sources.
    void CreateBuffers() { TraceCall("Sound.CreateBuffers"); }
    void Clear() { TraceCall("Sound.Clear"); }
    // Plays a file once or looped; the source index, or -1. Plays nothing yet.
    int32_t PlayFile(const std::string& fileName, bool /*looped*/, const D3DXVECTOR3& /*position*/)
    {
        LastFile = fileName;
        ++Played;
        return -1;
    }

    Platform::TComponent* Owner;
    std::string DataPath;
    std::string LastFile; // the last file asked for
    int32_t Played = 0;   // how many files were asked for
};
