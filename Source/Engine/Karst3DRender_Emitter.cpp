// STAND-IN for the drawing of one particle emitter: the operation the scene pass and the
// sky-box pass call, drawing nothing yet. The particle module replaces this file.
#include "Karst3DRender.h"

#include "Karst3DStandInTrace.h"

void TKarst3D_Render::DrawEmitter(int32_t /*index*/) { TraceStandIn("Render.DrawEmitter"); }
