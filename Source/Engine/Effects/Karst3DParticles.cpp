/*
 * Runs particle effects in a fixed set of slots per emitter, so a dead slot is filled again
 * instead of memory being allocated per particle. The engine's update walks the emitters from last
 * to first; each one ages, kills and moves its particles and, when its spawn timer drops below
 * zero, fills dead slots. Emitters made by the engine live with their slots in one arena, which
 * has to outlast both. Mesh particles also hold an instance in the mesh list, found by ID, so
 * slots are cleared through ClearParticles before an emitter is destroyed. Emitters are read from
 * and written to lines of key=value items.
 */
#include "Karst3DParticles.h"

#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// LoadFromText compares both markers with a whole line, case included; a line that merely contains
// one does not count.
constexpr const char* kSectionHeader = "{?EMITTERS";
constexpr const char* kSectionEnd = "END}";
// Stands as the name until the line's own "emitter" item replaces it; a line without that item
// keeps it, with a random number behind it.
constexpr const char* kPlaceholderName = "$EmitterCreateFromFile";
constexpr int32_t kPlaceholderRange = 99999;
constexpr float kPi = 3.14159265358979f;
// Slots of one emitter; no effect needs more, and a map's count must not stall the frame.
constexpr int32_t kMaxParticlesPerEmitter = 20000;
// Far above any slot count; keeps the spawn count an int for absurd intervals.
constexpr float kSpawnCountLimit = 1.0e9f;

void ReadVec3(const std::string& value, D3DXVECTOR3& v) { StrToVec3(value, v.x, v.y, v.z); }

std::string Vec3Text(const D3DXVECTOR3& v) { return Vec3ToStr(v.x, v.y, v.z); }

std::string ItemBool(bool on) { return on ? "-1" : "0"; }

// Halves to even; any float, however large, gives its digits.
std::string RoundedText(float c)
{
    // The largest float has 39 digits, so 64 characters also hold the sign and the terminator.
    char buffer[64];
    // Adding 0.0 turns a negative zero into a plain one: -0.3 rounds to -0.0 and would otherwise
    // print as "-0".
    std::snprintf(buffer, sizeof buffer, "%.0f", std::nearbyint(static_cast<double>(c)) + 0.0);
    return buffer;
}

D3DXVECTOR3 AddScaled(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t)
{
    return {a.x + b.x * t, a.y + b.y * t, a.z + b.z * t};
}

// Red, green and blue move the fraction t / life of the way to the end colour (c - (c - end)
// / k with k = life / t); a life of t or less arrives at once. Alpha stays. The four channels
// are stepped side by side, so that one division serves three (alpha's result is dropped).
void StepColour(D3DCOLORVALUE& colour, const D3DCOLORVALUE& end, float life, float t)
{
    // Also takes lives of 0 and below, so the division further down gets a k above 1 when t is
    // positive.
    if (life <= t) {
        colour = {end.r, end.g, end.b, colour.a};
        return;
    }
    // As life shrinks by t from frame to frame, the steps come out equal: from 200 towards 100
    // with life 2 and t 0.5, k is 4 and the result 175; next, with life 1.5, k is 3 and the result
    // 150.
    const float k = life / t;
    float c[4], e[4];
    // Relies on D3DCOLORVALUE being four floats in the order r, g, b, a, with no padding.
    std::memcpy(c, &colour, sizeof c);
    std::memcpy(e, &end, sizeof e);
    for (int i = 0; i < 4; ++i)
        c[i] = c[i] - (c[i] - e[i]) / k;
    colour = {c[0], c[1], c[2], colour.a};
}

// Turned along the velocity, rolled by its own roll velocity.
[[gnu::noinline]] void TurnAlongVelocity(TKarst3D_Particle& p, float t)
{
    const D3DXVECTOR3& v = p.Velocity;
    // Yaw is 0 for flight along +z and a quarter turn for flight along +x.
    p.Rotation.x = kPi / 2 - std::atan2(v.z, v.x);
    // Pitch is 0 for level flight, -pi/2 straight up and +pi/2 straight down.
    p.Rotation.y = std::atan2(std::sqrt(v.x * v.x + v.z * v.z), v.y) - kPi / 2;
    p.Rotation.z += p.RotationVelocity.z * t;
}

// The move of one particle, but for the mesh that follows it; small enough to go inline in
// the slot loops.
inline void MoveFree(TKarst3D_Particle& p, float t, uint8_t mode)
{
    // Velocity is stepped before position, so gravity already acts on the first move: from rest
    // with gravity -10 and t 0.1, velocity becomes -1 and position moves by -0.1. Swapping the two
    // lines would change every path.
    p.Velocity = AddScaled(p.Velocity, p.Gravity, t);
    p.Position = AddScaled(p.Position, p.Velocity, t);
    // Any other mode leaves the rotation as it was spawned.
    if (mode == roFaceCamera || mode == roFree)
        p.Rotation = AddScaled(p.Rotation, p.RotationVelocity, t);
    else if (mode == roFaceVelocity)
        TurnAlongVelocity(p, t);
    p.Scale = AddScaled(p.Scale, p.ScaleVelocity, t);
    if (t > 0)
        StepColour(p.Colour, p.EndColour, p.Life, t);
}

