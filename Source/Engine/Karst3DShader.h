// Stand-in for the shader list, with the operations the engine calls.
#pragma once

#include <string>

class TVexelScreen;

class TKarst3D_ShaderList
{
public:
    explicit TKarst3D_ShaderList(const std::string& dataPath) : DataPath(dataPath) {}
    void SetScreen(TVexelScreen* screen) { Screen = screen; }

    std::string DataPath;
    TVexelScreen* Screen = nullptr;
};
