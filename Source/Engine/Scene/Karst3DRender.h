// The renderer: the 3D scene pass for one camera (sky box, level geometry, terrains, mesh
// instances, particle emitters, debug overlays), the renderer switches that engine options
// 0 to 9 read and write, the material and lighting helpers, and the quad and line drawing
// the rest of the engine draws through, with the four vertex buffers behind it.
//
// Calls: the device through the screen; the texture cache for every binding and blend
// mode; the camera (Apply, frustum); the geometry and its mesh list, the terrains, the
// particle engine, the lights and the fog it is given in Initialize (not owned).
//
// Device state is not saved around drawing. After a full pass fog is off, lighting is off,
// the world transform is the identity and the pass camera's view and projection are set.
//
// Consecutive mesh instances that would draw alike but for their world transform (one mesh
// level, texture and tint, no light reaching them) go out as one draw of their vertices
// placed in the world, through the quad ring; the states, the polygon count and the world
// transform they leave are those of drawing them one by one.
#pragma once

#include "D3D9.h"
#include "D3DXMath.h"
#include "Karst3DVertexDefs.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Fog;
class TKarst3D_ShaderList;
class TKarst3D_DummyActorList;
class TKarst3D_DummyActor;
class TKarst3D_TerrainEngine;
class TKarst3D_Sound;
class TKarst3D_Lights;
class TKarst3D_ModelList;
class TKarst3D_ParticleEngine;
class TKarst3D_ParticleEmitter;
class TKarst3D_Geometry;
class TKarst3D_TriggerList;
class TKarst3D_Camera;
class TKarst3D_Frustum;
class TKarst3D_MeshInfo;
class TKarst3D_Mesh;
class TKarst3D_Object;
class TKarst3D_QuadTree;
struct TKarst3D_LitVertex;

// The a, b, c and d of up to eight planes side by side (unused ones zero).
struct TKarst3D_FrustumLanes
{
    static constexpr size_t kPlanes = 8;
    alignas(16) float A[kPlanes], B[kPlanes], C[kPlanes], D[kPlanes];
};

struct TKarst3D_Particle;

// Four corners (a triangle strip in order 0, 1, 2, 3; 0 and 3 diagonal) followed by their
// four u and four v texture coordinates.
struct TKarst3D_UVQuad
{
    D3DXVECTOR3 Corners[4]{};
    float U[4]{};
    float V[4]{};
};

// The modules the renderer draws with, in the order the engine wires them; none owned, any
// may be nullptr (what needs it is not drawn). Filled with designated initialisers; the
// renderer keeps them as its own fields.
struct TKarst3D_RenderModules
{
    TVexelScreen* Screen = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    TKarst3D_Fog* Fog = nullptr;
    TKarst3D_ShaderList* Shaders = nullptr; // stored only
    TKarst3D_DummyActorList* Dummies = nullptr;
    TKarst3D_TerrainEngine* Terrain = nullptr;
    TKarst3D_Sound* Sound = nullptr;
    TKarst3D_Lights* Lights = nullptr;
    TKarst3D_ModelList* Models = nullptr;
    TKarst3D_ParticleEngine* Particles = nullptr;
    TKarst3D_Geometry* Geometry = nullptr;
    TKarst3D_TriggerList* Triggers = nullptr;
};

// A dynamic vertex ring: the buffer and the byte offset of the next free quad.
struct TKarst3D_DynamicVertexBuffer
{
    ComPtr<IDirect3DVertexBuffer9> Buffer;
    uint32_t WriteOffset = 0;
};

class TKarst3D_Render : public TKarst3D_RenderModules
{
public:
    static constexpr uint32_t kQuadRingBytes = 65536;
    static constexpr uint32_t kQuadBytes = 144; // four lit mesh vertices
    static constexpr uint32_t kLitVertexBytes = 36;
    static constexpr uint32_t kQuadVertices = 4;

