// Stand-in for the trigger list, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DStandInTrace.h"

#include <string>

class TKarst3D_ScriptList;

class TKarst3D_TriggerList
{
public:
    void SetScripts(TKarst3D_ScriptList* scripts)
    {
        Scripts = scripts;
        TraceStandIn("Triggers.SetScripts");
    }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("Triggers.LoadFromText");
        return true;
    }
    void Clear() { TraceStandIn("Triggers.Clear"); }

    TKarst3D_ScriptList* Scripts = nullptr;
};
