// The renderer's drawing of one particle emitter: sprites coloured through the ambient
// light, sprite-sheet frames, velocity lines and ribbons. Mesh particles are drawn by the
// mesh-instance pass.
//
// Consecutive emitters of the same kind, texture and blend mode set the same states (from the
// second of them on; the first draws on its own), so they go out together: the states once,
// and their live particles written into the quad ring as they are met, drawn whenever the
// ring is full and at the end. The corners are placed in the world here (scale, roll and the
// camera's turn, or their own rotation) and carry the colour the ambient light gave them, so
// the draw needs no lighting and one world transform. The ambient-only lighting is what the
// scene pass leaves; while any light is still on (the sky-box pass lights its meshes) sprites
// and ribbons are lit one by one as before. The world transform left behind is the last
// particle's, as one draw each left it; in a run of emitters it is made once, for the one
// that the run leaves. An emitter with a video texture is a run of its own: each binding
// shows the frames due.
#include "Karst3DRender.h"

#include "Karst3DCamera.h"
#include "Karst3DFrustum.h"
#include "Karst3DLight.h"
#include "Karst3DParticles.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "VexelScreen.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
// Four floats worked lane by lane (the compiler's vectors: SSE here, whatever the target has
// elsewhere); each lane does the IEEE operations of the one-by-one code in its order.
using Lanes = float __attribute__((vector_size(16)));
using LaneMask = int32_t __attribute__((vector_size(16)));
Lanes Splat(float v) { return Lanes{v, v, v, v}; }
Lanes LoadLanes(const float* from)
{
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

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

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Sprites face the camera by its yaw and pitch, turned by their own roll: the camera's part
// of the yaw-pitch-roll rotation (pitch, then yaw) is made once per camera turn, and the
// roll's rows combine it as the matrix product would. The roll's cosine and sine stay with
// the particle until its roll changes.
class SpriteOrientation
{
public:
    SpriteOrientation(const D3DXVECTOR3& cameraAngles, TKarst3D_Render::TKarst3D_FacingTurn& turn)
        : CameraAngles(cameraAngles)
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
        Camera = &turn.Turn;
    }
    static bool Draws(uint8_t mode) { return mode <= roFree; }
    D3DXVECTOR3 Angles(uint8_t mode, const TKarst3D_Particle& p) const
    {
        return mode == roFaceCamera ? D3DXVECTOR3{CameraAngles.x, CameraAngles.y, p.Rotation.z} : p.Rotation;
    }
    QuadAxes Axes(uint8_t mode, TKarst3D_Particle& p) const
    {
        if (mode != roFaceCamera) {
            D3DXMATRIX rotation;
            D3DXMatrixRotationYawPitchRoll(&rotation, p.Rotation.x, p.Rotation.y, p.Rotation.z);
            return Scaled(rotation.m[0], rotation.m[1], p.Scale);
        }
        if (!SameBits(p.DrawnRoll, p.Rotation.z)) {
            p.DrawnRoll = p.Rotation.z;
            p.RollCos = std::cos(p.Rotation.z);
            p.RollSin = std::sin(p.Rotation.z);
        }
        const float c = p.RollCos, s = p.RollSin;
        const float* x = Camera->m[0];
        const float* y = Camera->m[1];
        const float right[3] = {c * x[0] + s * y[0], c * x[1] + s * y[1], c * x[2] + s * y[2]};
        const float up[3] = {-s * x[0] + c * y[0], -s * x[1] + c * y[1], -s * x[2] + c * y[2]};
        return Scaled(right, up, p.Scale);
    }

    // Axes in lanes 0 to 2, as Axes makes them.
    void LaneAxes(uint8_t mode, TKarst3D_Particle& p, Lanes& right, Lanes& up) const
    {
        if (mode != roFaceCamera) {
            const QuadAxes axes = Axes(mode, p);
            right = Lanes{axes.Right.x, axes.Right.y, axes.Right.z, 0};
            up = Lanes{axes.Up.x, axes.Up.y, axes.Up.z, 0};
            return;
        }
        if (!SameBits(p.DrawnRoll, p.Rotation.z)) {
            p.DrawnRoll = p.Rotation.z;
            p.RollCos = std::cos(p.Rotation.z);
            p.RollSin = std::sin(p.Rotation.z);
        }
        const Lanes c = Splat(p.RollCos), s = Splat(p.RollSin), minusS = Splat(-p.RollSin);
        const Lanes x{Camera->m[0][0], Camera->m[0][1], Camera->m[0][2], 0};
        const Lanes y{Camera->m[1][0], Camera->m[1][1], Camera->m[1][2], 0};
        right = (c * x + s * y) * Splat(p.Scale.x);
        up = (minusS * x + c * y) * Splat(p.Scale.y);
    }

private:
    static QuadAxes Scaled(const float* right, const float* up, const D3DXVECTOR3& scale)
    {
        return {{right[0] * scale.x, right[1] * scale.x, right[2] * scale.x},
                {up[0] * scale.y, up[1] * scale.y, up[2] * scale.y}};
    }

    D3DXVECTOR3 CameraAngles;
    const D3DXMATRIX* Camera;
};

