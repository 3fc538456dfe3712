/*
 * Wires the engine's render modules to a device made elsewhere, and brings up a whole engine on a
 * window or without one. In RenderRig the modules share the one Screen member, so Wire sets its
 * device first and Unwire takes it away last. In EngineRig, Create makes the engine and then
 * either Open or OpenHeadless initialises it. Both go through Openable before and Initialized
 * after, which leave the reason for a failure in Error.
 */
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

int32_t RenderRig::AddSpriteMesh()
{
    auto& meshes = Geometry.GetMeshList()->Meshes;
    // The number passed is the list's size plus 500: the first mesh in an empty list gets 500
    // while the function returns 0. AddInstance takes the returned index, not this number.
    auto mesh = std::make_unique<TKarst3D_Mesh>(static_cast<int32_t>(meshes.size()) + 500);
    TKarst3D_Object& object = *mesh->LODs[static_cast<size_t>(mesh->AddLOD(0))].Object;
    object.Cull = D3DCULL_NONE;
    object.AddVertex(-0.5f, 0, 0);
    object.AddVertex(0.5f, 0, 0);
    object.AddVertex(0.5f, 1, 0);
    object.AddVertex(-0.5f, 1, 0);
    // Each triple is a vertex index, then u and v: corner 0 at the bottom left has (0, 1), corner
    // 2 at the top right (1, 0). The two triangles share the edge from 0 to 2.
    object.AddFace({0, 0, 1}, {1, 1, 1}, {2, 1, 0});
    object.AddFace({0, 0, 1}, {2, 1, 0}, {3, 0, 0});
    object.BuildVertexBuffer(&Screen);
    mesh->ComputeLODRadii();
    meshes.push_back(std::move(mesh));
    return static_cast<int32_t>(meshes.size()) - 1;
}

TKarst3D_MeshInfo& RenderRig::AddInstance(int32_t meshIndex, const D3DXVECTOR3& pos, int32_t texture)
{
    auto& instances = Geometry.GetMeshList()->Instances;
    auto instance = std::make_unique<TKarst3D_MeshInfo>("i", static_cast<int32_t>(instances.size()));
    instance->MeshIndex = meshIndex;
    instance->MeshList = Geometry.GetMeshList();
    instance->TextureIndex = texture;
    instance->Ready = true;
    instance->Pos = pos;
    instances.push_back(std::move(instance));
    // The list holds a pointer to the instance, so this reference stays good when the list grows,
    // until the instance itself is removed.
    return *instances.back();
}

void EngineRig::Create(const std::string& dataPath)
{
    Free();
    Engine = std::make_unique<TKarst3D_Engine>(nullptr, dataPath);
}

void EngineRig::Free()
{
    // The engine's device was made on the window, so the engine goes first.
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
    // A window left by an Open that got no device also blocks another try; Create clears it.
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