int32_t AtLeastOne(int32_t n) { return n < 1 ? 1 : n; }

// Frames of a sheet; counts below 1 are taken as 1, and frame numbers stay 32-bit.
int64_t FrameCount(int32_t columns, int32_t rows)
{
    // Multiplied in 64 bits before the cap: 70000 by 70000 is 4.9 billion, which would overflow an
    // int32_t. The result is at least 1, so callers may subtract 1 or draw a random frame from it.
    return std::min<int64_t>(int64_t{AtLeastOne(columns)} * AtLeastOne(rows), std::numeric_limits<int32_t>::max());
}
}

// Each block starts on a line, after a header that names its chunk.
namespace
{
// The room kept in front of each block. The chunk number fills just its first four bytes; Release
// reads it there to find the owner.
constexpr size_t kArenaHeader = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
constexpr std::align_val_t kLineAlignment{TKarst3D_ParticleArena::kLineBytes};

uint32_t& BlockHeader(std::byte* data) { return *reinterpret_cast<uint32_t*>(data - kArenaHeader); }

// Where a block whose header may start at offset used begins.
size_t BlockStart(size_t used)
{
    constexpr size_t kLine = TKarst3D_ParticleArena::kLineBytes;
    // Rounds up to a line after leaving room for the header. With a 16-byte header, offsets 0 to
    // 48 give a start of 64, and 49 gives 128, because the header would no longer fit before 64.
    return (used + kArenaHeader + kLine - 1) / kLine * kLine;
}
}

void* TKarst3D_ParticleArena::Allocate(size_t bytes)
{
    // Above 16384 bytes. Everything smaller is sure to fit in an empty chunk, whose first block
    // starts well before three quarters of it, so the chunk taken below needs no second check.
    if (bytes > kChunkBytes / 4) {
        // Keeps the addition in the next statement from wrapping round to a tiny size.
        if (bytes > SIZE_MAX - kLineBytes)
            throw std::bad_alloc();
        // A whole extra line goes in front, so the data stays on a line boundary and the header
        // has its place. Release steps back by the same amount to get the address to delete.
        auto* data = static_cast<std::byte*>(::operator new(bytes + kLineBytes, kLineAlignment)) + kLineBytes;
        BlockHeader(data) = kHeap;
        return data;
    }
    if (Chunks.empty() || BlockStart(Chunks[Current].Used) + bytes > kChunkBytes)
        Current = TakeChunk();
    Chunk& chunk = Chunks[Current];
    // Computed again because Current may have changed to another chunk just above.
    const size_t start = BlockStart(chunk.Used);
    std::byte* data = reinterpret_cast<std::byte*>(chunk.Memory.get()) + start;
    chunk.Used = start + bytes;
    // One count for each block handed out; Release takes it off again, and the chunk can be reused
    // when it reaches 0.
    ++chunk.Live;
    BlockHeader(data) = static_cast<uint32_t>(Current);
    return data;
}

// The chunk to hand out from next; the one left behind waits until all it handed out is back.
size_t TKarst3D_ParticleArena::TakeChunk()
{
    if (!Chunks.empty() && Chunks[Current].Live == 0)
        Spare.push_back(Current);
    // The chunk emptied last is taken first, before any new memory is asked for.
    if (!Spare.empty()) {
        const size_t index = Spare.back();
        Spare.pop_back();
        // Nothing in a spare chunk is live, so it can be filled from the front again.
        Chunks[index].Used = 0;
        return index;
    }
    Chunk chunk;
    // The line type carries the 64-byte alignment, so offsets that are multiples of 64 are line
    // addresses too. The memory is left uninitialised.
    chunk.Memory.reset(new Line[kChunkBytes / kLineBytes]);
    // A chunk stands in Spare at most once, so one place for each chunk, the new one included, is
    // enough.
    Spare.reserve(Chunks.size() + 1); // so that giving a chunk back never allocates
    Chunks.push_back(std::move(chunk));
    return Chunks.size() - 1;
}

void TKarst3D_ParticleArena::Release(void* memory)
{
    if (memory == nullptr)
        return;
    std::byte* data = static_cast<std::byte*>(memory);
    // Must be read before anything is freed: it alone tells a heap block from a chunk's block, and
    // which chunk it came from.
    const uint32_t index = BlockHeader(data);
    if (index == kHeap) {
        ::operator delete(data - kLineBytes, kLineAlignment);
        return;
    }
    Chunk& chunk = Chunks[index];
    if (--chunk.Live > 0)
        return;
    if (index == Current)
        chunk.Used = 0; // empty again: handed out from the front, while it is warm
    else
        Spare.push_back(index);
}

