// The renderer's drawing of one particle emitter: sprites coloured through the ambient
// light, sprite-sheet frames, velocity lines and ribbons. Mesh particles are drawn by the
// mesh-instance pass.
//
// An emitter's live particles go out in one batch through the quad ring: their corners are
// placed in the world here (scale, roll and the camera's turn, or their own rotation) and
// carry the colour the ambient light gave them, so the draw needs no lighting and one world
// transform. The ambient-only lighting is what the scene pass leaves; while any light is
// still on (the sky-box pass lights its meshes) sprites and ribbons are lit one by one as
// before. The world transform left behind is the last particle's, as one draw each left it.
#include "Karst3DRender.h"

#include "Karst3DCamera.h"
#include "Karst3DLight.h"
#include "Karst3DParticles.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "VexelScreen.h"

#include <cmath>
#include <cstddef>

namespace
{
constexpr D3DCOLORVALUE kMaterialWhite{1, 1, 1, 0};
const D3DXVECTOR3 kZero{0, 0, 0};
const D3DXVECTOR3 kOne{1, 1, 1};

// Corners (1, 0, 0), (1, -1, 0), (0, 0, 0), (0, -1, 0): anchored at a corner, not centred.
TKarst3D_UVQuad SheetQuad(const TKarst3D_FrameUV& uv)
{
    TKarst3D_UVQuad quad;
    quad.Corners[0] = D3DXVECTOR3{1, 0, 0};
    quad.Corners[1] = D3DXVECTOR3{1, -1, 0};
    quad.Corners[2] = D3DXVECTOR3{0, 0, 0};
    quad.Corners[3] = D3DXVECTOR3{0, -1, 0};
    const float u[4] = {uv.Right, uv.Right, uv.Left, uv.Left};
    const float v[4] = {uv.Top, uv.Bottom, uv.Top, uv.Bottom};
    for (int k = 0; k < 4; ++k) {
        quad.U[k] = u[k];
        quad.V[k] = v[k];
    }
    return quad;
}

// A vertical band from a to b, as high as twice each particle's x scale.
TKarst3D_UVQuad RibbonQuad(const TKarst3D_Particle& a, const TKarst3D_Particle& b)
{
    TKarst3D_UVQuad quad;
    quad.Corners[0] = D3DXVECTOR3{a.Position.x, a.Position.y + a.Scale.x, a.Position.z};
    quad.Corners[1] = D3DXVECTOR3{a.Position.x, a.Position.y - a.Scale.x, a.Position.z};
    quad.Corners[2] = D3DXVECTOR3{b.Position.x, b.Position.y + b.Scale.x, b.Position.z};
    quad.Corners[3] = D3DXVECTOR3{b.Position.x, b.Position.y - b.Scale.x, b.Position.z};
    const float u[4] = {1, 1, 0, 0};
    const float v[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        quad.U[k] = u[k];
        quad.V[k] = v[k];
    }
    return quad;
}

// The quad's rows of MakeWorldMatrix: right (x) and up (y), scaled; z is never needed.
struct QuadAxes
{
    D3DXVECTOR3 Right, Up;
};

// Sprites face the camera by its yaw and pitch, turned by their own roll: the camera's part
// of the yaw-pitch-roll rotation (pitch, then yaw) is made once per camera turn, and the
// roll's rows combine it as the matrix product would.
class SpriteOrientation
{
public:
    SpriteOrientation(uint8_t mode, const D3DXVECTOR3& cameraAngles, TKarst3D_Render::TKarst3D_FacingTurn& turn)
        : Mode(mode), CameraAngles(cameraAngles)
    {
        if (!turn.Made || cameraAngles.x != turn.Yaw || cameraAngles.y != turn.Pitch) {
            D3DXMATRIX pitch, yaw;
            D3DXMatrixRotationX(&pitch, cameraAngles.y);
            D3DXMatrixRotationY(&yaw, cameraAngles.x);
            D3DXMatrixMultiply(&turn.Turn, &pitch, &yaw);
            turn.Yaw = cameraAngles.x;
            turn.Pitch = cameraAngles.y;
            turn.Made = true;
        }
        Camera = turn.Turn;
    }
    bool Draws() const { return Mode <= roFree; }
    D3DXVECTOR3 Angles(const TKarst3D_Particle& p) const
    {
        return Mode == roFaceCamera ? D3DXVECTOR3{CameraAngles.x, CameraAngles.y, p.Rotation.z} : p.Rotation;
    }
    QuadAxes Axes(const TKarst3D_Particle& p) const
    {
        if (Mode != roFaceCamera) {
            D3DXMATRIX rotation;
            D3DXMatrixRotationYawPitchRoll(&rotation, p.Rotation.x, p.Rotation.y, p.Rotation.z);
            return Scaled(rotation.m[0], rotation.m[1], p.Scale);
        }
        const float c = std::cos(p.Rotation.z), s = std::sin(p.Rotation.z);
        const float* x = Camera.m[0];
        const float* y = Camera.m[1];
        const float right[3] = {c * x[0] + s * y[0], c * x[1] + s * y[1], c * x[2] + s * y[2]};
        const float up[3] = {-s * x[0] + c * y[0], -s * x[1] + c * y[1], -s * x[2] + c * y[2]};
        return Scaled(right, up, p.Scale);
    }

private:
    static QuadAxes Scaled(const float* right, const float* up, const D3DXVECTOR3& scale)
    {
        return {{right[0] * scale.x, right[1] * scale.x, right[2] * scale.x},
                {up[0] * scale.y, up[1] * scale.y, up[2] * scale.y}};
    }

