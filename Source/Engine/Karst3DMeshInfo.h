// Stand-in for the mesh instance: the fields and operations the scene pass reads. Nothing
// places instances from map lines yet; callers fill them directly.
#pragma once

#include "Karst3DDefaultActor.h"
#include "Karst3DMesh.h"
#include "Karst3DUtils.h"

#include <cstdint>
#include <string>

class TKarst3D_MeshInfo : public TKarst3D_DefaultActor
{
public:
    TKarst3D_MeshInfo(const std::string& name, int32_t id)
    {
        Name = name;
        ID = id;
        Scale = {1, 1, 1};
    }
    bool LoadFromString(const std::string& /*line*/) override { return true; }
    std::string SaveToString() const override { return "Mesh=" + Name + ";"; }

    bool Ready = false;
    std::string MeshFile;
    int32_t MeshIndex = -1;
    int32_t TextureIndex = -1;
    bool Shown = true;
    bool UseColour = false;
    D3DCOLORVALUE Colour{};
    const TKarst3D_Mesh* Mesh = nullptr; // the mesh of MeshIndex (stand-in link)

    bool IsRenderable() const { return Ready && Shown; }
    // The level's radius times the largest scale component; 0 without a mesh.
    float GetLODRadius(int32_t lod) const
    {
        if (MeshIndex == -1 || Mesh == nullptr || lod < 0 || lod >= Mesh->LODCount())
            return 0;
        float scale = Scale.x;
        if (Scale.y > scale)
            scale = Scale.y;
        if (Scale.z > scale)
            scale = Scale.z;
        return Mesh->LODs[static_cast<size_t>(lod)].Radius * scale;
    }
    void GetMatrix(D3DXMATRIX& matrix) const { matrix = MakeWorldMatrix(Pos, Rot, Scale); }
};
