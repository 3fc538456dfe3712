// The renderer's drawing of one particle emitter: sprites coloured through the ambient
// light, sprite-sheet frames, velocity lines and ribbons. Mesh particles are drawn by the
// mesh-instance pass.
#include "Karst3DRender.h"

#include "Karst3DCamera.h"
#include "Karst3DParticles.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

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

void DrawSprites(TKarst3D_Render& render, IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter)
{
    const bool sheet = emitter.TextureColumns > 1 || emitter.TextureRows > 1;
    const D3DXVECTOR3 cameraAngles = render.Camera != nullptr ? render.Camera->Rotation : kZero;
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        const TKarst3D_Particle& p = emitter.Particles[static_cast<size_t>(slot)];
        if (!p.Alive)
            continue;
        device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(p.Colour));
        D3DXVECTOR3 angles = p.Rotation;
        if (emitter.RotationMode == 0)
            angles = D3DXVECTOR3{cameraAngles.x, cameraAngles.y, p.Rotation.z};
        else if (emitter.RotationMode != 1 && emitter.RotationMode != 2)
            continue;
        if (sheet)
            render.DrawQuadUV(SheetQuad(emitter.GetFrameUV(slot)), p.Position, angles, p.Scale);
        else
            render.DrawQuad(p.Position, angles, p.Scale);
    }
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
    device->SetTransform(D3DTS_WORLD, &identity);
    for (const TKarst3D_Particle& p : emitter.Particles) {
        if (!p.Alive)
            continue;
        D3DXVECTOR3 tail{p.Position.x - p.Scale.x * p.Velocity.x, p.Position.y - p.Scale.x * p.Velocity.y,
                         p.Position.z - p.Scale.x * p.Velocity.z};
        render.DrawLineColours(p.Position, tail, ParticleLineColour(p.Colour), ParticleLineColour(p.EndColour));
    }
}

void DrawRibbon(TKarst3D_Render& render, IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter)
{
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        if (!RibbonLinked(emitter, slot))
            continue;
        const TKarst3D_Particle& a = emitter.Particles[static_cast<size_t>(slot)];
        const TKarst3D_Particle& b = emitter.Particles[static_cast<size_t>(a.Next)];
        device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(b.Colour));
        render.DrawQuadUV(RibbonQuad(a, b), kZero, kZero, kOne);
    }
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
    if (emitter->ParticleType == ptSprites)
        DrawSprites(*this, device, *emitter);
    else if (emitter->ParticleType == ptLines)
        DrawLines(*this, device, *emitter);
    else if (emitter->ParticleType == ptRibbon)
        DrawRibbon(*this, device, *emitter);
    Textures->SetTexture(-1);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}