// The destructor comes first because it gives the slots back to this same arena; then the
// emitter's own block follows. Mesh instances are not given back here: that is done by
// ClearParticles, which the engine's Free calls beforehand.
void TKarst3D_EmitterDeleter::operator()(TKarst3D_ParticleEmitter* emitter) const
{
    emitter->~TKarst3D_ParticleEmitter();
    Arena->Release(emitter);
}

TKarst3D_ParticleEmitter::TKarst3D_ParticleEmitter(int32_t id, const std::string& name, TKarst3D_ParticleArena* arena)
    : Particles(TKarst3D_ArenaAllocator<TKarst3D_Particle>(arena))
{
    Platform::Randomize();
    ID = id;
    Name = name;
}

void TKarst3D_ParticleEmitter::SetMaxParticles(int32_t n)
{
    // Has to come before the slots are overwritten, since live mesh slots hold the IDs needed to
    // give their instances back.
    ClearParticles();
    if (n > kMaxParticlesPerEmitter) {
        WriteLog("Emitter " + Name + ": " + std::to_string(n) + " particles are too many; " +
                 std::to_string(kMaxParticlesPerEmitter) + " are made");
        n = kMaxParticlesPerEmitter;
    }
    MaxParticles = std::max(n, 0);
    // Without this the first spawn would link itself to a slot number from the old set.
    LastSpawned = -1;
    Particles.assign(static_cast<size_t>(MaxParticles), TKarst3D_Particle{});
}

int32_t TKarst3D_ParticleEmitter::AliveCount() const
{
    return static_cast<int32_t>(
        std::count_if(Particles.begin(), Particles.end(), [](const TKarst3D_Particle& p) { return p.Alive; }));
}

// Walks the slots that exist: after an earlier clear there are none, whatever MaxParticles says.
void TKarst3D_ParticleEmitter::ClearParticles()
{
    // The type at the moment of clearing decides whether instances are given back, so a change
    // away from meshes belongs after the clear.
    if (ParticleType == ptMeshes)
        for (int32_t slot = 0; slot < ParticleCount(); ++slot)
            if (Particles[static_cast<size_t>(slot)].Alive)
                DeleteParticleMesh(slot);
    Particles.clear();
}

// n of one spawn run. Intervals of 0 or less fill every slot: the limit of the formula.
int32_t TKarst3D_ParticleEmitter::SpawnCount(float dt) const
{
    // Written as a negation so that a NaN interval also ends up here.
    if (!(SpawnInterval > 0))
        return ParticleCount();
    // With dt 0.1 and interval 0.03 the quotient 3.33 rounds to 3 and 4 particles are due; with dt
    // 0.016 and interval 0.5 it rounds to 0 and one is due.
    float runs = std::nearbyint(dt / SpawnInterval);
    // Infinity and NaN fail this test as well, so the cast below sees a value that fits an
    // int32_t.
    if (!(runs < kSpawnCountLimit))
        return ParticleCount();
    return static_cast<int32_t>(std::max(runs, 0.0f)) + 1;
}

int32_t TKarst3D_ParticleEmitter::Update(float dt)
{
    if (Timed) {
        // Tested before the time is taken off, so the frame in which time runs out still spawns:
        // 0.05 left and dt 0.1 leaves the emitter enabled at -0.05, and the next update disables
        // it.
        Enabled = TimeLeft >= 0;
        if (Enabled)
            TimeLeft -= dt;
    }
    int32_t n = 0;
    float step = 0;
    // The timer runs on while the emitter is disabled; a run that falls due then spawns nothing. A
    // new emitter's timer is 0, so its first update with a positive dt is a spawn run.
    SpawnTimer -= dt;
    if (SpawnTimer < 0) {
        n = SpawnCount(dt);
        // Spreads the run's particles over the frame. With dt 0.1 and n 4 the step is 0.025, and
        // the new particles are moved on by 0.1, 0.075, 0.05 and 0.025, as if born one after
        // another.
        step = n > 0 ? dt / static_cast<float>(n) : 0.0f;
        // The overshoot lengthens the next wait (interval minus a negative timer): kept so.
        SpawnTimer = SpawnInterval - SpawnTimer;
    }
    // The commonest reason to touch a slot besides ageing is spawning; without it and without
    // meshes the shorter loop gives the same result.
    if (ParticleType != ptMeshes && (n == 0 || !Enabled))
        return AgeAndMove(dt);
    // Drops indices that a Spawn called between updates may have looked up, so the first mesh
    // placed in this update looks them up afresh.
    UpdateMeshIndex = UpdateTextureIndex = -2;
    if (ParticleType != ptMeshes)
        return AgeMoveAndSpawn(dt, n, step);
    // Mesh particles: each move places its mesh.
    int32_t alive = 0;
    for (int32_t slot = 0; slot < ParticleCount(); ++slot) {
        TKarst3D_Particle& p = Particles[static_cast<size_t>(slot)];
        if (p.Alive) {
            p.Life -= dt;
            // A particle dies when what is left would not last another frame of this length: life
            // 1.0 with dt 0.4 survives at 0.6 and dies at 0.2.
            if (p.Life < dt) {
                DeleteParticleMesh(slot);
                p.Alive = false;
            }
        }
        // Asked again, not as an else of the test above, so that a slot freed a moment ago can be
        // filled in the same pass.
        if (p.Alive) {
            MoveParticle(p, dt);
        } else if (n > 0 && Enabled) {
            Spawn(slot);
            // A new particle is moved but not aged in the frame of its birth, and it counts as
            // alive even with a life of 0.
            MoveParticle(p, static_cast<float>(n) * step);
            --n;
        }
        alive += p.Alive ? 1 : 0;
    }
    UpdateMeshIndex = UpdateTextureIndex = -2; // files may come or go before the next update
    return alive;
}

