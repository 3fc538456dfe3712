// The game's one-shot particle effects: each call adds a "Blood" emitter to the engine's
// particle engine, writes its settings, and spawns every slot at once. The emitters are
// timed for 0.1 s and delete themselves once finished. Nothing without an engine.
#pragma once

// A small blood cloud.
void BloodPuff(float x, float y);
// Blood thrown to one side (+x when towardsPlusX) and upwards.
void BloodSpray(bool towardsPlusX, float x, float y);
// A short white muzzle flash of line particles along the shot.
void ShotBurst(bool towardsPlusX, float x, float y);