D3DXVECTOR3 Place(const D3DXVECTOR3& corner, const QuadAxes& axes, const D3DXVECTOR3& position)
{
    return {corner.x * axes.Right.x + corner.y * axes.Up.x + position.x,
            corner.x * axes.Right.y + corner.y * axes.Up.y + position.y,
            corner.x * axes.Right.z + corner.y * axes.Up.z + position.z};
}

TKarst3D_LitVertex RingVertex(const D3DXVECTOR3& p, uint32_t colour, float u, float v)
{
    return {p.x, p.y, p.z, 0, 0, -1, colour, u, v};
}

// The corners in strip order; the ring's quad indices draw them as the triangles 0, 1, 2 and
// 2, 1, 3.
constexpr uint32_t kQuadVertices = TKarst3D_Render::kQuadVertices;
void WriteQuad(TKarst3D_LitVertex* out, const D3DXVECTOR3 (&corners)[4], const float (&u)[4], const float (&v)[4],
               uint32_t colour)
{
    for (uint32_t k = 0; k < kQuadVertices; ++k)
        out[k] = RingVertex(corners[k], colour, u[k], v[k]);
}

// The unit quad of DrawQuad, centred on the position. Its corners (+-0.5, +-0.5) are the
// half axes summed in Place's order (halving is exact), so they are Place's corners; each
// lane is one coordinate, worked as one by one.
void WriteUnitQuad(TKarst3D_LitVertex* out, Lanes right, Lanes up, const D3DXVECTOR3& at, uint32_t colour)
{
    static_assert(offsetof(TKarst3D_LitVertex, x) == 0 && offsetof(TKarst3D_LitVertex, ny) == 4 * sizeof(float) &&
                  offsetof(TKarst3D_LitVertex, v) == 8 * sizeof(float));
    right = Splat(0.5f) * right;
    up = Splat(0.5f) * up;
    const Lanes position{at.x, at.y, at.z, 0};
    const Lanes sum = right + up, difference = right - up;
    Lanes corners[4] = {sum + position, difference + position, position - difference, position - sum};
    const float colourBits = std::bit_cast<float>(colour);
    constexpr float kU[4] = {1, 1, 0, 0};
    constexpr float kV[4] = {0, 1, 0, 1};
    // x, y, z and a normal x of 0; then the normal's y and z, the colour and u; then v.
    for (uint32_t k = 0; k < kQuadVertices; ++k) {
        auto* bytes = reinterpret_cast<unsigned char*>(out + k);
        corners[k][3] = 0;
        const Lanes rest{0, -1, colourBits, kU[k]};
        std::memcpy(bytes, &corners[k], sizeof(Lanes));
        std::memcpy(bytes + offsetof(TKarst3D_LitVertex, ny), &rest, sizeof(Lanes));
        out[k].v = kV[k];
    }
}

// The sprite-sheet quad of DrawQuadUV, hanging from the position.
void WriteSheetQuad(TKarst3D_LitVertex* out, const QuadAxes& axes, const D3DXVECTOR3& at, const TKarst3D_FrameUV& uv,
                    uint32_t colour)
{
    const TKarst3D_UVQuad quad = SheetQuad(uv);
    D3DXVECTOR3 corners[4];
    for (int k = 0; k < 4; ++k)
        corners[k] = Place(quad.Corners[k], axes, at);
    WriteQuad(out, corners, quad.U, quad.V, colour);
}

bool Sheet(const TKarst3D_ParticleEmitter& emitter) { return emitter.TextureColumns > 1 || emitter.TextureRows > 1; }