// Update's slot loop when no particle has a mesh: each live one ages, dies or moves, and the
// first n dead slots met are spawned into, as there.
int32_t TKarst3D_ParticleEmitter::AgeMoveAndSpawn(float dt, int32_t n, float step)
{
    const uint8_t mode = RotationMode;
    int32_t alive = 0;
    for (int32_t slot = 0; slot < ParticleCount(); ++slot) {
        TKarst3D_Particle& p = Particles[static_cast<size_t>(slot)];
        if (p.Alive) {
            p.Life -= dt;
            if (p.Life < dt)
                p.Alive = false;
        }
        if (p.Alive) {
            MoveFree(p, dt, mode);
        } else if (n > 0) {
            Spawn(slot);
            MoveFree(p, static_cast<float>(n) * step, mode);
            --n;
        }
        alive += p.Alive ? 1 : 0;
    }
    return alive;
}

// Update's slot loop when no slot is spawned and no particle has a mesh: each live one ages,
// dies or moves, as there.
int32_t TKarst3D_ParticleEmitter::AgeAndMove(float dt)
{
    // Nothing in this loop spawns or resizes, so the pointer and the count hold to the end.
    TKarst3D_Particle* slots = Particles.data();
    const size_t count = Particles.size();
    const uint8_t mode = RotationMode;
    int32_t alive = 0;
    for (size_t slot = 0; slot < count; ++slot) {
        TKarst3D_Particle& p = slots[slot];
        if (!p.Alive)
            continue;
        p.Life -= dt;
        if (p.Life < dt) {
            p.Alive = false;
            continue;
        }
        MoveFree(p, dt, mode);
        ++alive;
    }
    return alive;
}

void TKarst3D_ParticleEmitter::Spawn(int32_t slot)
{
    if (slot < 0 || slot >= ParticleCount())
        return;
    TKarst3D_Particle& p = Particles[static_cast<size_t>(slot)];
    // A live mesh particle spawned over gives its instance back instead of leaving it placed.
    if (p.Alive && ParticleType == ptMeshes)
        DeleteParticleMesh(slot);
    // Cut before the slot is linked below; the old value belonged to the particle that was here
    // before.
    p.Next = -1;
    p.Life = RandomRange(MinLifeTime, MaxLifeTime);
    p.StartLife = p.Life;
    // Offset is taken to both sides of Pos: with Pos 10 and Offset 2 the position is
    // RandomFloat(4) + 8.
    p.Position.x = RandomFloat(2 * Offset.x) + Pos.x - Offset.x;
    p.Position.y = RandomFloat(2 * Offset.y) + Pos.y - Offset.y;
    p.Position.z = RandomFloat(2 * Offset.z) + Pos.z - Offset.z;
    p.Velocity = RandomVec3(MinVelocity, MaxVelocity);
    p.Rotation = RandomVec3(MinRotation, MaxRotation);
    p.RotationVelocity = RandomVec3(MinRotVelocity, MaxRotVelocity);
    p.Scale = RandomVec3(MinScale, MaxScale);
    p.ScaleVelocity = RandomVec3(MinScaleVelocity, MaxScaleVelocity);
    p.Colour = BeginColour;
    p.EndColour = EndColour;
    p.Gravity = Gravity;
    p.Alive = true;
    // Comes after position, rotation and scale are drawn, because placing the mesh copies them to
    // the instance.
    if (ParticleType == ptMeshes)
        PlaceMesh(slot);
    if (RandomFrame) {
        p.Frame = static_cast<int32_t>(Platform::Random64(FrameCount(TextureColumns, TextureRows)));
    }
    // Builds the chain a ribbon is drawn along. Slots 0, 1 and 2 spawned in turn give 0 the Next 1
    // and 1 the Next 2, while 2 keeps -1 until another spawn.
    if (LastSpawned >= 0 && LastSpawned < ParticleCount())
        Particles[static_cast<size_t>(LastSpawned)].Next = slot;
    LastSpawned = slot;
}

