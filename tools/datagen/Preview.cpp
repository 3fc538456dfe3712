// Preview: a picture of a playing level as the game camera frames it (one player, camera
// distance 500, 90 degree view), made from the files just written. Only with --preview.
#include "DataGen.h"

#include <cmath>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

namespace DataGen
{
namespace
{
Canvas Load(const std::string& path)
{
    int w = 0, h = 0, channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!pixels)
        return Canvas(1, 1);
    Canvas c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const stbi_uc* p = pixels + (static_cast<size_t>(y) * w + x) * 4;
            c.At(x, y) = {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
        }
    stbi_image_free(pixels);
    return c;
}

struct Camera
{
    float X, Y; // the point the camera looks at: the player's x and y + 64

    // Screen pixels of a world point at depth z (the play plane is z = 0).
    Vec2 Screen(float x, float y, float z) const
    {
        float k = 600.0f / 1000.0f * 500.0f / (500.0f + z);
        return {400 + (x - X) * k, 300 - (y - Y) * k};
    }
};

// Draws a picture over the world rectangle (x, y, w, h) at depth z; mirror flips it.
void Place(Canvas& screen, const Canvas& picture, const Camera& cam, float x, float y, float z, float w, float h,
           Rgba tint, bool mirror)
{
    Vec2 a = cam.Screen(x, y + h, z), b = cam.Screen(x + w, y, z);
    int x0 = static_cast<int>(std::floor(a.X)), x1 = static_cast<int>(std::ceil(b.X));
    int y0 = static_cast<int>(std::floor(a.Y)), y1 = static_cast<int>(std::ceil(b.Y));
    for (int sy = std::max(0, y0); sy < std::min(600, y1); ++sy)
        for (int sx = std::max(0, x0); sx < std::min(800, x1); ++sx) {
            float u = (sx + 0.5f - a.X) / (b.X - a.X), v = (sy + 0.5f - a.Y) / (b.Y - a.Y);
            if (u < 0 || u >= 1 || v < 0 || v >= 1)
                continue;
            if (mirror)
                u = 1 - u;
            Rgba p = picture.At(static_cast<int>(u * picture.Width()), static_cast<int>(v * picture.Height()));
            screen.Blend(sx, sy, {p.R * tint.R, p.G * tint.G, p.B * tint.B, p.A * tint.A});
        }
}
}

void WriteScenePreview(Output& out, const std::string& root)
{
    if (!out.Previewing())
        return;
    for (const char* level : {"level00", "level01", "level02"}) {
        Canvas screen(800, 600, Hex(0x000000));
        Camera cam{300, 64};
        std::string levels = root + "/Textures/Levels/";
        Place(screen, Load(levels + level + "_back.jpg"), cam, -4096, -2048, 300, 2816 + 4096, 1152 + 2048,
              {1, 1, 1, 1}, false);
        Place(screen, Load(levels + level + ".jpg"), cam, -256, -384, 0, 3072, 1536, {1, 1, 1, 1}, false);
        Canvas soldier = Load(root + "/Player/run03.tga");
        Place(screen, soldier, cam, 300 - 64, -4, 0, 128, 128, {0.7f, 1, 0.7f, 1}, false);
        Place(screen, Load(root + "/Player/crouch01.tga"), cam, 120 - 64, -4, 0, 128, 128, {0.7f, 0.7f, 1, 1}, false);
        Place(screen, Load(root + "/Zombies/zombie1_walk02.tga"), cam, 620 - 64, -6, 0, 128, 128, {1, 1, 1, 1}, true);
        Place(screen, Load(root + "/Zombies/zombie2_attack02.tga"), cam, 820 - 64, -6, 0, 128, 128,
              {0.8f, 0.8f, 0.8f, 1}, true);
        Place(screen, Load(root + "/Zombies/zombie3_attack01.tga"), cam, 470 - 64, 140, 0, 128, 128, {1, 1, 1, 1},
              true);
        Place(screen, Load(root + "/Textures/Weapons/Gun.tga"), cam, 360, 70, 0, 64, 16, {1, 1, 1, 1}, true);
        Place(screen, Load(root + "/Textures/zombie1_dead02.tga"), cam, 700, 80, 0, 128, 64, {0.5f, 0.5f, 0.5f, 0.5f},
              false);
        out.Preview(std::string("scene_") + level, screen);
    }
}
}
