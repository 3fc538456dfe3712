/*
 * Fires the game's short blood and muzzle effects. Each effect gets a fresh emitter from
 * NewEmitter, sets its particle count, writes the shared settings through SetCommon and then its
 * own, and fills every slot with SpawnAll last, so that particles start from finished settings.
 * When no emitter is to be had, the effect is silently skipped.
 */
#include "ParticleSystem.h"

#include "Karst3DEngine.h"
#include "Karst3DParticles.h"
#include "Karst3DTextures.h"
#include "PlatformRandom.h"

namespace
{
const char* const kBloodTexture = "Data\\Textures\\FX\\Blood.jpg";

// Returns null without an engine or particle engine too, so callers test the result before they
// touch it. The particle engine keeps the emitter; callers only borrow it.
TKarst3D_ParticleEmitter* NewEmitter()
{
    if (EngineInstance == nullptr || !EngineInstance->Particles)
        return nullptr;
    TKarst3D_ParticleEngine& particles = *EngineInstance->Particles;
    return particles.Get(particles.Add("Blood")); // none while every emitter ID is in use
}

// Uses the engine unchecked, so it may run only after NewEmitter has returned an emitter.
void SetBloodTexture(TKarst3D_ParticleEmitter& emitter)
{
    emitter.TextureName = kBloodTexture;
    emitter.Texture = EngineInstance->Textures->Load(kBloodTexture);
}

// The fields every effect shares, after the count.
void SetCommon(TKarst3D_ParticleEmitter& emitter, float x, float y, float minLife, float maxLife)
{
    emitter.AutoDelete = true;
    emitter.Timed = true;
    emitter.TimeLeft = 0.1f;
    emitter.MinLifeTime = minLife;
    emitter.MaxLifeTime = maxLife;
    emitter.SpawnInterval = 0.001f;
    emitter.BlendMode = 1;
    emitter.Pos = {x, y, 0};
    emitter.MinRotation = {0, 0, 0};
    emitter.MaxRotation = {6, 6, 6};
    emitter.MinRotVelocity = {0, 0, 0};
    emitter.MaxRotVelocity = {0, 0, 0};
    emitter.EndColour = {10, 10, 10, 0};
    emitter.Enabled = false;
}

// The count is read back from the emitter, so SetMaxParticles has to come first.
void SpawnAll(TKarst3D_ParticleEmitter& emitter)
{
    int32_t count = emitter.GetMaxParticles();
    for (int32_t slot = 0; slot < count; ++slot)
        emitter.Spawn(slot);
}
}

void BloodPuff(float x, float y)
{
    TKarst3D_ParticleEmitter* emitter = NewEmitter();
    if (emitter == nullptr)
        return;
    SetBloodTexture(*emitter);
    emitter->SetMaxParticles(2);
    SetCommon(*emitter, x, y, 0.6f, 1.5f);
    // The sizes are multiples of the scale the new emitter comes with: at a scale of 1 they run
    // from 10 to 40.
    float s = emitter->Scale.x, t = emitter->Scale.y;
    emitter->Offset = {20, 20, 20};
    emitter->MinScale = {10 * s, 10 * t, 0};
    emitter->MaxScale = {40 * s, 40 * t, 8};
    emitter->MinVelocity = {-20, -20, -20};
    emitter->MaxVelocity = {20, 20, 20};
    emitter->MinScaleVelocity = {200, 200, 0};
    emitter->MaxScaleVelocity = {200, 200, 0};
    emitter->BeginColour = {255, 128, 64, 0};
    emitter->Gravity = {0, -100, 0};
    SpawnAll(*emitter);
}

void BloodSpray(bool towardsPlusX, float x, float y)
{
    TKarst3D_ParticleEmitter* emitter = NewEmitter();
    if (emitter == nullptr)
        return;
    SetBloodTexture(*emitter);
    // Between 20 and 39 particles, so sprays differ in density.
    emitter->SetMaxParticles(20 + Platform::Random(20));
    SetCommon(*emitter, x, y, 0.6f, 1.5f);
    float side = towardsPlusX ? 1.0f : -1.0f;
    emitter->Offset = {20, 20, 20};
    emitter->MinScale = {10, 10, 0};
    emitter->MaxScale = {20, 20, 0};
    // The side mirrors the x range. Towards -x it runs from -100 to -200, so the "Min" field then
    // holds the larger number.
    emitter->MinVelocity = {100 * side, -20, -20};
    emitter->MaxVelocity = {200 * side, 500, 20};
    emitter->MinScaleVelocity = {1, 1, 1};
    emitter->MaxScaleVelocity = {1, 1, 1};
    emitter->BeginColour = {255, 128, 64, 0};
    // The fastest upward particle, at 500, stops rising after 500 / 1000 = 0.5 s, within even the
    // shortest life of 0.6 s, so it is seen to fall again.
    emitter->Gravity = {0, -1000, 0};
    SpawnAll(*emitter);
}

// Unlike the blood effects it sets no texture.
void ShotBurst(bool towardsPlusX, float x, float y)
{
    TKarst3D_ParticleEmitter* emitter = NewEmitter();
    if (emitter == nullptr)
        return;
    emitter->SetMaxParticles(32);
    SetCommon(*emitter, x, y, 0.2f, 0.4f);
    float side = towardsPlusX ? 1.0f : -1.0f;
    float s = emitter->Scale.x, t = emitter->Scale.y;
    emitter->ParticleType = 1;
    emitter->Offset = {0, 0, 0};
    emitter->MinScale = {2 * s, 2 * t, 0};
    emitter->MaxScale = {5 * s, 5 * t, 8};
    emitter->MinVelocity = {800 * side, -100, -20};
    emitter->MaxVelocity = {900 * side, 100, 20};
    emitter->MinScaleVelocity = {1, 1, 1};
    emitter->MaxScaleVelocity = {1, 1, 1};
    emitter->BeginColour = {255, 255, 255, 0};
    // Pulls against the shot as a brake. At 800 to 900 a particle halts after about 0.27 to 0.3 s,
    // so with lives of 0.2 to 0.4 s only the longer-lived ones start to drift back.
    emitter->Gravity = {-3000 * side, 0, 0};
    SpawnAll(*emitter);
}
