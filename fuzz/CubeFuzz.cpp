// Cube map files (".ctx") through the texture cache: the size and the six faces, copied
// from the textures they name; then a device reset rebuilds the cube.
#include "FuzzSupport.h"
#include "Karst3DTextures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = FuzzSupport::WriteInput("fuzz.ctx", data, size);
    FuzzSupport::ReadThenDraw([&] {
        FuzzSupport::FreshCache fresh;
        TKarst3D_Textures& textures = fresh.Cache;
        textures.SetTexture(textures.Load(name));
        textures.ReleaseVolatile();
        textures.RestoreVolatile();
    });
    return 0;
}
