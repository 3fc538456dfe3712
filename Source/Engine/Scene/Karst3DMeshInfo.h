// A mesh instance: a placed actor that draws one mesh of the mesh list with one texture at
// a position, rotation (yaw, pitch, roll) and scale, optionally carried by a rigid body.
//
// Held by TKarst3D_MeshList, which sets MeshList when it makes the slot. Bodies are made and
// destroyed through the physics the mesh list was given; the physics writes Body, HasCol,
// Mass and, on every move, PhysicsMatrix, Pos and Rot. The game writes Pos, Rot, Scale,
// TextureIndex, Shown, UseColour and Colour directly every step.
#pragma once

#include "D3DXMath.h"
#include "Karst3DDefaultActor.h"

#include <cstdint>
#include <string>

class TKarst3D_MeshList;
class TKarst3D_Physics;
class TKarst3D_PhysicsBody;

struct TKarst3D_CollisionParameters
{
    float PyX = 0, PyY = 0, PyZ = 0;  // sphere radii or box edges before scaling
    float PyRadius = 0, PyHeight = 0; // radius and height factors of the round shapes
};

class TKarst3D_MeshInfo : public TKarst3D_DefaultActor
{
public:
    // Scale (1, 1, 1); Pos and Rot zero; Shown; not ready.
    TKarst3D_MeshInfo(const std::string& name, int32_t id);

    // Ready := the instance has both a mesh and a texture (neither index is -1).
    void CheckReady();
    bool IsRenderable() const { return Ready && Shown; }
    // Scale, then yaw-pitch-roll rotation of Rot, then translation by Pos.
    void GetWorldMatrix(D3DXMATRIX& matrix) const;
    // PhysicsMatrix while a body carries the instance, else the world matrix.
    void GetMatrix(D3DXMATRIX& matrix) const;
    // The level's radius times the largest Scale component by size (a mirrored axis counts
    // by its absolute value); 0 without a mesh or level.
    float GetLODRadius(int32_t lod) const;
    // Destroys any body, then has the physics make one when ColType is not 0 (nothing
    // without a mesh list that has a physics).
    void CreateBody();
    // Has the physics destroy the body, if any; Body and HasCol are cleared.
    void DestroyBody();
    // Reads one item line; always True. Conversion errors propagate.
    bool LoadFromString(const std::string& line) override;
    std::string SaveToString() const override;

    bool Ready = false;
    std::string MeshFile;
    int32_t MeshIndex = -1;
    int32_t TextureIndex = -1;
    std::string TextureName;
    bool Shown = true;
    bool UseColour = false;
    D3DCOLORVALUE Colour{};
    D3DXMATRIX PhysicsMatrix{};
    bool HasCol = false;
    TKarst3D_PhysicsBody* Body = nullptr; // the instance's rigid body; owned by the physics
    bool FixedPos = false;
    bool Freeze = false;
    float Mass = 0;
    uint8_t ColType = 0; // 0 none, 1 sphere, 2 box, 3 cone, 4 capsule, 5 cylinder, 6 chamfer cylinder, 7 hull
    TKarst3D_CollisionParameters CollisionParameters;
    TKarst3D_MeshList* MeshList = nullptr; // the list holding the instance; not owned

private:
    TKarst3D_Physics* Physics() const;
    void ApplyKey(const std::string& key, const std::string& value);
};
