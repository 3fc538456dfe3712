#include "RenderRig.h"

void RenderRig::Wire(IDirect3DDevice9* device)
{
    Screen.Device = device;
    Textures.Initialize(&Screen, nullptr);
    Lights.SetScreen(&Screen);
    Terrain.Initialize(&Screen, &Lights, &Textures);
    Render.Initialize({.Screen = &Screen,
                       .Textures = &Textures,
                       .Fog = &Fog,
                       .Terrain = &Terrain,
                       .Lights = &Lights,
                       .Particles = &Particles,
                       .Geometry = &Geometry});
}

void RenderRig::Unwire()
{
    Terrain.Clear();
    Particles.Clear();
    Geometry.Clear();
    Textures.Clear();
    Screen.Device = nullptr;
}

void EngineRig::Create(const std::string& dataPath)
{
    Free();
    Engine = std::make_unique<TKarst3D_Engine>(nullptr, dataPath);
}

void EngineRig::Free()
{
    Engine.reset();
    if (Window != nullptr)
        SDL_DestroyWindow(Window);
    Window = nullptr;
}

bool EngineRig::Open(int width, int height, bool prepared)
{
    if (!Openable())
        return false;
    if (!KeepVideoLoaded()) {
        Error = SDL_GetError();
        return false;
    }
    if (prepared)
        D3D9PrepareWindow(false);
    Window = SDL_CreateWindow("engine", 0, 0, width, height, RigWindowFlags());
    if (Window == nullptr) {
        Error = SDL_GetError();
        return false;
    }
    return Initialized(width, height, "no device on the window");
}

bool EngineRig::OpenHeadless(int width, int height)
{
    return Openable() && Initialized(width, height, "no headless device");
}

bool EngineRig::Openable()
{
    if (Engine != nullptr && Window == nullptr && Device() == nullptr)
        return true;
    Error = "no engine, or opened before";
    return false;
}

bool EngineRig::Initialized(int width, int height, const char* failure)
{
    Engine->Initialize(Window, width, height, 32);
    if (Device() != nullptr)
        return true;
    Error = failure;
    return false;
}

IDirect3DDevice9* EngineRig::Device() const
{
    return Engine != nullptr && Engine->Screen != nullptr ? Engine->Screen->Device : nullptr;
}
