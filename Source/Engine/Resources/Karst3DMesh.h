// A mesh: the content of one ".mesh" text file, a list of levels of detail (each a lit
// geometry object with the viewing distance from which it is used) and the collision
// values of its "{?MESH_INFO" block, which are stored and never used.
//
// Owns its level objects. Reads files through PlatformFiles; the mesh list builds the
// levels' vertex buffers. Conversion errors raise Platform::EConvertError to the caller.
#pragma once

#include "Karst3DObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TKarst3D_MeshLOD
{
    std::unique_ptr<TKarst3D_Object> Object; // owner ID = the mesh's ID, lit vertices
    float Distance = 0;                      // viewing distance from which the level is used
    float Radius = 0;                        // see ComputeLODRadii
};

struct TKarst3D_CollisionParam
{
    int32_t CollisionType = 0; // "none" -1, "Sphere" 0 ... "Mesh" 6
    float Mass = 0, PhysicsX = 0, PhysicsY = 0, PhysicsZ = 0, PhysicsRadius = 0, PhysicsHeight = 0;
    std::string ConvexHull;
};

class TKarst3D_Mesh
{
public:
    explicit TKarst3D_Mesh(int32_t id) : ID(id) {}

    int32_t GetID() const { return ID; }
    const std::string& GetFileName() const { return FileName; }
    void SetFileName(const std::string& fileName) { FileName = fileName; }
    int32_t LODCount() const { return static_cast<int32_t>(LODs.size()); }
    // Appends a level with that distance and an empty lit object; its index.
    int32_t AddLOD(float distance);
    // False when path + fileName names no file; else reads it and returns True. Conversion
    // errors and corners beyond the vertices of their level raise EConvertError, leaving the
    // levels read so far.
    bool LoadFromFile(const std::string& path, const std::string& fileName);
    // The last level whose Distance is not above the distance (level 0 for any distance
    // below level 1's); -1 without levels.
    int32_t SelectLOD(float distance) const;
    // Each level's Radius := the largest distance from the origin of its vertices after the
    // first, and at least 1. (The first vertex is left out on purpose: the stored data and
    // the lights chosen near each instance follow this radius.)
    void ComputeLODRadii();

    std::string FileName; // the cache key, as given by the caller
    int32_t ID;
    std::vector<TKarst3D_MeshLOD> LODs;
    TKarst3D_CollisionParam Collision;

private:
    void ReadInfoLine(const std::string& line);
};
