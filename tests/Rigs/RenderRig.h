// Rigs for the tests and benchmarks that draw with the engine's modules. RenderRig: the
// renderer wired to real modules (texture cache, fog, level geometry and its mesh list,
// lights, terrain, particles) on a screen whose device is made elsewhere (a RigDevice, a
// recording device). EngineRig: a whole engine on a hidden window (the GL device) or headless,
// out of EngineInstance (an EngineScope that holds it puts it there). Know no test framework.
#pragma once

#include "Karst3DCamera.h"
#include "Karst3DEngine.h"
#include "Karst3DFog.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DParticles.h"
#include "Karst3DRender.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "RigDevice.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>

#include <memory>
#include <string>

class RenderRig
{
public:
    RenderRig() = default;
    ~RenderRig() { Unwire(); }
    RenderRig(const RenderRig&) = delete;
    RenderRig& operator=(const RenderRig&) = delete;

    // The screen on the device; the texture cache, lights, terrain and renderer on the screen.
    void Wire(IDirect3DDevice9* device);
    // Every module emptied and the screen off its device (before the device goes).
    void Unwire();
    // A one-level mesh built on the screen's device as the game's sprite mesh is: a unit square
    // standing on the x axis (x -0.5 to 0.5, y 0 to 1), u with x and v down y, no culling; its
    // index in the mesh list.
    int32_t AddSpriteMesh();
    // A ready instance of the mesh at the position with the texture, at the end of the list.
    TKarst3D_MeshInfo& AddInstance(int32_t meshIndex, const D3DXVECTOR3& pos, int32_t texture = 0);

    TVexelScreen Screen{nullptr};
    D3DCOLORVALUE Ambient{};
    TKarst3D_Fog Fog{&Screen, &Ambient};
    TKarst3D_Textures Textures{""};
    TKarst3D_Geometry Geometry{""};
    TKarst3D_Lights Lights;
    TKarst3D_TerrainEngine Terrain;
    TKarst3D_ParticleEngine Particles;
    TKarst3D_Render Render;
    TKarst3D_Camera Camera; // at the origin, looking down +z
};

class EngineRig
{
public:
    // Holds no engine until Create.
    EngineRig() = default;
    explicit EngineRig(const std::string& dataPath) { Create(dataPath); }
    ~EngineRig() { Free(); }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // The engine on the data path, made but not initialised; any engine and window held before
    // go first.
    void Create(const std::string& dataPath);
    // The engine, then its window.
    void Free();

    // A hidden window of the given size, then the engine initialised on it at 32 bits; false,
    // with Error, when no window or no device can be had (or before Create, or a second time).
    // Prepared, the window has the framebuffer the device draws into, as the game's window
    // has; unprepared, the device draws into one of its own and copies it at each present.
    bool Open(int width, int height, bool prepared = true);
    // The engine initialised on the headless device; false, with Error, when it has none.
    bool OpenHeadless(int width, int height);

    TKarst3D_Engine* operator->() const { return Engine.get(); }
    TKarst3D_Engine& operator*() const { return *Engine; }
    // The engine's device (null before Open).
    IDirect3DDevice9* Device() const;

    SDL_Window* Window = nullptr;
    std::string Error;

private:
    // True with an engine not opened yet; else false, with Error.
    bool Openable();
    // The engine initialised on Window (null: headless); false, with the failure as Error, without a device.
    bool Initialized(int width, int height, const char* failure);

    std::unique_ptr<TKarst3D_Engine> Engine;
};
