// Particle emitters and the particle engine that owns them.
//
// Owns: the emitters (TKarst3D_ParticleEngine::Emitters) and each emitter's particle slots,
// which SetMaxParticles allocates once; spawning reuses them. Mesh particles own one mesh
// instance each in the mesh list, named "?P" + emitter name + slot number.
// Calls: the process-wide generator (every emitter reseeds it from the clock when made),
// RandomRange/RandomFloat/RandomVec3, the item-line helpers, the mesh list, the texture
// cache (for "texturename"), the log. The particle engine hands its mesh list and cache to
// every emitter it makes.
// Drawing: TKarst3D_Render::DrawEmitter (Karst3DRender_Emitter.cpp), with the pure
// helpers at the end of this header.
//
// Colours are on a 0 to 255 scale. Times are seconds. A spawn interval of 0 (the default)
// fills every dead slot in each spawn run; a life of 0 takes a particle straight to its end
// colour and last frame; counts below 0 are taken as 0; colours are clamped when packed.
#pragma once

#include "D3DXMath.h"
#include "Karst3DDefaultActor.h"
#include "Karst3DIDIndex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

class TKarst3D_MeshList;
class TKarst3D_Textures;

// One particle slot. What drawing reads comes first (72 bytes, two cache lines in slots that
// start on a line, as the arena's do), then what only the update reads.
struct TKarst3D_Particle
{
    bool Alive = false;
    float Life = 0;
    D3DXVECTOR3 Position{};
    D3DXVECTOR3 Scale{};
    D3DXVECTOR3 Rotation{}; // yaw, pitch, roll in radians
    // The roll that camera-facing sprites last took their cosine and sine of, kept with
    // them; made again when the roll changes (0 to start with, whose cosine is 1).
    float DrawnRoll = 0, RollCos = 1, RollSin = 0;
    D3DCOLORVALUE Colour{};
    D3DXVECTOR3 Velocity{};
    D3DXVECTOR3 Gravity{};
    D3DXVECTOR3 ScaleVelocity{};
    D3DXVECTOR3 RotationVelocity{};
    D3DCOLORVALUE EndColour{};
    float StartLife = 0;
    int32_t Frame = 0;
    int32_t MeshInstanceID = 0;
    int32_t Next = -1; // slot spawned after this one, -1 none
};

// Texture coordinates of one sprite-sheet frame.
struct TKarst3D_FrameUV
{
    float Left = 0, Top = 0, Right = 1, Bottom = 1;
};

// ParticleType values.
enum : uint8_t
{
    ptSprites = 0,
    ptLines = 1,
    ptRibbon = 2,
    ptMeshes = 3
};

// Where one particle engine's emitters and their slots live: memory handed out from the
// front of 64 KiB chunks in the order it is asked for, each block starting on a cache line,
// so that emitters made one after the other (as the game's effects are) lie one after the
// other with their slots, in the order the frame walks them. A chunk is used again once all it handed out came back; a request
// above a quarter of a chunk goes to the heap. Owns its chunks; single-threaded.
class TKarst3D_ParticleArena
{
public:
    static constexpr size_t kChunkBytes = 65536;

    TKarst3D_ParticleArena() = default;
    TKarst3D_ParticleArena(const TKarst3D_ParticleArena&) = delete;
    TKarst3D_ParticleArena& operator=(const TKarst3D_ParticleArena&) = delete;

    static constexpr size_t kLineBytes = 64;

    // Memory for that many bytes, starting on a cache line; throws std::bad_alloc.
    void* Allocate(size_t bytes);
    // Gives back what Allocate handed out (nullptr does nothing).
    void Release(void* memory);
    // Chunks made so far (for tests).
    size_t ChunkCount() const { return Chunks.size(); }

private:
    struct alignas(kLineBytes) Line
    {
        std::byte Bytes[kLineBytes];
    };
    struct Chunk
    {
        std::unique_ptr<Line[]> Memory;
        size_t Used = 0, Live = 0;
    };
    static constexpr uint32_t kHeap = 0xFFFFFFFFu;
    size_t TakeChunk();

    std::vector<Chunk> Chunks;
    std::vector<size_t> Spare; // chunks with nothing live, not the current one
    size_t Current = 0;        // the chunk handed out from (none while Chunks is empty)
};

