// Figures: the rig that draws players and zombies as shaded, outlined limbs and bodies.
// A pose is given in figure pixels with y up and the foot point at (0, 0); the painter
// draws it supersampled into a 128 x 128 frame, feet on the bottom row, facing +x.
#pragma once

#include "Canvas.h"

namespace DataGen
{
enum class FigureKind
{
    fkSoldier,
    fkRook,
    fkWisp,
    fkQuell
};

struct FigureStyle
{
    FigureKind Kind = FigureKind::fkSoldier;
    Rgba Skin, Shirt, Pants, Boots, Hair, Eye, Outline;
    float Thigh = 21, Shin = 20, UpperArm = 15, ForeArm = 14, Torso = 27, HeadRadius = 8.5f;
    float ThighRadius = 4.2f, ShinRadius = 3.6f, ArmRadius = 3.4f, ForeRadius = 3.0f;
    float HipRadius = 7, ChestRadius = 8.5f, FootLength = 6;
};

struct FigurePose
{
    float HipX = 0, HipY = 40;
    float Lean = 0;     // torso angle from upright, radians, positive towards +x
    float HeadTilt = 0; // extra head angle, radians
    Vec2 Feet[2];       // ankle targets: 0 near leg, 1 far leg
    Vec2 Hands[2];      // hand targets: 0 near arm, 1 far arm
    float GunAngle = 0; // rifle or pistol angle, radians (0 = level towards +x)
    bool Flash = false; // muzzle flash
    bool MouthOpen = false;
    bool Grounded = true; // shift so the lowest point rests on the bottom row
};

// Draws one 128 x 128 frame of the figure in the pose.
Canvas PaintFigure(const FigureStyle& style, const FigurePose& pose);
}
