// Stand-in for the light list, with the operations the engine and the map reader call,
// including the ATI workaround switch that adapter detection sets.
#pragma once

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

    bool AtiLightFix = false;
    TVexelScreen* Screen = nullptr;
};