// A standard allocator over an arena (nullptr: the heap).
template <class T> struct TKarst3D_ArenaAllocator
{
    using value_type = T;
    TKarst3D_ParticleArena* Arena = nullptr;

    TKarst3D_ArenaAllocator() = default;
    explicit TKarst3D_ArenaAllocator(TKarst3D_ParticleArena* arena) : Arena(arena) {}
    template <class U> TKarst3D_ArenaAllocator(const TKarst3D_ArenaAllocator<U>& other) : Arena(other.Arena) {}
    T* allocate(size_t n)
    {
        if (n > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        void* memory = Arena != nullptr ? Arena->Allocate(n * sizeof(T)) : ::operator new(n * sizeof(T));
        return static_cast<T*>(memory);
    }
    void deallocate(T* memory, size_t)
    {
        if (Arena != nullptr)
            Arena->Release(memory);
        else
            ::operator delete(memory);
    }
    template <class U> bool operator==(const TKarst3D_ArenaAllocator<U>& other) const { return Arena == other.Arena; }
};

// RotationMode values: how a particle turns; other values draw no sprites.
enum : uint8_t
{
    roFaceCamera = 0,   // faces the camera, rolled by its own rotation
    roFaceVelocity = 1, // turned along its velocity
    roFree = 2          // its own rotation
};

class TKarst3D_ParticleEmitter : public TKarst3D_DefaultActor
{
public:
    // Reseeds the process-wide generator from the clock. The slots come from the arena
    // (nullptr: the heap), which must outlive the emitter.
    TKarst3D_ParticleEmitter(int32_t id, const std::string& name, TKarst3D_ParticleArena* arena = nullptr);

    // ClearParticles, then n dead slots (none for n below 0, at most 20000 with a log
    // line); LastSpawned := -1.
    void SetMaxParticles(int32_t n);
    int32_t GetMaxParticles() const { return MaxParticles; }
    int32_t ParticleCount() const { return static_cast<int32_t>(Particles.size()); }
    int32_t AliveCount() const;
    void SetMeshList(TKarst3D_MeshList* meshList) { MeshList = meshList; }
    // The cache "texturename" loads into (not owned; nullptr: the name is only kept).
    void SetTextures(TKarst3D_Textures* textures) { Textures = textures; }
    // Mesh particles give back their instances; then no slots remain (MaxParticles kept).
    void ClearParticles();
    // Timed switch, spawn timer, ageing, deaths, moves and spawns of one frame; the slots
    // alive after it.
    int32_t Update(float dt);
    // Advances one slot by t seconds; a slot out of range is ignored.
    void Move(int32_t slot, float t);
    // Fills one slot with a new particle; a slot out of range is ignored.
    void Spawn(int32_t slot);
    // The slot's sprite-sheet frame; counts below 1 are taken as 1.
    TKarst3D_FrameUV GetFrameUV(int32_t slot) const;
    // The frame the slot shows, 0 to TextureColumns x TextureRows - 1.
    int32_t FrameIndex(int32_t slot) const;
    // Reads one item line; always True. Bad numbers raise EConvertError.
    bool LoadFromString(const std::string& line) override;
    std::string SaveToString() const override;

    // What every frame's update and drawing read comes first, together, so that an emitter
    // costs the walks over thousands of them two lines of it; the spawn settings follow.
    std::vector<TKarst3D_Particle, TKarst3D_ArenaAllocator<TKarst3D_Particle>> Particles;
    int32_t MaxParticles = 0;
    float SpawnTimer = 0;
    float SpawnInterval = 0;
    float TimeLeft = 0;
    uint8_t ParticleType = ptSprites;
    uint8_t RotationMode = roFaceCamera;
    bool Enabled = true;
    bool AutoDelete = false;
    bool Timed = false;
    bool RandomFrame = false;
    int32_t Texture = 0; // map emitters without "texturename" draw cache slot 0, as they always did
    int32_t BlendMode = 0;
    int32_t TextureColumns = 0, TextureRows = 0;
    int32_t LastSpawned = 0;
    TKarst3D_MeshList* MeshList = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    D3DXVECTOR3 Offset{};
    D3DXVECTOR3 MinScale{}, MaxScale{};
    D3DXVECTOR3 MinRotation{}, MaxRotation{};
    D3DXVECTOR3 MaxVelocity{}, MinVelocity{};
    D3DXVECTOR3 MaxRotVelocity{}, MinRotVelocity{};
    D3DXVECTOR3 MinScaleVelocity{}, MaxScaleVelocity{};
    D3DCOLORVALUE BeginColour{}, EndColour{};
    D3DXVECTOR3 Gravity{};
    float MaxLifeTime = 0, MinLifeTime = 0;
    std::string TextureName;
    std::string MeshName;

private:
    void ApplyItem(const std::string& key, const std::string& value);
    int32_t SpawnCount(float dt) const;
    void MoveParticle(TKarst3D_Particle& particle, float t);
    int32_t AgeAndMove(float dt);
    int32_t AgeMoveAndSpawn(float dt, int32_t n, float step);
    void PlaceMesh(int32_t slot);
    void SyncMesh(const TKarst3D_Particle& particle);
    void DeleteParticleMesh(int32_t slot);

    // The mesh and texture indices of MeshName and TextureName, looked up once per update
    // (a missing file is not searched for again for every particle); -2 before the lookup.
    int32_t UpdateMeshIndex = -2, UpdateTextureIndex = -2;
};

// Frees an emitter the particle engine made in its arena.
struct TKarst3D_EmitterDeleter
{
    TKarst3D_ParticleArena* Arena = nullptr;
    void operator()(TKarst3D_ParticleEmitter* emitter) const;
};

class TKarst3D_ParticleEngine
{
public:
    static constexpr int32_t kIDBound = 999999;

    // Appends a new emitter with a fresh ID, the mesh list and the texture cache; its index,
    // or -1 (nothing added) when every ID is in use.
    int32_t Add(const std::string& name);
    // Random(999999) until no emitter has it (bounded: Karst3DIDIndex.h); -1 when none is free.
    int32_t NewID() const;
    // ClearParticles, free, later emitters move down; an index out of range does nothing.
    void Delete(int32_t index);
    // Deletes from the last to the first.
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(Emitters.size()); }
    // The last emitter with exactly that name / ID, or -1.
    int32_t IndexOfName(const std::string& name) const;
    int32_t IndexOfID(int32_t id) const;
    // nullptr for an index out of range.
    TKarst3D_ParticleEmitter* Get(int32_t index) const;
    void SetMeshList(TKarst3D_MeshList* meshList) { MeshList = meshList; }
    void SetTextures(TKarst3D_Textures* textures) { Textures = textures; }
    // Reads a "{?EMITTERS" section: one emitter per line with "="; False when a line
    // without "=" ends it early, True at "END}".
    bool LoadFromText(const std::string& sectionText);
    // Every emitter from the last to the first; finished self-deleting ones are deleted.
    void Update(float dt);
    // Asks the processor for what a walk over the list reads next: the per-frame fields of the
    // emitter four steps ahead (step +1 or -1) and the first slots of the one two steps ahead.
    // Nothing else.
    void Prefetch(int32_t index, int32_t step) const;
    // Test seam: IDs drawn below bound instead of kIDBound; the list must be empty.
    void SetIDBound(int32_t bound) { IDs.SetBound(bound); }

    TKarst3D_MeshList* MeshList = nullptr;
    TKarst3D_Textures* Textures = nullptr;

private:
    // Goes before the emitters, which it outlives.
    std::unique_ptr<TKarst3D_ParticleArena> Arena = std::make_unique<TKarst3D_ParticleArena>();

public:
    std::vector<std::unique_ptr<TKarst3D_ParticleEmitter, TKarst3D_EmitterDeleter>> Emitters;

private:
    void Free(TKarst3D_ParticleEmitter& emitter);

    TKarst3D_IDIndex<TKarst3D_ParticleEmitter> IDs{kIDBound}; // of the emitters made by Add
};

