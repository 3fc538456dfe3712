// Stand-in for the mesh list, with the operations the engine, the map reader and the mesh
// particles call: placed mesh instances by index and ID (no meshes are read or drawn).
#pragma once

#include "Karst3DDefaultActor.h"
#include "Karst3DStandInTrace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_MeshInfo : public TKarst3D_DefaultActor
{
public:
    TKarst3D_MeshInfo(const std::string& name, int32_t id)
    {
        Name = name;
        ID = id;
        Scale = D3DXVECTOR3(1, 1, 1);
    }
    bool LoadFromString(const std::string& /*line*/) override { return true; }
    std::string SaveToString() const override { return "Mesh=" + Name + ";"; }

    std::string MeshFile;
    std::string TextureFile;
};

class TKarst3D_MeshList
{
public:
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("MeshList.LoadFromText");
        return true;
    }
    void Clear()
    {
        Instances.clear();
        TraceStandIn("MeshList.Clear");
    }
    // Places an instance of the mesh file with the texture; its index.
    int32_t AddMeshInfo(const std::string& name, const std::string& textureFile, const std::string& meshFile)
    {
        auto info = std::make_unique<TKarst3D_MeshInfo>(name, NextID++);
        info->TextureFile = textureFile;
        info->MeshFile = meshFile;
        Instances.push_back(std::move(info));
        return MeshInfoCount() - 1;
    }
    int32_t MeshInfoCount() const { return static_cast<int32_t>(Instances.size()); }
    // Index of the last instance with that ID, or -1.
    int32_t IndexOfMeshInfoID(int32_t id) const
    {
        for (int32_t i = MeshInfoCount() - 1; i >= 0; --i)
            if (Instances[static_cast<size_t>(i)]->ID == id)
                return i;
        return -1;
    }
    // nullptr for an index out of range.
    TKarst3D_MeshInfo* GetMeshInfo(int32_t index) const
    {
        return index >= 0 && index < MeshInfoCount() ? Instances[static_cast<size_t>(index)].get() : nullptr;
    }
    // Later instances move down; an index out of range does nothing.
    void DeleteMeshInfo(int32_t index)
    {
        if (index >= 0 && index < MeshInfoCount())
            Instances.erase(Instances.begin() + index);
    }

    std::vector<std::unique_ptr<TKarst3D_MeshInfo>> Instances;

private:
    int32_t NextID = 1;
};