void TKarst3D_ParticleEmitter::PlaceMesh(int32_t slot)
{
    TKarst3D_Particle& p = Particles[static_cast<size_t>(slot)];
    // Set first, so that leaving early does not keep the ID of the slot's former instance.
    p.MeshInstanceID = -1;
    if (MeshList == nullptr)
        return;
    if (UpdateMeshIndex == -2) {
        UpdateMeshIndex = MeshList->Load(MeshName);
        UpdateTextureIndex = MeshList->LoadTexture(TextureName);
    }
    // Emitter "Rock" and slot 7 make the instance name "?PRock7".
    const int32_t index = MeshList->AddMeshInfo("?P" + Name + std::to_string(slot), TextureName, UpdateTextureIndex,
                                                MeshName, UpdateMeshIndex);
    TKarst3D_MeshInfo* info = MeshList->GetMeshInfo(index);
    if (info == nullptr)
        return;
    // The ID is kept, not the index; SyncMesh and DeleteParticleMesh look the instance up by it
    // each time.
    p.MeshInstanceID = info->ID;
    SyncMesh(p);
}

void TKarst3D_ParticleEmitter::SyncMesh(const TKarst3D_Particle& particle)
{
    if (MeshList == nullptr)
        return;
    TKarst3D_MeshInfo* info = MeshList->FindMeshInfo(particle.MeshInstanceID);
    if (info == nullptr)
        return;
    info->Pos = particle.Position;
    info->Rot = particle.Rotation;
    info->Scale = particle.Scale;
}

void TKarst3D_ParticleEmitter::DeleteParticleMesh(int32_t slot)
{
    const TKarst3D_Particle& p = Particles[static_cast<size_t>(slot)];
    // With no list, or an ID the list does not know, the log line is all that happens, and the
    // callers still let the particle die.
    int32_t index = MeshList != nullptr ? MeshList->IndexOfMeshInfoID(p.MeshInstanceID) : -1;
    if (index >= 0)
        MeshList->DeleteMeshInfo(index);
    else
        WriteLog("FAILED DeleteMesh (ID=" + std::to_string(p.MeshInstanceID) + ")");
}

void TKarst3D_ParticleEmitter::Move(int32_t slot, float t)
{
    if (slot < 0 || slot >= ParticleCount())
        return;
    MoveParticle(Particles[static_cast<size_t>(slot)], t);
}

// The mesh follows after the move, so the instance gets this step's position, rotation and scale.
void TKarst3D_ParticleEmitter::MoveParticle(TKarst3D_Particle& p, float t)
{
    MoveFree(p, t, RotationMode);
    if (ParticleType == ptMeshes)
        SyncMesh(p);
}

int32_t TKarst3D_ParticleEmitter::FrameIndex(int32_t slot) const
{
    if (slot < 0 || slot >= ParticleCount())
        return 0;
    const TKarst3D_Particle& p = Particles[static_cast<size_t>(slot)];
    // Without RandomFrame the sheet plays once over the particle's life. Eight frames at half life
    // give 7 * 0.5 = 3.5, which rounds to frame 4.
    int64_t frames = FrameCount(TextureColumns, TextureRows);
    int64_t f = 0;
    if (RandomFrame)
        f = p.Frame;
    else if (!(p.StartLife > 0))
        f = frames - 1;
    else
        f = static_cast<int64_t>(
            std::nearbyint(static_cast<float>(frames - 1) * std::clamp(1.0f - p.Life / p.StartLife, 0.0f, 1.0f)));
    // Needed for a stored random frame too: the sheet may have been given fewer frames since the
    // spawn.
    return static_cast<int32_t>(std::clamp<int64_t>(f, 0, frames - 1));
}

// Frames run along the rows: frame f is column f mod columns of row f div columns.
TKarst3D_FrameUV TKarst3D_ParticleEmitter::GetFrameUV(int32_t slot) const
{
    int32_t columns = AtLeastOne(TextureColumns), rows = AtLeastOne(TextureRows);
    int32_t f = FrameIndex(slot);
    TKarst3D_FrameUV uv;
    // On a sheet of 4 columns and 2 rows, frame 5 is column 1 of row 1: Left 0.25, Top 0.5, Right
    // 0.5, Bottom 1.
    uv.Left = static_cast<float>(f % columns) / static_cast<float>(columns);
    uv.Top = static_cast<float>(f / columns) / static_cast<float>(rows);
    uv.Right = uv.Left + 1.0f / static_cast<float>(columns);
    uv.Bottom = uv.Top + 1.0f / static_cast<float>(rows);
    return uv;
}

