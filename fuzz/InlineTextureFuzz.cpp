// The "{?TEXTURE" section reader: inline textures of pixel codes (a size above 1024 is a
// section error, as documented).
#include "FuzzSupport.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] {
        TKarst3D_Textures& textures = *FuzzSupport::Engine().Textures;
        auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(textures.Get(textures.Add(tkStatic)));
        try {
            texture->LoadFromText(FuzzSupport::Text(data, size));
        } catch (const std::length_error&) {}
        texture->Blur();
    });
    return 0;
}
