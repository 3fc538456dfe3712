#include "Karst3DGeometry.h"

#include "Karst3DTextures.h"

namespace
{
constexpr const char* kObjectMarker = "{?OBJECT";
}

TKarst3D_Geometry::TKarst3D_Geometry(const std::string& dataPath)
    : DataPath(dataPath), MeshList(std::make_unique<TKarst3D_MeshList>(dataPath))
{}

void TKarst3D_Geometry::Initialize(TVexelScreen* screen, TKarst3D_Textures* textures, TKarst3D_Physics* physics)
{
    Screen = screen;
    Textures = textures;
    MeshList->Initialize(screen, textures, physics);
}

int32_t TKarst3D_Geometry::AddObject(const std::string& name)
{
    const int32_t id = NewID();
    if (id < 0)
        return -1;
    auto object = std::make_unique<TKarst3D_Object>(id, true);
    object->Name = name;
    IDs.Add(id, object.get());
    Objects.push_back(std::move(object));
    return id;
}

int32_t TKarst3D_Geometry::NewID() const { return IDs.DrawFreeID(); }

int32_t TKarst3D_Geometry::IndexOfID(int32_t id) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Objects[static_cast<size_t>(i)]->OwnerID == id)
            return i;
    return -1;
}

TKarst3D_Object* TKarst3D_Geometry::GetObject(int32_t index) const
{
    return index >= 0 && index < Count() ? Objects[static_cast<size_t>(index)].get() : nullptr;
}

// A half-read object is dropped so that the physics, which reads the faces of every object
// even after a failed load, never meets a corner beyond the vertices.
void TKarst3D_Geometry::LoadFromText(const std::string& text)
{
    if (TKarst3D_IDRefusals("geometry objects", IDs.GetBound()).Check(AddObject("")) < 0)
        return;
    TKarst3D_Object& object = *Objects.back();
    try {
        object.LoadFromText(text, kObjectMarker);
        object.CheckFaces();
    } catch (...) {
        IDs.Remove(object.OwnerID, &object);
        Objects.pop_back();
        throw;
    }
    object.BuildVertexBuffer(Screen);
}

int32_t TKarst3D_Geometry::LoadTexture(const std::string& name) const
{
    return Textures != nullptr ? Textures->Load(name) : -1;
}

// Instances are checked again here: one whose texture only became known later in the map
// (an inline texture section after the mesh list) would otherwise never be drawn.
void TKarst3D_Geometry::ResolveTextures()
{
    for (const auto& object : Objects) {
        object->TextureIndex = LoadTexture(object->TextureName);
        object->LightmapIndex = LoadTexture(object->LightmapName);
    }
    for (const auto& info : MeshList->Instances) {
        if (!info)
            continue;
        info->TextureIndex = LoadTexture(info->TextureName);
        info->CheckReady();
    }
}

void TKarst3D_Geometry::Clear()
{
    while (!Objects.empty()) {
        Objects.back()->Clear();
        Objects.pop_back();
    }
    IDs.Clear();
    MeshList->Clear();
}