bool TKarst3D_ParticleEmitter::LoadFromString(const std::string& line)
{
    // Items take effect one by one in the order of the line; a field whose key is absent keeps its
    // value.
    ForEachItemPiece(line, [this](const std::string& key, const std::string& value) { ApplyItem(key, value); });
    return true;
}

// Keys are compared in lower case while SaveToString writes capitals, so a key has to arrive
// lowered to match. Unknown keys change nothing.
void TKarst3D_ParticleEmitter::ApplyItem(const std::string& key, const std::string& value)
{
    struct VectorKey
    {
        const char* Key;
        D3DXVECTOR3 TKarst3D_ParticleEmitter::*Field;
    };
    // A new vector setting needs a row here and a matching entry in SaveToString.
    static const VectorKey kVectors[] = {
        {"offset", &TKarst3D_ParticleEmitter::Offset},
        {"minscale", &TKarst3D_ParticleEmitter::MinScale},
        {"maxscale", &TKarst3D_ParticleEmitter::MaxScale},
        {"minrotation", &TKarst3D_ParticleEmitter::MinRotation},
        {"maxrotation", &TKarst3D_ParticleEmitter::MaxRotation},
        {"maxvelocity", &TKarst3D_ParticleEmitter::MaxVelocity},
        {"minvelocity", &TKarst3D_ParticleEmitter::MinVelocity},
        {"maxrotvelocity", &TKarst3D_ParticleEmitter::MaxRotVelocity},
        {"minrotvelocity", &TKarst3D_ParticleEmitter::MinRotVelocity},
        {"minscalevelocity", &TKarst3D_ParticleEmitter::MinScaleVelocity},
        {"maxscalevelocity", &TKarst3D_ParticleEmitter::MaxScaleVelocity},
        {"gravity", &TKarst3D_ParticleEmitter::Gravity},
    };
    for (const VectorKey& entry : kVectors)
        if (key == entry.Key) {
            ReadVec3(value, this->*entry.Field);
            return;
        }
    struct ColourKey
    {
        const char* Key;
        D3DCOLORVALUE TKarst3D_ParticleEmitter::*Colour;
        float D3DCOLORVALUE::*Channel;
    };
    // Channels are read as whole numbers, the form RoundedText writes. Alpha has no key.
    static const ColourKey kColours[] = {
        {"br", &TKarst3D_ParticleEmitter::BeginColour, &D3DCOLORVALUE::r},
        {"bg", &TKarst3D_ParticleEmitter::BeginColour, &D3DCOLORVALUE::g},
        {"bb", &TKarst3D_ParticleEmitter::BeginColour, &D3DCOLORVALUE::b},
        {"er", &TKarst3D_ParticleEmitter::EndColour, &D3DCOLORVALUE::r},
        {"eg", &TKarst3D_ParticleEmitter::EndColour, &D3DCOLORVALUE::g},
        {"eb", &TKarst3D_ParticleEmitter::EndColour, &D3DCOLORVALUE::b},
    };
    for (const ColourKey& entry : kColours)
        if (key == entry.Key) {
            (this->*entry.Colour).*entry.Channel = static_cast<float>(Platform::StrToInt(value));
            return;
        }
    if (key == "emitter")
        Name = value;
    else if (ReadPlacementKey(key, value))
        return;
    else if (key == "enabled")
        Enabled = StrToItemBool(value);
    else if (key == "maxlifetime")
        MaxLifeTime = StrToFixed(value);
    else if (key == "minlifetime")
        MinLifeTime = StrToFixed(value);
    else if (key == "maxparticles")
        SetMaxParticles(Platform::StrToInt(value));
    else if (key == "texturename") {
        // The name is kept even without a cache, so that it can be saved again. For the texture to
        // load, the cache must be set before the line is read, as Add does.
        TextureName = value;
        if (Textures != nullptr)
            Texture = Textures->Load(value);
    } else if (key == "texturecolums")
        TextureColumns = Platform::StrToInt(value);
    else if (key == "texturerows")
        TextureRows = Platform::StrToInt(value);
    else if (key == "sequence")
        RandomFrame = !StrToItemBool(value);
    else if (key == "blendmode")
        BlendMode = Platform::StrToInt(value);
    else if (key == "meshname")
        MeshName = value;
    else if (key == "spawninterval")
        SpawnInterval = StrToFixed(value);
    else if (key == "pt")
        ParticleType = static_cast<uint8_t>(Platform::StrToInt(value));
}

