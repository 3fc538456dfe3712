/*
 * Turns a mesh text file into levels of detail and collision values, and picks a level by viewing
 * distance. The loader walks the lines once with a current level and a block mode: a distance line
 * opens a level, and the geometry block after it is gathered as text and handed to that level's
 * object. Faces are checked and radii measured after the last line, once the geometry has been
 * read.
 */
#include "Karst3DMesh.h"

#include "Karst3DLog.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

#include <algorithm>

namespace
{
constexpr const char* kGeometryMarker = "{?MESH";
// Begins with the geometry marker's text, so the loader compares whole lines; a prefix test would
// take an info block for geometry.
constexpr const char* kInfoMarker = "{?MESH_INFO";
constexpr const char* kGeometryEnd = "END}";
constexpr const char* kInfoEnd = "END_INFO}";
constexpr std::string_view kDistanceKey = "distance=";

enum class TBlockMode
{
    None,
    Geometry,
    Info
};

struct TCollisionName
{
    const char* Name;
    int32_t Type;
};

constexpr TCollisionName kCollisionNames[] = {
    {"none", -1},    {"Sphere", 0},           {"Box", 1},  {"Cone", 2}, {"Capsule", 3},
    {"Cylinder", 4}, {"ChamfferCylinder", 5}, {"Mesh", 6},
};
}

int32_t TKarst3D_Mesh::AddLOD(float distance)
{
    TKarst3D_MeshLOD lod;
    lod.Object = std::make_unique<TKarst3D_Object>(ID, false);
    lod.Distance = distance;
    LODs.push_back(std::move(lod));
    return LODCount() - 1;
}

bool TKarst3D_Mesh::LoadFromFile(const std::string& path, const std::string& fileName)
{
    std::optional<std::vector<std::string>> lines = Platform::ReadLines(Platform::ResolveBelow(path, fileName));
    if (!lines)
        return false;
    // No level is open yet: a geometry block before the first distance line is gathered and then
    // dropped.
    int32_t current = -1;
    TBlockMode mode = TBlockMode::None;
    std::string block;
    for (const std::string& line : *lines) {
        if (Platform::LowerCase(line).starts_with(kDistanceKey))
            current = AddLOD(StrToFixed(std::string_view(line).substr(kDistanceKey.size())));
        if (line == kGeometryMarker)
            mode = TBlockMode::Geometry;
        // Stands between the marker test and the end test so that both marker lines become part of
        // the block text.
        if (mode == TBlockMode::Geometry)
            block += line + "\n";
        if (line == kGeometryEnd) {
            if (current >= 0)
                LODs[static_cast<size_t>(current)].Object->LoadFromText(block, kGeometryMarker);
            block.clear();
            mode = TBlockMode::None;
        }
        if (line == kInfoMarker)
            mode = TBlockMode::Info;
        // The two marker lines pass through here as well; they hold no equals sign, so
        // ReadInfoLine ignores them.
        if (mode == TBlockMode::Info && !line.empty())
            ReadInfoLine(line);
        if (line == kInfoEnd)
            mode = TBlockMode::None;
    }
    for (const TKarst3D_MeshLOD& lod : LODs)
        lod.Object->CheckFaces();
    FileName = fileName;
    Karst3DLogForm().Debug("Mesh loaded " + fileName);
    ComputeLODRadii();
    return true;
}

void TKarst3D_Mesh::ReadInfoLine(const std::string& line)
{
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    const std::string key = Platform::LowerCase(line.substr(0, equals));
    const std::string value = line.substr(equals + 1);
    if (key == "collisiontype") {
        // A name outside the table leaves the earlier type in place.
        for (const TCollisionName& entry : kCollisionNames)
            if (Platform::SameText(value, entry.Name))
                Collision.CollisionType = entry.Type;
    } else if (key == "physicsx") {
        Collision.PhysicsX = StrToFixed(value);
    } else if (key == "physicsy") {
        Collision.PhysicsY = StrToFixed(value);
    } else if (key == "physicsz") {
        Collision.PhysicsZ = StrToFixed(value);
    } else if (key == "physicsradius") {
        Collision.PhysicsRadius = StrToFixed(value);
    } else if (key == "physicsheight") {
        Collision.PhysicsHeight = StrToFixed(value);
    } else if (key == "physicsmass") {
        Collision.Mass = StrToFixed(value);
    } else if (key == "physicsconvexhull") {
        Collision.ConvexHull = value;
    }
}

int32_t TKarst3D_Mesh::SelectLOD(float distance) const
{
    // Walks down from the last level, which relies on distances rising with the index. With levels
    // at 0, 100 and 300, a distance of 150 rejects level 2 and stops at level 1. Without levels k
    // starts at -1 and the loop does not run.
    int32_t k = LODCount() - 1;
    while (k > 0 && distance < LODs[static_cast<size_t>(k)].Distance)
        --k;
    return k;
}

void TKarst3D_Mesh::ComputeLODRadii()
{
    const D3DXVECTOR3 origin{};
    for (TKarst3D_MeshLOD& lod : LODs) {
        lod.Radius = 1.0f;
        const std::vector<D3DXVECTOR3>& vertices = lod.Object->Vertices;
        for (size_t i = 1; i < vertices.size(); ++i)
            lod.Radius = std::max(lod.Radius, Vec3Distance(vertices[i], origin));
    }
}
