// Stand-in for the script list, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DCallTrace.h"
#include "PlatformComponent.h"

#include <string>

class TKarst3D_ScriptList
{
public:
    TKarst3D_ScriptList(Platform::TComponent* owner, const std::string& dataPath) : Owner(owner), DataPath(dataPath) {}
    // Every running script's per-frame routine.
    void Update(float /*dt*/) { TraceCall("Scripts.Update"); }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceCall("Scripts.LoadFromText");
        return true;
    }
    // Compiles and starts the level scripts.
    void StartAll() { TraceCall("Scripts.StartAll"); }
    // The level scripts only; the main script stays.
    void Clear() { TraceCall("Scripts.Clear"); }

    Platform::TComponent* Owner;
    std::string DataPath;
};