    uint8_t Mode;
    D3DXVECTOR3 CameraAngles;
    D3DXMATRIX Camera;
};

D3DXVECTOR3 Place(const D3DXVECTOR3& corner, const QuadAxes& axes, const D3DXVECTOR3& position)
{
    return {corner.x * axes.Right.x + corner.y * axes.Up.x + position.x,
            corner.x * axes.Right.y + corner.y * axes.Up.y + position.y,
            corner.x * axes.Right.z + corner.y * axes.Up.z + position.z};
}

TKarst3D_LitVertex BatchVertex(const D3DXVECTOR3& p, uint32_t colour, float u, float v)
{
    return {p.x, p.y, p.z, 0, 0, -1, colour, u, v};
}

// The strip 0, 1, 2, 3 as the list 0, 1, 2 and 2, 1, 3.
void AppendQuad(std::vector<TKarst3D_LitVertex>& batch, const D3DXVECTOR3 (&corners)[4], const float (&u)[4],
                const float (&v)[4], uint32_t colour)
{
    const size_t at = batch.size();
    batch.resize(at + 6);
    TKarst3D_LitVertex* out = batch.data() + at;
    for (int k : {0, 1, 2, 2, 1, 3})
        *out++ = BatchVertex(corners[k], colour, u[k], v[k]);
}

// The unit quad of DrawQuad, or the sprite-sheet quad of DrawQuadUV, with its coordinates.
TKarst3D_UVQuad SpriteQuad(const TKarst3D_ParticleEmitter& emitter, int32_t slot, bool sheet)
{
    if (sheet)
        return SheetQuad(emitter.GetFrameUV(slot));
    return {{{0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}}, {1, 1, 0, 0}, {0, 1, 0, 1}};
}

void SetWorld(IDirect3DDevice9* device, const D3DXMATRIX& world) { device->SetTransform(D3DTS_WORLD, &world); }

void DrawSpritesOneByOne(TKarst3D_Render& render, IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter,
                         const SpriteOrientation& orientation, bool sheet)
{
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        const TKarst3D_Particle& p = emitter.Particles[static_cast<size_t>(slot)];
        if (!p.Alive)
            continue;
        device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(p.Colour));
        if (!orientation.Draws())
            continue;
        if (sheet)
            render.DrawQuadUV(SheetQuad(emitter.GetFrameUV(slot)), p.Position, orientation.Angles(p), p.Scale);
        else
            render.DrawQuad(p.Position, orientation.Angles(p), p.Scale);
    }
}