    // Creates the octree; every switch at its default.
    TKarst3D_Render();
    ~TKarst3D_Render();
    TKarst3D_Render(const TKarst3D_Render&) = delete;
    TKarst3D_Render& operator=(const TKarst3D_Render&) = delete;

    // Stores the modules, loads the editor icons and creates the four vertex buffers (a
    // failed actor or GUI buffer is an Error line, a failed line buffer or ring a critical
    // error); then the pass may run. Without a device no buffer is made.
    void Initialize(const TKarst3D_RenderModules& modules);
    // The pass with meshes, level geometry, terrain, sky box and particles, no shadows.
    void Render(TKarst3D_Camera* camera);
    // The pass; the Booleans choose its parts (shadows are never drawn). Nothing before
    // Initialize, without a camera or without a device.
    void RenderScene(TKarst3D_Camera* camera, bool meshes, bool world, bool terrain, bool skybox, bool particles,
                     bool shadows);
    // Triangles drawn by the last pass (and the quads drawn since).
    int32_t GetPolyCount() const { return PolyCount; }

    // On: the scene ambient, lighting and normalised normals; off: lighting off, ambient
    // white. Either way the lights follow.
    void SetLighting(bool on);
    void SetMaterial(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& ambient, const D3DCOLORVALUE& specular,
                     const D3DCOLORVALUE& emissive, float power);
    // SetMaterial with no emission and power 0.5.
    void SetMaterialColours(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& ambient, const D3DCOLORVALUE& specular);
    // One non-indexed draw of the bound stream.
    void DrawPrimitives(D3DPRIMITIVETYPE type, uint32_t start, uint32_t count);

