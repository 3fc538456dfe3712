// STAND-IN for the renderer's editor icons: the operations the engine and the scene pass
// call, loading and drawing nothing yet. The debug-drawing module replaces this file.
#include "Karst3DRender.h"

#include "Karst3DStandInTrace.h"

void TKarst3D_Render::LoadEditorIcons() { TraceStandIn("Render.LoadEditorIcons"); }

void TKarst3D_Render::DrawEditorIcons() { TraceStandIn("Render.DrawEditorIcons"); }
