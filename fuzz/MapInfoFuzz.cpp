// The "{?MAPINFO" section reader (map properties).
#include "FuzzSupport.h"
#include "Karst3DMapProperties.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw(
        [&] { FuzzSupport::Engine().MapProperties->LoadFromText(FuzzSupport::Text(data, size)); });
    return 0;
}
