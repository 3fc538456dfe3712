/*
 * Holds one placed instance of a mesh: its names, transform, collision settings and link to a
 * physics body. Text goes in through LoadFromString, which feeds ApplyKey piece by piece, and
 * comes out of SaveToString under the same keys. CreateBody and DestroyBody reach the physics
 * through MeshList, and GetMatrix picks the drawing transform by whether a body exists.
 */
#include "Karst3DMeshInfo.h"

#include "Karst3DMeshList.h"
#include "Karst3DPhysics.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"

#include <algorithm>
#include <cmath>

namespace
{
std::string BoolText(bool value) { return value ? "True" : "False"; }
}

TKarst3D_MeshInfo::TKarst3D_MeshInfo(const std::string& name, int32_t id)
{
    Name = name;
    ID = id;
    Scale = Vec3(1, 1, 1);
    D3DXMatrixIdentity(&PhysicsMatrix);
}

TKarst3D_Physics* TKarst3D_MeshInfo::Physics() const { return MeshList != nullptr ? MeshList->Physics : nullptr; }

// Ready is a snapshot: call this again whenever either index changes, -1 meaning not resolved.
void TKarst3D_MeshInfo::CheckReady() { Ready = TextureIndex != -1 && MeshIndex != -1; }

void TKarst3D_MeshInfo::GetWorldMatrix(D3DXMATRIX& matrix) const { matrix = MakeWorldMatrix(Pos, Rot, Scale); }

// HasCol without a body (ColType 0, or a body the physics could not make) draws from the
// instance's own transform, not from an identity PhysicsMatrix at the origin.
void TKarst3D_MeshInfo::GetMatrix(D3DXMATRIX& matrix) const
{
    if (HasCol && Body != nullptr)
        matrix = PhysicsMatrix;
    else
        GetWorldMatrix(matrix);
}

float TKarst3D_MeshInfo::GetLODRadius(int32_t lod) const
{
    if (MeshIndex == -1 || MeshList == nullptr)
        return 0;
    const TKarst3D_Mesh* mesh = MeshList->GetMesh(MeshIndex);
    if (mesh == nullptr || lod < 0 || lod >= mesh->LODCount())
        return 0;
    // A mirrored axis (negative scale) still spans its size: the sphere never shrinks or
    // turns negative, so a mirrored instance is not culled while in view.
    const float largest = std::max({std::fabs(Scale.x), std::fabs(Scale.y), std::fabs(Scale.z)});
    // A Radius of 10 with scale (1, -3, 2) gives 30.
    return mesh->LODs[static_cast<size_t>(lod)].Radius * largest;
}

void TKarst3D_MeshInfo::CreateBody()
{
    // Removes an earlier body first, so repeated calls do not leave one behind; with ColType 0 the
    // instance ends without a body.
    DestroyBody();
    TKarst3D_Physics* physics = Physics();
    if (ColType != 0 && physics != nullptr)
        physics->CreateBody(*this);
}

void TKarst3D_MeshInfo::DestroyBody()
{
    // Without a body HasCol keeps the value loaded from text.
    if (Body == nullptr)
        return;
    if (TKarst3D_Physics* physics = Physics())
        physics->DestroyBody(*this);
    // Cleared after the physics call, which still gets the instance with Body set.
    Body = nullptr;
    HasCol = false;
}

bool TKarst3D_MeshInfo::LoadFromString(const std::string& line)
{
    // Keys missing from the line leave their fields unchanged.
    ForEachItemPiece(line, [this](const std::string& key, const std::string& value) { ApplyKey(key, value); });
    return true;
}

void TKarst3D_MeshInfo::ApplyKey(const std::string& key, const std::string& value)
{
    TKarst3D_CollisionParameters& p = CollisionParameters;
    // Keys are compared in lower case although SaveToString writes capitals, so they must arrive
    // lowered. Unknown keys are ignored. The mass and pyparam keys both set Mass, so the one
    // applied last wins.
    if (key == "mesh")
        Name = value;
    else if (key == "meshfile")
        MeshFile = value;
    else if (key == "texture")
        TextureName = value;
    else if (ReadPlacementKey(key, value))
        return;
    else if (key == "mass")
        Mass = StrToFixed(value);
    else if (key == "hascol")
        HasCol = StrToItemBool(value);
    else if (key == "fixedpos")
        FixedPos = StrToItemBool(value);
    else if (key == "pyxyz")
        StrToVec3(value, p.PyX, p.PyY, p.PyZ);
    else if (key == "pyparam")
        StrToVec3(value, Mass, p.PyRadius, p.PyHeight);
    else if (key == "coltype")
        ColType = static_cast<uint8_t>(Platform::StrToInt(value)); // a byte, as stored: 300 gives 44
    else if (key == "freeze")
        Freeze = StrToItemBool(value);
}

std::string TKarst3D_MeshInfo::SaveToString() const
{
    const TKarst3D_CollisionParameters& p = CollisionParameters;
    std::string line;
    line += "Mesh=" + Name + ";";
    line += "MeshFile=" + MeshFile + ";";
    line += "Texture=" + TextureName + ";";
    line += "Pos=" + Vec3ToStr(Pos.x, Pos.y, Pos.z) + ";";
    line += "Rot=" + Vec3ToStr(Rot.x, Rot.y, Rot.z) + ";";
    line += "Scale=" + Vec3ToStr(Scale.x, Scale.y, Scale.z) + ";";
    line += "Mass=" + FixedToStr(Mass) + ";";
    line += "HasCol=" + BoolText(HasCol) + ";";
    line += "FixedPos=" + BoolText(FixedPos) + ";";
    line += "PyXYZ=" + Vec3ToStr(p.PyX, p.PyY, p.PyZ) + ";";
    line += "PyParam=" + Vec3ToStr(Mass, p.PyRadius, p.PyHeight) + ";";
    // to_string takes the byte as an int, so digits are written, not a character.
    line += "ColType=" + std::to_string(ColType) + ";";
    line += "Freeze=" + BoolText(Freeze) + ";";
    return line;
}
