// STAND-IN for the renderer's debug drawing (editor icons) and emitter drawing: the
// operations the scene pass calls, drawing nothing yet. The particle and debug-drawing
// modules replace this file.
#include "Karst3DRender.h"

#include "Karst3DStandInTrace.h"

void TKarst3D_Render::DrawEmitter(int32_t /*index*/) { TraceStandIn("Render.DrawEmitter"); }

void TKarst3D_Render::LoadEditorIcons() { TraceStandIn("Render.LoadEditorIcons"); }

void TKarst3D_Render::DrawEditorIcons() { TraceStandIn("Render.DrawEditorIcons"); }