// Wholly on the outer side of one of the frustum's planes: then it covers no pixel. Four
// planes side by side, each summed in the order a * x + b * y + c * z + d: first the sides,
// where the sprites of a side view leave it, then near and far with two padding planes of
// zeros that no sprite is outside (its reach is at least 1).
bool OutsideFrustum(const TKarst3D_FrustumLanes& lanes, const D3DXVECTOR3& centre, float radius)
{
    const Lanes x = Splat(centre.x), y = Splat(centre.y), z = Splat(centre.z), limit = Splat(-radius);
    for (size_t h = 0; h < TKarst3D_FrustumLanes::kPlanes; h += 4) {
        const Lanes sum = LoadLanes(lanes.A + h) * x + LoadLanes(lanes.B + h) * y + LoadLanes(lanes.C + h) * z +
                          LoadLanes(lanes.D + h);
        const LaneMask outside = sum < limit;
        if ((outside[0] | outside[1] | outside[2] | outside[3]) != 0)
            return true;
    }
    return false;
}

// How far a sprite's corners can lie from its position: its axes are its scale along two
// perpendicular unit rows, the unit quad reaching half of each, the sheet quad all of each;
// widened by a margin far beyond the rounding of the corners and of the device's transform.
// A scale that is not finite never lets the sprite be left out.
float SpriteReach(const D3DXVECTOR3& scale, bool sheet)
{
    const float extent = std::fabs(scale.x) + std::fabs(scale.y);
    return (sheet ? 1.0f : 0.5f) * extent * 1.01f + 1.0f;
}

void SetWorld(IDirect3DDevice9* device, const D3DXMATRIX& world) { device->SetTransform(D3DTS_WORLD, &world); }

void DrawSpritesOneByOne(TKarst3D_Render& render, IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter,
                         const SpriteOrientation& orientation)
{
    const bool sheet = Sheet(emitter);
    const uint8_t mode = emitter.RotationMode;
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        const TKarst3D_Particle& p = emitter.Particles[static_cast<size_t>(slot)];
        if (!p.Alive)
            continue;
        device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(p.Colour));
        if (!SpriteOrientation::Draws(mode))
            continue;
        if (sheet)
            render.DrawQuadUV(SheetQuad(emitter.GetFrameUV(slot)), p.Position, orientation.Angles(mode, p), p.Scale);
        else
            render.DrawQuad(p.Position, orientation.Angles(mode, p), p.Scale);
    }
}

SpriteOrientation CameraFacing(TKarst3D_Render& render)
{
    return SpriteOrientation(render.Camera != nullptr ? render.Camera->Rotation : kZero, render.FacingTurn);
}

}

void TKarst3D_Render::MakeEmitterLanes()
{
    static_assert(std::tuple_size_v<decltype(TKarst3D_Frustum::Planes)> <= TKarst3D_FrustumLanes::kPlanes);
    EmitterLanes = {};
    if (EmitterFrustum == nullptr)
        return;
    for (size_t k = 0; k < EmitterFrustum->Planes.size(); ++k) {
        const TKarst3D_Plane& plane = EmitterFrustum->Planes[k];
        EmitterLanes.A[k] = plane.a;
        EmitterLanes.B[k] = plane.b;
        EmitterLanes.C[k] = plane.c;
        EmitterLanes.D[k] = plane.d;
    }
}

void TKarst3D_Render::DrawEmitter(int32_t index)
{
    IDirect3DDevice9* device = Device();
    MakeEmitterLanes();
    TKarst3D_ParticleEmitter* emitter = Particles != nullptr ? Particles->Get(index) : nullptr;
    if (device != nullptr && emitter != nullptr && Textures != nullptr) {
        StartEmitterRun(device, *emitter, Lights != nullptr && Lights->SlotsUsed > 0);
        FinishEmitterRun(device);
    }
    SetEmitterWorld(device);
}

// An emitter's particles join the run as it is met, while its slots are at hand. While
// lights are on every emitter is a run of its own.
void TKarst3D_Render::DrawEmitters(const std::function<bool(const TKarst3D_ParticleEmitter&)>& test)
{
    if (Particles == nullptr)
        return;
    IDirect3DDevice9* device = Device();
    const bool lightsOn = Lights != nullptr && Lights->SlotsUsed > 0;
    MakeEmitterLanes();
    for (int32_t i = 0; device != nullptr && Textures != nullptr && i < Particles->Count(); ++i) {
        Particles->Prefetch(i, 1);
        TKarst3D_ParticleEmitter& emitter = *Particles->Emitters[static_cast<size_t>(i)];
        if (test && !test(emitter))
            continue;
        if (EmitterRun.First != nullptr && (lightsOn || !SameEmitterRun(emitter)))
            FinishEmitterRun(device);
        if (EmitterRun.First == nullptr)
            StartEmitterRun(device, emitter, lightsOn);
        else
            JoinEmitterRun(device, emitter);
    }
    if (EmitterRun.First != nullptr)
        FinishEmitterRun(device);
    SetEmitterWorld(device);
}

