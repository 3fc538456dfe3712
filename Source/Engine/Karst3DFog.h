// Stand-in for the fog, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DStandInTrace.h"

#include <string>

class TKarst3D_Fog
{
public:
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("Fog.LoadFromText");
        return true;
    }
    void Reset() { TraceStandIn("Fog.Reset"); }
    // Sets the fog on the device again after a reset.
    void Reapply() { TraceStandIn("Fog.Reapply"); }
};
