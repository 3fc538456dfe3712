// Stand-in for the trigger list, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DCallTrace.h"

#include <string>

class TKarst3D_ScriptList;

class TKarst3D_TriggerList
{
public:
    void SetScripts(TKarst3D_ScriptList* scripts)
    {
        Scripts = scripts;
        TraceCall("Triggers.SetScripts");
    }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceCall("Triggers.LoadFromText");
        return true;
    }
    void Clear() { TraceCall("Triggers.Clear"); }

    TKarst3D_ScriptList* Scripts = nullptr;
};