std::string TKarst3D_ParticleEmitter::SaveToString() const
{
    // RotationMode, Timed, TimeLeft and AutoDelete are not written, so an emitter read back has to
    // be given them separately.
    std::string s;
    auto put = [&s](const char* key, const std::string& value) { s.append(key).append(value).append(";"); };
    put("Emitter=", Name);
    put("Pos=", Vec3Text(Pos));
    put("Rot=", Vec3Text(Rot));
    put("Scale=", Vec3Text(Scale));
    put("Enabled=", ItemBool(Enabled));
    put("Offset=", Vec3Text(Offset));
    put("MaxlifeTime=", FixedToStr(MaxLifeTime));
    put("MinlifeTime=", FixedToStr(MinLifeTime));
    put("MinScale=", Vec3Text(MinScale));
    put("MaxScale=", Vec3Text(MaxScale));
    put("MinRotation=", Vec3Text(MinRotation));
    put("MaxRotation=", Vec3Text(MaxRotation));
    put("MaxVelocity=", Vec3Text(MaxVelocity));
    put("MinVelocity=", Vec3Text(MinVelocity));
    put("MaxRotVelocity=", Vec3Text(MaxRotVelocity));
    put("MinRotVelocity=", Vec3Text(MinRotVelocity));
    put("MinScaleVelocity=", Vec3Text(MinScaleVelocity));
    put("MaxScaleVelocity=", Vec3Text(MaxScaleVelocity));
    put("Gravity=", Vec3Text(Gravity));
    put("br=", RoundedText(BeginColour.r));
    put("bg=", RoundedText(BeginColour.g));
    put("bb=", RoundedText(BeginColour.b));
    put("er=", RoundedText(EndColour.r));
    put("eg=", RoundedText(EndColour.g));
    put("eb=", RoundedText(EndColour.b));
    // This is the count after the limits of SetMaxParticles, and it survives ClearParticles.
    put("MaxParticles=", std::to_string(MaxParticles));
    put("TextureName=", TextureName);
    // The key is spelled this way in ApplyItem too; changing it on one side would lose the column
    // count on reading.
    put("TextureColums=", std::to_string(TextureColumns));
    put("TextureRows=", std::to_string(TextureRows));
    // Stored the other way round from the field: a sequence is the absence of random frames.
    put("Sequence=", ItemBool(!RandomFrame));
    put("BlendMode=", std::to_string(BlendMode));
    put("MeshName=", MeshName);
    put("SpawnInterval=", FixedToStr(SpawnInterval));
    put("PT=", std::to_string(ParticleType));
    return s;
}

int32_t TKarst3D_ParticleEngine::Add(const std::string& name)
{
    // Drawn before any memory is taken, so running out of IDs leaves the engine as it was.
    int32_t id = NewID();
    if (id < 0)
        return -1;
    void* memory = Arena->Allocate(sizeof(TKarst3D_ParticleEmitter));
    TKarst3D_ParticleEmitter* made = nullptr;
    // Until the smart pointer exists nothing owns the block, so a constructor that throws must
    // have it given back here.
    try {
        made = new (memory) TKarst3D_ParticleEmitter(id, name, Arena.get());
    } catch (...) {
        Arena->Release(memory);
        throw;
    }
    std::unique_ptr<TKarst3D_ParticleEmitter, TKarst3D_EmitterDeleter> emitter(made, {Arena.get()});
    Emitters.push_back(std::move(emitter));
    // The index may hold the plain address because the list stores pointers: an emitter stays put
    // when the list grows or closes up.
    IDs.Add(id, Emitters.back().get());
    // Handed over once, at this point; setting another list or cache on the engine later does not
    // reach emitters already made.
    Emitters.back()->SetMeshList(MeshList);
    Emitters.back()->SetTextures(Textures);
    return Count() - 1;
}

int32_t TKarst3D_ParticleEngine::NewID() const { return IDs.DrawFreeID(); }

void TKarst3D_ParticleEngine::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    // Needs the emitter still alive, so it comes before the erase that destroys it.
    Free(*Emitters[static_cast<size_t>(index)]);
    Emitters.erase(Emitters.begin() + index);
}

// Gives back the mesh instances and the ID, but not the memory: the caller destroys the emitter
// afterwards, by erasing or resetting its pointer.
void TKarst3D_ParticleEngine::Free(TKarst3D_ParticleEmitter& emitter)
{
    emitter.ClearParticles();
    IDs.Remove(emitter.ID, &emitter);
}

void TKarst3D_ParticleEngine::Clear()
{
    // From the end, so that no erase has to move later emitters down.
    for (int32_t i = Count() - 1; i >= 0; --i)
        Delete(i);
}