    // The quad and line primitives set no texture, material or lighting; callers do.
    void DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour);
    // A line list of one line with a colour at each end; nothing when the lock fails.
    void DrawLineColours(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& fromColour,
                         const D3DCOLORVALUE& toColour);
    // Appends the two vertices DrawLineColours would draw for the line.
    void AppendLine(std::vector<TKarst3D_LitVertex>& batch, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                    const D3DCOLORVALUE& fromColour, const D3DCOLORVALUE& toColour) const;
    // Lines of such vertex pairs as one line list from memory, under the world transform set.
    void DrawLineBatch(const std::vector<TKarst3D_LitVertex>& batch);
    // The unit quad in the x-y plane under MakeWorldMatrix(position, rotation, scale).
    void DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale);
    // A free quad written into the ring (discarded when full); nothing when the lock fails.
    void DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                    const D3DXVECTOR3& scale);
    // Room in the quad ring for one group of `count` lit vertices (the four corners of a quad
    // as a strip, or a line) after those written since the last DrawRingFill, locked a piece at a
    // time; nullptr when the ring is full (draw what it holds first) or a lock failed (then
    // nothing more is written until the next draw).
    TKarst3D_LitVertex* RingGroup(uint32_t count)
    {
        const uint32_t bytes = count * kLitVertexBytes;
        if (RingFill.End + bytes <= RingFill.PieceEnd) {
            uint8_t* at = RingFill.Piece + (RingFill.End - RingFill.PieceStart);
            RingFill.End += bytes;
            return reinterpret_cast<TKarst3D_LitVertex*>(at);
        }
        return NextRingPiece(bytes);
    }
    // Draws the quads (a triangle list, through QuadIndices) or lines (a line list) written
    // since the last draw, in one draw under the world transform already set; PolyCount grows
    // by two a quad. After a full ring the next group starts it again (discarded).
    void DrawRingFill(D3DPRIMITIVETYPE type);

    // One particle emitter of the particle engine, leaving the world transform as its last
    // draw left it.
    void DrawEmitter(int32_t index);
    // Every emitter that passes the test (all without one), as DrawEmitter one after the
    // other: the same pictures and states, but of consecutive emitters of the same kind,
    // texture and blend mode the first draws on its own and the rest share one emitter's
    // states and their draws (as large as the quad ring holds), and only the world transform
    // the run of all leaves is made. Within the scene pass, sprites that lie wholly outside
    // its camera's frustum are not sent (they would cover no pixel), but counted in PolyCount.
    void DrawEmitters(const std::function<bool(const TKarst3D_ParticleEmitter&)>& test = nullptr);
    // The editor icon textures (only while EditorIconsEnabled).
    void LoadEditorIcons();
    // The billboards of triggers, emitters, sound sources, dummies and lights.
    void DrawEditorIcons();

    TKarst3D_Camera* Camera = nullptr; // the camera of the pass under way
    bool Initialized = false;
    int32_t PolyCount = 0;
    ComPtr<IDirect3DVertexBuffer9> ActorQuadBuffer;
    ComPtr<IDirect3DVertexBuffer9> GUIQuadBuffer; // nothing draws from it
    ComPtr<IDirect3DVertexBuffer9> LineBuffer;
    TKarst3D_DynamicVertexBuffer QuadRing;
    // As many quads as the ring holds, each its four vertices as the triangles (0, 1, 2) and
    // (2, 1, 3); without it the quads of a batch go out one strip each.
    ComPtr<IDirect3DIndexBuffer9> QuadIndices;
    std::array<int32_t, 5> IconTextures{};
    int32_t LastMeshIndex = 0; // mesh whose cull mode and vertex format were set last, -1 none
    // What RingGroup wrote and DrawRingFill has not drawn: the locked piece of the ring
    // (nullptr: none) with its byte range, and the byte offsets of the first vertex not
    // drawn and of the next one; a failed lock stops the writing until the draw.
    struct TKarst3D_RingFill
    {
        uint8_t* Piece = nullptr;
        uint32_t PieceStart = 0, PieceEnd = 0;
        uint32_t Start = 0, End = 0;
        bool Failed = false;
    } RingFill;
    // The camera's yaw and pitch as a turn, for camera-facing particles; made again on change.
    struct TKarst3D_FacingTurn
    {
        float Yaw = 0, Pitch = 0;
        bool Made = false;
        D3DXMATRIX Turn;
    } FacingTurn;
    // The world transform a sprite emitter leaves (its last particle's), made only when no
    // later emitter of the run sets its own before drawing.
    struct TKarst3D_EmitterWorld
    {
        bool Pending = false;
        D3DXVECTOR3 Position{}, Angles{}, Scale{};
    } EmitterWorld;
    // The run of emitters under way: its first emitter (nullptr: none), whether it is lit one
    // by one (then the emitter to draw so), whether its texture is a video, whether the rest
    // share one emitter's states yet, whether the batch's states were set, and the last sprite
    // the batch drew with its angles.
    struct TKarst3D_EmitterRun
    {
        TKarst3D_ParticleEmitter* First = nullptr;
        TKarst3D_ParticleEmitter* LitEmitter = nullptr;
        bool Lit = false, Video = false, Shared = false, Drawn = false;
        const TKarst3D_Particle* Last = nullptr;
        D3DXVECTOR3 LastAngles{};
    } EmitterRun;
    // What a mesh instance draws: its mesh, the object of its level and the level's radius.
    struct TKarst3D_MeshPlace
    {
        const TKarst3D_Mesh* Mesh = nullptr;
        const TKarst3D_Object* Object = nullptr;
        float Radius = 0;
    };
    // The run of mesh instances under way (First nullptr: none): the first instance and what
    // it draws, the world transforms of the instances not drawn yet (at most as many as one
    // draw from the ring takes), whether the run's states are set, and the last world drawn.
    struct TKarst3D_MeshRun
    {
        const TKarst3D_MeshInfo* First = nullptr;
        TKarst3D_MeshPlace Place;
        bool StatesSet = false;
        std::vector<D3DXMATRIX> Worlds; // kept between frames
        D3DXMATRIX LastWorld;
    } MeshRun;
    bool BatchMeshRuns = true; // off: every mesh instance draws on its own (for comparison)
    bool EditorIconsEnabled = false;
    bool ShowEditorIcons = false; // option 3
    bool Wireframe = false;       // option 0
    bool UseTextures = true;      // option 2
    bool UseLighting = true;      // option 1
    bool ShadowsAllowed = true;
    bool UseSkybox = false;                              // option 4
    bool ShowOctree = false;                             // option 6
    bool ShowBones = false;                              // option 5
    int32_t MinFilter = 2, MagFilter = 2, MipFilter = 2; // options 7 to 9, linear
    std::shared_ptr<TKarst3D_DummyActor> SkyboxDummy;
    D3DCOLORVALUE Ambient{}; // the engine copies its own in every frame
    std::unique_ptr<TKarst3D_QuadTree> Octree;

