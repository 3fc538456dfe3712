// Stand-in for the input bindings, with the operations the engine calls.
#pragma once

#include "Karst3DStandInTrace.h"
#include "PlatformComponent.h"

class TKarst3D_Input
{
public:
    explicit TKarst3D_Input(Platform::TComponent* owner) : Owner(owner) {}
    void Initialize() { TraceStandIn("Input.Initialize"); }
    // Polls the input devices and updates the input actions.
    void Update() { TraceStandIn("Input.Update"); }

    Platform::TComponent* Owner;
};
