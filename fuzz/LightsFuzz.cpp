// The "{?LIGHTS" section reader: light item lines; the frame places them near instances.
#include "FuzzSupport.h"
#include "Karst3DLight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] { FuzzSupport::Engine().Lights->LoadFromText(FuzzSupport::Text(data, size)); });
    return 0;
}
