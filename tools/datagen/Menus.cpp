// Menus: the screen backgrounds, the buttons (normal "_" and hover files), the check box,
// the credits panel and the game-over picture. Each is designed at the size and shape it
// shows on the 800 x 600 screen (times a supersampling factor), then stored at a
// power-of-two size; the stretch back on screen restores the proportions.
#include "DataGen.h"
#include "Lettering.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace DataGen
{
namespace
{
// Paints the menu artwork entirely from code. WriteMenus drives it: scene functions fill one large
// Canvas from back to front with shared helpers for stars, ruins, fog, trees and figures, then
// darken the edges and letter the result. Words reach a picture through Letter, usually after
// FitSize has chosen their size. Plates, boxes and panels are built on their own layer, so that
// halo, rim and clean face can be stacked in that order. The shrunken pictures stay in memory
// after being written, because the mock screens at the end are assembled from them.
constexpr float kPi = 3.14159265f;

// The lettering of one screen: fitted into a box, with outline, shadow and optional glow.
struct TextStyle
{
    // The styles below are filled by position, so the order of these fields matters: face gradient
    // from top to bottom, edge, glow colour, glow strength, edge width.
    Rgba Top, Bottom, Edge;
    Rgba GlowColour{0, 0, 0, 0};
    // Zero switches the glow off in Letter, and GlowColour is then not used.
    float GlowStrength = 0;
    float EdgeWidth = 0.06f; // relative to the size
};

// Measures once at size 100 and scales in proportion, assuming that width grows linearly with
// size. A text 400 wide at 100, fitted into 300 x 90, gives min(90, 300 * 100 / 400) = 75.
int FitSize(Lettering& font, const std::string& text, float maxWidth, float maxHeight)
{
    float width100 = font.Measure(text, 100);
    // Text without width, such as an empty string, takes the full height instead of dividing by
    // zero.
    float size = std::min(maxHeight, width100 > 0 ? maxWidth * 100 / width100 : maxHeight);
    // Rounding down keeps the text inside the box, but the floor of 6 wins over the box when that
    // is very small.
    return std::max(6, static_cast<int>(size));
}

// Draws text centred at (cx, baseline) in the given size, on a layer just big enough for it
// and its glow, then composites that layer.
void Letter(Canvas& c, Lettering& font, const std::string& text, int size, float cx, float baseline,
            const TextStyle& style)
{
    float width = font.Measure(text, size);
    // The margin must hold everything that spreads beyond the letters. At size 100 it is 58,
    // against a glow radius of 20, an outline of 6 and a shadow shifted by 5 and 7.
    int margin = size / 2 + 8;
    int lw = static_cast<int>(width) + 2 * margin, lh = size * 2 + 2 * margin;
    // The layer lands on whole pixels; the fraction lost here returns in the positions passed to
    // font.Draw. With cx 400.5, width 300 and size 100, ox is 192 and the text starts at 58.5
    // inside the layer.
    int ox = static_cast<int>(cx - width / 2) - margin, oy = static_cast<int>(baseline) - size - margin;
    Canvas layer(lw, lh);
    // The gradient starts 0.75 of the size above the baseline and ends 0.05 below it, so capitals
    // run through nearly the whole range from Top to Bottom.
    float localBase = baseline - oy, top = localBase - size * 0.75f;
    font.Draw(layer, text, size, cx - width / 2 - ox, localBase, [&](float, float y) {
        return Mix(style.Top, style.Bottom, std::clamp((y - top) / (size * 0.8f), 0.0f, 1.0f));
    });
    // The outline goes on a copy, because the untouched letters are needed again for the last
    // draw.
    Canvas edged = layer;
    edged.Outline(style.Edge, std::max(1, static_cast<int>(size * style.EdgeWidth)));
    if (style.GlowStrength > 0)
        c.Draw(edged.Halo(std::max(2, size / 5), style.GlowColour, style.GlowStrength), ox, oy);
    // The shadow is a dark halo moved right and down. The shifts are integer divisions, so below
    // size 14 it sits straight behind the text.
    c.Draw(edged.Halo(std::max(1, size / 14), Rgba{0, 0, 0, 0.85f}, 1.6f), ox + size / 20, oy + size / 14);
    c.Draw(edged, ox, oy);
    // The plain letters go on last, which keeps the edge colour off their faces.
    c.Draw(layer, ox, oy);
}

// Scatters dots between the top and the horizon; callers paint the sky first and the moon and
// ruins afterwards, so those cover stars.
void Stars(Canvas& c, float horizon, uint32_t seed)
{
    Random r(seed);
    for (int i = 0; i < 900; ++i) {
        float x = r.Range(0, static_cast<float>(c.Width())), y = r.Range(0, horizon);
        // Brightness falls to zero at the horizon, and a star halfway down has at most half
        // strength. This hides the lower limit of the star field.
        float b = r.Range(0.2f, 1.0f) * (1 - y / horizon);
        float size = r.Unit() < 0.08f ? 2.2f : 1.1f;
        c.FillEllipse({x, y}, size, size, [&](float, float) { return Rgba{1, 1, 1, b}; });
    }
}

// Lays a row of broken buildings from left to right, all standing on the line y = base. The
// windows argument is the chance that a window is lit; 0 leaves the row dark.
void Ruins(Canvas& c, float base, float minH, float maxH, Rgba colour, float windows, uint32_t seed)
{
    Random r(seed);
    // Starting left of the canvas lets the first building be cut by the edge instead of beginning
    // exactly on it.
    float x = -40;
    while (x < c.Width()) {
        float w = r.Range(70, 230), h = r.Range(minH, maxH);
        std::vector<Vec2> shape{{x, base}, {x, base - h}};
        int teeth = r.Int(2, 5);
        // The broken roof line: evenly spaced points, each dropped by up to 40 % of the building's
        // height.
        for (int t = 1; t <= teeth; ++t)
            shape.push_back({x + w * t / (teeth + 1), base - h + r.Range(0, h * 0.4f)});
        shape.push_back({x + w, base - h * r.Range(0.5f, 1.0f)});
        shape.push_back({x + w, base});
        c.FillPolygon(shape, colour);
        // The top row of windows starts at 60 % of the height, the deepest a roof point can drop,
        // so those notches do not cut into it.
        for (float wy = base - h * 0.6f; wy < base - 20; wy += 38)
            for (float wx = x + 14; wx < x + w - 20; wx += 30)
                if (r.Unit() < windows) {
                    Rgba lit = Mix(Hex(0xffa040), Hex(0xffe0a0), r.Unit());
                    c.FillRect(wx, wy, wx + 12, wy + 18, lit);
                    c.Glow({wx + 6, wy + 9}, 30, lit, 0.12f);
                }
        // The width is at least 70 and the overlap at most 25, so x advances by 45 or more and the
        // loop ends.
        x += w - r.Range(2, 25); // buildings overlap: no slits of sky between them
    }
}

// Blends a horizontal veil over what is already painted, so its place in the drawing order decides
// what lies in the mist. y1 must be greater than y0.
void FogBand(Canvas& c, float y0, float y1, Rgba colour, float strength, uint32_t seed)
{
    // Only the rows are clipped to the canvas. The fade below still uses the full band, so a band
    // reaching past the bottom is cut off there, not squeezed.
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(c.Height(), static_cast<int>(y1)); ++y) {
        // Half a sine wave: nothing at both borders and full strength in the middle, so the band
        // has no visible edge.
        float band = std::sin((y - y0) / (y1 - y0) * kPi);
        for (int x = 0; x < c.Width(); ++x)
            c.Blend(x, y, colour, band * strength * (0.35f + Fbm(x / 260.0f, y / 70.0f, 4, seed)));
    }
}

void DeadTree(Canvas& c, Vec2 root, float height, Rgba colour, uint32_t seed)
{
    Random r(seed);
    // A std::function held by reference lets the lambda call itself; the calls share one random
    // generator.
    std::function<void(Vec2, float, float, float, int)> branch = [&](Vec2 a, float angle, float len, float width,
                                                                     int depth) {
        // Angle 0 points straight up, because y grows downwards; positive angles lean right.
        Vec2 b = a + Vec2{std::sin(angle), -std::cos(angle)} * len;
        c.FillCapsule(a, b, width, width * 0.7f, colour);
        if (depth == 0)
            return;
        int n = r.Int(2, 3);
        for (int i = 0; i < n; ++i)
            branch(b, angle + r.Range(-0.8f, 0.8f), len * r.Range(0.55f, 0.75f), width * 0.65f, depth - 1);
    };
    // Depth 4 gives five generations of segments, at most 1 + 3 + 9 + 27 + 81 = 121 capsules. Each
    // further level can triple the last number.
    branch(root, r.Range(-0.1f, 0.1f), height * 0.45f, height * 0.045f, 4);
}

// base is the middle of the foot. A cross stands the full size high, a slab only 0.82 of it,
// including its rounded top.
void Grave(Canvas& c, Vec2 base, float size, Rgba colour, bool cross)
{
    if (cross) {
        c.FillRect(base.X - size * 0.08f, base.Y - size, base.X + size * 0.08f, base.Y, colour);
        c.FillRect(base.X - size * 0.32f, base.Y - size * 0.75f, base.X + size * 0.32f, base.Y - size * 0.6f, colour);
    } else {
        c.FillRect(base.X - size * 0.3f, base.Y - size * 0.6f, base.X + size * 0.3f, base.Y, colour);
        // Centred on the slab's upper edge, so only the upper half of the ellipse shows as the
        // rounding.
        c.FillEllipse({base.X, base.Y - size * 0.6f}, size * 0.3f, size * 0.22f, [&](float, float) { return colour; });
    }
}

// A shambling figure in silhouette: arms out, head hung.
void Shambler(Canvas& c, Vec2 foot, float height, Rgba colour, float step)
{
    // The body is laid out in units of 1/90 of the height, so all proportions follow from this one
    // factor. The head's top comes to 85 units, and the figure faces right.
    float u = height / 90;
    Vec2 hip = foot + Vec2{0, -42 * u};
    Vec2 neck = hip + Vec2{7 * u, -27 * u};
    c.FillCapsule(hip, neck, 7 * u, 8 * u, colour);
    c.FillCircle(neck + Vec2{4 * u, -8 * u}, 8 * u, colour);
    // step moves the two feet in opposite directions, so it sets the stride and not the facing: 3
    // puts them 18 units apart, -4 only 4.
    c.FillCapsule(hip, foot + Vec2{(6 + step) * u, -2 * u}, 4.5f * u, 3.5f * u, colour);
    c.FillCapsule(hip, foot + Vec2{(-6 - step) * u, -2 * u}, 4.5f * u, 3.5f * u, colour);
    c.FillCapsule(neck + Vec2{0, 3 * u}, neck + Vec2{26 * u, 2 * u}, 3.5f * u, 3 * u, colour);
    c.FillCapsule(neck + Vec2{-2 * u, 5 * u}, neck + Vec2{22 * u, 8 * u}, 3.5f * u, 3 * u, colour);
}

// Darkens towards the borders. The scenes call it before their lettering, so that the words keep
// their full brightness.
void Vignette(Canvas& c, float strength)
{
    for (int y = 0; y < c.Height(); ++y)
        for (int x = 0; x < c.Width(); ++x) {
            float dx = (x - c.Width() / 2.0f) / (c.Width() / 2.0f), dy = (y - c.Height() / 2.0f) / (c.Height() / 2.0f);
            // The squared distance is 0 in the middle, 1 at the centre of a side and 2 in a
            // corner. With strength 0.9 a side gets 0.585, while a corner would get 1.485 and is
            // held at 0.85.
            float k = std::clamp((dx * dx + dy * dy - 0.35f) * strength, 0.0f, 0.85f);
            c.Blend(x, y, Rgba{0, 0, 0, 1}, k);
        }
}

TextStyle TitleStyle() { return {Hex(0xf4ead0), Hex(0xb01810), Hex(0x120404), Hex(0xff3010, 1.0f), 0.9f, 0.05f}; }

// Backgrounds are designed at 2048 x 1536 (the 4:3 screen) and stored at 1024 x 1024.
constexpr int kBgW = 2048, kBgH = 1536;

// Puts the name at the same place and size on the three menu backgrounds, so it stays still when
// one replaces another.
void Title(Canvas& c, Lettering& font)
{
    int size = FitSize(font, "MORVALE", kBgW * 0.44f, kBgH * 0.11f);
    Letter(c, font, "MORVALE", size, kBgW / 2.0f, kBgH * 0.135f, TitleStyle());
}

Canvas MoonlitTown(Lettering& font)
{
    Canvas c(kBgW, kBgH);
    c.VerticalGradient(0, kBgH * 0.75f, Hex(0x03050c), Hex(0x24324e));
    c.FillRect(0, kBgH * 0.75f, kBgW, kBgH, Hex(0x0c0e14));
    // Stars come before the moon, whose disc then hides the ones behind it.
    Stars(c, kBgH * 0.7f, 11);
    Vec2 moon{kBgW * 0.47f, kBgH * 0.37f};
    c.Glow(moon, 520, Hex(0x9ab0e0), 0.35f);
    c.FillEllipse(moon, 120, 120,
                  [&](float x, float y) { return Scaled(Hex(0xf2f0e0), 0.8f + 0.2f * Fbm(x / 40, y / 40, 4, 12)); });
    // The far row stands higher and is lighter than the near one. The fog drawn between the two
    // rows veils only the far row, which gives the depth.
    Ruins(c, kBgH * 0.82f, 300, 700, Hex(0x141a2a), 0.03f, 13);
    FogBand(c, kBgH * 0.6f, kBgH * 0.9f, Hex(0x6a7a9a), 0.45f, 14);
    Ruins(c, kBgH * 0.92f, 160, 460, Hex(0x090b12), 0.06f, 15);
    // Begins slightly above the near row's base line at 0.92, so the ground covers the feet of the
    // buildings without a gap.
    c.FillRect(0, kBgH * 0.91f, kBgW, kBgH, Hex(0x07080c));
    FogBand(c, kBgH * 0.82f, kBgH * 1.02f, Hex(0x8090b0), 0.35f, 16);
    Vignette(c, 0.9f);
    Title(c, font);
    return c;
}

Canvas BloodMoonGraves(Lettering& font)
{
    Canvas c(kBgW, kBgH);
    c.VerticalGradient(0, kBgH * 0.78f, Hex(0x0c0204), Hex(0x6a1a10));
    c.FillRect(0, kBgH * 0.78f, kBgW, kBgH, Hex(0x120606));
    Stars(c, kBgH * 0.55f, 21);
    Vec2 moon{kBgW * 0.25f, kBgH * 0.36f};
    c.Glow(moon, 600, Hex(0xff4020), 0.4f);
    // The noise varies the brightness between the darker patches and the full colour, which gives
    // the disc its spots.
    c.FillEllipse(moon, 150, 150,
                  [&](float x, float y) { return Scaled(Hex(0xe05a34), 0.75f + 0.25f * Fbm(x / 45, y / 45, 4, 22)); });
    Ruins(c, kBgH * 0.8f, 200, 520, Hex(0x220a0a), 0.02f, 23);
    FogBand(c, kBgH * 0.62f, kBgH * 0.92f, Hex(0x8a3020), 0.4f, 24);
    // A hill of graves with dead trees and the dead walking over it.
    std::vector<Vec2> hill{{0, kBgH}, {0, kBgH * 0.86f}};
    for (int i = 0; i <= 32; ++i) {
        float x = kBgW * i / 32.0f;
        // The ridge is part of a sine wave, highest at about 29 % of the width and lowest at the
        // right edge.
        hill.push_back({x, kBgH * (0.86f - 0.05f * std::sin(x / kBgW * kPi * 1.3f + 0.4f))});
    }
    hill.push_back({kBgW, kBgH});
    c.FillPolygon(hill, Hex(0x080304));
    Random r(25);
    for (int i = 0; i < 26; ++i) {
        float x = r.Range(0, kBgW);
        // Repeats the ridge formula of the hill outline, so the two must change together. The
        // extra 6 pixels sink the foot into the ground: at x = 0 the ridge is at about 1291 and
        // the grave at 1297.
        float y = kBgH * (0.86f - 0.05f * std::sin(x / kBgW * kPi * 1.3f + 0.4f)) + 6;
        Grave(c, {x, y}, r.Range(40, 90), Hex(0x0a0405), r.Unit() < 0.5f);
    }
    DeadTree(c, {kBgW * 0.1f, kBgH * 0.86f}, 560, Hex(0x070203), 26);
    DeadTree(c, {kBgW * 0.88f, kBgH * 0.84f}, 640, Hex(0x070203), 27);
    Shambler(c, {kBgW * 0.55f, kBgH * 0.83f}, 170, Hex(0x0a0405), 3);
    Shambler(c, {kBgW * 0.66f, kBgH * 0.82f}, 150, Hex(0x0a0405), -4);
    Shambler(c, {kBgW * 0.42f, kBgH * 0.835f}, 130, Hex(0x0a0405), 5);
    FogBand(c, kBgH * 0.84f, kBgH * 1.04f, Hex(0x903828), 0.3f, 28);
    Vignette(c, 0.9f);
    Title(c, font);
    return c;
}

Canvas BurningCity(Lettering& font)
{
    Canvas c(kBgW, kBgH);
    c.VerticalGradient(0, kBgH * 0.8f, Hex(0x060404), Hex(0x7a2e0a));
    // Smoke columns.
    for (int y = 0; y < kBgH; ++y)
        for (int x = 0; x < kBgW; ++x) {
            // The x term in the second coordinate tilts the noise, so the smoke drifts at a slant.
            float n = Fbm(x / 300.0f, y / 200.0f + x / 1400.0f, 5, 31);
            // Noise below 0.45 leaves clear sky; 0.65 gives 0.44 before the fade. The last factor
            // thins the smoke towards the bottom, down to 60 %.
            float k = std::clamp((n - 0.45f) * 2.2f, 0.0f, 0.8f) * (1 - y / static_cast<float>(kBgH) * 0.4f);
            c.Blend(x, y, Hex(0x1a1210), k);
        }
    Ruins(c, kBgH * 0.84f, 320, 760, Hex(0x160c08), 0.05f, 32);
    Random r(33);
    for (int i = 0; i < 7; ++i) {
        // The fires come after the far ruins and before the near ones, so they light the far walls
        // while the near row stands dark in front of them.
        Vec2 fire{r.Range(0, kBgW), kBgH * r.Range(0.72f, 0.84f)};
        c.Glow(fire, r.Range(200, 380), Hex(0xff7020), 0.5f);
        c.Glow(fire, r.Range(60, 120), Hex(0xffd080), 0.5f);
    }
    Ruins(c, kBgH * 0.94f, 180, 480, Hex(0x0a0604), 0.0f, 34);
    c.FillRect(0, kBgH * 0.93f, kBgW, kBgH, Hex(0x080504));
    for (int i = 0; i < 260; ++i) { // embers
        Vec2 e{r.Range(0, kBgW), r.Range(kBgH * 0.2f, kBgH * 0.95f)};
        c.Glow(e, r.Range(4, 10), Hex(0xffa040), 0.9f);
    }
    FogBand(c, kBgH * 0.75f, kBgH * 1.0f, Hex(0x603020), 0.3f, 35);
    Vignette(c, 0.9f);
    Title(c, font);
    return c;
}

Canvas GameOver(Lettering& font)
{
    Canvas c(kBgW, kBgH);
    c.VerticalGradient(0, kBgH, Hex(0x1a0202), Hex(0x050000));
    Random r(41);
    // Blood splashes behind the words.
    for (int i = 0; i < 60; ++i) {
        Vec2 p{kBgW / 2.0f + r.Range(-700, 700), kBgH * 0.42f + r.Range(-260, 260)};
        float radius = r.Range(10, 110);
        c.FillEllipse(p, radius, radius * r.Range(0.6f, 1.0f), [&](float x, float y) {
            return Scaled(Hex(0x7a0606), 0.6f + 0.4f * Fbm(x / 30, y / 30, 3, 42));
        });
        // Some splashes run: a thin streak falls from the centre and narrows towards its end.
        if (r.Unit() < 0.4f)
            c.FillCapsule(p, p + Vec2{0, r.Range(80, 300)}, radius * 0.15f, radius * 0.08f, Hex(0x5a0404));
    }
    Ruins(c, kBgH * 1.0f, 120, 320, Hex(0x0a0000), 0.0f, 43);
    Vignette(c, 1.1f);
    int size = FitSize(font, "Game over", kBgW * 0.7f, kBgH * 0.2f);
    Letter(c, font, "Game over", size, kBgW / 2.0f, kBgH * 0.5f,
           {Hex(0xfff0e0), Hex(0xc02010), Hex(0x100000), Hex(0xff2000), 1.0f, 0.05f});
    int small = FitSize(font, "The dead have taken the town.", kBgW * 0.5f, kBgH * 0.045f);
    // The empty glow colour with strength 0 leaves this smaller line with just its shadow and
    // edge.
    Letter(c, font, "The dead have taken the town.", small, kBgW / 2.0f, kBgH * 0.62f,
           {Hex(0xd0c0b0), Hex(0x908070), Hex(0x100000), {}, 0, 0.06f});
    return c;
}

struct PlateBox
{
    // Edges and corner radius in canvas pixels. The radius must not exceed half the shorter side,
    // or the corner arcs would cross.
    float X0, Y0, X1, Y1, Corner;
};

// Returns the outline clockwise from the left end of the top left arc. The straight sides need no
// points of their own, as the polygon joins one arc to the next.
std::vector<Vec2> RoundedRect(const PlateBox& b)
{
    std::vector<Vec2> outline;
    for (int corner = 0; corner < 4; ++corner) {
        Vec2 centre{corner == 0 || corner == 3 ? b.X0 + b.Corner : b.X1 - b.Corner,
                    corner < 2 ? b.Y0 + b.Corner : b.Y1 - b.Corner};
        // Each corner begins a quarter turn after the one before. Seven points at 15 degree steps
        // make one arc, 28 points in all.
        float start = kPi + corner * kPi / 2;
        for (int i = 0; i <= 6; ++i) {
            float a = start + i * kPi / 12;
            outline.push_back(centre + Vec2{std::cos(a), std::sin(a)} * b.Corner);
        }
    }
    return outline;
}

// The iron plate: scratched and grimy, with a rim, a bevel, rivets and a drop shadow;
// the hover look is hot metal with an orange glow around it.
void Plate(Canvas& c, const PlateBox& b, bool hover)
{
    int h = c.Height();
    Canvas layer(c.Width(), h);
    Rgba top = hover ? Hex(0x8a3a1c) : Hex(0x4a4c52), bottom = hover ? Hex(0x3a0c06) : Hex(0x1a1b1f);
    layer.FillPolygon(RoundedRect(b), [&](float x, float y) {
        Rgba base = Mix(top, bottom, (y - b.Y0) / (b.Y1 - b.Y0));
        // The noise changes quickly across and slowly down, which makes upright streaks; only its
        // peaks above 0.8 become bright scratches.
        float scratch = Fbm(x / 3.0f, y / 40.0f, 2, hover ? 52 : 51);
        float grime = Fbm(x / 25.0f, y / 25.0f, 3, 53);
        return Scaled(base, 0.8f + 0.25f * grime + (scratch > 0.8f ? 0.25f : 0));
    });
    // The halos go down first, glow below shadow, so that the plate covers their middle.
    if (hover)
        c.Draw(layer.Halo(static_cast<int>(h * 0.06f), Hex(0xff5a18), 1.4f), 0, 0);
    c.Draw(layer.Halo(static_cast<int>(h * 0.02f), Rgba{0, 0, 0, 0.9f}, 1.5f), 3, 5);
    // The second outline is applied to the already outlined copy. Drawing the clean plate over it
    // leaves just the part beyond the plate's edge visible.
    Canvas rim = layer;
    rim.Outline(hover ? Hex(0xffb060) : Hex(0x8a8c90), 3);
    rim.Outline(Hex(0x0a0a0c), 2);
    c.Draw(rim, 0, 0);
    c.Draw(layer, 0, 0);
    // The light strip stays between the corner arcs, where the top edge is straight.
    c.FillRect(b.X0 + b.Corner, b.Y0 + 3, b.X1 - b.Corner, b.Y0 + 5,
               hover ? Rgba{1, 0.8f, 0.5f, 0.5f} : Rgba{1, 1, 1, 0.18f});
    // At 0.8 of the radius from both sides, a rivet sits about 0.28 radii from the centre of the
    // corner arc, well inside the metal.
    float inset = b.Corner * 0.8f;
    for (Vec2 rivet : {Vec2{b.X0 + inset, b.Y0 + inset}, Vec2{b.X1 - inset, b.Y0 + inset},
                       Vec2{b.X0 + inset, b.Y1 - inset}, Vec2{b.X1 - inset, b.Y1 - inset}}) {
        c.FillCircle(rivet + Vec2{1, 1.5f}, h * 0.018f, Rgba{0, 0, 0, 0.7f});
        c.FillCircle(rivet, h * 0.016f, hover ? Hex(0xe0a070) : Hex(0x9a9ca0));
    }
}

// One helmet per player above the plate, in the players' tints.
void Helmets(Canvas& c, int count, bool hover)
{
    int w = c.Width(), h = c.Height();
    for (int i = 0; i < count; ++i) {
        // Centres the row for whatever count: 2 gives offsets of -0.1 and +0.1 of the height, 3
        // gives -0.2, 0 and +0.2. A count of 0 draws nothing.
        Vec2 centre{w / 2.0f + (i - (count - 1) / 2.0f) * h * 0.2f, h * 0.24f};
        float hr = h * 0.075f;
        Rgba tint = i == 0 ? Hex(0x9ad090) : (i == 1 ? Hex(0x90a8e0) : Hex(0xe0d890));
        if (!hover)
            tint = Scaled(tint, 0.7f);
        std::vector<Vec2> dome;
        for (int j = 0; j <= 12; ++j) {
            // Runs from half a turn to a full turn, which is the upper half of the ellipse because
            // y points down.
            float a = kPi + kPi * j / 12;
            dome.push_back(centre + Vec2{std::cos(a) * hr * 1.3f, std::sin(a) * hr * 1.15f});
        }
        // A layer for each helmet lets the outline go around dome and brim as one shape.
        Canvas icon(w, h);
        icon.FillPolygon(dome, tint);
        icon.FillRect(centre.X - hr * 1.55f, centre.Y - hr * 0.05f, centre.X + hr * 1.55f, centre.Y + hr * 0.2f, tint);
        if (hover)
            c.Draw(icon.Halo(static_cast<int>(h * 0.03f), Hex(0xffa030), 1.2f), 0, 0);
        icon.Outline(Hex(0x0a0a0c), 3);
        c.Draw(icon, 0, 0);
    }
}

// One button look at twice its screen size: the plate fills most of the rectangle, the
// text is sized by the longest label of its group (sizing), so a group reads alike.
Canvas Button(Lettering& font, const std::string& text, const std::string& sizing, float displayW, float displayH,
              bool hover, int icons)
{
    int w = static_cast<int>(displayW * 2), h = static_cast<int>(displayH * 2);
    Canvas c(w, h);
    // With helmets the plate starts lower to leave room: they end at about 0.26 of the height and
    // the plate begins at 0.36.
    float y0 = h * (icons ? 0.36f : 0.24f), y1 = h * 0.78f;
    // The 5 % side margins must hold the hover glow. A 26 % button is 416 x 312 here, so each
    // margin is 20.8 pixels and the glow radius 18.
    PlateBox box{w * 0.05f, y0, w * 0.95f, y1, (y1 - y0) * 0.22f};
    Plate(c, box, hover);
    TextStyle style = hover ? TextStyle{Hex(0xffffff), Hex(0xffd070), Hex(0x3a0a00), Hex(0xffa030), 0.9f, 0.05f}
                            : TextStyle{Hex(0xe8e0d0), Hex(0xb0a898), Hex(0x0a0a0c), {}, 0, 0.05f};
    // The size comes from sizing and not from text, so sizing must be at least as wide as the
    // labels in its group for them to fit.
    int size = FitSize(font, sizing, (box.X1 - box.X0) * 0.8f, (y1 - y0) * 0.62f);
    // Letter expects a baseline, so the text is lowered by 0.36 of its size to bring the middle of
    // the letters to the middle of the plate.
    Letter(c, font, text, size, w / 2.0f, y0 + (y1 - y0) * 0.5f + size * 0.36f, style);
    Helmets(c, icons, hover);
    return c;
}

Canvas CheckBox(bool checked, bool hover)
{
    // Shown 5 % x 5 %: 40 x 30 pixels; designed at four times that.
    int w = 160, h = 120;
    Canvas c(w, h);
    Canvas box(w, h);
    // The 8 pixels above and below are just what the hover halo and the two outlines of 5 and 3
    // need; wider ones would be cut off.
    float x0 = 22, x1 = w - 22, y0 = 8, y1 = h - 8;
    box.FillRect(x0, y0, x1, y1, [&](float, float y) {
        return Mix(hover ? Hex(0x5a3020) : Hex(0x3a3c42), hover ? Hex(0x2a0c06) : Hex(0x141518), (y - y0) / (y1 - y0));
    });
    if (hover)
        c.Draw(box.Halo(8, Hex(0xff6020), 1.3f), 0, 0);
    Canvas rim = box;
    rim.Outline(hover ? Hex(0xffb060) : Hex(0x8a8c90), 5);
    rim.Outline(Hex(0x0a0a0c), 3);
    c.Draw(rim, 0, 0);
    c.Draw(box, 0, 0);
    if (checked) {
        Canvas tick(w, h);
        Rgba green = hover ? Hex(0xc0ff80) : Hex(0x70d040);
        // Both strokes share the point (72, 96) and the same width, so their round ends form a
        // clean joint.
        tick.FillCapsule({x0 + 20, h * 0.52f}, {w * 0.45f, y1 - 16}, 9, 9, green);
        tick.FillCapsule({w * 0.45f, y1 - 16}, {x1 - 12, y0 + 10}, 9, 9, green);
        c.Draw(tick.Halo(6, green, hover ? 1.0f : 0.5f), 0, 0);
        tick.Outline(Hex(0x0a1a04), 3);
        c.Draw(tick, 0, 0);
    }
    return c;
}

Canvas Credits(Lettering& font)
{
    // Shown 73 % x 73 %: 584 x 438 pixels; designed at twice that. The Close button covers
    // the bottom middle (from about 92 % down), so the text keeps above it.
    int w = 1168, h = 876;
    Canvas c(w, h);
    Canvas panel(w, h);
    panel.FillRect(24, 24, w - 24.0f, h - 24.0f, [&](float x, float y) {
        float n = Fbm(x / 60, y / 60, 4, 61);
        // The panel is slightly transparent, so the menu background shows faintly through it.
        return Rgba{0.07f + 0.05f * n, 0.06f + 0.03f * n, 0.06f + 0.03f * n, 0.9f};
    });
    Canvas rim = panel;
    rim.Outline(Hex(0x8a2a1a), 6);
    rim.Outline(Hex(0x0a0202), 4);
    c.Draw(rim, 0, 0);
    c.Draw(panel, 0, 0);
    Letter(c, font, "Made in the ruins of Morvale", FitSize(font, "Made in the ruins of Morvale", w * 0.75f, 60),
           w / 2.0f, 130, TitleStyle());
    TextStyle heading{Hex(0xff9a70), Hex(0xd05a3a), Hex(0x100202), {}, 0, 0.06f};
    TextStyle name{Hex(0xf0e8d8), Hex(0xc0b8a8), Hex(0x100202), {}, 0, 0.06f};
    struct Line
    {
        const char* Heading;
        const char* Name;
    };
    const Line lines[] = {
        {"Game design and programming", "The Morvale team"},
        {"Engine and device layer", "Karst3D and Vexel, by the Morvale team"},
        {"Art, levels and sound", "Drawn and synthesised by the team's datagen tool"},
        {"Lettering", "DejaVu Sans Bold"},
    };
    // Each entry takes 128 pixels: the heading at y and the name 52 below. Four entries leave y at
    // 762 and the closing line at 786, above the button's limit near 806. A fifth would push that
    // line to 914, off the canvas.
    float y = 250;
    for (const Line& line : lines) {
        Letter(c, font, line.Heading, 34, w / 2.0f, y, heading);
        Letter(c, font, line.Name, FitSize(font, line.Name, w * 0.8f, 44), w / 2.0f, y + 52, name);
        y += 128;
    }
    Letter(c, font, "Thanks for playing!", 40, w / 2.0f, y + 24,
           {Hex(0xffffff), Hex(0xffd070), Hex(0x3a0a00), Hex(0xffa030), 0.6f, 0.05f});
    return c;
}

// A picture of one screen as the GUI shows it (800 x 600), for looking at the layout.
struct Placed
{
    // Borrowed, not owned: the canvas must stay alive and in place until MockScreen returns.
    const Canvas* Picture;
    float X, Y, W, H; // percent of the screen
};

// Later parts are drawn over earlier ones. Resizing the stored pictures to their screen shape also
// shows whether their proportions come back correctly.
Canvas MockScreen(const Canvas& background, const std::vector<Placed>& parts)
{
    Canvas screen = background.Resample(800, 600);
    for (const Placed& p : parts) {
        // One percent is 8 pixels across and 6 down, so 26 x 26 percent becomes 208 x 156.
        Canvas shown = p.Picture->Resample(static_cast<int>(p.W * 8), static_cast<int>(p.H * 6));
        screen.Draw(shown, static_cast<int>(p.X * 8), static_cast<int>(p.Y * 6));
    }
    return screen;
}

struct ButtonLook
{
    const char* File;
    const char* Text;
    const char* Sizing; // the longest text of its group: one letter size per group
    float Percent;      // width and height in percent of the screen
    int Icons;
};
}

