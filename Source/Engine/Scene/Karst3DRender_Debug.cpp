// STAND-IN for the renderer's editor icons: the operations the engine and the scene pass
// call, loading and drawing nothing yet. The debug-drawing module replaces this file.
#include "Karst3DRender.h"

#include "Karst3DCallTrace.h"

void TKarst3D_Render::LoadEditorIcons() { TraceCall("Render.LoadEditorIcons"); }

void TKarst3D_Render::DrawEditorIcons() { TraceCall("Render.DrawEditorIcons"); }