private:
    IDirect3DDevice9* Device() const;
    bool SameEmitterRun(const TKarst3D_ParticleEmitter& emitter) const;
    void StartEmitterRun(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter, bool lit);
    void JoinEmitterRun(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter);
    void FinishEmitterRun(IDirect3DDevice9* device);
    TKarst3D_LitVertex* EmitterGroup(IDirect3DDevice9* device, uint32_t count);
    void AppendToEmitterRun(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter);
    void AppendSprites(IDirect3DDevice9* device, TKarst3D_ParticleEmitter& emitter);
    void AppendLines(IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter);
    void AppendRibbon(IDirect3DDevice9* device, const TKarst3D_ParticleEmitter& emitter);
    void OpenEmitterGroup(IDirect3DDevice9* device);
    void FlushEmitterGroup(IDirect3DDevice9* device);
    void CloseEmitterGroup(IDirect3DDevice9* device);
    void SetEmitterWorld(IDirect3DDevice9* device);
    TKarst3D_LitVertex* NextRingPiece(uint32_t bytes);
    void UnlockRingPiece();
    void CreateBuffers(IDirect3DDevice9* device);
    void CreateQuadIndices(IDirect3DDevice9* device);
    void UnbindTextures();
    void ApplyFillState(IDirect3DDevice9* device);
    bool SkyboxRadius(float& radius);
    void RenderSkybox(IDirect3DDevice9* device, const TKarst3D_DummyActor& dummy);
    // The passes draw on the device RenderScene checked.
    void RenderGeometry(IDirect3DDevice9* device);
    void RenderTerrain(IDirect3DDevice9* device);
    void RenderMeshes(IDirect3DDevice9* device);
    // The mesh-instance drawing of Karst3DRender_Meshes.cpp: an instance's level, its states,
    // its draw, and the runs.
    bool PlaceMeshInstance(const TKarst3D_MeshInfo& instance, TKarst3D_MeshPlace& place) const;
    void SetMeshInstanceStates(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance,
                               const TKarst3D_MeshPlace& place);
    void DrawPlacedInstance(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance,
                            const TKarst3D_MeshPlace& place, const D3DXMATRIX& world);
    void EndMeshInstanceStates(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance);
    bool Batchable(const TKarst3D_MeshInfo& instance, const TKarst3D_MeshPlace& place, const D3DXMATRIX& world) const;
    bool SameMeshRun(const TKarst3D_MeshInfo& instance, const TKarst3D_MeshPlace& place) const;
    void AddToMeshRun(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance);
    void DrawMeshRunPart(IDirect3DDevice9* device);
    void FinishMeshRun(IDirect3DDevice9* device);
    void DrawOverlays();
    void DrawIcon(IDirect3DDevice9* device, const D3DXVECTOR3& position, const D3DXVECTOR3& scale);

    std::unique_ptr<TKarst3D_Camera> SkyCamera; // reused by every sky-box pass
    // The frustum of the camera the scene pass applied, while it draws the emitters: sprites
    // wholly outside it are left out (nullptr: every sprite goes to the device).
    const TKarst3D_Frustum* EmitterFrustum = nullptr;
    // EmitterFrustum's planes side by side, made from it each time emitters are drawn.
    TKarst3D_FrustumLanes EmitterLanes{};
    void MakeEmitterLanes();
    const TKarst3D_DummyActor* SkyboxWarned = nullptr;
};
