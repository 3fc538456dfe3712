// The figure rig: two-bone limbs solved towards their targets, drawn back to front as
// lit capsules with dark outlines, at four times the frame size and then averaged down.
#include "Figures.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace DataGen
{
namespace
{
// Turns a style and a pose into one finished frame. PaintFigure solves the joints in rig units (x
// from the frame's middle, y upwards), finds the shift that puts the feet on the ground, and has
// the body-part functions paint through one Painter. The Painter converts rig units to its
// enlarged canvas, where y runs downwards, and Finish shrinks the result. Nothing sorts by depth:
// a later call covers an earlier one, so the order of calls in PaintFigure is the depth order.
constexpr int kFrame = 128;
// Has to agree with the literal 4 that sizes the canvas in Painter's constructor, because ToCanvas
// and the radii scale by this value.
constexpr float kSuper = 4;
// In rig units: 0.95 is 3.8 pixels on the large canvas and just under one pixel in the finished
// frame.
constexpr float kOutline = 0.95f;

// A capsule in rig units with radius Ra at A and Rb at B. Equal ends give a disc, which is how
// hands and heads are drawn.
struct Segment
{
    Vec2 A, B;
    float Ra, Rb;
    Rgba Colour;
};

// Angle 0 points straight down and grows towards +x, so a quarter turn gives {1, 0}.
Vec2 Direction(float angleFromDown) { return {std::sin(angleFromDown), -std::cos(angleFromDown)}; }

float Length(Vec2 v) { return std::sqrt(v.X * v.X + v.Y * v.Y); }

// The middle joint of a two-bone limb from root towards target; bend +1 turns it
// counter-clockwise of the root-target line (knees forward), -1 clockwise (elbows back).
Vec2 SolveJoint(Vec2 root, Vec2 target, float l1, float l2, float bend)
{
    Vec2 d = target - root;
    // Keeps the triangle solvable. Bones of 20 and 19 accept distances from 1.01 to 38.99; a
    // target further off gives a nearly straight limb. The lower bound also keeps the division
    // below away from zero when both bones are equally long.
    float dist = std::clamp(Length(d), std::fabs(l1 - l2) + 0.01f, l1 + l2 - 0.01f);
    float len = Length(d);
    // A target lying on the root has no direction, so the limb hangs straight down.
    Vec2 dir = len > 0 ? d * (1.0f / len) : Vec2{0, -1};
    // The cosine rule gives how far along the root-target line the joint lies, and Pythagoras how
    // far beside it. Bones of 5 and 5 with a distance of 6 give along = 36 / 12 = 3 and across =
    // 4.
    float along = (l1 * l1 - l2 * l2 + dist * dist) / (2 * dist);
    float across = std::sqrt(std::max(0.0f, l1 * l1 - along * along));
    Vec2 perp{-dir.Y, dir.X};
    return root + dir * along + perp * (across * bend);
}

// Lambert shading of a capsule seen as a rounded tube, light from the upper left front.
Shader LitTube(Vec2 a, Vec2 b, float ra, float rb, Rgba base)
{
    // Captures by value, so the shader stays valid after the arguments are gone. It works in
    // canvas pixels, so points and radii must already be converted.
    return [=](float x, float y) {
        Vec2 ab = b - a, p{x, y};
        float len2 = ab.X * ab.X + ab.Y * ab.Y;
        // Position along the axis, 0 at a and 1 at b, clamped so the round caps are shaded from
        // their end point. A disc has no axis and uses 0.
        float t = len2 > 0 ? std::clamp(((p.X - a.X) * ab.X + (p.Y - a.Y) * ab.Y) / len2, 0.0f, 1.0f) : 0;
        Vec2 q = a + ab * t;
        float r = ra + (rb - ra) * t;
        // The offset from the axis as a fraction of the local radius gives the sideways part of
        // the surface normal; nz fills it up to unit length and is held at 0 past the edge, where
        // the root would be negative.
        float nx = (p.X - q.X) / r, ny = (p.Y - q.Y) / r;
        float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
        // Canvas y grows downwards, so the minus sign before ny lights the upper side.
        float light = std::max(0.0f, -0.45f * nx - 0.55f * ny + 0.70f * nz);
        float rim = std::pow(1 - nz, 3.0f) * 0.15f;
        // On the axis light is 0.70 and rim 0, giving 0.924 of the base colour. On the lower right
        // edge light is 0 and rim 0.15, giving 0.57, so the shaded side keeps its hue instead of
        // going black.
        float k = 0.42f + 0.72f * light + rim;
        return Rgba{base.R * k, base.G * k, base.B * k, 1};
    };
}

// Holds the style by reference, so the style must outlive the painter. ShiftY is added to each rig
// point in ToCanvas, which lets the body-part functions work with unshifted joints.
class Painter
{
public:
    Painter(const FigureStyle& style, float shiftY) : Style(style), ShiftY(shiftY), Picture(kFrame * 4, kFrame * 4) {}

    // With no shift, rig {0, 0} lands at {256, 512}, the middle of the bottom edge; subtracting
    // from kFrame turns y over.
    Vec2 ToCanvas(Vec2 rig) const { return {(kFrame / 2 + rig.X) * kSuper, (kFrame - (rig.Y + ShiftY)) * kSuper}; }

    // Outlines of the whole group first, then the fills, so joints within a limb stay seamless.
    void Group(const std::vector<Segment>& parts)
    {
        for (const Segment& s : parts)
            Picture.FillCapsule(ToCanvas(s.A), ToCanvas(s.B), (s.Ra + kOutline) * kSuper, (s.Rb + kOutline) * kSuper,
                                Style.Outline);
        for (const Segment& s : parts) {
            // The shader gets the same converted points and radii as the capsule; a mismatch would
            // push the highlight off the limb.
            Vec2 a = ToCanvas(s.A), b = ToCanvas(s.B);
            Picture.FillCapsule(a, b, s.Ra * kSuper, s.Rb * kSuper,
                                LitTube(a, b, s.Ra * kSuper, s.Rb * kSuper, s.Colour));
        }
    }

    void Polygon(const std::vector<Vec2>& rigPoints, const Rgba& c, bool outlined)
    {
        std::vector<Vec2> points;
        for (Vec2 p : rigPoints)
            points.push_back(ToCanvas(p));
        if (outlined) {
            // A thick outline: the polygon drawn offset in eight directions underneath.
            for (int i = 0; i < 8; ++i) {
                float ang = i * 0.785398f;
                // Added to points that are already on the canvas, hence the scaling by kSuper.
                Vec2 off{std::cos(ang) * kOutline * kSuper, std::sin(ang) * kOutline * kSuper};
                std::vector<Vec2> moved;
                for (Vec2 p : points)
                    moved.push_back(p + off);
                Picture.FillPolygon(moved, Style.Outline);
            }
        }
        Picture.FillPolygon(points, c);
    }

    void Dot(Vec2 rig, float radius, const Rgba& c) { Picture.FillCircle(ToCanvas(rig), radius * kSuper, c); }

    void Light(Vec2 rig, float radius, const Rgba& c, float strength)
    {
        Picture.Glow(ToCanvas(rig), radius * kSuper, c, strength);
    }

    Canvas Finish() const { return Picture.Resample(kFrame, kFrame); }

    const FigureStyle& Style;
    float ShiftY;
    Canvas Picture;
};

// Solved positions in rig units, before the vertical shift. In the arrays index 0 is the near limb
// and 1 the far one.
struct Joints
{
    Vec2 Hip, Neck, Head, Shoulder;
    Vec2 Knee[2], Ankle[2], Toe[2];
    Vec2 Elbow[2], Hand[2];
};

Joints Solve(const FigureStyle& s, const FigurePose& p)
{
    Joints j;
    j.Hip = {p.HipX, p.HipY};
    Vec2 up{std::sin(p.Lean), std::cos(p.Lean)}; // the torso's axis, leaning towards +x
    j.Neck = j.Hip + up * s.Torso;
    // The arms hang 3 units below the neck along the torso's axis, so they follow the lean.
    j.Shoulder = j.Hip + up * (s.Torso - 3);
    // HeadTilt is relative to the torso: a lean of 0.72 with a tilt of -0.62 leaves the head at
    // 0.10, almost upright.
    float tilt = p.Lean + p.HeadTilt;
    j.Head = j.Neck + Vec2{std::sin(tilt), std::cos(tilt)} * (s.HeadRadius + 2.0f);
    for (int i = 0; i < 2; ++i) {
        // The ankle is taken as given and the knee fitted to it. A foot out of reach therefore
        // stretches the drawn shin rather than moving the foot.
        j.Ankle[i] = p.Feet[i];
        j.Knee[i] = SolveJoint(j.Hip, p.Feet[i], s.Thigh, s.Shin, 1);
        Vec2 shin = j.Ankle[i] - j.Knee[i];
        // Measured like Direction's angle, so a vertical shin gives 0. Adding 1.45 then points the
        // toe along +x and slightly down.
        float shinAngle = std::atan2(shin.X, -shin.Y);
        // The foot points forward, roughly square to the shin.
        j.Toe[i] = j.Ankle[i] + Direction(shinAngle + 1.45f) * s.FootLength;
        j.Elbow[i] = SolveJoint(j.Shoulder, p.Hands[i], s.UpperArm, s.ForeArm, -1);
        Vec2 reach = p.Hands[i] - j.Elbow[i];
        float rl = Length(reach);
        // Unlike a foot, a hand out of reach is pulled back to the forearm's length: with a
        // forearm of 14 and a remaining reach of 20 the vector is scaled by 0.7.
        j.Hand[i] = rl > s.ForeArm ? j.Elbow[i] + reach * (s.ForeArm / rl) : p.Hands[i];
    }
    return j;
}

// The lower edge of the ankles and toes, used to ground the figure. The toe's factor 0.8 matches
// the radius Leg draws there, so the two have to change together.
float LowestPoint(const FigureStyle& s, const Joints& j)
{
    float low = 1e9f;
    for (int i = 0; i < 2; ++i) {
        low = std::min(low, j.Ankle[i].Y - s.ShinRadius);
        low = std::min(low, j.Toe[i].Y - s.ShinRadius * 0.8f);
    }
    return low;
}

Rgba Darker(const Rgba& c, float k) { return Scaled(c, k); }

void Leg(Painter& p, const FigureStyle& s, const Joints& j, int i, float shade)
{
    // Also true for fkQuell, which gets the ragged trouser end but has its shin set back to the
    // trouser colour below.
    bool torn = s.Kind != FigureKind::fkSoldier;
    Rgba pants = Darker(s.Pants, shade), shin = Darker(torn ? s.Skin : s.Pants, shade), boot = Darker(s.Boots, shade);
    if (s.Kind == FigureKind::fkQuell)
        shin = Darker(s.Pants, shade);
    // One group shares its outlines, so no dark line crosses the knee or ankle. The boot comes
    // last and covers the end of the shin.
    std::vector<Segment> parts{
        {j.Hip, j.Knee[i], s.ThighRadius, s.ThighRadius * 0.92f, pants},
        {j.Knee[i], j.Ankle[i], s.ShinRadius * 1.05f, s.ShinRadius * 0.85f, shin},
        {j.Ankle[i], j.Toe[i], s.ShinRadius * 0.95f, s.ShinRadius * 0.8f, boot},
    };
    if (s.Kind == FigureKind::fkSoldier || s.Kind == FigureKind::fkQuell) {
        // Boot shaft over the lower shin.
        Vec2 bootTop = j.Ankle[i] + (j.Knee[i] - j.Ankle[i]) * 0.38f;
        parts.push_back({bootTop, j.Ankle[i], s.ShinRadius * 1.1f, s.ShinRadius * 1.0f, boot});
    }
    p.Group(parts);
    if (torn) {
        // Ragged trouser end just below the knee.
        Vec2 k = j.Knee[i], a = j.Ankle[i];
        // The cloth ends 28 % of the way down the shin. The corner offsets below stay level
        // whatever the shin's angle; negative y values hang down as tatters.
        Vec2 d = (a - k) * 0.28f;
        Vec2 c = k + d;
        float r = s.ShinRadius * 1.25f;
        p.Polygon({k + Vec2{-r, 0}, k + Vec2{r, 0}, c + Vec2{r, 0}, c + Vec2{r * 0.4f, -2.2f}, c + Vec2{0, 0.2f},
                   c + Vec2{-r * 0.5f, -2.6f}, c + Vec2{-r, 0}},
                  Darker(s.Pants, shade * 0.9f), false);
    }
}

void Arm(Painter& p, const FigureStyle& s, const Joints& j, int i, float shade)
{
    Rgba sleeve = Darker(s.Kind == FigureKind::fkWisp ? s.Skin : s.Shirt, shade);
    Rgba fore = Darker(s.Kind == FigureKind::fkSoldier || s.Kind == FigureKind::fkQuell ? s.Shirt : s.Skin, shade);
    Rgba hand = Darker(s.Kind == FigureKind::fkSoldier ? s.Boots : s.Skin, shade);
    float handR = s.ForeRadius * (s.Kind == FigureKind::fkQuell ? 0.95f : 1.15f);
    // The third part has equal ends and so becomes the round hand.
    std::vector<Segment> parts{
        {j.Shoulder, j.Elbow[i], s.ArmRadius, s.ArmRadius * 0.9f, sleeve},
        {j.Elbow[i], j.Hand[i], s.ForeRadius, s.ForeRadius * 0.85f, fore},
        {j.Hand[i], j.Hand[i], handR, handR, hand},
    };
    if (s.Kind == FigureKind::fkWisp || s.Kind == FigureKind::fkRook) {
        // Clawed fingers reaching past the hand.
        Vec2 dir = j.Hand[i] - j.Elbow[i];
        float len = Length(dir);
        // A zero-length forearm keeps a zero direction, and the claw shrinks into the hand instead
        // of dividing by zero.
        if (len > 0)
            dir = dir * (1.0f / len);
        float claw = s.Kind == FigureKind::fkWisp ? 5.5f : 3.5f;
        parts.push_back({j.Hand[i], j.Hand[i] + dir * claw, s.ForeRadius * 0.7f, 0.6f, hand});
    }
    p.Group(parts);
}

void Torso(Painter& p, const FigureStyle& s, const Joints& j, const FigurePose& pose)
{
    // 22 % of the way from neck to hip. The chest's larger radius fills the space up to the
    // shoulders.
    Vec2 chest = j.Neck + (j.Hip - j.Neck) * 0.22f;
    std::vector<Segment> parts;
    if (s.Kind == FigureKind::fkSoldier) {
        // Backpack behind the shoulders.
        Vec2 back{-std::cos(pose.Lean) * 7.5f, std::sin(pose.Lean) * 7.5f};
        p.Group({{chest + back, j.Hip + back * 0.8f + Vec2{0, 6}, 6.0f, 5.0f, Hex(0x5a5a3c)}});
    }
    // Painted before the belt, stains, plate, ribs and strap, which would otherwise vanish under
    // the shirt.
    parts.push_back({j.Hip, chest, s.HipRadius, s.ChestRadius, s.Shirt});
    p.Group(parts);
    // Belt.
    Vec2 beltA = j.Hip + (chest - j.Hip) * 0.08f;
    p.Group({{beltA + Vec2{-s.HipRadius * 0.9f, 0}, beltA + Vec2{s.HipRadius * 0.9f, 0}, 1.5f, 1.5f,
              s.Kind == FigureKind::fkSoldier ? Hex(0x3b2f20) : Darker(s.Pants, 0.7f)}});
    if (s.Kind == FigureKind::fkRook || s.Kind == FigureKind::fkQuell) {
        // Torn shirt showing skin, and dark stains.
        Vec2 mid = j.Hip + (chest - j.Hip) * 0.5f;
        p.Polygon(
            {mid + Vec2{1, 2}, mid + Vec2{5.5f, 4}, mid + Vec2{4, -1}, mid + Vec2{6.5f, -4}, mid + Vec2{1.5f, -3}},
            Darker(s.Skin, 0.85f), false);
        p.Dot(mid + Vec2{-3, -5}, 2.2f, Rgba{0.35f, 0.04f, 0.03f, 0.85f});
        p.Dot(chest + Vec2{2, -1}, 1.6f, Rgba{0.35f, 0.04f, 0.03f, 0.8f});
    }
    if (s.Kind == FigureKind::fkQuell) {
        // Armour plate with rivets.
        Vec2 mid = j.Hip + (chest - j.Hip) * 0.62f;
        p.Group({{mid + Vec2{-3, -3}, mid + Vec2{4, 3}, 5.5f, 5.5f, Hex(0x2a2d33)}});
        p.Dot(mid + Vec2{-2, 3}, 0.8f, Hex(0x9aa0a8));
        p.Dot(mid + Vec2{5, 1}, 0.8f, Hex(0x9aa0a8));
    }
    if (s.Kind == FigureKind::fkWisp) {
        // Ribs showing through the starved chest.
        Vec2 axis = chest - j.Hip;
        // A vector across the torso, 22 % of the hip-to-chest length. For an upright torso it
        // points towards +x, so the ribs reach further forward (0.9) than back (0.6).
        Vec2 across{axis.Y * 0.22f, -axis.X * 0.22f};
        for (int i = 0; i < 3; ++i) {
            // The ribs sit at 0.55, 0.68 and 0.81 of the way from hip to chest.
            Vec2 c = j.Hip + axis * (0.55f + 0.13f * i);
            p.Group({{c - across * 0.6f, c + across * 0.9f, 0.45f, 0.45f, Hex(0x8a949c)}});
        }
    }
    if (s.Kind == FigureKind::fkSoldier) {
        // Chest strap, light so the player's tint reads on it.
        p.Group({{j.Hip + (chest - j.Hip) * 0.25f + Vec2{4, 0}, chest + Vec2{-4, 1}, 1.3f, 1.3f, Hex(0xe8e4d0)}});
    }
}

void Head(Painter& p, const FigureStyle& s, const Joints& j, const FigurePose& pose)
{
    float r = s.HeadRadius;
    // The neck goes first so that the head disc covers its upper end.
    p.Group({{j.Neck + (j.Head - j.Neck) * 0.2f, j.Neck + (j.Head - j.Neck) * 0.55f, r * 0.42f, r * 0.42f, s.Skin}});
    p.Group({{j.Head, j.Head, r, r, s.Skin}});
    Vec2 h = j.Head;
    float tilt = pose.Lean + pose.HeadTilt;
    Vec2 fwd{std::cos(tilt), -std::sin(tilt)}, upv{std::sin(tilt), std::cos(tilt)};
    // Places a feature in head radii forward and up, turned with the head. at(1, 0) is the front
    // edge of the face, so features keep their proportions for any HeadRadius.
    auto at = [&](float f, float u) { return h + fwd * (f * r) + upv * (u * r); };
    switch (s.Kind) {
    case FigureKind::fkSoldier: {
        // Helmet dome with a brim; eye and a hint of a mouth.
        std::vector<Vec2> dome;
        for (int i = 0; i <= 12; ++i) {
            // Thirteen points sweep half a turn over the skull: i = 0 at the front, 6 at the top,
            // 12 at the back.
            float a = 3.14159265f * i / 12;
            dome.push_back(at(std::cos(a) * 1.18f, 0.05f + std::sin(a) * 1.12f));
        }
        dome.push_back(at(1.35f, -0.05f));
        dome.push_back(at(1.35f, -0.2f));
        dome.push_back(at(-1.2f, -0.2f));
        p.Polygon(dome, s.Hair, true);
        p.Dot(at(0.55f, -0.38f), 1.05f, s.Eye);
        p.Dot(at(0.9f, -0.8f), 0.55f, Hex(0x5a3a30));
        p.Dot(at(-0.2f, 0.55f), 1.2f, Scaled(s.Hair, 1.25f)); // helmet highlight
        break;
    }
    case FigureKind::fkRook:
        p.Polygon({at(-1.0f, 0.3f), at(-0.2f, 1.05f), at(0.6f, 0.95f), at(0.1f, 0.75f), at(-0.7f, 0.1f)}, s.Hair,
                  false);
        p.Dot(at(0.52f, 0.05f), 1.3f, Hex(0x1a1a10));
        p.Dot(at(0.55f, 0.07f), 0.75f, s.Eye);
        // An open mouth moves one lower corner from 0.6 to 0.9 radii below the head's centre; the
        // other corners stay put.
        p.Polygon({at(0.45f, -0.45f), at(1.0f, -0.35f), at(0.95f, pose.MouthOpen ? -0.9f : -0.6f), at(0.5f, -0.65f)},
                  Hex(0x2a0808), false);
        break;
    case FigureKind::fkWisp:
        p.Dot(at(0.5f, 0.1f), 1.5f, Hex(0x180808));
        p.Dot(at(0.55f, 0.1f), 0.9f, s.Eye);
        // Laid on after the eye dots, so the light spreads over the eye and the face around it.
        p.Light(at(0.55f, 0.1f), 3.2f, s.Eye, 0.35f);
        p.Polygon({at(0.3f, -0.4f), at(1.02f, -0.3f), at(0.98f, pose.MouthOpen ? -1.05f : -0.7f), at(0.35f, -0.75f)},
                  Hex(0x300606), false);
        p.Dot(at(0.75f, -0.45f), 0.45f, Hex(0xf0f0e0));
        break;
    case FigureKind::fkQuell:
        // Gas mask with a glowing lens.
        p.Group({{at(0.55f, -0.35f), at(1.05f, -0.55f), r * 0.35f, r * 0.3f, Hex(0x33363c)}});
        p.Dot(at(0.5f, 0.12f), 1.6f, Hex(0x101010));
        p.Dot(at(0.52f, 0.12f), 1.05f, s.Eye);
        p.Light(at(0.52f, 0.12f), 3.5f, s.Eye, 0.45f);
        p.Polygon({at(-1.05f, 0.2f), at(-0.5f, 1.0f), at(0.5f, 1.0f), at(0.2f, 0.6f), at(-0.7f, -0.1f)}, s.Hair, false);
        break;
    }
}

void Rifle(Painter& p, const Joints& j, const FigurePose& pose)
{
    // Held at the grip by the near hand, pointing along GunAngle.
    Vec2 grip = j.Hand[0];
    // f runs along the gun and u is a quarter turn counter-clockwise from it. The shapes below are
    // measured from the grip in these axes, so the whole gun turns with GunAngle.
    Vec2 f{std::cos(pose.GunAngle), std::sin(pose.GunAngle)}, u{-f.Y, f.X};
    auto at = [&](float a, float b) { return grip + f * a + u * b; };
    Rgba metal = Hex(0x2c2e30), wood = Hex(0x6b4a2a);
    p.Polygon({at(-13, 1.0f), at(-4, 2.2f), at(-4, -1.2f), at(-13, -2.6f)}, wood, true);         // stock
    p.Polygon({at(-5, 2.6f), at(13, 2.6f), at(13, -0.4f), at(-5, -0.6f)}, metal, true);          // body
    p.Polygon({at(2, -0.3f), at(6, -0.3f), at(5, -5.5f), at(2.2f, -5.0f)}, Hex(0x1e2022), true); // magazine
    p.Polygon({at(12, 2.0f), at(23, 2.0f), at(23, 0.6f), at(12, 0.6f)}, metal, true);            // barrel
    p.Polygon({at(6, 3.4f), at(10, 3.4f), at(10, 2.4f), at(6, 2.4f)}, Hex(0x4a4d50), false);     // sight
    if (pose.Flash) {
        // The barrel ends at 23, where the flash's polygon begins; the glow is centred 3 units
        // beyond.
        p.Light(at(26, 1.3f), 9, Hex(0xffd070), 1.0f);
        p.Polygon({at(23, 1.3f), at(27, 4.5f), at(33, 1.3f), at(27, -2.0f)}, Hex(0xfff4c0), false);
    }
}

void Pistol(Painter& p, const Joints& j, const FigurePose& pose)
{
    // Uses the same grip axes as Rifle, but the muzzle is at 13, which is where its flash starts.
    Vec2 grip = j.Hand[0];
    Vec2 f{std::cos(pose.GunAngle), std::sin(pose.GunAngle)}, u{-f.Y, f.X};
    auto at = [&](float a, float b) { return grip + f * a + u * b; };
    p.Polygon({at(-2, 3.5f), at(13, 3.5f), at(13, 0.5f), at(-2, 0.2f)}, Hex(0x3a3c40), true);
    p.Polygon({at(-2, 0.5f), at(2, 0.5f), at(1, -5), at(-3, -4.5f)}, Hex(0x24262a), true);
    if (pose.Flash) {
        p.Light(at(15, 2), 7, Hex(0xff9040), 1.0f);
        p.Polygon({at(13, 2), at(16, 4.5f), at(20, 2), at(16, -0.5f)}, Hex(0xffe8a0), false);
    }
}
}

// Paints the far arm and leg first at 0.72 brightness, then torso, head and near leg. The gun
// follows, and the near arm comes last so that its hand closes over the grip. Moving a call
// changes what hides what.
Canvas PaintFigure(const FigureStyle& style, const FigurePose& pose)
{
    Joints joints = Solve(style, pose);
    // Puts the lowest sole 1 unit above the bottom edge: a lowest point of -2 gives a shift of 3.
    // A pose that is not grounded keeps its heights as given.
    float shift = pose.Grounded ? 1.0f - LowestPoint(style, joints) : 0.0f;
    Painter p(style, shift);
    Arm(p, style, joints, 1, 0.72f);
    Leg(p, style, joints, 1, 0.72f);
    Torso(p, style, joints, pose);
    Head(p, style, joints, pose);
    Leg(p, style, joints, 0, 1.0f);
    if (style.Kind == FigureKind::fkSoldier)
        Rifle(p, joints, pose);
    if (style.Kind == FigureKind::fkQuell)
        Pistol(p, joints, pose);
    Arm(p, style, joints, 0, 1.0f);
    return p.Finish();
}
}