// Drawing helpers (pure; used by DrawEmitter).
// Opaque ARGB of the red, green and blue (0 to 255 scale) rounded, halves to even, and clamped,
// NaN as 0: clamping first and rounding then gives the same, three channels at once.
inline uint32_t ParticleAmbient(const D3DCOLORVALUE& colour)
{
    static_assert(sizeof(D3DCOLORVALUE) == 4 * sizeof(float));
#if defined(__SSE2__)
    const __m128 rgba = _mm_loadu_ps(&colour.r);
    const __m128 bgra = _mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(bgra, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i rounded = _mm_cvtps_epi32(clamped); // the rounding mode's nearest, halves to even
    const __m128i words = _mm_packs_epi32(rounded, rounded);
    const __m128i bytes = _mm_packus_epi16(words, words);
    return 0xFF000000u | (static_cast<uint32_t>(_mm_cvtsi128_si32(bytes)) & 0x00FFFFFFu);
#else
    auto channel = [](float c) {
        const float clamped = c == c ? std::clamp(c, 0.0f, 255.0f) : 0.0f;
        return static_cast<uint32_t>(std::nearbyint(clamped));
    };
    return 0xFF000000u | channel(colour.r) << 16 | channel(colour.g) << 8 | channel(colour.b);
#endif
}
// A 0 to 255 colour as a 0 to 1 colour value with opaque alpha.
D3DCOLORVALUE ParticleLineColour(const D3DCOLORVALUE& colour);
// True when the slot starts a ribbon band: it and its Next are alive.
bool RibbonLinked(const TKarst3D_ParticleEmitter& emitter, int32_t slot);
