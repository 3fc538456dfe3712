// Stand-in for the debug octree: the wire overlay draws nothing yet.
#pragma once

#include "Karst3DStandInTrace.h"

class TKarst3D_QuadTree
{
public:
    // The wires of the whole tree.
    void DebugDraw() { TraceStandIn("QuadTree.DebugDraw"); }
};