void DrawSprites(TKarst3D_Render& render, IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter,
                 bool lightsOn)
{
    const bool sheet = emitter.TextureColumns > 1 || emitter.TextureRows > 1;
    const D3DXVECTOR3 cameraAngles = render.Camera != nullptr ? render.Camera->Rotation : kZero;
    const SpriteOrientation orientation(emitter.RotationMode, cameraAngles, render.FacingTurn);
    if (lightsOn) {
        DrawSpritesOneByOne(render, device, emitter, orientation, sheet);
        return;
    }
    if (!orientation.Draws())
        return;
    render.Batch.clear();
    const TKarst3D_Particle* last = nullptr;
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        const TKarst3D_Particle& p = emitter.Particles[static_cast<size_t>(slot)];
        if (!p.Alive)
            continue;
        const TKarst3D_UVQuad quad = SpriteQuad(emitter, slot, sheet);
        const QuadAxes axes = orientation.Axes(p);
        D3DXVECTOR3 corners[4];
        for (int k = 0; k < 4; ++k)
            corners[k] = Place(quad.Corners[k], axes, p.Position);
        AppendQuad(render.Batch, corners, quad.U, quad.V, ParticleAmbient(p.Colour));
        last = &p;
    }
    if (last == nullptr)
        return;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetWorld(device, identity);
    render.DrawBatch(D3DPT_TRIANGLELIST, 6, 2);
    SetWorld(device, MakeWorldMatrix(last->Position, orientation.Angles(*last), last->Scale));
}

void DrawLines(TKarst3D_Render& render, IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter)
{
    render.Textures->SetTexture(-1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    render.Textures->SetBlendMode(emitter.BlendMode);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetWorld(device, identity);
    render.Batch.clear();
    for (const TKarst3D_Particle& p : emitter.Particles) {
        if (!p.Alive)
            continue;
        D3DXVECTOR3 tail{p.Position.x - p.Scale.x * p.Velocity.x, p.Position.y - p.Scale.x * p.Velocity.y,
                         p.Position.z - p.Scale.x * p.Velocity.z};
        render.Batch.push_back(BatchVertex(p.Position, ColourValueToARGB(ParticleLineColour(p.Colour)), 0, 0));
        render.Batch.push_back(BatchVertex(tail, ColourValueToARGB(ParticleLineColour(p.EndColour)), 1, 1));
    }
    device->SetFVF(kFVFLitVertex);
    render.DrawBatch(D3DPT_LINELIST, 2, 0);
}

void DrawRibbon(TKarst3D_Render& render, IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter,
                bool lightsOn)
{
    render.Batch.clear();
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        if (!RibbonLinked(emitter, slot))
            continue;
        const TKarst3D_Particle& a = emitter.Particles[static_cast<size_t>(slot)];
        const TKarst3D_Particle& b = emitter.Particles[static_cast<size_t>(a.Next)];
        const TKarst3D_UVQuad quad = RibbonQuad(a, b);
        if (lightsOn) {
            device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(b.Colour));
            render.DrawQuadUV(quad, kZero, kZero, kOne);
        } else {
            AppendQuad(render.Batch, quad.Corners, quad.U, quad.V, ParticleAmbient(b.Colour));
        }
    }
    if (render.Batch.empty())
        return;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    SetWorld(device, MakeWorldMatrix(kZero, kZero, kOne));
    render.DrawBatch(D3DPT_TRIANGLELIST, 6, 2);
}
}

void TKarst3D_Render::DrawEmitter(int32_t index)
{
    IDirect3DDevice9* device = Device();
    TKarst3D_ParticleEmitter* emitter = Particles != nullptr ? Particles->Get(index) : nullptr;
    if (device == nullptr || emitter == nullptr || Textures == nullptr)
        return;
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetMaterialColours(kMaterialWhite, kMaterialWhite, kMaterialWhite);
    Textures->SetTexture(-1);
    Textures->SetTexture(emitter->Texture);
    if (emitter->ParticleType == ptSprites || emitter->ParticleType == ptRibbon) {
        Textures->SetBlendMode(emitter->BlendMode);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }
    const bool lightsOn = Lights != nullptr && Lights->SlotsUsed > 0;
    if (emitter->ParticleType == ptSprites)
        DrawSprites(*this, device, *emitter, lightsOn);
    else if (emitter->ParticleType == ptLines)
        DrawLines(*this, device, *emitter);
    else if (emitter->ParticleType == ptRibbon)
        DrawRibbon(*this, device, *emitter, lightsOn);
    Textures->SetTexture(-1);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}
