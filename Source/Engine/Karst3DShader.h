// Stand-in for the shader list, with the operations the engine calls.
#pragma once

#include "Karst3DStandInTrace.h"

#include <string>

class TVexelScreen;

class TKarst3D_ShaderList
{
public:
    explicit TKarst3D_ShaderList(const std::string& dataPath) : DataPath(dataPath) {}
    void SetScreen(TVexelScreen* screen)
    {
        Screen = screen;
        TraceStandIn("ShaderList.SetScreen");
    }

    std::string DataPath;
    TVexelScreen* Screen = nullptr;
};
