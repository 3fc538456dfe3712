// World extras: the engine's editor icons (System/Textures), the markers the level maps
// carry (a player-start dummy, triggers over the exit and the zombies' spawn ground, a light
// at every street lamp), and the proving-ground map that shows off the engine's world
// features: a lit, splat-textured terrain, a ruin of lightmapped stone blocks, a sky box and
// a monitor fed by a render-target camera.
#include "DataGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace DataGen
{
namespace
{
constexpr float kPi = 3.14159265f;
constexpr int kIconSize = 64;
constexpr int kIconSuper = 4;

// A decimal fixed-point number of the map format (value x 100000).
std::string Fixed(float value) { return std::to_string(static_cast<long long>(std::lround(value * 100000.0f))); }

std::string Vector(float x, float y, float z) { return "(" + Fixed(x) + "," + Fixed(y) + "," + Fixed(z) + ")"; }

// An uncompressed 24-bit bottom-up BMP of the picture.
std::vector<uint8_t> Bmp(const Canvas& picture)
{
    const int w = picture.Width(), h = picture.Height();
    const int row = (w * 3 + 3) / 4 * 4;
    const uint32_t size = 54 + static_cast<uint32_t>(row * h);
    std::vector<uint8_t> bytes(size, 0);
    auto put32 = [&bytes](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B', bytes[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, static_cast<uint32_t>(row * h));
    const std::vector<uint8_t> rgb = picture.Bytes(false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                bytes[54 + static_cast<size_t>((h - 1 - y) * row + x * 3 + c)] =
                    rgb[static_cast<size_t>((y * w + x) * 3 + (2 - c))];
    return bytes;
}

// Icons are drawn on a supersampled canvas with a dark rim, so they read on any scene.
Canvas FinishIcon(Canvas& big)
{
    Canvas rimmed = big;
    rimmed.Outline(Hex(0x101014), 2 * kIconSuper);
    rimmed.Draw(big, 0, 0);
    return rimmed.Resample(kIconSize, kIconSize);
}

Canvas TriggerIcon()
{
    const float s = kIconSize * kIconSuper, c = s / 2;
    Canvas big(static_cast<int>(s), static_cast<int>(s));
    const Rgba amber = Hex(0xffb030);
    // A dashed ring (the trigger's volume) and an arrow stepping into it.
    for (int dash = 0; dash < 12; ++dash) {
        const float a0 = dash * 2 * kPi / 12, a1 = a0 + kPi / 9;
        for (float a = a0; a < a1; a += 0.02f)
            big.FillCircle({c + std::cos(a) * s * 0.38f, c + std::sin(a) * s * 0.38f}, s * 0.045f, amber);
    }
    big.FillCapsule({c - s * 0.22f, c}, {c + s * 0.08f, c}, s * 0.05f, s * 0.05f, Hex(0xffe0a0));
    big.FillPolygon({{c + s * 0.02f, c - s * 0.14f}, {c + s * 0.22f, c}, {c + s * 0.02f, c + s * 0.14f}},
                    Hex(0xffe0a0));
    return FinishIcon(big);
}

Canvas EmitterIcon()
{
    const float s = kIconSize * kIconSuper, c = s / 2;
    Canvas big(static_cast<int>(s), static_cast<int>(s));
    Random r(4711);
    // A nozzle with sparks fanning out upwards.
    big.FillPolygon(
        {{c - s * 0.12f, s * 0.9f}, {c + s * 0.12f, s * 0.9f}, {c + s * 0.05f, s * 0.66f}, {c - s * 0.05f, s * 0.66f}},
        Hex(0x8090a0));
    for (int i = 0; i < 14; ++i) {
        const float a = -kPi / 2 + r.Range(-0.8f, 0.8f), d = r.Range(0.12f, 0.5f) * s;
        const Vec2 p{c + std::cos(a) * d, s * 0.62f + std::sin(a) * d};
        const float radius = s * r.Range(0.025f, 0.06f);
        big.Glow(p, radius * 2.2f, Hex(0x40c0ff), 0.6f);
        big.FillCircle(p, radius, Mix(Hex(0x80e0ff), Hex(0xffffff), r.Unit() * 0.6f));
    }
    return FinishIcon(big);
}

// Pale, so that the light's colour (the ambient the icon pass sets) tints it.
Canvas LightIcon()
{
    const float s = kIconSize * kIconSuper, c = s / 2;
    Canvas big(static_cast<int>(s), static_cast<int>(s));
    const Rgba pale = Hex(0xf4f4f0);
    for (int ray = 0; ray < 8; ++ray) {
        const float a = ray * kPi / 4;
        big.FillCapsule({c + std::cos(a) * s * 0.3f, c * 0.9f + std::sin(a) * s * 0.3f},
                        {c + std::cos(a) * s * 0.44f, c * 0.9f + std::sin(a) * s * 0.44f}, s * 0.03f, s * 0.02f, pale);
    }
    big.FillCircle({c, c * 0.9f}, s * 0.21f, pale);
    big.FillRect(c - s * 0.1f, c * 0.9f + s * 0.18f, c + s * 0.1f, c * 0.9f + s * 0.34f, Hex(0xb8b8b8));
    for (int band = 0; band < 3; ++band)
        big.FillRect(c - s * 0.1f, c * 0.9f + s * (0.21f + 0.045f * band), c + s * 0.1f,
                     c * 0.9f + s * (0.23f + 0.045f * band), Hex(0x808080));
    return FinishIcon(big);
}

Canvas SoundIcon()
{
    const float s = kIconSize * kIconSuper, c = s / 2;
    Canvas big(static_cast<int>(s), static_cast<int>(s));
    const Rgba pale = Hex(0xe8f0ff);
    big.FillPolygon({{s * 0.16f, c - s * 0.1f},
                     {s * 0.3f, c - s * 0.1f},
                     {s * 0.48f, c - s * 0.26f},
                     {s * 0.48f, c + s * 0.26f},
                     {s * 0.3f, c + s * 0.1f},
                     {s * 0.16f, c + s * 0.1f}},
                    pale);
    for (int wave = 0; wave < 3; ++wave) {
        const float radius = s * (0.14f + 0.1f * wave);
        for (float a = -0.8f; a <= 0.8f; a += 0.02f)
            big.FillCircle({s * 0.5f + std::cos(a) * radius, c + std::sin(a) * radius}, s * 0.028f, pale);
    }
    return FinishIcon(big);
}

void WriteEditorIcons(Output& out)
{
    out.Bytes("System/Textures/White.bmp", Bmp(Canvas(16, 16, Hex(0xffffff))));
    out.Tga("System/Textures/Trigger.tga", TriggerIcon());
    out.Tga("System/Textures/Emitter.tga", EmitterIcon());
    out.Tga("System/Textures/Light.tga", LightIcon());
    out.Tga("System/Textures/Sound.tga", SoundIcon());
}

// Value noise that repeats every period pixels, by blending the four shifted copies.
float TiledFbm(float x, float y, float period, float scale, int octaves, uint32_t seed)
{
    const float u = x / period, v = y / period;
    auto at = [&](float px, float py) { return Fbm(px * scale, py * scale, octaves, seed); };
    return at(x, y) * (1 - u) * (1 - v) + at(x - period, y) * u * (1 - v) + at(x, y - period) * (1 - u) * v +
           at(x - period, y - period) * u * v;
}

// A square picture that repeats seamlessly, each pixel from the shade of its position.
Canvas Tile(int size, const std::function<Rgba(float x, float y)>& shade)
{
    Canvas c(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            c.At(x, y) = shade(static_cast<float>(x), static_cast<float>(y));
    return c;
}

Canvas Grass()
{
    return Tile(256, [](float x, float y) {
        const float broad = TiledFbm(x, y, 256, 0.03f, 4, 71), fine = TiledFbm(x, y, 256, 0.25f, 2, 72);
        Rgba colour = Mix(Hex(0x2e4a1c), Hex(0x6a8a34), broad);
        colour = Mix(colour, Hex(0x8aa048), std::max(0.0f, fine - 0.55f) * 1.6f);
        return Scaled(colour, 0.8f + 0.35f * fine);
    });
}

// Rock patches: opaque where the noise is high, fading at the patches' edges.
Canvas RockLayer()
{
    return Tile(128, [](float x, float y) {
        const float mask = TiledFbm(x, y, 128, 0.04f, 3, 81), grain = TiledFbm(x, y, 128, 0.3f, 3, 82);
        Rgba colour = Mix(Hex(0x5a5650), Hex(0x9a948a), grain);
        colour.A = std::clamp((mask - 0.52f) * 8.0f, 0.0f, 1.0f);
        return colour;
    });
}

// Masonry: courses of blocks with dark joints and weathered faces.
Canvas Stone()
{
    const int size = 128;
    Canvas c(size, size, Hex(0x2a2824));
    Random r(91);
    for (int course = 0; course < 4; ++course) {
        const float y0 = static_cast<float>(course * 32), shift = course % 2 == 0 ? 0.0f : 21.0f;
        for (int block = -1; block < 3; ++block) {
            const float x0 = shift + static_cast<float>(block * 43);
            const Rgba base = Mix(Hex(0x7a7264), Hex(0xa09884), r.Unit());
            c.FillRect(x0 + 2, y0 + 2, x0 + 41, y0 + 30, [&](float x, float y) {
                const float n = TiledFbm(x < 0 ? x + size : x, y, size, 0.15f, 3, 92);
                return Scaled(base, 0.75f + 0.4f * n);
            });
        }
    }
    return c;
}

// Dusk over far mountains; the picture wraps around the sky box's four walls.
Canvas Sky()
{
    const int w = 512, h = 256;
    Canvas c(w, h);
    c.VerticalGradient(0, h * 0.7f, Hex(0x1a2a5a), Hex(0xe08a50));
    c.FillRect(0, h * 0.7f, w, h, Hex(0x1a1410));
    c.Glow({w * 0.7f, h * 0.55f}, 70, Hex(0xffc080), 0.8f);
    for (int range = 0; range < 2; ++range) {
        std::vector<Vec2> ridge{{0, static_cast<float>(h)}};
        for (int x = 0; x <= w; x += 4) {
            const float fx = static_cast<float>(x);
            const float n = TiledFbm(fx, 0, w, 0.01f + 0.01f * range, 4, 101 + range);
            ridge.push_back({fx, h * (0.42f + 0.14f * range) + n * h * 0.3f});
        }
        ridge.push_back({static_cast<float>(w), static_cast<float>(h)});
        c.FillPolygon(ridge, range == 0 ? Hex(0x3a3050) : Hex(0x201a28));
    }
    return c;
}

struct Point3
{
    float X, Y, Z;
};

struct Box
{
    float X0, Y0, Z0, X1, Y1, Z1;
};

// One "{?OBJECT" block of a box: 8 corners, 12 faces, texture repeating once per 128 units.
std::string BoxObject(const std::string& name, const Box& b)
{
    const float xs[2] = {b.X0, b.X1}, ys[2] = {b.Y0, b.Y1}, zs[2] = {b.Z0, b.Z1};
    std::string text = "{?OBJECT\nobject=" + name + "\ntexture=Data\\Textures\\World\\Stone.jpg\ncull=1\nvector=";
    for (int k = 0; k < 8; ++k)
        text += Vector(xs[k & 1], ys[(k >> 1) & 1], zs[(k >> 2) & 1]) + ";";
    text += "\n";
    // The six sides as corner quadruples (k = x + 2y + 4z) and the extents their u, v follow.
    const struct
    {
        int A, B, C, D;
        float U, V;
    } sides[] = {{0, 1, 3, 2, b.X1 - b.X0, b.Y1 - b.Y0}, {5, 4, 6, 7, b.X1 - b.X0, b.Y1 - b.Y0},
                 {4, 0, 2, 6, b.Z1 - b.Z0, b.Y1 - b.Y0}, {1, 5, 7, 3, b.Z1 - b.Z0, b.Y1 - b.Y0},
                 {2, 3, 7, 6, b.X1 - b.X0, b.Z1 - b.Z0}, {4, 5, 1, 0, b.X1 - b.X0, b.Z1 - b.Z0}};
    for (const auto& side : sides) {
        const std::string u = Fixed(side.U / 128), v = Fixed(side.V / 128);
        auto corner = [](int index, const std::string& cu, const std::string& cv) {
            return "V" + std::to_string(index) + "(" + cu + "," + cv + ");";
        };
        text += "vertex=" + corner(side.A, "0", v) + corner(side.B, u, v) + corner(side.C, u, "0") + "\n";
        text += "vertex=" + corner(side.A, "0", v) + corner(side.C, u, "0") + corner(side.D, "0", "0") + "\n";
    }
    return text + "END}\n";
}

// Terrain of 32 x 32 cells over 4096 units: a valley along z between two ridges, its floor
// gently rolling, flat at the x edges (whose points share their array elements with the
// next row's first point).
std::string Heightmap()
{
    constexpr int cells = 32;
    std::string value = ",";
    const int count = (cells + 1) * (cells + 1);
    for (int k = 0; k < count; ++k) {
        const float i = static_cast<float>(k % cells), j = static_cast<float>(k / cells);
        const float t = i / cells, rim = std::pow(std::sin(kPi * t), 2.0f);
        const float ridges =
            std::exp(-std::pow((t - 0.2f) / 0.1f, 2.0f)) + std::exp(-std::pow((t - 0.8f) / 0.1f, 2.0f));
        const float roll = Fbm(i * 0.18f, j * 0.18f, 3, 123);
        const float height = k / cells <= cells ? rim * (ridges * (420 + roll * 260) + roll * 40) : 0;
        value += Fixed(height) + (k + 1 < count ? "," : ";");
    }
    return value;
}

std::string ProvingGround()
{
    std::string map =
        "Karst3D v0.9 (DX9.2006)\n"
        "{?MAPINFO\n"
        "mapname=Proving Ground\n"
        "mapauthor=Morvale team\n"
        "mapdescription=The engine's world features on one map: terrain, lightmaps, sky box and a monitor.\n"
        "END}\n";
    // Lights come first, so the terrain bakes them in.
    map += "{?LIGHTS\n"
           "Light=Dusk;Pos=" +
           Vector(-1300, 1900, -2300) + ";Radius=" + Fixed(5600) + ";r=255;g=196;b=140;Brightness=" + Fixed(256) +
           ";IsDynamic=0;CastShadows=-1;\n"
           "Light=Brazier;Pos=" +
           Vector(-900, 160, -700) + ";Radius=" + Fixed(900) + ";r=255;g=90;b=30;Brightness=" + Fixed(320) +
           ";IsDynamic=0;CastShadows=-1;\n"
           "Light=Wisp;Pos=" +
           Vector(700, 200, -900) + ";Radius=" + Fixed(700) + ";r=60;g=140;b=255;Brightness=" + Fixed(256) +
           ";IsDynamic=0;CastShadows=-1;\n"
           "END}\n";
    map += "{?TERRAIN\n"
           "name=Valley\n"
           "texture=Data\\Textures\\World\\Grass.jpg\n"
           "usesplat=1\n"
           "tex0=Data\\Textures\\World\\Grass.jpg\n"
           "tex1=Data\\Textures\\World\\Rock.tga\n"
           "totalx=32\ntotaly=32\n"
           "width=" +
           Fixed(4095) + "\nlength=" + Fixed(4095) +
           "\n"
           "location=" +
           Vector(-2048, -40, -2048) +
           "\n"
           "textureu=" +
           Fixed(16) + "\ntexturev=" + Fixed(16) +
           "\n"
           "heightmultiplier=1\n"
           "heightmap=" +
           Heightmap() +
           "\n"
           "END}\n";
    // A ruin in the valley floor: a broken wall, a pillar pair and a fallen lintel.
    const std::pair<const char*, Box> ruin[] = {
        {"WallLeft", {-520, -40, 200, -160, 260, 260}}, {"WallRight", {40, -40, 200, 420, 180, 260}},
        {"PillarA", {-700, -40, -100, -620, 320, -20}}, {"PillarB", {-300, -40, -100, -220, 320, -20}},
        {"Lintel", {-720, 320, -110, -200, 380, -10}},  {"Fallen", {200, -40, -300, 560, 30, -200}},
    };
    for (const auto& [name, box] : ruin)
        map += BoxObject(name, box);
    // The sky box stands far beyond the far plane of the valley's cameras; its walls are
    // within its radius of it.
    const float skyX = 200000, d = 1500;
    map += "{?DUMMYS\n"
           "Dummy=SkyCentre;Pos=" +
           Vector(skyX, 0, 0) +
           ";Vars=Engine.Class=SkyboxInfo||Radius=3000||;\n"
           "Dummy=Watcher;Pos=" +
           Vector(0, 700, 1800) + ";Rot=" + Vector(kPi, 0.3f, 0) +
           ";Vars=Engine.Class=RenderTargetCamera||Texture=Monitor||Width=128||Height=128||;\n"
           "Dummy=Spawn;Pos=" +
           Vector(0, 0, -1500) +
           ";Type=1;Vars=PlayerStart=0||;\n"
           "END}\n";
    auto quad = [](const std::string& name, const std::string& texture, const Point3& pos, const Point3& rot,
                   const Point3& scale) {
        return "Mesh=" + name + ";MeshFile=Data\\Meshes\\WorldSprite.mesh;Texture=" + texture +
               ";Pos=" + Vector(pos.X, pos.Y, pos.Z) + ";Rot=" + Vector(rot.X, rot.Y, rot.Z) +
               ";Scale=" + Vector(scale.X, scale.Y, scale.Z) + ";\n";
    };
    const std::string sky = "Data\\Textures\\World\\Sky.jpg";
    map += "{?MESHLIST\n" + quad("SkyNorth", sky, {skyX - d, -d, d}, {0, 0, 0}, {2 * d, 2 * d, 1}) +
           quad("SkySouth", sky, {skyX + d, -d, -d}, {kPi, 0, 0}, {2 * d, 2 * d, 1}) +
           quad("SkyWest", sky, {skyX - d, -d, -d}, {-kPi / 2, 0, 0}, {2 * d, 2 * d, 1}) +
           quad("SkyEast", sky, {skyX + d, -d, d}, {kPi / 2, 0, 0}, {2 * d, 2 * d, 1}) +
           quad("Monitor", "Monitor", {-160, 420, 600}, {0, 0, 0}, {320, 240, 1}) + "END}\n";
    map += "{?TRIGGERS\n"
           "Trigger=RuinGate;Pos=" +
           Vector(-460, 0, -60) +
           ";ScriptEnter=EnterRuin;ScriptLeave=LeaveRuin;"
           "TriggerOnce=0;Radius=" +
           Fixed(220) +
           ";\n"
           "END}\n";
    return map;
}

void WriteProvingGround(Output& out)
{
    out.Jpg("Textures/World/Grass.jpg", Grass(), 90);
    out.Tga("Textures/World/Rock.tga", RockLayer());
    out.Jpg("Textures/World/Stone.jpg", Stone(), 90);
    out.Jpg("Textures/World/Sky.jpg", Sky(), 90);
    out.Text("Maps/Proving.map", ProvingGround());
}
}

std::string LevelMarkers(float playX, float playW, const std::vector<float>& lamps, uint32_t lampColour)
{
    // The players start at the origin; zombies spawn over the play sprite away from its
    // edges; the level is left over its right edge. Nothing in the game reads the markers.
    const float right = playX + playW;
    std::string text = "{?DUMMYS\n"
                       "Dummy=PlayerStart;Pos=" +
                       Vector(0, 0, 0) +
                       ";Type=1;Vars=PlayerStart=0||;\n"
                       "END}\n"
                       "{?TRIGGERS\n"
                       "Trigger=ZombieGround;Pos=" +
                       Vector((playX + right) / 2, 0, 0) + ";Radius=" + Fixed((playW - 512) / 2) +
                       ";TriggerOnce=0;\n"
                       "Trigger=Exit;Pos=" +
                       Vector(right - 256, 0, 0) + ";ScriptEnter=LevelExit;TriggerOnce=-1;Radius=" + Fixed(192) +
                       ";\n"
                       "END}\n";
    if (lamps.empty())
        return text;
    const std::string colour = ";r=" + std::to_string(lampColour >> 16 & 0xFF) +
                               ";g=" + std::to_string(lampColour >> 8 & 0xFF) +
                               ";b=" + std::to_string(lampColour & 0xFF);
    text += "{?LIGHTS\n";
    int n = 0;
    for (float x : lamps)
        text += "Light=Lamp" + std::to_string(++n) + ";Pos=" + Vector(x + 36, 214, -40) + ";Radius=" + Fixed(420) +
                colour + ";Brightness=" + Fixed(256) + ";IsDynamic=0;CastShadows=-1;\n";
    return text + "END}\n";
}

void WriteWorld(Output& out)
{
    WriteEditorIcons(out);
    WriteProvingGround(out);
}
}
