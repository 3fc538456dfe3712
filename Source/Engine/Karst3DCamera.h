// Stand-in for the cameras, with the operations the engine calls. TKarst3D_Camera has its
// fields, projection, view and shake maths (no frustum yet); the camera list keeps one
// entry per render-target camera dummy and renders nothing.
#pragma once

#include "D3DXMath.h"

#include <cstdint>
#include <memory>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_DummyActor;

class TKarst3D_Camera
{
public:
    TVexelScreen* Screen = nullptr; // the screen of the last Apply
    D3DXMATRIX Projection{};
    D3DXVECTOR3 Position{};
    D3DXVECTOR3 Rotation{}; // yaw, pitch, roll in radians
    D3DXVECTOR3 Target{};
    float Width = 800, Height = 600;
    float FOV = 90; // vertical, degrees
    float NearPlane = 5, FarPlane = 50000;
    float ShakeAmplitude = 0;
    float ShakeFrequencyA = 7.0f;
    float ShakeFrequencyB = 19.3214f;
    float ShakeDamping = 0.3f;
    D3DXVECTOR3 ShakeOffset{};
    float ShakeTime = 0, ShakePhase1 = 0, ShakePhase2 = 0;
    uint8_t LookAtMode = 0;

    // Builds Projection and sets it on the screen's device (when there is one).
    void SetProjection(TVexelScreen* screen);
    // Projection, then view := inverse(rotation x translation), world := identity.
    void Apply(TVexelScreen* screen);
    // The view transform set on the device of Screen (the last built view without a device).
    void GetViewMatrix(D3DXMATRIX& matrix) const;
    // Advances the shake by dt seconds.
    void Update(float dt);

private:
    D3DXMATRIX View{};
};

class TKarst3D_CameraList
{
public:
    void SetTextures(TKarst3D_Textures* textures);
    // Adds a render-target camera standing at the dummy (nothing for no dummy).
    void AddFromDummy(const std::shared_ptr<TKarst3D_DummyActor>& dummy);
    void Update(float dt);
    void Clear();
    int Count() const { return static_cast<int>(Cameras.size()); }

    TKarst3D_Textures* Textures = nullptr;

private:
    std::vector<std::shared_ptr<TKarst3D_DummyActor>> Cameras;
};
