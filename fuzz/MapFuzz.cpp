// Map text: the version check, the cutting into sections and every section reader, then
// a frame that draws what was read.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::BaseTextureCount();
    TKarst3D_Engine& engine = FuzzSupport::Engine();
    engine.LoadMapFromText(FuzzSupport::Text(data, size), "fuzz.map");
    FuzzSupport::Frame();
    FuzzSupport::Reset();
    return 0;
}