int32_t TKarst3D_ParticleEngine::IndexOfName(const std::string& name) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Emitters[static_cast<size_t>(i)]->Name == name)
            return i;
    return -1;
}

int32_t TKarst3D_ParticleEngine::IndexOfID(int32_t id) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Emitters[static_cast<size_t>(i)]->ID == id)
            return i;
    return -1;
}

TKarst3D_ParticleEmitter* TKarst3D_ParticleEngine::Get(int32_t index) const
{
    return index >= 0 && index < Count() ? Emitters[static_cast<size_t>(index)].get() : nullptr;
}

bool TKarst3D_ParticleEngine::LoadFromText(const std::string& sectionText)
{
    TKarst3D_IDRefusals refusals("emitters", IDs.GetBound());
    bool inside = false;
    for (const std::string& line : Platform::SplitLines(sectionText)) {
        if (line == kSectionHeader) {
            inside = true;
        } else if (!inside || line.empty()) {
            // Text before the header is passed over, and so are empty lines inside the section.
            continue;
        } else if (line == kSectionEnd) {
            return true;
        } else if (line.find('=') != std::string::npos) {
            std::string name = kPlaceholderName + std::to_string(Platform::Random(kPlaceholderRange));
            // When no emitter could be made, this line is skipped and reading goes on with the
            // next.
            if (TKarst3D_ParticleEmitter* emitter = Get(refusals.Check(Add(name))))
                emitter->LoadFromString(line);
        } else {
            // Emitters read before the bad line stay in the list.
            return false;
        }
    }
    // The text ended without the end marker, or the header was not found.
    return false;
}

// Finished emitters are freed as they are met and their places closed up once at the end,
// which leaves the list as deleting each one at once would.
void TKarst3D_ParticleEngine::Update(float dt)
{
    bool freed = false;
    for (int32_t i = Count() - 1; i >= 0; --i) {
        Prefetch(i, -1);
        auto& emitter = Emitters[static_cast<size_t>(i)];
        const int32_t alive = emitter->Update(dt);
        // An untimed emitter has TimeLeft 0 unless it is set, so with AutoDelete it goes after the
        // first update that leaves nothing alive.
        if (emitter->AutoDelete && alive == 0 && !(emitter->TimeLeft > 0)) {
            Free(*emitter);
            // Leaves a null entry for now. The walk and its prefetching look at lower indices from
            // here on, so neither meets it again; it must be gone before anything else uses the
            // list.
            emitter.reset();
            freed = true;
        }
    }
    if (freed)
        std::erase(Emitters, nullptr);
}

// The emitters and their slots lie apart in memory, and a frame with thousands of them is
// spent waiting for it: what the next steps read is asked for while this one works, far
// enough ahead for the memory to answer (the slots' address is in the emitter asked for
// two steps before).
void TKarst3D_ParticleEngine::Prefetch(int32_t index, int32_t step) const
{
    constexpr size_t kLine = 64;
    const int32_t ahead = index + 4 * step;
    if (ahead >= 0 && ahead < Count()) {
        const TKarst3D_ParticleEmitter* emitter = Emitters[static_cast<size_t>(ahead)].get();
        // Only the address is worked out here; the emitter itself is not read, which would bring
        // on the very wait this avoids.
        const char* first = reinterpret_cast<const char*>(&emitter->Particles);
        __builtin_prefetch(first);
        __builtin_prefetch(first + kLine);
        __builtin_prefetch(&emitter->LastSpawned);
    }
    const int32_t next = index + 2 * step;
    if (next >= 0 && next < Count()) {
        const auto& slots = Emitters[static_cast<size_t>(next)]->Particles;
        const char* bytes = reinterpret_cast<const char*>(slots.data());
        // At most 512 bytes, about the first three slots; an emitter without slots gives 0 and
        // asks for nothing.
        const size_t size = std::min<size_t>(slots.size() * sizeof(TKarst3D_Particle), 8 * kLine);
        for (size_t at = 0; at < size; at += kLine)
            __builtin_prefetch(bytes + at);
    }
}

D3DCOLORVALUE ParticleLineColour(const D3DCOLORVALUE& colour)
{
    // Divides without clamping, so a channel above 255 gives a value above 1.
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f};
}

bool RibbonLinked(const TKarst3D_ParticleEmitter& emitter, int32_t slot)
{
    if (slot < 0 || slot >= emitter.ParticleCount())
        return false;
    const TKarst3D_Particle& a = emitter.Particles[static_cast<size_t>(slot)];
    // The last slot spawned has Next -1 and so starts no band.
    if (!a.Alive || a.Next < 0 || a.Next >= emitter.ParticleCount())
        return false;
    // Next is not cut when the later particle dies, so its slot has to be asked whether it is
    // still alive.
    return emitter.Particles[static_cast<size_t>(a.Next)].Alive;
}
