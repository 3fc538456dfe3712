// The engine's list of level geometry objects ("{?OBJECT" sections): hands out their IDs,
// builds their vertex buffers, binds their textures after a map load, and owns the mesh
// list. The scene pass draws the objects, the physics builds its static world from their
// faces and the lightmapper bakes their lightmaps.
//
// Owns its objects and the mesh list. Loads textures through the texture cache.
#pragma once

#include "Karst3DIDIndex.h"
#include "Karst3DMeshList.h"
#include "Karst3DObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Physics;

class TKarst3D_Geometry
{
public:
    // Creates the mesh list with the engine data path.
    explicit TKarst3D_Geometry(const std::string& dataPath);

    // Stores screen and texture cache and initialises the mesh list with all three (the
    // physics makes the mesh instances' bodies).
    void Initialize(TVexelScreen* screen, TKarst3D_Textures* textures, TKarst3D_Physics* physics);
    static constexpr int32_t kIDBound = 999999;

    // Appends an empty lightmapped object with a new ID and the name; its ID, or -1 (nothing
    // added) when every ID is in use.
    int32_t AddObject(const std::string& name);
    // A free ID below kIDBound, or -1.
    int32_t NewID() const;
    // Index of the last object whose OwnerID is the ID, or -1.
    int32_t IndexOfID(int32_t id) const;
    int32_t Count() const { return static_cast<int32_t>(Objects.size()); }
    // nullptr for an index out of range.
    TKarst3D_Object* GetObject(int32_t index) const;
    // Reads one "{?OBJECT" section into a new object and builds it. A conversion error or a
    // corner beyond the vertices raises EConvertError and the object is dropped; without a
    // free ID the section is not read (an error line says so).
    void LoadFromText(const std::string& text);
    // After a map load: every object's texture and lightmap index, then every mesh instance's
    // texture index from its name; instances become ready when both are now known.
    void ResolveTextures();
    // Destroys every object, last first, then clears the mesh list.
    void Clear();
    TKarst3D_MeshList* GetMeshList() const { return MeshList.get(); }
    // Test seam: IDs drawn below bound instead of kIDBound; the list must be empty.
    void SetIDBound(int32_t bound) { IDs.SetBound(bound); }

    std::string DataPath;
    TVexelScreen* Screen = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    std::vector<std::unique_ptr<TKarst3D_Object>> Objects;
    std::unique_ptr<TKarst3D_MeshList> MeshList;

private:
    int32_t LoadTexture(const std::string& name) const;

    TKarst3D_IDIndex<TKarst3D_Object> IDs{kIDBound}; // of the objects made by AddObject
};
