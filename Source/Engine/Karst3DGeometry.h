// Stand-in for the level geometry list (owner of the mesh list), with the operations the
// engine and the map reader call, and the level geometry objects the scene pass draws.
#pragma once

#include "Karst3DMeshList.h"
#include "Karst3DObject.h"
#include "Karst3DStandInTrace.h"

#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;

class TKarst3D_Geometry
{
public:
    explicit TKarst3D_Geometry(const std::string& dataPath)
        : DataPath(dataPath), MeshList(std::make_unique<TKarst3D_MeshList>())
    {
    }
    void Initialize(TVexelScreen* screen, TKarst3D_Textures* textures, void* /*physicsWorld*/)
    {
        Screen = screen;
        Textures = textures;
        TraceStandIn("Geometry.Initialize");
    }
    // Reads one "{?OBJECT" section (one geometry object).
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("Geometry.LoadFromText");
        return true;
    }
    // Loads the textures of the geometry objects and meshes after a map load.
    void ResolveTextures() { TraceStandIn("Geometry.ResolveTextures"); }
    // Geometry objects, meshes and all mesh instances.
    void Clear()
    {
        Objects.clear();
        MeshList->Clear();
        TraceStandIn("Geometry.Clear");
    }
    TKarst3D_MeshList* GetMeshList() const { return MeshList.get(); }

    std::string DataPath;
    TVexelScreen* Screen = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    std::vector<std::unique_ptr<TKarst3D_Object>> Objects; // level geometry, filled directly for now

private:
    std::unique_ptr<TKarst3D_MeshList> MeshList;
};
