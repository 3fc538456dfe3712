// The "{?OBJECT" section reader (level geometry): blocks, vectors, faces, lightmap
// coordinates, textures; then the geometry is drawn.
#include "FuzzSupport.h"
#include "Karst3DGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] {
        TKarst3D_Engine& engine = FuzzSupport::Engine();
        engine.Geometry->LoadFromText(FuzzSupport::Text(data, size));
        engine.Geometry->ResolveTextures();
    });
    return 0;
}
