// The mesh list, owned by the geometry: a cache of meshes by exact file name (loaded on
// first use, kept until Clear) and every mesh instance (the map's "{?MESHLIST" items, the
// game's sprites, mesh particles).
//
// Owns its meshes and instances and hands out indices; indices shift down when an earlier
// element is deleted, so other modules keep instance IDs and look the index up. Beside each
// array an index of the live IDs keeps a new ID and a look-up by ID in constant time; it
// knows the instances placed through this list's operations (not ones pushed by hand). Builds
// the meshes' vertex buffers with its screen, loads textures through the cache and has the
// physics make and destroy the instances' bodies.
#pragma once

#include "Karst3DIDIndex.h"
#include "Karst3DMesh.h"
#include "Karst3DMeshInfo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Physics;

class TKarst3D_MeshList
{
public:
    static constexpr int32_t kMeshIDBound = 999999;
    static constexpr int32_t kInstanceIDBound = 9999999;

    explicit TKarst3D_MeshList(const std::string& dataPath);
    ~TKarst3D_MeshList();
    TKarst3D_MeshList(const TKarst3D_MeshList&) = delete;
    TKarst3D_MeshList& operator=(const TKarst3D_MeshList&) = delete;

    // Stores the three (not owned; any may be nullptr: no buffers, textures or bodies then).
    void Initialize(TVexelScreen* screen, TKarst3D_Textures* textures, TKarst3D_Physics* physics);

    // The cached mesh of that exact name, else a new one read from DataPath + fileName with
    // every level built; -1 when there is no such file (no message) or no free mesh ID (an
    // error line). Conversion errors propagate, and the half-read mesh stays cached under its name.
    int32_t Load(const std::string& fileName);
    // Index of the last mesh whose FileName equals the name exactly, or -1.
    int32_t IndexOfMeshFile(const std::string& fileName) const;
    // Reads a new mesh without looking in the cache; its index, or -1 without the file or
    // without a free ID (an error line, one per section while a section is read).
    int32_t AddFromFile(const std::string& fileName);
    // Appends an empty mesh with a new ID and the file name; its ID, or -1 (nothing added)
    // when every ID is in use.
    int32_t AddMesh(const std::string& fileName);
    // A free ID below kMeshIDBound, or -1.
    int32_t NewMeshID() const;
    int32_t IndexOfMeshID(int32_t id) const;
    int32_t MeshCount() const { return static_cast<int32_t>(Meshes.size()); }
    // nullptr for an index out of range.
    TKarst3D_Mesh* GetMesh(int32_t index) const;

    // Places an instance of the mesh file with the texture; its index, or -1 (nothing added)
    // when every instance ID is in use.
    int32_t AddMeshInfo(const std::string& name, const std::string& textureFile, const std::string& meshFile);
    // The same with the mesh and the texture looked up already (Load's and LoadTexture's
    // indices), for callers that place many instances of one pair.
    int32_t AddMeshInfo(const std::string& name, const std::string& textureFile, int32_t textureIndex,
                        const std::string& meshFile, int32_t meshIndex);
    // The texture cache's index of the file, loaded if it is not yet; -1 without a cache.
    int32_t LoadTexture(const std::string& name) const;
    // The "{?MESHLIST" section reader: every non-empty line between header and "END}" is one
    // item; the items and meshes refused for want of an ID get one error line each kind.
    void LoadFromText(const std::string& text);
    // Places the instance of one item line (body made once its mesh is known); its index, or
    // -1 (the instance dropped again) when every instance ID is in use.
    int32_t AddMeshInfoFromString(const std::string& line);
    // Appends a slot holding an unnamed, unready instance; its index.
    int32_t NewMeshInfoSlot();
    int32_t MeshInfoCount() const { return static_cast<int32_t>(Instances.size()); }
    // A free ID below kInstanceIDBound, or -1.
    int32_t NewMeshInfoID() const;
    // Index of the last instance with that ID, or -1.
    int32_t IndexOfMeshInfoID(int32_t id) const;
    // The last instance with that ID through the index, nullptr when none.
    TKarst3D_MeshInfo* FindMeshInfo(int32_t id) const;
    // Index of the last instance whose name equals the name exactly, or -1.
    int32_t IndexOfMeshInfoName(const std::string& name) const;
    // nullptr for an index out of range.
    TKarst3D_MeshInfo* GetMeshInfo(int32_t index) const;
    // Destroys the instance's body and the instance; later ones move down. An index out of
    // range does nothing.
    void DeleteMeshInfo(int32_t index);
    // Deletes every instance, last first, then every mesh with its vertex buffers.
    void Clear();
    // Test seam: IDs drawn below these bounds instead of the kinds' own; the list must be empty.
    void SetIDBounds(int32_t meshBound, int32_t instanceBound);

    TVexelScreen* Screen = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    TKarst3D_Physics* Physics = nullptr; // makes and destroys the instances' bodies
    std::string DataPath;
    std::vector<std::unique_ptr<TKarst3D_Mesh>> Meshes;
    std::vector<std::unique_ptr<TKarst3D_MeshInfo>> Instances;

private:
    // Puts a new instance into slot i in place of the one there; it.
    TKarst3D_MeshInfo& PlaceInstance(int32_t i, std::unique_ptr<TKarst3D_MeshInfo> info);
    void SetInstanceID(TKarst3D_MeshInfo& info, int32_t id);
    // The ID an instance keeps after its placeholder; -1 when every ID is in use.
    int32_t FinalMeshInfoID(TKarst3D_MeshInfo& info);
    // A new instance in its slot with its name and file names; its index.
    int32_t PlaceNamedMeshInfo(const std::string& name, const std::string& textureFile, const std::string& meshFile);
    // The placed instance i gets its final ID and is checked ready; its index, or -1 (the
    // instance dropped again) when every instance ID is in use.
    int32_t FinishMeshInfo(int32_t i, TKarst3D_MeshInfo& info);

    TKarst3D_IDIndex<TKarst3D_Mesh> MeshIDs{kMeshIDBound};
    TKarst3D_IDIndex<TKarst3D_MeshInfo> InstanceIDs{kInstanceIDBound};
    TKarst3D_IDRefusals* MeshRefusals = nullptr; // the section's, while one is read
};
