// Stand-in for the mesh list, with the operations the engine and the map reader call and
// the meshes and instances the scene pass draws (filled directly by callers for now).
#pragma once

#include "Karst3DMesh.h"
#include "Karst3DMeshInfo.h"
#include "Karst3DStandInTrace.h"

#include <memory>
#include <string>
#include <vector>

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
        Meshes.clear();
        TraceStandIn("MeshList.Clear");
    }

    std::vector<std::unique_ptr<TKarst3D_Mesh>> Meshes;
    std::vector<std::unique_ptr<TKarst3D_MeshInfo>> Instances;
};
