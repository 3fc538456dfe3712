// Stand-in for the debug octree: the wire overlay draws nothing yet.
#pragma once

#include "Karst3DCallTrace.h"

class TKarst3D_QuadTree
{
public:
    // The wires of the whole tree.
    void DebugDraw() { TraceCall("QuadTree.DebugDraw"); }
};
