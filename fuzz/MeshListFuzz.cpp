// The "{?MESHLIST" section reader: mesh instance item lines (and the mesh files they name).
#include "FuzzSupport.h"
#include "Karst3DGeometry.h"
#include "Karst3DMeshList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw(
        [&] { FuzzSupport::Engine().Geometry->GetMeshList()->LoadFromText(FuzzSupport::Text(data, size)); });
    return 0;
}
