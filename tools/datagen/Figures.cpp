// The figures' frames and their animation files, and the small effect pictures:
// gibs, the bullet tracer, the blood blob and the white-grey creation texture.
#include "DataGen.h"
#include "Figures.h"

#include <cmath>
#include <functional>

namespace DataGen
{
namespace
{
// Defines four figures as a style plus pose functions of a phase, and turns them into pictures and
// the text files that name them. For each figure WriteFigures builds the style, has the matching
// function compute its poses, and passes both to WriteAnimations, which writes the frames and
// frame lists and returns the index text to be saved. The painted frames also collect in one
// vector, joined by the two gibs, for a contact sheet. The effect pictures are computed directly
// on canvases, with fixed seeds for their noise.
constexpr float kPi = 3.14159265f;

struct Frame
{
    int Milliseconds;
    FigurePose Pose;
};

struct Animation
{
    std::string Name; // as the game asks for it
    std::string List; // frame-list file, below Data/
    std::string Stem; // frame picture names: stem + two digits + ".tga"
    std::vector<Frame> Frames;
};

// Output takes paths with '/', while the text inside the lists uses backslashes:
// "Data/Player/stand01.tga" becomes "Data\Player\stand01.tga".
std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// Leg targets of a walk or run cycle at phase 0..1: the near leg leads, the far leg is half
// a cycle behind; stance feet slide back along the ground, swing feet lift and come forward.
Vec2 StepFoot(float phase, float stride, float lift, float ankle, float centre)
{
    // Wraps the phase, so GaitPose can pass phase + 0.5 for the far leg without checking for
    // values past 1.
    phase -= std::floor(phase);
    if (phase < 0.5f) {
        // Stance: with a stride of 30 around 0 the foot slides from +15 to -15 at ankle height.
        float q = phase / 0.5f;
        return {centre + stride / 2 - q * stride, ankle};
    }
    // Swing: the foot returns from -15 to +15 and is highest at phase 0.75. Both halves agree in
    // place and height where they meet, so the foot does not jump between them.
    float q = (phase - 0.5f) / 0.5f;
    return {centre - stride / 2 + q * stride, ankle + lift * std::sin(kPi * q)};
}

// Filled by position in the gaits below, so reordering these fields would silently change each of
// them. Centre may be left out; it moves both feet along x.
struct Gait
{
    float HipY, Lean, Stride, Lift, Bob, Centre = 0;
};

FigurePose GaitPose(const FigureStyle& s, const Gait& g, float phase)
{
    FigurePose p;
    // Two rises per cycle, one for each step: with HipY 39 and Bob 1.2 the hip is at 40.2 at
    // phases 0 and 0.5 and at 37.8 at 0.25 and 0.75.
    p.HipY = g.HipY + g.Bob * std::cos(4 * kPi * phase);
    p.Lean = g.Lean;
    // The ankle rides one shin radius above y = 0, so the sole touches the ground line.
    p.Feet[0] = StepFoot(phase, g.Stride, g.Lift, s.ShinRadius, g.Centre);
    p.Feet[1] = StepFoot(phase + 0.5f, g.Stride, g.Lift, s.ShinRadius, g.Centre);
    return p;
}

// Samples the phase at i / count and so stops short of 1, which would repeat phase 0 and make the
// loop stutter. Six frames use 0, 1/6 and so on up to 5/6.
std::vector<Frame> Cycle(int count, int ms, const std::function<FigurePose(float)>& pose)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({ms, pose(static_cast<float>(i) / count)});
    return frames;
}

// The soldier holds the rifle at the near hand; the far hand rests on the handguard.
void Aim(FigurePose& p, Vec2 grip, float angle)
{
    p.Hands[0] = grip;
    p.GunAngle = angle;
    // A point 12 along the gun and 0.8 above its line, turned by the angle; at angle 0 it is the
    // grip plus {12, 0.8}. The hand thus stays on the gun however it is aimed.
    p.Hands[1] =
        grip + Vec2{std::cos(angle) * 12 - std::sin(angle) * 0.8f, std::sin(angle) * 12 + std::cos(angle) * 0.8f};
}

// Sets the kind and colours and leaves the body measures as FigureStyle initialises them;
// RookStyle does the same.
FigureStyle SoldierStyle()
{
    FigureStyle s;
    s.Kind = FigureKind::fkSoldier;
    s.Skin = Hex(0xe2b48e);
    s.Shirt = Hex(0xbdb898);
    s.Pants = Hex(0x77745a);
    s.Boots = Hex(0x34302a);
    s.Hair = Hex(0x7f8462);
    s.Eye = Hex(0x1a1410);
    s.Outline = Hex(0x121110);
    return s;
}

// The pose lambdas capture s by reference. Cycle calls them at once and returns finished frames,
// so nothing refers to s afterwards.
std::vector<Animation> SoldierAnimations(const FigureStyle& s)
{
    std::vector<Animation> list;
    list.push_back({"Stand", "Player/Stand.txt", "Player/stand", Cycle(2, 300, [&](float t) {
                        FigurePose p;
                        // Two frames give t = 0 and 0.5, so the breath is the grip rising by 0.8
                        // between them while the rest stays still.
                        float breathe = t < 0.5f ? 0 : 0.8f;
                        p.HipY = 40;
                        p.Lean = 0.04f;
                        p.Feet[0] = {4, s.ShinRadius};
                        p.Feet[1] = {-5, s.ShinRadius};
                        Aim(p, {5, 73 + breathe}, 0.1f);
                        return p;
                    })});
    list.push_back({"Run", "Player/Run.txt", "Player/run", Cycle(6, 70, [&](float t) {
                        FigurePose p = GaitPose(s, {39, 0.2f, 30, 11, 1.2f}, t);
                        // Uses the same wave and height as the hip's bob, so the rifle rises and
                        // falls with the body.
                        Aim(p, {8, 70 + 1.2f * std::cos(4 * kPi * t)}, 0.06f);
                        return p;
                    })});
    list.push_back({"Crouch", "Player/Crouch.txt", "Player/crouch", Cycle(1, 500, [&](float) {
                        FigurePose p;
                        p.HipY = 15;
                        p.HipX = -4;
                        p.Lean = 0.72f;
                        // Cancels most of the lean, so the soldier looks ahead while bent forward.
                        p.HeadTilt = -0.62f;
                        p.Feet[0] = {10, s.ShinRadius};
                        p.Feet[1] = {-15, s.ShinRadius};
                        Aim(p, {11, 41}, 0.04f);
                        return p;
                    })});
    list.push_back({"CrouchWalk", "Player/CrouchWalk.txt", "Player/crouchwalk", Cycle(4, 150, [&](float t) {
                        // The last value centres the steps at -3, close under the hip, which is
                        // set back to -4 on the next line.
                        FigurePose p = GaitPose(s, {14, 0.74f, 18, 3, 0.4f, -3}, t);
                        p.HipX = -4;
                        p.HeadTilt = -0.62f;
                        Aim(p, {11, 41 + 0.5f * std::cos(4 * kPi * t)}, 0.04f);
                        return p;
                    })});
    // In the air the legs tuck and kick, swapping every 250 ms.
    list.push_back({"Airborn", "Player/Airborn.txt", "Player/airborn", Cycle(2, 250, [&](float t) {
                        FigurePose p;
                        bool swap = t >= 0.5f;
                        p.HipY = 42;
                        p.Lean = 0.12f;
                        // The near foot goes from {9, 20} to {4, 12} and the far one from {-9, 8}
                        // to {-4, 15}, so the higher foot changes sides.
                        p.Feet[0] = swap ? Vec2{4, 12} : Vec2{9, 20};
                        p.Feet[1] = swap ? Vec2{-4, 15} : Vec2{-9, 8};
                        Aim(p, {7, swap ? 73.0f : 74.0f}, 0.14f);
                        return p;
                    })});
    return list;
}

FigureStyle RookStyle()
{
    FigureStyle s;
    s.Kind = FigureKind::fkRook;
    s.Skin = Hex(0x8ea27e);
    s.Shirt = Hex(0x7e5c3a);
    s.Pants = Hex(0x4c566c);
    s.Boots = Hex(0x3a3026);
    s.Hair = Hex(0x2a2a1e);
    s.Eye = Hex(0xf4eca0);
    s.Outline = Hex(0x10140e);
    return s;
}

// The three animations of a zombie kind; stem is the frame name stem ("zombie1").
std::vector<Animation> ZombieAnimations(const std::string& stem, const std::function<FigurePose(float)>& stand,
                                        const std::function<FigurePose(float)>& walk, int walkFrames,
                                        const std::vector<FigurePose>& attack)
{
    std::string upper = stem;
    // The list files begin with a capital ("Zombie1_Stand.txt") and the pictures do not
    // ("zombie1_stand01.tga"). The stem must not be empty.
    upper[0] = 'Z';
    std::vector<Animation> list;
    list.push_back({"Stand", "Zombies/" + upper + "_Stand.txt", "Zombies/" + stem + "_stand", Cycle(4, 500, stand)});
    list.push_back(
        {"Walk", "Zombies/" + upper + "_Walk.txt", "Zombies/" + stem + "_walk", Cycle(walkFrames, 160, walk)});
    Animation hit{"Attack", "Zombies/" + upper + "_Attack.txt", "Zombies/" + stem + "_attack", {}};
    for (const FigurePose& p : attack)
        hit.Frames.push_back({500, p}); // four frames of 500 ms: one swing per 1 s attack at double speed
    list.push_back(hit);
    return list;
}

std::vector<Animation> RookAnimations(const FigureStyle& s)
{
    // The hands move in opposite directions, so a single sway value gives an uneven grope.
    auto arms = [](FigurePose& p, float sway) {
        p.Hands[0] = {30 + sway, 59 - sway};
        p.Hands[1] = {26 - sway, 62 + sway};
    };
    auto stand = [&](float t) {
        FigurePose p;
        // The four frames get 0, 0.825, 1.65 and 0.875. Without the 0.1 * t term the second and
        // fourth would be equal.
        float sway = 0.8f - 0.8f * std::cos(2 * kPi * t) + 0.1f * t; // a slow lurch, no two frames alike
        p.HipY = 38;
        p.Lean = 0.26f + sway * 0.02f;
        p.HeadTilt = 0.35f;
        p.Feet[0] = {5, s.ShinRadius};
        p.Feet[1] = {-6, s.ShinRadius};
        p.Hands[0] = {20 + sway, 47};
        p.Hands[1] = {16, 50 - sway};
        return p;
    };
    auto walk = [&](float t) {
        FigurePose p = GaitPose(s, {38, 0.28f, 22, 6, 1.4f}, t);
        // Scales just the height above the resting ankle: the lift of 6 shrinks to 1.5, while the
        // stance height is unchanged.
        p.Feet[1].Y = s.ShinRadius + (p.Feet[1].Y - s.ShinRadius) * 0.25f; // the far leg drags
        p.Lean += 0.06f * std::sin(2 * kPi * t);                           // and the body lurches over it
        p.HeadTilt = 0.35f + 0.1f * std::sin(2 * kPi * t);
        arms(p, 2 * std::sin(2 * kPi * t));
        return p;
    };
    std::vector<FigurePose> attack;
    // One row per frame: near hand x and y, then far hand x and y. The hands start above the head,
    // come down forwards and draw back.
    float hands[4][4] = {{2, 82, -2, 84}, {20, 76, 16, 78}, {29, 63, 26, 66}, {19, 52, 15, 55}};
    float leans[4] = {0.05f, 0.3f, 0.45f, 0.32f};
    for (int i = 0; i < 4; ++i) {
        FigurePose p;
        p.HipY = 38;
        p.Lean = leans[i];
        // The head is thrown back for the wind-up and comes forward with the blow; the mouth opens
        // from the second frame on.
        p.HeadTilt = i == 0 ? -0.2f : 0.15f;
        p.MouthOpen = i >= 1;
        p.Feet[0] = {i >= 2 ? 9.0f : 5.0f, s.ShinRadius};
        p.Feet[1] = {-7, s.ShinRadius};
        p.Hands[0] = {hands[i][0], hands[i][1]};
        p.Hands[1] = {hands[i][2], hands[i][3]};
        attack.push_back(p);
    }
    return ZombieAnimations("zombie1", stand, walk, 6, attack);
}

FigureStyle WispStyle()
{
    FigureStyle s;
    s.Kind = FigureKind::fkWisp;
    s.Skin = Hex(0xd6dde2);
    s.Shirt = Hex(0xd6dde2);
    s.Pants = Hex(0x4e4e58);
    s.Boots = Hex(0xbcc4c8);
    s.Hair = Hex(0x1e1e22);
    s.Eye = Hex(0xff3a22);
    s.Outline = Hex(0x16161c);
    // Long, thin bones replace the default measures. Feet and gaits use s.ShinRadius, so a new
    // radius keeps the soles on the ground.
    s.Thigh = 23;
    s.Shin = 22;
    s.UpperArm = 17;
    s.ForeArm = 16;
    s.Torso = 26;
    s.HeadRadius = 7.5f;
    s.ThighRadius = 3.0f;
    s.ShinRadius = 2.5f;
    s.ArmRadius = 2.3f;
    s.ForeRadius = 2.0f;
    s.HipRadius = 5;
    s.ChestRadius = 6.2f;
    s.FootLength = 6;
    return s;
}

std::vector<Animation> WispAnimations(const FigureStyle& s)
{
    auto stand = [&](float t) {
        FigurePose p;
        float sway = 0.6f - 0.6f * std::cos(2 * kPi * t) + 0.1f * t;
        p.HipY = 36 + sway * 0.5f;
        // The deep stoop is nearly undone for the head: 0.62 - 0.55 leaves it at 0.07.
        p.Lean = 0.62f;
        p.HeadTilt = -0.55f;
        p.Feet[0] = {7, s.ShinRadius};
        p.Feet[1] = {-8, s.ShinRadius};
        p.Hands[0] = {17 + sway, 27};
        p.Hands[1] = {12, 30 - sway};
        return p;
    };
    auto walk = [&](float t) {
        FigurePose p = GaitPose(s, {37, 0.72f, 34, 11, 1.6f, 2}, t);
        p.HeadTilt = -0.65f;
        // The hands pass each other around x = 10: at a swing of 10 the near hand is at 0 and the
        // far one at 20. The near hand also rises, by 3 at that point.
        float swing = 10 * std::sin(2 * kPi * t);
        p.Hands[0] = {10 - swing, 34 + std::fabs(swing) * 0.3f};
        p.Hands[1] = {10 + swing, 36};
        return p;
    };
    std::vector<FigurePose> attack;
    float hands[4][4] = {{8, 76, 3, 74}, {27, 66, 22, 70}, {30, 21, 26, 28}, {16, 30, 12, 33}};
    float leans[4] = {0.15f, 0.5f, 0.9f, 0.7f};
    // The hip sinks to 32 in the third frame, together with the deepest lean and the lowest hands,
    // and then starts to come up.
    float hips[4] = {40, 37, 32, 35};
    for (int i = 0; i < 4; ++i) {
        FigurePose p;
        p.HipY = hips[i];
        p.Lean = leans[i];
        p.HeadTilt = -0.45f;
        p.MouthOpen = true;
        p.Feet[0] = {i >= 1 ? 11.0f : 6.0f, s.ShinRadius};
        p.Feet[1] = {-10, s.ShinRadius};
        p.Hands[0] = {hands[i][0], hands[i][1]};
        p.Hands[1] = {hands[i][2], hands[i][3]};
        attack.push_back(p);
    }
    return ZombieAnimations("zombie2", stand, walk, 6, attack);
}

FigureStyle QuellStyle()
{
    FigureStyle s;
    s.Kind = FigureKind::fkQuell;
    s.Skin = Hex(0x7e6a86);
    s.Shirt = Hex(0x545a66);
    s.Pants = Hex(0x40424c);
    s.Boots = Hex(0x1e1e22);
    s.Hair = Hex(0x18181a);
    s.Eye = Hex(0xff5a20);
    s.Outline = Hex(0x0c0c0e);
    // A heavy build: short bones with large radii. Since the torso's width comes from HipRadius
    // and ChestRadius, the belt widens with it.
    s.Thigh = 20;
    s.Shin = 19;
    s.UpperArm = 15;
    s.ForeArm = 14;
    s.Torso = 28;
    s.HeadRadius = 9;
    s.ThighRadius = 6.0f;
    s.ShinRadius = 5.0f;
    s.ArmRadius = 5.2f;
    s.ForeRadius = 4.6f;
    s.HipRadius = 10;
    s.ChestRadius = 13;
    s.FootLength = 7;
    return s;
}

std::vector<Animation> QuellAnimations(const FigureStyle& s)
{
    // The carrying pose shared by stand and walk: the muzzle points below the horizon and the
    // hands bob in opposite directions.
    auto lowered = [](FigurePose& p, float bob) {
        p.Hands[0] = {15, 45 + bob};
        p.GunAngle = -0.55f;
        p.Hands[1] = {-4, 42 - bob};
    };
    auto stand = [&](float t) {
        FigurePose p;
        float breathe = 0.5f - 0.5f * std::cos(2 * kPi * t) + 0.1f * t;
        p.HipY = 37;
        p.Lean = 0.08f;
        p.HeadTilt = 0.1f;
        p.Feet[0] = {6, s.ShinRadius};
        p.Feet[1] = {-7, s.ShinRadius};
        lowered(p, breathe);
        return p;
    };
    auto walk = [&](float t) {
        FigurePose p = GaitPose(s, {37, 0.12f, 18, 5, 1.6f}, t);
        lowered(p, 1.5f * std::sin(2 * kPi * t));
        return p;
    };
    std::vector<FigurePose> attack;
    for (int i = 0; i < 4; ++i) {
        FigurePose p;
        // Frames 0 and 2 fire with the gun level and a flash; 1 and 3 show the recoil, with the
        // muzzle raised by 0.16 and the hands drawn back.
        bool fire = i % 2 == 0;
        p.HipY = 37;
        // Gives leans of 0.10, 0.06, 0.14 and 0.10. The i term and the change of head tilt keep
        // the two shots, and the two recoils, from being identical.
        p.Lean = (fire ? 0.1f : 0.04f) + 0.02f * i;
        p.HeadTilt = i < 2 ? 0.05f : -0.05f;
        p.Feet[0] = {8, s.ShinRadius};
        p.Feet[1] = {-8, s.ShinRadius};
        p.Hands[0] = fire ? Vec2{17, 61} : Vec2{15, 63};
        p.GunAngle = fire ? 0.0f : 0.16f;
        // Tied to the near hand, so both hands move together with the recoil.
        p.Hands[1] = p.Hands[0] + Vec2{-4, -2};
        p.Flash = fire;
        attack.push_back(p);
    }
    return ZombieAnimations("zombie3", stand, walk, 6, attack);
}

// Paints the frames, writes them and their frame lists, and returns the index file's lines.
std::string WriteAnimations(Output& out, const FigureStyle& style, const std::vector<Animation>& list,
                            std::vector<Canvas>& sheet)
{
    std::string index;
    for (const Animation& a : list) {
        std::string frames;
        for (size_t i = 0; i < a.Frames.size(); ++i) {
            // Files count from 1, so the first frame of the stem "Player/stand" is
            // "Player/stand01.tga".
            std::string name = a.Stem + TwoDigits(static_cast<int>(i) + 1) + ".tga";
            Canvas picture = PaintFigure(style, a.Frames[i].Pose);
            out.Tga(name, picture);
            sheet.push_back(picture);
            // A list line is the duration and the path, such as "300 Data\Player\stand01.tga". The
            // "Data/" prefix belongs to the text alone; Output's names are relative to its root.
            frames += std::to_string(a.Frames[i].Milliseconds) + " " + Backslashed("Data/" + name) + "\n";
        }
        out.Text(a.List, frames);
        // An index line leads from the animation's name to its list, such as "Stand
        // Data\Player\Stand.txt".
        index += a.Name + " " + Backslashed("Data/" + a.List) + "\n";
    }
    return index;
}

// Gibs: bright meat and bone chunks (drawn at half grey and half alpha), 128 x 64,
// designed at four times that size.
void Chunk(Canvas& c, Vec2 centre, float rx, float ry, float angle, Rgba skin, Rgba flesh, uint32_t seed)
{
    std::vector<Vec2> shape, rim;
    for (int i = 0; i < 40; ++i) {
        float a = 6.2831853f * i / 40;
        // The noise is sampled around a circle, so the ragged outline closes without a step
        // between its last and first points.
        float wobble = 0.78f + 0.4f * Noise(std::cos(a) * 2.2f + 5, std::sin(a) * 2.2f + 5, seed);
        Vec2 local{std::cos(a) * rx * wobble, std::sin(a) * ry * wobble};
        Vec2 p = centre + Vec2{local.X * std::cos(angle) - local.Y * std::sin(angle),
                               local.X * std::sin(angle) + local.Y * std::cos(angle)};
        shape.push_back(p);
        Vec2 out = p - centre;
        // Pushes the point outwards in proportion to its distance: with rx = 120 a point 120 away
        // moves 9 pixels and one 72 away moves 5.4. Painted first, this larger shape shows as a
        // dark rim around the chunk.
        rim.push_back(p + out * (9.0f / std::max(rx, ry)));
    }
    c.FillPolygon(rim, Hex(0x2a0404));
    c.FillPolygon(shape, [&](float x, float y) {
        // Skin on the upper side, torn flesh below, with wet highlights.
        Vec2 d{x - centre.X, y - centre.Y};
        // How far the pixel lies across the chunk's long axis, in units of ry and positive on the
        // upper side. It turns with the angle, so the skin stays on the same side of the piece.
        float side = (d.X * std::sin(angle) - d.Y * std::cos(angle)) / ry;
        float n = Fbm(x / 14, y / 14, 4, seed + 3);
        // The noise moves the border around 0.15, which makes the edge between skin and flesh
        // ragged instead of straight.
        Rgba base = side > 0.15f + 0.3f * (n - 0.5f) ? Mix(skin, Scaled(skin, 0.7f), n) : Mix(flesh, Hex(0x8a0a0a), n);
        if (Fbm(x / 6, y / 6, 2, seed + 5) > 0.78f)
            base = Mix(base, Hex(0xffd0c0), 0.6f);
        // For an unturned chunk this runs from 1.15 at the top to 0.55 at the bottom.
        float light = 0.85f + 0.3f * (-d.Y / ry);
        return Scaled(base, light);
    });
}

// Gives knobs to the end b alone; the callers bury a inside a chunk. The two points must differ,
// because the knobs' offset divides by the length. The shaft is filled last to cover the knobs'
// dark edges where they meet it.
void Bone(Canvas& c, Vec2 a, Vec2 b, float r)
{
    Rgba bone = Hex(0xfff4dc), edge = Hex(0x2a0404);
    c.FillCapsule(a, b, r + 6, r + 6, edge);
    for (Vec2 end : {b})
        for (float side : {-1.0f, 1.0f}) {
            Vec2 d = b - a;
            float len = std::sqrt(d.X * d.X + d.Y * d.Y);
            Vec2 perp{-d.Y / len * r * 0.9f * side, d.X / len * r * 0.9f * side};
            c.FillCircle(end + perp, r * 1.2f + 6, edge);
            c.FillCircle(end + perp, r * 1.2f, bone);
        }
    c.FillCapsule(a, b, r, r, bone);
}

void Drip(Canvas& c, Vec2 top, float length, float r)
{
    // Widens from half of r to r on the way down and ends in a bead slightly wider than the trail.
    c.FillCapsule(top, top + Vec2{0, length}, r * 0.5f, r, Hex(0xd01010));
    c.FillCircle(top + Vec2{0, length}, r * 1.3f, Hex(0xd01010));
}

Canvas Gib(bool upper)
{
    Canvas c(512, 256);
    Rgba skin = Hex(0xb8d89a), flesh = Hex(0xff3a2a), cloth = Hex(0x7a8cc0);
    if (upper) {
        // Painted before the torso, which hides the bone's inner end. The lower gib paints its
        // femur after the pelvis, so that one lies on top.
        Bone(c, {250, 150}, {160, 205}, 10);                             // arm bone
        Chunk(c, {260, 120}, 120, 72, -0.12f, Hex(0xc08a5a), flesh, 11); // torso in a torn shirt
        for (int i = 0; i < 4; ++i)
            c.FillCapsule({205.0f + i * 30, 95}, {215.0f + i * 30, 165}, 7, 6, Hex(0xfff4dc)); // ribs
        Chunk(c, {410, 100}, 62, 56, 0.3f, skin, flesh, 12);                                   // head
        c.FillCircle({440, 88}, 13, Hex(0x200404));                                            // eye socket
        c.FillCircle({442, 86}, 6, Hex(0xfff0a0));
        for (int i = 0; i < 4; ++i)
            c.FillRect(412.0f + i * 11, 128, 420.0f + i * 11, 142, Hex(0xfff4dc)); // teeth
        Drip(c, {200, 180}, 50, 9);
        Drip(c, {320, 185}, 34, 7);
    } else {
        Chunk(c, {330, 150}, 74, 42, 0.35f, cloth, flesh, 21);                // thigh in trousers
        Chunk(c, {160, 110}, 120, 62, -0.05f, cloth, flesh, 22);              // pelvis
        Bone(c, {110, 120}, {40, 95}, 11);                                    // broken femur
        Chunk(c, {420, 185}, 40, 30, 0.2f, Hex(0x5a4634), Hex(0x5a4634), 23); // boot
        c.FillCapsule({200, 130}, {260, 175}, 16, 12, Hex(0xe86a8a));         // guts
        c.FillCapsule({260, 175}, {230, 215}, 12, 10, Hex(0xe86a8a));
        Drip(c, {150, 160}, 46, 9);
        Drip(c, {300, 190}, 30, 7);
    }
    return c.Resample(128, 64);
}

// The bullet: a hot tracer whose head is at the left (the mesh turns it for +x shots).
Canvas Tracer()
{
    Canvas c(256, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x) {
            // u runs from 0 at the head to 1 at the tail; v is the distance from the middle line,
            // nearly -1 to 1.
            float u = x / 255.0f, v = (y - 31.5f) / 32.0f;
            // The beam's width falls from 0.73 at the head to about 0.18 at the tail.
            float width = 0.18f + 0.55f * std::exp(-u * 6);
            float core = std::exp(-(v * v) / (width * width * 0.25f));
            // Reaches 0 at u = 1, so the tail fades out before the picture's edge instead of being
            // cut off.
            float fade = std::pow(1 - u, 1.6f);
            // Adds a round glow centred at u = 0.06 to the beam; the sum can pass 1 near the head,
            // hence the limit.
            float a =
                std::min(1.0f, core * fade * 1.4f + std::exp(-((u - 0.06f) * (u - 0.06f)) * 300 - v * v * 4) * 0.9f);
            Rgba col = Mix(Hex(0xffffff), Hex(0xffa030), std::min(1.0f, u * 1.5f + std::fabs(v)));
            col.A = a;
            c.At(x, y) = col;
        }
    return c.Resample(64, 16);
}

Canvas BloodBlob()
{
    Canvas c(64, 64, Hex(0x000000));
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Distance 1 is 30 pixels from the centre and the border lies at 31.5, so the blob is
            // black before it reaches any edge.
            float dx = (x - 31.5f) / 30, dy = (y - 31.5f) / 30;
            float d = std::sqrt(dx * dx + dy * dy);
            float n = 0.75f + 0.25f * Fbm(x / 9.0f, y / 9.0f, 3, 31);
            float k = std::max(0.0f, 1 - d);
            // Smooths the falloff so it is flat at both the centre and the rim, then mottles it
            // with the noise.
            k = k * k * (3 - 2 * k) * n;
            c.At(x, y) = {k, k, k, 1};
        }
    return c;
}

