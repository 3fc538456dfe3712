// Stand-in for the mesh: its levels of detail and the level choice by distance. Nothing
// reads mesh files yet; callers fill the levels directly.
#pragma once

#include "Karst3DObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TKarst3D_MeshLOD
{
    std::unique_ptr<TKarst3D_Object> Object;
    float Distance = 0;
    float Radius = 0;
};

class TKarst3D_Mesh
{
public:
    explicit TKarst3D_Mesh(int32_t id) : ID(id) {}

    std::string FileName;
    int32_t ID = 0;
    std::vector<TKarst3D_MeshLOD> LODs;

    int32_t LODCount() const { return static_cast<int32_t>(LODs.size()); }
    // Appends a level with a new, not lightmapped object; its index.
    int32_t AddLOD(float distance)
    {
        LODs.push_back({std::make_unique<TKarst3D_Object>(ID, false), distance, 0});
        return LODCount() - 1;
    }
    // The last level whose distance is not above the given one (level 0 below all); -1
    // without levels.
    int32_t SelectLOD(float distance) const
    {
        int32_t k = LODCount() - 1;
        while (k > 0 && distance < LODs[static_cast<size_t>(k)].Distance)
            --k;
        return k;
    }
};
