// Stand-in for the list of skeletal models (always empty), with the operation the engine calls.
#pragma once

#include "Karst3DStandInTrace.h"

class TKarst3D_ModelList
{
public:
    void Clear() { TraceStandIn("ModelList.Clear"); }
};