void TKarst3D_Render::SetEmitterWorld(IDirect3DDevice9* device)
{
    if (!EmitterWorld.Pending || device == nullptr)
        return;
    EmitterWorld.Pending = false;
    SetWorld(device, MakeWorldMatrix(EmitterWorld.Position, EmitterWorld.Angles, EmitterWorld.Scale));
}

// Emitters that set the same states as the run's first; a video texture shows the frames
// due at each binding, so its emitters go out one by one.
bool TKarst3D_Render::SameEmitterRun(const TKarst3D_ParticleEmitter& emitter) const
{
    const TKarst3D_ParticleEmitter& first = *EmitterRun.First;
    return !EmitterRun.Video && emitter.ParticleType == first.ParticleType && emitter.Texture == first.Texture &&
           emitter.BlendMode == first.BlendMode;
}

// The first emitter of a run draws on its own: the states an emitter's drawing leaves in the
// texture cache can differ from those it found (a line emitter after another blend mode then
// draws with depth writes, the next ones without), and from the second emitter on they are
// always the same, so the rest share the states of one emitter and go out together, in
// draws as large as the quad ring holds.
void TKarst3D_Render::StartEmitterRun(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter, bool lit)
{
    const TKarst3D_Texture* texture = Textures->Get(emitter.Texture);
    EmitterRun.First = &emitter;
    EmitterRun.Lit = lit;
    EmitterRun.Video = texture != nullptr && texture->Kind == tkVideo;
    EmitterRun.Shared = false;
    EmitterRun.Last = nullptr;
    OpenEmitterGroup(device);
    AppendToEmitterRun(device, emitter);
}

void TKarst3D_Render::JoinEmitterRun(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter)
{
    if (!EmitterRun.Shared) {
        FlushEmitterGroup(device);
        CloseEmitterGroup(device);
        EmitterRun.Shared = true;
        OpenEmitterGroup(device);
    }
    AppendToEmitterRun(device, emitter);
}

void TKarst3D_Render::FinishEmitterRun(IDirect3DDevice9* device)
{
    FlushEmitterGroup(device);
    CloseEmitterGroup(device);
    EmitterRun.First = nullptr;
}

// Room for one group of the run's vertices; when the ring is full, what it holds is drawn
// first. nullptr after a failed lock.
TKarst3D_LitVertex* TKarst3D_Render::EmitterGroup(IDirect3DDevice9* device, uint32_t count)
{
    if (TKarst3D_LitVertex* at = RingGroup(count))
        return at;
    if (RingFill.Failed)
        return nullptr;
    FlushEmitterGroup(device);
    return RingGroup(count);
}

void TKarst3D_Render::AppendToEmitterRun(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter)
{
    if (emitter.ParticleType == ptLines) {
        AppendLines(device, emitter);
    } else if (EmitterRun.Lit) {
        EmitterRun.LitEmitter = &emitter;
    } else if (emitter.ParticleType == ptSprites) {
        AppendSprites(device, emitter);
    } else if (emitter.ParticleType == ptRibbon) {
        AppendRibbon(device, emitter);
    }
}

// The emitter's live sprites into the ring; the last one drawn is kept with its angles.
void TKarst3D_Render::AppendSprites(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter)
{
    const uint8_t mode = emitter.RotationMode;
    if (!SpriteOrientation::Draws(mode))
        return;
    const SpriteOrientation orientation(Camera != nullptr ? Camera->Rotation : kZero, FacingTurn);
    const bool sheet = Sheet(emitter);
    const TKarst3D_Particle* last = nullptr;
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        TKarst3D_Particle& p = emitter.Particles[static_cast<size_t>(slot)];
        if (!p.Alive)
            continue;
        if (EmitterFrustum != nullptr && OutsideFrustum(EmitterLanes, p.Position, SpriteReach(p.Scale, sheet))) {
            PolyCount += 2; // as if drawn: it would have covered no pixel
            last = &p;
            continue;
        }
        TKarst3D_LitVertex* out = EmitterGroup(device, kQuadVertices);
        if (out == nullptr)
            continue;
        if (sheet) {
            WriteSheetQuad(out, orientation.Axes(mode, p), p.Position, emitter.GetFrameUV(slot),
                           ParticleAmbient(p.Colour));
        } else {
            Lanes right, up;
            orientation.LaneAxes(mode, p, right, up);
            WriteUnitQuad(out, right, up, p.Position, ParticleAmbient(p.Colour));
        }
        last = &p;
    }
    if (last != nullptr) {
        EmitterRun.Last = last;
        EmitterRun.LastAngles = orientation.Angles(mode, *last);
    }
}

