// Cameras: TKarst3D_Camera turns a position, a yaw-pitch-roll rotation and lens settings
// into the device's projection, view and world transforms and keeps the frustum of the
// last Apply; TKarst3D_CameraRenderTarget is a camera standing at a marker dummy that
// renders the whole scene into a render-target texture once per frame; the camera list
// owns those cameras. Calls the device through the screen, the texture cache (lookup,
// render-target creation) and the renderer's scene pass, both handed to the list.
//
// Units: positions in world units, angles in radians, FOV in degrees (vertical); only the
// ratio of Width to Height is used. The last camera applied owns the device transforms.
#pragma once

#include "D3DXMath.h"
#include "Karst3DFrustum.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Render;
class TKarst3D_RenderTarget;
class TKarst3D_DummyActor;

class TKarst3D_Camera
{
public:
    TKarst3D_Camera();
    virtual ~TKarst3D_Camera() = default;
    TKarst3D_Camera(const TKarst3D_Camera&) = delete;
    TKarst3D_Camera& operator=(const TKarst3D_Camera&) = delete;

    TVexelScreen* Screen = nullptr; // the screen of the last Apply
    D3DXMATRIX Projection{};
    std::unique_ptr<TKarst3D_Frustum> Frustum;
    D3DXVECTOR3 Position{};
    D3DXVECTOR3 Rotation{}; // yaw, pitch, roll
    D3DXVECTOR3 Target{};   // looked at while LookAtMode is 1
    float Width = 800, Height = 600;
    float FOV = 90;
    float NearPlane = 5, FarPlane = 50000;
    float ShakeAmplitude = 0; // 0: no shake
    float ShakeFrequencyA = 7.0f;
    float ShakeFrequencyB = 19.3214f;
    float ShakeDamping = 0.3f;
    D3DXVECTOR3 ShakeOffset{}; // added to yaw, pitch, roll
    float ShakeTime = 0, ShakePhase1 = 0, ShakePhase2 = 0;
    uint8_t LookAtMode = 0;

    // Builds the left-handed perspective Projection and sets it on the screen's device.
    void SetProjection(TVexelScreen* screen);
    // Projection; with LookAtMode 1 the rotation from Target; view := inverse(R x T) on
    // the device with the identity world; then the frustum of view and projection.
    void Apply(TVexelScreen* screen);
    // The view transform set on the device of Screen (the last built view without one).
    void GetViewMatrix(D3DXMATRIX& matrix) const;
    // Advances the shake clocks by dt seconds; the offsets are 0 while the amplitude is.
    void Update(float dt);

private:
    D3DXMATRIX View{};
};

class TKarst3D_CameraRenderTarget : public TKarst3D_Camera
{
public:
    TKarst3D_RenderTarget* Texture = nullptr; // in the texture cache, not owned
    TKarst3D_Render* Render = nullptr;        // draws the scene for the camera; not owned
    std::shared_ptr<TKarst3D_DummyActor> Dummy;
    bool Enabled = false;

    // Takes the render target of that name, or adds one sized from the dummy's "Width"
    // and "Height" (256 when absent or not integers, at least 2); clear colour opaque black.
    void Setup(const std::string& name, TKarst3D_Textures* textures, std::shared_ptr<TKarst3D_DummyActor> dummy);
    // Stands at the dummy and renders the scene into the texture (with Render, when there
    // is one); nothing when the texture cannot begin rendering.
    void Update(float dt);
    // Drops texture and dummy and disables the camera.
    void Reset();
};

class TKarst3D_CameraList
{
public:
    // The cache the targets live in and the renderer the cameras draw with (not owned).
    void Initialize(TKarst3D_Textures* textures, TKarst3D_Render* render)
    {
        Textures = textures;
        Render = render;
    }
    // A camera for a dummy with a "Texture" variable naming no texture or a render target
    // ("Found cam!" is logged once the variable is there); nothing otherwise.
    void AddFromDummy(const std::shared_ptr<TKarst3D_DummyActor>& dummy);
    // Updates every camera in list order.
    void Update(float dt);
    // Resets and frees every camera; the textures stay in the cache.
    void Clear();
    int Count() const { return static_cast<int>(Cameras.size()); }

    TKarst3D_Textures* Textures = nullptr;
    TKarst3D_Render* Render = nullptr;
    std::vector<std::unique_ptr<TKarst3D_CameraRenderTarget>> Cameras;
};
