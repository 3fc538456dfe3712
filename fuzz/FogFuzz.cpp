// The "{?FOG" section reader; the frame applies the fog.
#include "FuzzSupport.h"
#include "Karst3DFog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] { FuzzSupport::Engine().Fog->LoadFromText(FuzzSupport::Text(data, size)); });
    return 0;
}