void TKarst3D_Render::AppendLines(IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter)
{
    for (const TKarst3D_Particle& p : emitter.Particles) {
        if (!p.Alive)
            continue;
        TKarst3D_LitVertex* out = EmitterGroup(device, 2);
        if (out == nullptr)
            continue;
        D3DXVECTOR3 tail{p.Position.x - p.Scale.x * p.Velocity.x, p.Position.y - p.Scale.x * p.Velocity.y,
                         p.Position.z - p.Scale.x * p.Velocity.z};
        out[0] = RingVertex(p.Position, ColourValueToARGB(ParticleLineColour(p.Colour)), 0, 0);
        out[1] = RingVertex(tail, ColourValueToARGB(ParticleLineColour(p.EndColour)), 1, 1);
    }
}

// The emitter's bands into the ring, or drawn one by one while lights are on.
void TKarst3D_Render::AppendRibbon(IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter)
{
    for (int32_t slot = 0; slot < emitter.ParticleCount(); ++slot) {
        if (!RibbonLinked(emitter, slot))
            continue;
        const TKarst3D_Particle& a = emitter.Particles[static_cast<size_t>(slot)];
        const TKarst3D_Particle& b = emitter.Particles[static_cast<size_t>(a.Next)];
        const TKarst3D_UVQuad quad = RibbonQuad(a, b);
        if (EmitterRun.Lit) {
            device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(b.Colour));
            DrawQuadUV(quad, kZero, kZero, kOne);
        } else if (TKarst3D_LitVertex* out = EmitterGroup(device, kQuadVertices)) {
            WriteQuad(out, quad.Corners, quad.U, quad.V, ParticleAmbient(b.Colour));
        }
    }
}

// The states of one emitter, up to its drawing. A sprite emitter's world transform waits: the
// next batch of sprites sets the identity before it draws, so it is made only for the last of
// a run or before any other drawing.
void TKarst3D_Render::OpenEmitterGroup(IDirect3DDevice9* device)
{
    const TKarst3D_ParticleEmitter& emitter = *EmitterRun.First;
    EmitterRun.Drawn = false;
    if (emitter.ParticleType != ptSprites || EmitterRun.Lit)
        SetEmitterWorld(device);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetMaterialColours(kMaterialWhite, kMaterialWhite, kMaterialWhite);
    Textures->SetTexture(-1);
    Textures->SetTexture(emitter.Texture);
    if (emitter.ParticleType == ptSprites || emitter.ParticleType == ptRibbon) {
        Textures->SetBlendMode(emitter.BlendMode);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }
    if (emitter.ParticleType == ptLines) {
        Textures->SetTexture(-1);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        Textures->SetBlendMode(emitter.BlendMode);
        device->SetRenderState(D3DRS_AMBIENT, 0);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        SetWorld(device, identity);
        device->SetFVF(kFVFLitVertex);
    }
}

// What the ring holds of the run (or, lit, the emitter one by one); the states a batch of
// sprites or ribbons needs are set before its first draw.
void TKarst3D_Render::FlushEmitterGroup(IDirect3DDevice9* device)
{
    const uint8_t type = EmitterRun.First->ParticleType;
    if (EmitterRun.Lit && type != ptLines) {
        if (type == ptSprites)
            DrawSpritesOneByOne(*this, device, *EmitterRun.LitEmitter, CameraFacing(*this));
        else if (type == ptRibbon)
            AppendRibbon(device, *EmitterRun.LitEmitter);
        return;
    }
    if (RingFill.End == RingFill.Start || type == ptMeshes) {
        DrawRingFill(D3DPT_LINELIST); // nothing to draw; unlocks the ring
        return;
    }
    if (type == ptLines) {
        DrawRingFill(D3DPT_LINELIST);
    } else {
        if (!EmitterRun.Drawn) {
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            SetWorld(device, type == ptSprites ? identity : MakeWorldMatrix(kZero, kZero, kOne));
        }
        DrawRingFill(D3DPT_TRIANGLELIST);
    }
    EmitterRun.Drawn = true;
}

// The world a batch of sprites leaves, and the states one emitter leaves.
void TKarst3D_Render::CloseEmitterGroup(IDirect3DDevice9* device)
{
    if (EmitterRun.Last != nullptr)
        EmitterWorld = {true, EmitterRun.Last->Position, EmitterRun.LastAngles, EmitterRun.Last->Scale};
    EmitterRun.Last = nullptr;
    Textures->SetTexture(-1);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}