// Order matters in two places: the font must be ready before anything is drawn, and the previews
// need the finished pictures.
void WriteMenus(Output& out)
{
    Lettering font(kFontSource);
    // Nearly all the pictures need lettering, so without the font the function reports it and
    // returns before writing any file.
    if (!font.Ready()) {
        std::fprintf(stderr, "datagen: cannot open the font %s\n", kFontSource);
        return;
    }
    Canvas backgrounds[3] = {MoonlitTown(font).Resample(1024, 1024), BloodMoonGraves(font).Resample(1024, 1024),
                             BurningCity(font).Resample(1024, 1024)};
    Canvas gameOver = GameOver(font).Resample(1024, 1024);
    Canvas credits = Credits(font).Resample(512, 512);
    out.Jpg("menu/menu1.jpg", backgrounds[0], 90);
    out.Jpg("menu/menu2.jpg", backgrounds[1], 90);
    out.Jpg("menu/menu3.jpg", backgrounds[2], 90);
    out.Jpg("menu/gameover.jpg", gameOver, 90);
    // TGA keeps the alpha channel that the see-through panel needs; JPEG, used for the full
    // backgrounds, has none.
    out.Tga("menu/credits.tga", credits);

    // The previews below pick buttons by their index in this table, such as 4 for close and 6 to 8
    // for the players, so inserting a row means renumbering them.
    const ButtonLook buttons[] = {
        {"start", "Start", "Options", 26, 0},
        {"options", "Options", "Options", 26, 0},
        {"Creditsbutton", "Credits", "Options", 26, 0},
        {"quit", "Quit", "Options", 26, 0},
        {"close", "Close", "Close", 20, 0},
        {"next", "Next level", "Next level", 20, 0},
        {"p1", "1 Player", "3 Players", 26, 1},
        {"p2", "2 Players", "3 Players", 26, 2},
        {"p3", "3 Players", "3 Players", 26, 3},
    };
    // Filled in parallel with the table, one entry per row. Pointers into them are taken only
    // after the loop, since push_back may move the elements.
    std::vector<Canvas> normal, hover;
    for (const ButtonLook& b : buttons) {
        float w = 800 * b.Percent / 100, h = 600 * b.Percent / 100;
        std::string stem = std::string("menu/") + b.File;
        normal.push_back(Button(font, b.Text, b.Sizing, w, h, false, b.Icons).Resample(256, 128));
        hover.push_back(Button(font, b.Text, b.Sizing, w, h, true, b.Icons).Resample(256, 128));
        out.Tga(stem + "_.tga", normal.back());
        out.Tga(stem + ".tga", hover.back());
    }
    // The index is 2 for checked plus 1 for hover, so boxes[2] is the checked box without the
    // pointer on it.
    Canvas boxes[4] = {CheckBox(false, false).Resample(64, 64), CheckBox(false, true).Resample(64, 64),
                       CheckBox(true, false).Resample(64, 64), CheckBox(true, true).Resample(64, 64)};
    out.Tga("menu/checked_normal.tga", boxes[0]);
    out.Tga("menu/checked_over.tga", boxes[1]);
    out.Tga("menu/checked_checked.tga", boxes[2]);
    out.Tga("menu/checked_checkedover.tga", boxes[3]);

    // Shows one button in its hover look among normal ones, so both can be compared on the same
    // background.
    out.Preview("screen_main", MockScreen(backgrounds[0], {{&normal[0], 6, 20, 26, 26},
                                                           {&hover[1], 60, 30, 26, 26},
                                                           {&normal[2], 20, 70, 26, 26},
                                                           {&normal[3], 70, 75, 26, 26}}));
    out.Preview("screen_players",
                MockScreen(backgrounds[1],
                           {{&normal[6], 10, 20, 26, 26}, {&hover[7], 20, 70, 26, 26}, {&normal[8], 60, 40, 26, 26}}));
    out.Preview("screen_credits",
                MockScreen(backgrounds[2], {{&credits, 16, 13, 73, 73}, {&hover[4], 40, 80, 20, 20}}));
    out.Preview("screen_options",
                MockScreen(backgrounds[0], {{&boxes[2], 25, 30, 5, 5}, {&normal[4], 38, 80, 20, 20}}));
    out.Preview("screen_stage", MockScreen(backgrounds[1], {{&hover[5], 40, 80, 20, 20}}));
    out.Preview("screen_gameover", MockScreen(gameOver, {{&normal[4], 38, 80, 20, 20}}));
}
}
