// Material files (".ntx") through the texture cache, with the stage and frame textures
// they name; the material is animated and bound.
#include "FuzzSupport.h"
#include "Karst3DTextures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = FuzzSupport::WriteInput("fuzz.ntx", data, size);
    FuzzSupport::ReadThenDraw([&] {
        FuzzSupport::FreshCache fresh;
        TKarst3D_Textures& textures = fresh.Cache;
        const int32_t index = textures.Load(name);
        for (int frame = 0; frame < 4; ++frame) {
            textures.Update(0.1f);
            textures.SetTexture(index);
        }
    });
    return 0;
}
