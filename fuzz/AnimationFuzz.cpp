// Animation frame lists (milliseconds and a texture per line) and animation index files
// (a name and a frame list per line; here every line names the input itself), then the
// animations are played.
#include "AnimatedSprite.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name = FuzzSupport::WriteInput("fuzz.txt", data, size);
    FuzzSupport::ReadThenDraw([&] {
        try {
            TAnimation animation("Fuzz", name);
            for (int step = 0; step < 16; ++step)
                animation.Update(0.037f * static_cast<float>(step));
            TAnimatedSprite sprite;
            sprite.LoadAnimations(name);
            for (const auto& loaded : sprite.Animations)
                loaded->Update(0.5f);
        } catch (const EFileOpenError&) {}
    });
    return 0;
}
