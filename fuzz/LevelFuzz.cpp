// Level files (".zombie"): map name, next level, zombie counts and the world sprites with
// their textures and collision images; then collision lookups over the level's bounds.
#include "FuzzSupport.h"
#include "Level.h"
#include "LevelLoader.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TLevel level;
    const std::string name = FuzzSupport::WriteInput("fuzz.zombie", data, size);
    FuzzSupport::ReadThenDraw([&] {
        TLevelLoader loader(&level);
        loader.LoadFromFile(name);
        const float width = static_cast<float>(std::max(level.MaxX, 1)),
                    height = static_cast<float>(std::max(level.MaxY, 1));
        for (int y = -2; y <= 18; ++y)
            for (int x = -2; x <= 18; ++x)
                level.CollisionAt(width * static_cast<float>(x) / 16, height * static_cast<float>(y) / 16);
    });
    level.DropSprites();
    level.Clear();
    return 0;
}
