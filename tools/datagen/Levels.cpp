// Levels: the level files, their world-sprite pictures and collision images, the engine
// maps they name, and the menu level. One block list per level drives both the picture
// and the collision image, so what you see is what you stand on.
#include "DataGen.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace DataGen
{
namespace
{
// The kind fixes a block's colours in Collision: floor is red, wall green, ceiling blue, and empty
// space stays black. PaintBlocks uses the same kind, with Style and the level's Look, to choose
// the material that is drawn.
enum class BlockKind
{
    bkGround,   // floor from its bottom up to its top edge
    bkWall,     // wall over the whole rectangle
    bkPlatform, // a floor band under its top edge; drawn as a slab
    bkCrate,    // wall with a floor band on top
    bkCeiling   // floor band on top, ceiling underneath (a girder bridge)
};

// Selects the palette, scenery and block materials of a level. It has no effect on the collision
// image.
enum class Look
{
    lkStreet,
    lkYard,
    lkGraveyard
};

// Filled by position in the level lists, so the field order matters. {bkPlatform, 300, 110, 620,
// 150, 0} is a platform from x 300 to 620 whose walkable top is at y 150.
struct Block
{
    BlockKind Kind;
    float X0, Y0, X1, Y1; // world units; Y1 is the walkable top edge
    int Style = 0;        // picture variant
};

// Height in world units of the floor strip that Collision puts under a platform, crate or bridge
// top. It is deeper than the 36 to 40 units drawn for a platform, so the solid band reaches below
// the picture.
constexpr float kFloorBand = 64;

// The play sprite's rectangle and the picture sizes of one level.
struct Frame
{
    float X, Y, W, H;
    int TexW, TexH, ColW, ColH;

    // Maps world units, y up, to pixels, y down from the top edge Y + H. With the 3072 x 1536 play
    // frame at (-256, -384) and a 2048 x 1024 picture, world (0, 0) lands at pixel (170.7, 768).
    Vec2 Pixel(float x, float y, int w, int h) const { return {(x - X) / W * w, (Y + H - y) / H * h}; }
};

// Built with positional braces, so adding or moving a field means changing each level function and
// WriteMenuLevel. Those leave Blocks and Lamps empty in the braces and fill them afterwards.
struct LevelPlan
{
    std::string Name; // file stem: level00
    std::string Next; // next level file stem
    std::string MapTitle;
    Look Style;
    int Counts[3];
    Frame Play;
    std::vector<Block> Blocks;
    std::vector<float> Lamps; // x of street lamps standing on the ground
    // Painters add fixed offsets to this so that their patterns differ. The offsets stay below
    // 1000, the gap between the plans' seeds (1000, 2000, 3000, 4000), so two levels don't share a
    // noise seed.
    uint32_t Seed;
};

// Takes a copy, so the caller's path with forward slashes stays usable for the output files.
std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Collision image, drawn the right way round; mirrored when it is written.
Canvas Collision(const LevelPlan& plan)
{
    const Frame& f = plan.Play;
    Canvas c(f.ColW, f.ColH, Hex(0x000000));
    Rgba floor = Hex(0xff0000), wall = Hex(0x00ff00), ceiling = Hex(0x0000ff);
    // Takes world edges, with y1 as the upper one, and swaps them into a top-left and bottom-right
    // pixel corner. One collision pixel covers 3 world units in the play levels: x 300 gives
    // 185.33, rounded to 185, and x 620 gives exactly 292.
    auto rect = [&](float x0, float y0, float x1, float y1, const Rgba& col) {
        Vec2 a = f.Pixel(x0, y1, f.ColW, f.ColH), b = f.Pixel(x1, y0, f.ColW, f.ColH);
        // Whole pixels only: colour borders fall on pixel edges.
        c.FillRect(std::round(a.X), std::round(a.Y), std::round(b.X), std::round(b.Y), col);
    };
    // Later blocks overwrite earlier ones. Crates start at y -40, below the street's top edge at
    // 2, so they must follow the ground in the list for their wall colour to replace the floor
    // colour there.
    for (const Block& b : plan.Blocks) {
        switch (b.Kind) {
        case BlockKind::bkGround: rect(b.X0, b.Y0, b.X1, b.Y1, floor); break;
        case BlockKind::bkPlatform: rect(b.X0, b.Y1 - kFloorBand, b.X1, b.Y1, floor); break;
        case BlockKind::bkCrate:
            rect(b.X0, b.Y0, b.X1, b.Y1 - kFloorBand, wall);
            rect(b.X0, b.Y1 - kFloorBand, b.X1, b.Y1, floor);
            break;
        // The bridge from y 380 to 470 becomes floor from 406 to 470 and ceiling from 380 to 406.
        // A block of this kind must be taller than kFloorBand, or no height is left for the
        // ceiling.
        case BlockKind::bkCeiling:
            rect(b.X0, b.Y1 - kFloorBand, b.X1, b.Y1, floor);
            rect(b.X0, b.Y0, b.X1, b.Y1 - kFloorBand, ceiling);
            break;
        case BlockKind::bkWall: break;
        }
    }
    // Walls go in a second pass because the ground runs the full width of the level, under the
    // side walls. Drawn last, they stay solid wall from top to bottom whatever their place in the
    // list.
    for (const Block& b : plan.Blocks)
        if (b.Kind == BlockKind::bkWall)
            rect(b.X0, b.Y0, b.X1, b.Y1, wall);
    return c;
}

// Picture painter in world units over a canvas of the play sprite's texture size.
class Scene
{
public:
    Scene(const Frame& frame, uint32_t seed) : F(frame), Seed(seed), Picture(frame.TexW, frame.TexH, Hex(0x000000)) {}

    Vec2 P(float x, float y) const { return F.Pixel(x, y, F.TexW, F.TexH); }
    // Taken from the width alone, and used for radii in both directions. Circles keep their world
    // proportions when the height has the same ratio, as in the play frame: 2048 / 3072 and 1024 /
    // 1536 are both 2/3.
    float Scale() const { return F.TexW / F.W; } // pixels per world unit

    void Rect(float x0, float y0, float x1, float y1, const Shader& shade)
    {
        // The upper world edge y1 becomes the smaller pixel row, so the corners are passed as (x0,
        // y1) and (x1, y0).
        Vec2 a = P(x0, y1), b = P(x1, y0);
        Picture.FillRect(a.X, a.Y, b.X, b.Y, shade);
    }

    void Poly(const std::vector<Vec2>& world, const Rgba& c)
    {
        std::vector<Vec2> px;
        for (Vec2 w : world)
            px.push_back(P(w.X, w.Y));
        Picture.FillPolygon(px, c);
    }

    // World position of a pixel centre, for shaders that pattern in world units.
    Vec2 World(float px, float py) const { return {F.X + px / F.TexW * F.W, F.Y + F.H - py / F.TexH * F.H}; }

    // Held by reference, so the frame must outlive the scene. PaintBackdrop therefore keeps its
    // frame in a local declared before the scene.
    const Frame& F;
    uint32_t Seed;
    Canvas Picture;
};

// Covers the whole picture: a gradient down to the horizon and the flat horizon colour below it.
// It has to be the first painter called, since it would hide earlier work.
void Sky(Scene& s, Rgba top, Rgba horizon, float horizonY)
{
    Vec2 h = s.P(0, horizonY);
    s.Picture.VerticalGradient(0, h.Y, top, horizon);
    s.Picture.FillRect(0, h.Y, static_cast<float>(s.Picture.Width()), static_cast<float>(s.Picture.Height()), horizon);
    Random r(s.Seed + 1);
    for (int i = 0; i < 420; ++i) {
        float x = r.Range(0, static_cast<float>(s.Picture.Width())), y = r.Range(0, h.Y * 0.85f);
        // Stars fade towards the horizon: the factor is 1 at the top edge, 0.5 halfway down and
        // 0.15 at the lowest row allowed, 85% of the way.
        float b = r.Range(0.25f, 1.0f) * (1 - y / h.Y);
        s.Picture.Add(static_cast<int>(x), static_cast<int>(y), Rgba{b, b, b * 1.05f, 0}, 0.8f);
    }
}

void Moon(Scene& s, float x, float y, float radius, Rgba colour)
{
    Vec2 c = s.P(x, y);
    float r = radius * s.Scale();
    // The glow comes before the disc, so the disc covers the glow's bright centre and keeps its
    // own shading.
    s.Picture.Glow(c, r * 5, colour, 0.35f);
    s.Picture.FillEllipse(c, r, r, [&](float px, float py) {
        float n = Fbm(px / (r * 0.35f), py / (r * 0.35f), 4, s.Seed + 5);
        float shade = 0.82f + 0.18f * n;
        float dx = (px - c.X) / r, dy = (py - c.Y) / r;
        // Darkens the disc towards its rim: the factor is 1 in the centre and 0.75 where the
        // squared distance reaches 1.
        float limb = 1 - 0.25f * (dx * dx + dy * dy);
        return Scaled(colour, shade * limb);
    });
}

// A row of ruined buildings: jagged broken tops, a few lit windows.
void Skyline(Scene& s, float baseY, float minH, float maxH, float x0, float x1, Rgba colour, float windowChance,
             uint32_t seed)
{
    Random r(seed);
    float x = x0;
    // Buildings follow each other until x1 is passed, so the last one may stick out beyond it. The
    // step is at least 90 - 20 = 70 units, which guarantees that the loop ends.
    while (x < x1) {
        float w = r.Range(90, 260), h = r.Range(minH, maxH);
        std::vector<Vec2> outline{{x, baseY}, {x, baseY + h}};
        int teeth = r.Int(2, 5);
        // Spreads the break points evenly over the width: two teeth sit at 1/3 and 2/3. Each is
        // cut down by up to 35% of the height, so none falls below 65%.
        for (int t = 1; t <= teeth; ++t) {
            float tx = x + w * t / (teeth + 1);
            outline.push_back({tx, baseY + h - r.Range(0, h * 0.35f)});
        }
        outline.push_back({x + w, baseY + h * r.Range(0.55f, 1.0f)});
        outline.push_back({x + w, baseY});
        s.Poly(outline, colour);
        // A random number is drawn for each window cell, and a second one for a lit window's tint.
        // Changing windowChance therefore also changes the shapes of the buildings that follow.
        for (float wy = baseY + 30; wy < baseY + h * 0.6f; wy += 42)
            for (float wx = x + 18; wx < x + w - 24; wx += 36)
                if (r.Unit() < windowChance) {
                    Rgba lit = Mix(Hex(0xffb050), Hex(0xffe8a0), r.Unit());
                    s.Rect(wx, wy, wx + 14, wy + 20, [&](float, float) { return lit; });
                    Vec2 c = s.P(wx + 7, wy + 10);
                    s.Picture.Glow(c, 24 * s.Scale(), lit, 0.18f);
                }
        // A negative gap lets neighbours overlap by up to 20 units, which breaks up the regular
        // row.
        x += w + r.Range(-20, 30);
    }
}

// Blends a band of mist over whatever is already painted, so its place in the order of calls
// decides what it veils. y0 is the lower world edge and y1 the upper one; rows outside the picture
// are clipped.
void Fog(Scene& s, float y0, float y1, Rgba colour, float strength, uint32_t seed)
{
    Vec2 a = s.P(0, y1), b = s.P(0, y0);
    for (int y = std::max(0, static_cast<int>(a.Y)); y < std::min(s.Picture.Height(), static_cast<int>(b.Y)); ++y) {
        float t = (y - a.Y) / (b.Y - a.Y);
        // Half a sine wave: nothing at the upper and lower edges and full strength midway, so the
        // band has no visible border.
        float band = std::sin(t * 3.14159f);
        for (int x = 0; x < s.Picture.Width(); ++x) {
            // The noise is stretched to 160 pixels across against 50 down, which gives long flat
            // wisps. It works in pixels, not world units.
            float n = Fbm(x / 160.0f, y / 50.0f, 4, seed);
            s.Picture.Blend(x, y, colour, band * strength * (0.4f + 0.9f * n));
        }
    }
}

// The returned shader keeps a reference to the scene and must be used while the scene lives; topY
// is copied. It paints 30 units of stones under the walkable edge and earth below them.
Shader Cobbles(const Scene& s, float topY)
{
    return [&s, topY](float px, float py) {
        Vec2 w = s.World(px, py);
        float depth = topY - w.Y;
        // Shifts alternate rows by 17, half of the 34-unit stone width, so that vertical joints
        // don't line up.
        float row = std::floor(w.Y / 22), off = std::fmod(row, 2) * 17;
        float cx = std::fmod(std::fabs(w.X + off), 34) / 34, cy = std::fmod(std::fabs(w.Y), 22) / 22;
        // Distance in world units to the nearest joint. At 33 units into a stone the right joint
        // is 1 unit away, which is under 2.5 and so is painted as a gap.
        float gap = std::min(std::min(cx, 1 - cx) * 34, std::min(cy, 1 - cy) * 22);
        float n = Fbm(w.X / 40, w.Y / 40, 4, s.Seed + 9);
        Rgba stone = Mix(Hex(0x4a4a52), Hex(0x6a6a70), n);
        Rgba dirt = Mix(Hex(0x2a221c), Hex(0x3e3228), Fbm(w.X / 60, w.Y / 30, 4, s.Seed + 11));
        if (depth < 30) {
            Rgba c = gap < 2.5f ? Hex(0x24242a) : stone;
            return depth < 5 ? Mix(c, Hex(0x8a8a92), 0.5f) : c;
        }
        float rock = Fbm(w.X / 25, w.Y / 25, 3, s.Seed + 13);
        // Earth darkens with depth: 250 units below the paving the factor is 0.5, and from 300
        // units on it stays at 0.4.
        return Scaled(rock > 0.74f ? Mix(dirt, Hex(0x48443f), 0.45f) : dirt, 1 - std::min(0.6f, (depth - 30) / 500));
    };
}

Shader Asphalt(const Scene& s, float topY)
{
    return [&s, topY](float px, float py) {
        Vec2 w = s.World(px, py);
        float depth = topY - w.Y;
        float n = Fbm(w.X / 12, w.Y / 12, 4, s.Seed + 21);
        if (depth < 26) {
            Rgba c = Mix(Hex(0x3a3a3e), Hex(0x58585c), n);
            // Draws cracks where the noise crosses 0.5. Taking the thin range around one value
            // turns smooth noise into winding lines instead of spots.
            float crack = std::fabs(Fbm(w.X / 90, w.Y / 20, 3, s.Seed + 23) - 0.5f);
            if (crack < 0.015f)
                c = Hex(0x1c1c1e);
            return depth < 4 ? Hex(0xb8a040) : c; // painted kerb line
        }
        Rgba soil = Mix(Hex(0x2c2420), Hex(0x403630), Fbm(w.X / 50, w.Y / 40, 4, s.Seed + 25));
        return Scaled(soil, 1 - std::min(0.6f, (depth - 26) / 500));
    };
}

Shader Bricks(const Scene& s, Rgba base)
{
    return [&s, base](float px, float py) {
        Vec2 w = s.World(px, py);
        // Alternate rows move by half of a 40-unit brick. The fabs keeps the shift positive for
        // rows below y 0.
        float row = std::floor(w.Y / 18), off = std::fmod(std::fabs(row), 2) * 20;
        // fabs alone would mirror the pattern around x 0. Adding 4000, exactly 100 bricks, keeps
        // the value positive across the play frame and leaves the vertical joints in step with the
        // floor((w.X + off) / 40) used for the brick tone.
        float bx = std::fmod(std::fabs(w.X + off + 4000), 40), by = std::fmod(std::fabs(w.Y + 4000), 18);
        bool mortar = bx < 3 || by < 3;
        float n = Fbm(w.X / 30, w.Y / 30, 4, s.Seed + 31);
        // Rounding down gives the noise the same input across a brick cell, so the tone varies
        // from brick to brick and not within one.
        float brick = (Noise(std::floor((w.X + off) / 40), row, s.Seed + 33) - 0.5f) * 0.3f;
        Rgba c = mortar ? Hex(0x3a3430) : Scaled(base, 0.8f + brick + 0.3f * n);
        float soot = Fbm(w.X / 200, w.Y / 120, 3, s.Seed + 35);
        return Scaled(c, 0.55f + 0.45f * soot);
    };
}

Shader Concrete(const Scene& s, Rgba base)
{
    return [&s, base](float px, float py) {
        Vec2 w = s.World(px, py);
        float n = Fbm(w.X / 20, w.Y / 20, 5, s.Seed + 41);
        bool seam = std::fmod(std::fabs(w.Y + 4000), 96) < 3 || std::fmod(std::fabs(w.X + 4000), 128) < 3;
        Rgba c = Scaled(base, 0.7f + 0.45f * n);
        if (seam)
            c = Scaled(base, 0.45f);
        // Lines of equal x + y are diagonals, so the 60-unit cycle gives slanted stripes, 30
        // yellow and 30 dark. They fill the band between y 120 and 170 and replace the concrete
        // and its seams there.
        float stripe = std::fmod(std::fabs(w.X + w.Y + 8000), 60);
        if (w.Y > 120 && w.Y < 170)
            c = stripe < 30 ? Hex(0xc8a020) : Hex(0x202020);
        return c;
    };
}

Shader Planks(const Scene& s, float topY)
{
    return [&s, topY](float px, float py) {
        Vec2 w = s.World(px, py);
        float depth = topY - w.Y;
        float plank = std::floor(w.X / 64);
        // The plank number goes into the seed, so the grain breaks at plank borders. Converting a
        // negative float to unsigned is undefined, so planks need x at 0 or above; the plank
        // platforms start at x 300.
        float grain = Fbm(w.X / 70, w.Y / 4, 3, s.Seed + static_cast<uint32_t>(plank) * 7 + 51);
        Rgba c = Mix(Hex(0x5a3c22), Hex(0x8a6238), grain);
        c = Scaled(c, 0.85f + 0.3f * (Noise(plank, 1, s.Seed + 53) - 0.5f));
        // The lit top edge wins over the dark joint: within 3 units of the top the wood is
        // brightened even where two planks meet.
        if (std::fmod(std::fabs(w.X + 4000), 64) < 2.5f || depth < 3)
            c = Scaled(c, depth < 3 ? 1.35f : 0.45f);
        if (depth > 28)
            c = Scaled(c, 0.6f);
        return c;
    };
}

Shader Girder(const Scene& s, float topY, Rgba base)
{
    return [&s, topY, base](float px, float py) {
        Vec2 w = s.World(px, py);
        float depth = topY - w.Y;
        float rust = Fbm(w.X / 30, w.Y / 10, 4, s.Seed + 61);
        // Rust shows only where the noise exceeds 0.45 and grows from there: 0.75 gives a mix of
        // 0.48.
        Rgba c = Mix(base, Hex(0x7a3a1a), std::max(0.0f, rust - 0.45f) * 1.6f);
        // Sized for the 38-unit platform: a 7-unit flange at the top and bottom with a recessed
        // web between. In the 90-unit bridge everything deeper than 31 counts as flange, so its
        // lower part is plain.
        bool flange = depth < 7 || depth > 31;
        c = Scaled(c, flange ? 1.15f : 0.7f);
        float rivet = std::fmod(std::fabs(w.X + 4000), 48);
        if (!flange && rivet > 20 && rivet < 26 && std::fabs(depth - 19) < 3)
            c = Hex(0xa0a0a0);
        if (!flange) {
            // The bar moves 2 units sideways per unit of depth, so over the 24-unit web it crosses
            // 48 units, one full repeat, and the bars join into a continuous run. It is tested
            // after the rivets and covers them where they meet.
            float diag = std::fmod(std::fabs(w.X + 4000 + (depth - 7) * 2), 48);
            if (diag < 4)
                c = Scaled(base, 1.0f);
        }
        return c;
    };
}

Shader CrateWood(const Scene& s, const Block& b)
{
    return [&s, b](float px, float py) {
        Vec2 w = s.World(px, py);
        // Height is measured from y 0 and not from b.Y0, because PaintBlocks draws crates from the
        // ground line up. Using the sunken -40 would push the frame and braces out of place.
        float u = (w.X - b.X0) / (b.X1 - b.X0), v = (w.Y - 0) / (b.Y1 - 0);
        float grain = Fbm(w.X / 6, w.Y / 60, 3, s.Seed + 71);
        Rgba c = Mix(Hex(0x6a4a28), Hex(0x9a7446), grain);
        bool frame = u < 0.1f || u > 0.9f || v < 0.1f || v > 0.9f;
        // Two diagonal braces: one where u equals v, the other where u equals 1 - v, each with a
        // tolerance of 0.07.
        bool brace = std::fabs(u - v) < 0.07f || std::fabs(u - (1 - v)) < 0.07f;
        if (frame || brace)
            c = Scaled(Mix(Hex(0x7a5430), Hex(0xa88050), grain), 1.1f);
        if (std::fabs(u - 0.1f) < 0.015f || std::fabs(u - 0.9f) < 0.015f || std::fabs(v - 0.1f) < 0.015f ||
            std::fabs(v - 0.9f) < 0.015f)
            c = Hex(0x2a1a0c);
        return c;
    };
}

Shader Container(const Scene& s, const Block& b, Rgba base)
{
    return [&s, b, base](float px, float py) {
        Vec2 w = s.World(px, py);
        float rib = std::fmod(std::fabs(w.X - b.X0), 16) / 16;
        // One sine cycle per 16-unit rib: light is 1.05 a quarter of the way across and 0.45 at
        // three quarters, which makes a flat colour look corrugated.
        float light = 0.75f + 0.3f * std::sin(rib * 6.283f);
        float dirt = Fbm(w.X / 40, w.Y / 40, 4, s.Seed + 81);
        Rgba c = Scaled(base, light * (0.7f + 0.4f * dirt));
        if (w.X - b.X0 < 6 || b.X1 - w.X < 6 || b.Y1 - w.Y < 6 || w.Y - b.Y0 < 6)
            c = Scaled(base, 0.45f);
        return c;
    };
}

Shader Earth(const Scene& s, float topY)
{
    return [&s, topY](float px, float py) {
        Vec2 w = s.World(px, py);
        float depth = topY - w.Y;
        float n = Fbm(w.X / 30, w.Y / 30, 4, s.Seed + 91);
        // The noise depends on x alone, so the grass has a ragged lower edge and no loose patches
        // in the soil.
        if (depth < 10 + 8 * Noise(w.X / 14, 0, s.Seed + 93))
            return Mix(Hex(0x1e3a1a), Hex(0x3a5a2a), n); // grass
        Rgba soil = Mix(Hex(0x2a2018), Hex(0x3e3024), n);
        return Scaled(soil, 1 - std::min(0.6f, depth / 500));
    };
}

// Large dressed stones with moss in the joints.
Shader Masonry(const Scene& s)
{
    return [&s](float px, float py) {
        Vec2 w = s.World(px, py);
        float row = std::floor(w.Y / 40), off = std::fmod(std::fabs(row), 2) * 34;
        float bx = std::fmod(std::fabs(w.X + off + 4000), 68), by = std::fmod(std::fabs(w.Y + 4000), 40);
        bool joint = bx < 3 || by < 3;
        float n = Fbm(w.X / 16, w.Y / 16, 4, s.Seed + 95);
        float block = (Noise(std::floor((w.X + off) / 68), row, s.Seed + 97) - 0.5f) * 0.25f;
        Rgba c = joint ? Hex(0x1a2418) : Scaled(Hex(0x6a6e68), 0.75f + block + 0.3f * n);
        float moss = Fbm(w.X / 80, w.Y / 50, 3, s.Seed + 99);
        // Moss fades in above 0.62 instead of starting sharply: 0.72 gives a mix of 0.4, and 0.87
        // or more covers the stone.
        if (moss > 0.62f)
            c = Mix(c, Hex(0x3a5a2a), std::min(1.0f, (moss - 0.62f) * 4));
        return c;
    };
}

Shader Slab(const Scene& s, float topY)
{
    return [&s, topY](float px, float py) {
        Vec2 w = s.World(px, py);
        float depth = topY - w.Y;
        float n = Fbm(w.X / 10, w.Y / 10, 4, s.Seed + 101);
        Rgba c = Scaled(Hex(0x7a7a74), 0.7f + 0.4f * n);
        if (depth < 4)
            c = Scaled(c, 1.3f);
        // The slab is drawn 40 units deep; shading its last 10 makes them read as the underside.
        if (depth > 30)
            c = Scaled(c, 0.6f);
        if (Fbm(w.X / 40, w.Y / 20, 3, s.Seed + 103) > 0.66f)
            c = Mix(c, Hex(0x3a5a2a), 0.6f);
        return c;
    };
}

// A stone tomb with a cross on its side.
Shader Tomb(const Scene& s, const Block& b)
{
    return [&s, b](float px, float py) {
        Vec2 w = s.World(px, py);
        // Both values are fractions of the tomb, with v counted from the ground line where drawing
        // starts. On the tomb from x 300 to 430 with its top at 110, the lid begins at about y 95
        // and the cross is about 10 units wide.
        float u = (w.X - b.X0) / (b.X1 - b.X0), v = w.Y / b.Y1;
        float n = Fbm(w.X / 8, w.Y / 8, 4, s.Seed + 105);
        Rgba c = Scaled(Hex(0x70706a), 0.65f + 0.4f * n);
        if (v > 0.86f)
            c = Scaled(c, 1.2f); // lid
        if (std::fabs(v - 0.86f) < 0.02f || u < 0.03f || u > 0.97f)
            c = Hex(0x20221e);
        bool cross = (std::fabs(u - 0.5f) < 0.04f && v > 0.2f && v < 0.75f) ||
                     (std::fabs(v - 0.58f) < 0.035f && std::fabs(u - 0.5f) < 0.16f);
        if (cross)
            c = Scaled(c, 0.5f);
        return c;
    };
}

// Headstones, crosses and bare trees in the mist behind the play area.
void Cemetery(Scene& s, float x0, float x1, Rgba colour, uint32_t seed)
{
    Random r(seed);
    for (float x = x0; x < x1; x += r.Range(50, 130)) {
        float h = r.Range(40, 90);
        if (r.Unit() < 0.5f) {
            s.Rect(x - 5, 0, x + 5, h, [&](float, float) { return colour; });
            s.Rect(x - 20, h * 0.6f, x + 20, h * 0.75f, [&](float, float) { return colour; });
        } else {
            s.Rect(x - 18, 0, x + 18, h * 0.7f, [&](float, float) { return colour; });
            // A flat ellipse centred on the upper edge of the slab rounds off the headstone.
            Vec2 c = s.P(x, h * 0.7f);
            s.Picture.FillEllipse(c, 18 * s.Scale(), 14 * s.Scale(), [&](float, float) { return colour; });
        }
    }
    for (float x : {x0 + 300, x0 + 1400, x0 + 2300}) {
        // Needs std::function because a plain lambda can't call itself by name. Each call draws
        // one limb and then its children, so branches start where their parent ends. The angle is
        // measured from straight up, hence sin for x and cos for y.
        std::function<void(Vec2, float, float, float, int)> branch = [&](Vec2 a, float angle, float len, float width,
                                                                         int depth) {
            Vec2 b = a + Vec2{std::sin(angle), std::cos(angle)} * len;
            s.Picture.FillCapsule(s.P(a.X, a.Y), s.P(b.X, b.Y), width * s.Scale(), width * 0.7f * s.Scale(), colour);
            if (depth == 0)
                return;
            // Limbs split in two at even depths and in three at odd ones. Starting at depth 4
            // gives 1 + 2 + 6 + 12 + 36 = 57 limbs per tree, so one more level would multiply the
            // drawing work.
            for (int i = 0; i < 2 + (depth % 2); ++i)
                branch(b, angle + r.Range(-0.8f, 0.8f), len * r.Range(0.55f, 0.75f), width * 0.65f, depth - 1);
        };
        branch({x, 0}, r.Range(-0.1f, 0.1f), 220, 14, 4);
    }
}

// A church with a steeple, in silhouette.
void Church(Scene& s, float x, Rgba colour)
{
    s.Rect(x, 0, x + 420, 300, [&](float, float) { return colour; });
    s.Poly({{x - 10, 300}, {x + 210, 430}, {x + 430, 300}}, colour);
    s.Rect(x + 300, 0, x + 380, 560, [&](float, float) { return colour; });
    s.Poly({{x + 290, 560}, {x + 340, 760}, {x + 390, 560}}, colour);
    s.Rect(x + 336, 760, x + 344, 820, [&](float, float) { return colour; });
    s.Rect(x + 322, 790, x + 358, 798, [&](float, float) { return colour; });
    Rgba lit = Hex(0xc0ffb0);
    // Pointed windows sit on the finished silhouette, so this has to follow the wall. The glass is
    // dimmed to 0.55 and a wide faint glow adds the light around it.
    for (float wx : {x + 60, x + 140, x + 220}) {
        s.Poly({{wx, 120}, {wx + 30, 120}, {wx + 30, 200}, {wx + 15, 225}, {wx, 200}}, Scaled(lit, 0.55f));
        s.Picture.Glow(s.P(wx + 15, 170), 60 * s.Scale(), lit, 0.12f);
    }
}

void Lamp(Scene& s, float x, float groundY, Rgba light)
{
    Rgba iron = Hex(0x15161a);
    // The post starts 10 units below the ground line. PaintLevel draws lamps before the blocks, so
    // the ground then covers the foot.
    s.Rect(x - 4, groundY - 10, x + 4, groundY + 240, [&](float, float) { return iron; });
    s.Rect(x - 4, groundY + 232, x + 40, groundY + 240, [&](float, float) { return iron; });
    s.Poly({{x + 24, groundY + 232}, {x + 48, groundY + 232}, {x + 44, groundY + 216}, {x + 28, groundY + 216}},
           Hex(0x2a2a30));
    Vec2 bulb = s.P(x + 36, groundY + 214);
    s.Picture.FillCircle(bulb, 6 * s.Scale(), Mix(light, Hex(0xffffff), 0.6f));
    s.Picture.Glow(bulb, 90 * s.Scale(), light, 0.55f);
    // Pool of light on the ground.
    Vec2 pool = s.P(x + 36, groundY + 4);
    // Thirteen faint glows, each one pixel lower than the last, build up into a soft pool that is
    // a little taller than a single glow.
    for (int dy = -6; dy <= 6; ++dy)
        s.Picture.Glow(pool + Vec2{0, static_cast<float>(dy)}, 110 * s.Scale(), light, 0.03f);
}

void Posts(Scene& s, const Block& b, Rgba colour)
{
    // Supports down to the ground; scenery only (not in the collision image).
    for (float x : {b.X0 + 20, b.X1 - 28}) {
        // Posts end 36 units below the top, at the underside of the plank deck. The deck or girder
        // must be painted afterwards to close the join.
        s.Rect(x, 0, x + 10, b.Y1 - 36, [&](float, float) { return colour; });
        s.Rect(x + 2, 0, x + 4, b.Y1 - 36, [&](float, float) { return Scaled(colour, 1.5f); });
    }
    s.Poly({{b.X0 + 24, b.Y1 - 40}, {b.X0 + 30, b.Y1 - 40}, {b.X1 - 22, 10}, {b.X1 - 28, 10}}, Scaled(colour, 0.8f));
}

// What lies under the street: stones, a pipe, and the bones of earlier nights.
void Underground(Scene& s, const Block& b, Look look)
{
    // The stones, bones and skulls share this one sequence, so changing a count or a range in an
    // early loop moves everything placed after it. In the graveyard the coffins draw from it too.
    Random r(s.Seed + 500);
    float top = b.Y1 - 40, bottom = b.Y0 + 10;
    // Matches the darkening in the ground shaders, down to the same minimum of 0.4, so that buried
    // things fade along with the soil around them.
    auto depthShade = [&](float y) { return 1 - std::min(0.6f, (b.Y1 - y) / 500); };
    // A pipe running along under the street, with flanges.
    float pipeY = b.Y1 - 150, radius = 22;
    if (look == Look::lkGraveyard) {
        // Coffins, end on, in their rows.
        for (float x = b.X0 + 180; x < b.X1 - 150; x += r.Range(260, 420)) {
            float y = pipeY + r.Range(-20, 20);
            s.Poly({{x, y - 20}, {x + 120, y - 24}, {x + 140, y}, {x + 120, y + 24}, {x, y + 20}, {x - 10, y}},
                   Hex(0x140c08));
            s.Poly({{x + 4, y - 16}, {x + 118, y - 20}, {x + 134, y}, {x + 118, y + 20}, {x + 4, y + 16}, {x - 4, y}},
                   Scaled(Hex(0x4a3220), depthShade(y)));
        }
    } else {
        Rgba pipe = look == Look::lkStreet ? Hex(0x5a4a3a) : Hex(0x5a5e64);
        s.Rect(b.X0, pipeY - radius, b.X1, pipeY + radius, [&](float, float py) {
            Vec2 w = s.World(0, py);
            // Runs from -1 at the bottom of the pipe to 1 at its top. The light is 0.3 at the
            // bottom, 1.0 in the middle and 0.8 at the top, which makes the strip look round; max
            // keeps the root valid just past the edge.
            float n = (w.Y - pipeY) / radius;
            float light = 0.55f + 0.45f * std::sqrt(std::max(0.0f, 1 - n * n)) + 0.25f * n;
            return Scaled(pipe, light * depthShade(w.Y));
        });
        for (float x = b.X0 + 140; x < b.X1; x += 320)
            s.Rect(x, pipeY - radius - 5, x + 16, pipeY + radius + 5, [&](float, float) { return Scaled(pipe, 0.6f); });
    }
    for (int i = 0; i < 140; ++i) {
        float x = r.Range(b.X0, b.X1), y = r.Range(bottom, top);
        // Leaves 34 units above and below the pipe's centre line free of stones. The same strip is
        // kept clear in the graveyard, where the coffins lie. Skipped stones are not replaced, so
        // fewer than 140 may appear.
        if (std::fabs(y - pipeY) < radius + 12)
            continue;
        float rx = r.Range(5, 16), ry = rx * r.Range(0.5f, 0.8f);
        Rgba stone = Scaled(Mix(Hex(0x4a4640), Hex(0x6a645a), r.Unit()), depthShade(y));
        Vec2 c = s.P(x, y);
        float k = s.Scale();
        // A dark ellipse 1.5 units larger goes first and remains visible as an outline. The bones
        // and skulls below use the same method.
        s.Picture.FillEllipse(c, (rx + 1.5f) * k, (ry + 1.5f) * k, [&](float, float) { return Hex(0x120e0c); });
        s.Picture.FillEllipse(c, rx * k, ry * k, [&](float px, float py) {
            // Pixel rows grow downwards, so c.Y - py is positive above the centre: the top of the
            // stone gets 1.35, the bottom 0.65, and the right side is slightly darker than the
            // left.
            float lit = 1 + 0.35f * ((c.Y - py) / (ry * k)) - 0.1f * ((px - c.X) / (rx * k));
            return Scaled(stone, lit);
        });
    }
    Rgba bone = Hex(0xcfc6ae);
    for (int i = 0; i < 9; ++i) {
        float x = r.Range(b.X0 + 100, b.X1 - 100), y = r.Range(bottom + 40, top - 30);
        float angle = r.Range(0, 3.14159f), len = r.Range(18, 30);
        // Half the length to either side, so (x, y) is the middle of the bone.
        Vec2 d{std::cos(angle) * len / 2, std::sin(angle) * len / 2};
        Vec2 a = s.P(x - d.X, y - d.Y), e = s.P(x + d.X, y + d.Y);
        float k = s.Scale();
        Rgba col = Scaled(bone, depthShade(y));
        s.Picture.FillCapsule(a, e, 3.2f * k, 3.2f * k, Hex(0x1a1612));
        s.Picture.FillCapsule(a, e, 2.0f * k, 2.0f * k, col);
        for (Vec2 end : {a, e}) {
            s.Picture.FillCircle(end, 4.2f * k, Hex(0x1a1612));
            s.Picture.FillCircle(end, 3.0f * k, col);
        }
    }
    for (int i = 0; i < 3; ++i) {
        float x = r.Range(b.X0 + 200, b.X1 - 200), y = r.Range(bottom + 60, top - 40);
        Vec2 c = s.P(x, y);
        float k = s.Scale();
        Rgba col = Scaled(bone, depthShade(y));
        // A skull built from the back forwards: dark outline, cranium, jaw, two eye sockets and a
        // nose. Positive y offsets go down the picture, which puts the jaw and nose below the
        // centre.
        s.Picture.FillEllipse(c, 13 * k, 12 * k, [&](float, float) { return Hex(0x1a1612); });
        s.Picture.FillEllipse(c, 11.5f * k, 10.5f * k, [&](float, float) { return col; });
        s.Picture.FillRect(c.X - 6 * k, c.Y + 6 * k, c.X + 6 * k, c.Y + 12 * k, col);
        s.Picture.FillCircle(c + Vec2{-4.5f * k, 0}, 3.2f * k, Hex(0x140f0c));
        s.Picture.FillCircle(c + Vec2{4.5f * k, 0}, 3.2f * k, Hex(0x140f0c));
        s.Picture.FillRect(c.X - 1 * k, c.Y + 3 * k, c.X + 1 * k, c.Y + 6 * k, Hex(0x140f0c));
    }
}

void PaintBlocks(Scene& s, const LevelPlan& plan)
{
    // Paints in list order, while Collision leaves walls to a second pass. Walls must therefore
    // come last in Blocks, or the ground would be painted over their feet while the collision
    // image still shows wall.
    for (const Block& b : plan.Blocks) {
        switch (b.Kind) {
        case BlockKind::bkGround:
            s.Rect(b.X0, b.Y0, b.X1, b.Y1,
                   plan.Style == Look::lkStreet ? Cobbles(s, b.Y1)
                                                : (plan.Style == Look::lkYard ? Asphalt(s, b.Y1) : Earth(s, b.Y1)));
            // Underground places its pipe 150 units below the top, so it needs deep ground. The
            // play levels are 386 deep; the menu floor is 128, where the pipe would lie at y -22,
            // outside the picture.
            if (b.Y1 - b.Y0 > 300)
                Underground(s, b, plan.Style);
            break;
        case BlockKind::bkWall:
            if (plan.Style == Look::lkStreet)
                s.Rect(b.X0, b.Y0, b.X1, b.Y1, Bricks(s, Hex(0x8a4a34)));
            else if (plan.Style == Look::lkYard)
                s.Rect(b.X0, b.Y0, b.X1, b.Y1, Concrete(s, Hex(0x6a6a68)));
            else
                s.Rect(b.X0, b.Y0, b.X1, b.Y1, Masonry(s));
            break;
        case BlockKind::bkPlatform:
            // For platforms, Style 0 is planks on posts, 2 is a stone slab on pillars, and other
            // values give a girder. The supports are painted first, so the deck covers their upper
            // ends.
            if (b.Style == 0) {
                Posts(s, b, Hex(0x3a2a1c));
                s.Rect(b.X0, b.Y1 - 36, b.X1, b.Y1, Planks(s, b.Y1));
            } else if (b.Style == 2) {
                // A stone slab on two pillars (a mausoleum roof).
                for (float x : {b.X0 + 24, b.X1 - 54})
                    s.Rect(x, 0, x + 30, b.Y1 - 36, Masonry(s));
                s.Rect(b.X0, b.Y1 - 40, b.X1, b.Y1, Slab(s, b.Y1));
            } else {
                Posts(s, b, Hex(0x2a2c30));
                s.Rect(b.X0, b.Y1 - 38, b.X1, b.Y1, Girder(s, b.Y1, Hex(0x4a5058)));
            }
            break;
        case BlockKind::bkCeiling: s.Rect(b.X0, b.Y0, b.X1, b.Y1, Girder(s, b.Y1, Hex(0x5a4a40))); break;
        case BlockKind::bkCrate:
            // Crates are drawn from y 0 although the block starts at -40. The sunken part exists
            // only for collision, where it overlaps the ground and leaves no gap under the crate.
            // Style 0 is wood, 3 a tomb, 1 a blue container and others a red one.
            if (b.Style == 0)
                s.Rect(b.X0, 0, b.X1, b.Y1, CrateWood(s, b));
            else if (b.Style == 3)
                s.Rect(b.X0, 0, b.X1, b.Y1, Tomb(s, b));
            else
                s.Rect(b.X0, 0, b.X1, b.Y1, Container(s, b, b.Style == 1 ? Hex(0x2a6a8a) : Hex(0x9a3a24)));
            break;
        }
    }
}

// Paints from back to front: sky, moon, far scenery, fog, nearer scenery, lamps, blocks and a last
// thin mist. The order is what creates the depth, since later layers cover earlier ones and the
// fog dims just what is already there.
Canvas PaintLevel(const LevelPlan& plan)
{
    Scene s(plan.Play, plan.Seed);
    if (plan.Style == Look::lkStreet) {
        Sky(s, Hex(0x04060e), Hex(0x1e2a48), 120);
        Moon(s, 1900, 900, 70, Hex(0xf4f0dc));
        // The base lies at -10, below the ground's top edge at 2, so the ground painted later
        // hides the feet of the buildings.
        Skyline(s, -10, 380, 760, -300, 2900, Hex(0x141a2a), 0.04f, plan.Seed + 100);
        Fog(s, 120, 520, Hex(0x5a6a8a), 0.35f, plan.Seed + 101);
        Skyline(s, -10, 200, 520, -300, 2900, Hex(0x0c0e16), 0.07f, plan.Seed + 102);
    } else if (plan.Style == Look::lkGraveyard) {
        Sky(s, Hex(0x020806), Hex(0x1c3a2c), 120);
        Moon(s, 2200, 940, 60, Hex(0xdaf0d4));
        Skyline(s, -10, 200, 420, -300, 2900, Hex(0x0e1a14), 0.02f, plan.Seed + 130);
        Church(s, 900, Hex(0x0a120e));
        Fog(s, 60, 420, Hex(0x6a9a7a), 0.4f, plan.Seed + 131);
        Cemetery(s, -100, 2700, Hex(0x08100c), plan.Seed + 132);
    } else {
        Sky(s, Hex(0x0a0204), Hex(0x5a1a10), 140);
        Moon(s, 700, 880, 90, Hex(0xff6a40));
        Skyline(s, -10, 300, 640, -300, 2900, Hex(0x1e0c0c), 0.03f, plan.Seed + 110);
        Fog(s, 100, 460, Hex(0x8a3a2a), 0.3f, plan.Seed + 111);
        // Chimneys of the works.
        for (float x : {400.0f, 1250.0f, 2150.0f}) {
            s.Rect(x, 0, x + 46, 880, [&](float, float) { return Hex(0x100808); });
            s.Rect(x - 6, 860, x + 52, 880, [&](float, float) { return Hex(0x180c0c); });
        }
        Skyline(s, -10, 160, 420, -300, 2900, Hex(0x0e0606), 0.05f, plan.Seed + 112);
    }
    for (float x : plan.Lamps)
        Lamp(s, x, 0, plan.Style == Look::lkGraveyard ? Hex(0xb0ffc0) : Hex(0xffc070));
    PaintBlocks(s, plan);
    Rgba groundFog =
        plan.Style == Look::lkStreet ? Hex(0x7080a0) : (plan.Style == Look::lkYard ? Hex(0xa05040) : Hex(0x80b090));
    Fog(s, -30, 90, groundFog, plan.Style == Look::lkGraveyard ? 0.3f : 0.18f, plan.Seed + 120);
    return s.Picture;
}

// The backdrop behind and below a level: sky, far ruins and dark ground, all scenery.
Canvas PaintBackdrop(Look look, uint32_t seed)
{
    // The right and top edges meet those of the play sprite: -4096 + 6912 = 2816 and -2048 + 3200
    // = 1152. WriteLevel places the backdrop with the same rectangle, so a change here must be
    // made there too.
    Frame f{-4096, -2048, 6912, 3200, 1024, 512, 16, 16};
    Scene s(f, seed);
    if (look == Look::lkStreet) {
        Sky(s, Hex(0x04060e), Hex(0x18223a), -100);
        Skyline(s, -100, 300, 900, -4200, 3000, Hex(0x10141e), 0.03f, seed + 1);
        s.Rect(-4200, -2100, 3000, -100, [&](float px, float py) {
            Vec2 w = s.World(px, py);
            // The ground darkens downwards: the factor is 0.975 at y -100 and about 0.49 at the
            // bottom edge, -2048.
            return Scaled(Mix(Hex(0x1a1614), Hex(0x2a2420), Fbm(w.X / 200, w.Y / 200, 4, seed + 2)), 1 + w.Y / 4000);
        });
    } else if (look == Look::lkGraveyard) {
        Sky(s, Hex(0x020806), Hex(0x14261e), -100);
        Skyline(s, -100, 200, 600, -4200, 3000, Hex(0x0c1610), 0.01f, seed + 1);
        s.Rect(-4200, -2100, 3000, -100, [&](float px, float py) {
            Vec2 w = s.World(px, py);
            return Scaled(Mix(Hex(0x141a12), Hex(0x222a1c), Fbm(w.X / 200, w.Y / 200, 4, seed + 2)), 1 + w.Y / 4000);
        });
    } else {
        Sky(s, Hex(0x0a0204), Hex(0x3a120c), -100);
        Skyline(s, -100, 300, 800, -4200, 3000, Hex(0x180a0a), 0.02f, seed + 1);
        s.Rect(-4200, -2100, 3000, -100, [&](float px, float py) {
            Vec2 w = s.World(px, py);
            return Scaled(Mix(Hex(0x1c1412), Hex(0x2c201c), Fbm(w.X / 200, w.Y / 200, 4, seed + 2)), 1 + w.Y / 4000);
        });
    }
    return s.Picture;
}

LevelPlan Street()
{
    LevelPlan p{"level00",
                "level01",
                "Level 00: Ash Street",
                Look::lkStreet,
                {3, 2, 1},
                {-256, -384, 3072, 1536, 2048, 1024, 1024, 512},
                {},
                {},
                1000};
    // The ground comes first and the side walls last, as PaintBlocks needs. The walls fill the
    // frame's outer 128 units on the left and 256 on the right, over its full height, and close
    // off the street from x -128 to 2560.
    p.Blocks = {
        {BlockKind::bkGround, -256, -384, 2816, 2},       {BlockKind::bkPlatform, 300, 110, 620, 150, 0},
        {BlockKind::bkPlatform, 470, 280, 760, 320, 1},   {BlockKind::bkPlatform, 860, 260, 1160, 300, 0},
        {BlockKind::bkPlatform, 1050, 430, 1400, 470, 1}, {BlockKind::bkPlatform, 1320, 120, 1640, 160, 0},
        {BlockKind::bkPlatform, 1720, 290, 2060, 330, 1}, {BlockKind::bkPlatform, 2180, 130, 2470, 170, 0},
        {BlockKind::bkCrate, 760, -40, 860, 100, 0},      {BlockKind::bkCrate, 2080, -40, 2160, 90, 0},
        {BlockKind::bkWall, -256, -384, -128, 1152},      {BlockKind::bkWall, 2560, -384, 2816, 1152},
    };
    p.Lamps = {120, 1180, 2330};
    return p;
}

LevelPlan Yard()
{
    LevelPlan p{"level01",    "level02", "Level 01: The Works",
                Look::lkYard, {3, 3, 2}, {-256, -384, 3072, 1536, 2048, 1024, 1024, 512},
                {},           {},        2000};
    // Here Style 1 means a girder on a platform but a blue container on a crate. The one bkCeiling
    // block is the bridge, which is solid from below as well as walkable.
    p.Blocks = {
        {BlockKind::bkGround, -256, -384, 2816, 2},       {BlockKind::bkCrate, 380, -40, 640, 150, 1},
        {BlockKind::bkPlatform, 560, 280, 900, 320, 1},   {BlockKind::bkCrate, 1020, -40, 1120, 100, 0},
        {BlockKind::bkCeiling, 1000, 380, 1500, 470, 0},  {BlockKind::bkPlatform, 1250, 130, 1560, 170, 1},
        {BlockKind::bkPlatform, 1620, 290, 1960, 330, 1}, {BlockKind::bkCrate, 1980, -40, 2260, 160, 2},
        {BlockKind::bkPlatform, 2150, 320, 2460, 360, 1}, {BlockKind::bkWall, -256, -384, -128, 1152},
        {BlockKind::bkWall, 2560, -384, 2816, 1152},
    };
    p.Lamps = {140, 1700};
    return p;
}

LevelPlan Graveyard()
{
    // Next points back to level00, which closes the chain of three levels into a loop.
    LevelPlan p{"level02",
                "level00",
                "Level 02: Saint Morva's Yard",
                Look::lkGraveyard,
                {4, 3, 2},
                {-256, -384, 3072, 1536, 2048, 1024, 1024, 512},
                {},
                {},
                4000};
    p.Blocks = {
        {BlockKind::bkGround, -256, -384, 2816, 2},       {BlockKind::bkCrate, 300, -40, 430, 110, 3},
        {BlockKind::bkPlatform, 520, 120, 820, 160, 2},   {BlockKind::bkPlatform, 900, 280, 1200, 320, 2},
        {BlockKind::bkPlatform, 1300, 130, 1600, 170, 2}, {BlockKind::bkPlatform, 1420, 430, 1760, 470, 2},
        {BlockKind::bkPlatform, 1780, 260, 2060, 300, 2}, {BlockKind::bkCrate, 1900, -40, 2040, 120, 3},
        {BlockKind::bkPlatform, 2160, 120, 2460, 160, 2}, {BlockKind::bkWall, -256, -384, -128, 1152},
        {BlockKind::bkWall, 2560, -384, 2816, 1152},
    };
    p.Lamps = {150, 2380};
    return p;
}

// The texture is given relative to Data with forward slashes. The play sprite of level00 gives
// "Object1=ground,Data\Textures\Levels\level00.jpg,-256,-384,0,3072,1536". Commas separate the
// fields, so a name must not contain one.
std::string ObjectLine(int n, const std::string& name, const std::string& texture, int x, int y, int z, int w, int h)
{
    return "Object" + std::to_string(n) + "=" + name + "," + Backslashed("Data/" + texture) + "," + std::to_string(x) +
           "," + std::to_string(y) + "," + std::to_string(z) + "," + std::to_string(w) + "," + std::to_string(h) + "\n";
}

// next is a bare file stem that is expanded here, so "level01" becomes
// Data\ZombieMaps\level01.zombie. mapName is written as given, so the caller converts its slashes.
// counts must hold three values.
std::string Mapinfo(const std::string& mapName, const std::string& next, const int counts[3])
{
    return "[Mapinfo]\n"
           "Mapname=" +
           mapName +
           "\n"
           "NextMap=" +
           Backslashed("Data/ZombieMaps/" + next + ".zombie") +
           "\n"
           "ZombieCount1=" +
           std::to_string(counts[0]) +
           "\n"
           "ZombieCount2=" +
           std::to_string(counts[1]) +
           "\n"
           "ZombieCount3=" +
           std::to_string(counts[2]) + "\n";
}

void WriteLevel(Output& out, const LevelPlan& plan)
{
    const Frame& f = plan.Play;
    std::string backdrop = "Textures/Levels/" + plan.Name + "_back";
    std::string play = "Textures/Levels/" + plan.Name;
    out.Jpg(backdrop + ".jpg", PaintBackdrop(plan.Style, plan.Seed + 7), 88);
    // Plain black is the colour Collision uses for empty space, so the backdrop has nothing to
    // stand on or bump into.
    out.Jpg(backdrop + "_Col.jpg", Canvas(16, 16, Hex(0x000000)), 100);
    out.Jpg(play + ".jpg", PaintLevel(plan), 88);
    Canvas collision = Collision(plan);
    out.Preview(play + "_Col_unmirrored", collision);
    // The mirrored copy is the one the level uses; the preview above keeps the readable
    // orientation for checking by eye.
    out.Jpg(play + "_Col.jpg", collision.FlippedHorizontally(), 100);

    // Scenery first (drawn first, behind); it reaches only left and down, so the zombies'
    // spawn range stays over the play sprite.
    int right = static_cast<int>(f.X + f.W), top = static_cast<int>(f.Y + f.H);
    std::string level = Mapinfo(Backslashed("Data/Maps/" + plan.Name + ".map"), plan.Next, plan.Counts) +
                        "[Objects]\n" +
                        ObjectLine(0, "backdrop", backdrop + ".jpg", -4096, -2048, 300, right + 4096, top + 2048) +
                        ObjectLine(1, "ground", play + ".jpg", static_cast<int>(f.X), static_cast<int>(f.Y), 0,
                                   static_cast<int>(f.W), static_cast<int>(f.H));
    out.Text("ZombieMaps/" + plan.Name + ".zombie", level);
    // The lamp positions go to the sounds and markers as well as to the picture, so moving a lamp
    // in the plan moves them together. The two light colours repeat those passed to Lamp in
    // PaintLevel and should be changed along with them.
    out.Text("Maps/" + plan.Name + ".map",
             "Karst3D v0.9 (DX9.2006)\n"
             "{?MAPINFO\n"
             "mapname=" +
                 plan.MapTitle +
                 "\n"
                 "mapauthor=Morvale team\n"
                 "mapmusic=" +
                 LevelMusic(plan.Name) +
                 "\n"
                 "mapdescription=Clear the street of the dead.%nEvery round brings more of them.\n"
                 "END}\n" +
                 LevelSounds(plan.Name, plan.Lamps) +
                 LevelMarkers(f.X, f.W, plan.Lamps, plan.Style == Look::lkGraveyard ? 0xb0ffc0u : 0xffc070u) +
                 LevelScriptSection(plan.Name, plan.MapTitle));
}

void WriteMenuLevel(Output& out)
{
    // Behind the menu screens: a dark yard with a floor and walls, for the zombies spawned there.
    LevelPlan p{"menu_bg", "", "", Look::lkStreet, {0, 0, 0}, {0, 0, 1024, 1024, 256, 256, 64, 64}, {}, {}, 3000};
    // The edges fall on whole collision pixels, at 16 units each: the floor top at 128 is row 56
    // and the walls are 4 pixels wide.
    p.Blocks = {
        {BlockKind::bkGround, 0, 0, 1024, 128},
        {BlockKind::bkWall, 0, 0, 64, 1024},
        {BlockKind::bkWall, 960, 0, 1024, 1024},
    };
    // Calls the painters directly instead of PaintLevel, whose moon, skylines and ground mist are
    // placed for the much wider play frame.
    Scene s(p.Play, p.Seed);
    Sky(s, Hex(0x04060e), Hex(0x1e2a48), 200);
    Skyline(s, 120, 200, 500, -50, 1100, Hex(0x10141e), 0.05f, p.Seed + 1);
    PaintBlocks(s, p);
    out.Jpg("Textures/Levels/menu_bg.jpg", s.Picture, 88);
    out.Jpg("Textures/Levels/menu_bg_Col.jpg", Collision(p).FlippedHorizontally(), 100);
    // No engine map; round 0 gives one zombie of each kind, hidden behind the menu screens.
    int none[3] = {0, 0, 0};
    // The map name is left empty, while NextMap leads to level00, the first playable level. The
    // object rectangle repeats the plan's 1024 x 1024 frame, so picture and collision cover the
    // same area.
    out.Text("ZombieMaps/Menu.zombie", Mapinfo("", "level00", none) + "[Objects]\n" +
                                           ObjectLine(0, "menubg", "Textures/Levels/menu_bg.jpg", 0, 0, 0, 1024, 1024));
}
}

// The entry point for the level data. Adding a level takes a new plan function, a call here and a
// change to the Next field of the level before it, since nothing checks that the named files
// exist.
void WriteLevels(Output& out)
{
    WriteMenuLevel(out);
    WriteLevel(out, Street());
    WriteLevel(out, Yard());
    WriteLevel(out, Graveyard());
}
}
