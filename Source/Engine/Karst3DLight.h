// Stand-in for the light list, with the operations the engine and the map reader call,
// including the ATI workaround switch that adapter detection sets and the light switching
// the scene pass calls (recorded only).
#pragma once

#include "D3DXMath.h"
#include "Karst3DStandInTrace.h"

#include <string>

class TVexelScreen;

class TKarst3D_Lights
{
public:
    void SetScreen(TVexelScreen* screen)
    {
        Screen = screen;
        TraceStandIn("Lights.SetScreen");
    }
    // No light operation behaves differently with it.
    void SetAtiLightFix(bool on) { AtiLightFix = on; }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("Lights.LoadFromText");
        return true;
    }
    void Clear() { TraceStandIn("Lights.Clear"); }
    // All lights on the device, or all off.
    void EnableAll(bool on)
    {
        LastEnableAll = on;
        TraceStandIn("Lights.EnableAll");
    }
    // Only the lights that reach the place (within their radius plus extra).
    void EnableLightsNear(bool on, const D3DXVECTOR3& position, float extra)
    {
        (void)on;
        LastNearPosition = position;
        LastNearExtra = extra;
        TraceStandIn("Lights.EnableLightsNear");
    }

    bool AtiLightFix = false;
    bool LastEnableAll = false;
    D3DXVECTOR3 LastNearPosition{};
    float LastNearExtra = 0;
    TVexelScreen* Screen = nullptr;
};
