// Render-target animation files (".rtx") through the texture cache: the size and the
// drawing events, played for a few frames.
#include "FuzzSupport.h"
#include "Karst3DTextures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = FuzzSupport::WriteInput("fuzz.rtx", data, size);
    FuzzSupport::ReadThenDraw([&] {
        FuzzSupport::FreshCache fresh;
        TKarst3D_Textures& textures = fresh.Cache;
        textures.Load(name);
        for (int frame = 0; frame < 4; ++frame)
            textures.Update(0.05f);
    });
    return 0;
}
