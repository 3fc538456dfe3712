// Stand-in for the mesh list, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DStandInTrace.h"

#include <string>

class TKarst3D_MeshList
{
public:
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("MeshList.LoadFromText");
        return true;
    }
    void Clear() { TraceStandIn("MeshList.Clear"); }
};
