// The "{?EMITTERS" section reader; the frame spawns, moves and draws the particles.
#include "FuzzSupport.h"
#include "Karst3DParticles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] { FuzzSupport::Engine().Particles->LoadFromText(FuzzSupport::Text(data, size)); });
    return 0;
}
