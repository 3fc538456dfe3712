// Collision images: any bytes as a world sprite's "_Col.jpg", decoded through the guarded
// decoder (or refused as free space), then looked up across and beyond the sprite.
#include "FuzzSupport.h"
#include "Level.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::WriteInput("fuzz_Col.jpg", data, size);
    FuzzSupport::ReadThenDraw([&] {
        TLevelObject sprite("Fuzz\\fuzz.jpg", -100, -50, 0, 300, 200);
        for (int y = -60; y <= 160; y += 7)
            for (int x = -110; x <= 210; x += 7)
                sprite.CollisionAt(static_cast<float>(x), static_cast<float>(y));
        sprite.Sprite = nullptr;
    });
    return 0;
}