// A contact sheet at twice the size, for looking at the frames.
Canvas Sheet(const std::vector<Canvas>& frames)
{
    // Rounds up to full rows: the 57 frames and two gibs make 59 pictures, and (59 + 7) / 8 gives
    // 8 rows.
    int columns = 8, rows = static_cast<int>((frames.size() + 7) / 8);
    Canvas sheet(columns * 260, rows * 260, Hex(0x5a6470));
    for (size_t i = 0; i < frames.size(); ++i) {
        // A cell of 260 holds a doubled 128-pixel frame (256) with a 2-pixel margin on each side.
        int ox = static_cast<int>(i % 8) * 260 + 2, oy = static_cast<int>(i / 8) * 260 + 2;
        // Halving the coordinates repeats each source pixel in a 2 x 2 block, so the pixels stay
        // crisp.
        for (int y = 0; y < 2 * frames[i].Height(); ++y)
            for (int x = 0; x < 2 * frames[i].Width(); ++x)
                sheet.Blend(ox + x, oy + y, frames[i].At(x / 2, y / 2));
    }
    return sheet;
}
}

void WriteFigures(Output& out)
{
    std::vector<Canvas> sheet;
    FigureStyle soldier = SoldierStyle();
    // The inner call finishes before Text runs, so the index is written after the frames and lists
    // it leads to.
    out.Text("Player/Animation.txt", WriteAnimations(out, soldier, SoldierAnimations(soldier), sheet));
    FigureStyle rook = RookStyle(), wisp = WispStyle(), quell = QuellStyle();
    out.Text("Zombies/Zombie1.txt", WriteAnimations(out, rook, RookAnimations(rook), sheet));
    out.Text("Zombies/Zombie2.txt", WriteAnimations(out, wisp, WispAnimations(wisp), sheet));
    out.Text("Zombies/Zombie3.txt", WriteAnimations(out, quell, QuellAnimations(quell), sheet));
    Canvas lower = Gib(false), upper = Gib(true);
    sheet.push_back(lower);
    sheet.push_back(upper);
    // Goes straight to Preview, so the sheet is neither part of the data set nor in the file
    // count.
    out.Preview("contact_figures", Sheet(sheet));

    out.Tga("Textures/zombie1_dead01.tga", lower);
    out.Tga("Textures/zombie1_dead02.tga", upper);
    out.Tga("Textures/Weapons/Gun.tga", Tracer());
    // JPEG carries no alpha, so the blob's shape lies in its brightness against black.
    out.Jpg("Textures/FX/Blood.jpg", BloodBlob(), 95);
    out.Jpg("WhiteGray.jpg", Canvas(16, 16, Hex(0xc0c0c0)), 95);
}
}
