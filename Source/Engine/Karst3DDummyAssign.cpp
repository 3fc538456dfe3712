/*
 * Scans the dummy list once and routes dummies with a known class to the camera list or the sky
 * box.
 */
#include "Karst3DDummyAssign.h"

#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEngine.h"
#include "PlatformConvert.h"

void ApplyDummyClasses(TKarst3D_Engine& engine)
{
    // Emptying first keeps a repeated scan from adding the same cameras twice.
    engine.CameraList->Clear();
    std::string value;
    for (const std::shared_ptr<TKarst3D_DummyActor>& dummy : engine.Dummies->Dummies) {
        if (!dummy || !dummy->GetVar("Engine.Class", value))
            continue;
        if (Platform::SameText(value, "RenderTargetCamera"))
            engine.CameraList->AddFromDummy(dummy);
        else if (Platform::SameText(value, "SkyboxInfo"))
            engine.SetSkybox(dummy);
    }
}
