// Stand-in for the list of skeletal models (always empty), with the operations the engine
// and the scene pass call.
#pragma once

#include "Karst3DStandInTrace.h"

class TKarst3D_ModelList
{
public:
    void Clear() { TraceStandIn("ModelList.Clear"); }
    int Count() const { return 0; }
};
