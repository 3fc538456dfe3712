// Mesh files: levels of detail, geometry blocks and the collision block, built into
// vertex buffers; then an instance of the mesh is drawn.
#include "FuzzSupport.h"
#include "Karst3DGeometry.h"
#include "Karst3DMeshList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = FuzzSupport::WriteInput("fuzz.mesh", data, size);
    FuzzSupport::ReadThenDraw([&] {
        TKarst3D_MeshList& meshes = *FuzzSupport::Engine().Geometry->GetMeshList();
        meshes.AddMeshInfo("Fuzz", "", name);
    });
    return 0;
}
