/*
 * Builds view and projection matrices from position, angles and lens settings, and runs cameras
 * that draw the scene into cached textures. Shake offsets computed by the base Update take effect
 * at the next Apply, which keeps its matrices in the camera so that the frustum also works without
 * a device. The list turns a dummy's variables into a target camera, then each frame moves that
 * camera to its dummy and runs the scene pass between BeginRender and EndRender. Target cameras
 * hold plain pointers into the texture cache, so the list must be cleared before the cache is.
 */
#include "Karst3DCamera.h"

#include "Karst3DDummyActor.h"
#include "Karst3DLog.h"
#include "Karst3DRender.h"
#include "Karst3DTextures.h"
#include "PlatformConvert.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr int32_t kDefaultTargetSize = 256;
constexpr int32_t kMinTargetSize = 2;
constexpr uint8_t kRenderTargetKind = 2;

// "Width" and "Height" of the dummy: 256 when absent; both 256 when either is no integer.
void ReadTargetSize(const TKarst3D_DummyActor& dummy, int32_t& width, int32_t& height)
{
    width = height = kDefaultTargetSize;
    std::string text;
    bool valid = true;
    if (dummy.GetVar("Width", text))
        valid = Platform::TryStrToInt(text, width) && valid;
    if (dummy.GetVar("Height", text))
        valid = Platform::TryStrToInt(text, height) && valid;
    // One bad number discards both: "512" with "abc" gives 256 x 256, while a Width of "512" with
    // no Height gives 512 x 256.
    if (!valid)
        width = height = kDefaultTargetSize;
    // Zero and negative numbers parse as integers and get this far, so "-5" becomes 2; there is no
    // upper limit.
    width = std::max(width, kMinTargetSize);
    height = std::max(height, kMinTargetSize);
}
}

TKarst3D_Camera::TKarst3D_Camera() : Frustum(std::make_unique<TKarst3D_Frustum>()) {}

void TKarst3D_Camera::SetProjection(TVexelScreen* screen)
{
    // The factor is pi / 180, so the default 90 degrees becomes about 1.5708 radians, with an
    // aspect of 800 / 600 = 1.333.
    D3DXMatrixPerspectiveFovLH(&Projection, FOV * 0.017453292519943295769f, Width / Height, NearPlane, FarPlane);
    if (IDirect3DDevice9* device = DeviceOf(screen))
        device->SetTransform(D3DTS_PROJECTION, &Projection);
}

void TKarst3D_Camera::Apply(TVexelScreen* screen)
{
    SetProjection(screen);
    Screen = screen;
    // Overwrites Rotation, so the angles set before are lost. A target straight along +z gives yaw
    // pi/2 - pi/2 = 0 and, at equal height, pitch 0; one directly above gives pitch -pi/2.
    if (LookAtMode == 1) {
        double dx = Target.x - Position.x, dy = Target.y - Position.y, dz = Target.z - Position.z;
        Rotation.x = static_cast<float>(std::numbers::pi / 2 - std::atan2(dz, dx));
        Rotation.y = static_cast<float>(std::atan2(std::sqrt(dx * dx + dz * dz), dy) - std::numbers::pi / 2);
        Rotation.z = 0;
    }
    D3DXQUATERNION q;
    // The shake is added only here and never stored in Rotation, so it cannot build up from frame
    // to frame.
    D3DXQuaternionRotationYawPitchRoll(&q, Rotation.x + ShakeOffset.x, Rotation.y + ShakeOffset.y,
                                       Rotation.z + ShakeOffset.z);
    D3DXMATRIX world, translation;
    D3DXMatrixRotationQuaternion(&world, &q);
    D3DXMatrixTranslation(&translation, Position.x, Position.y, Position.z);
    // Rotation must come first: D3DX multiplies row vectors, and the other order would swing the
    // position around the world origin.
    D3DXMatrixMultiply(&world, &world, &translation);
    D3DXMatrixInverse(&View, nullptr, &world);
    if (IDirect3DDevice9* device = DeviceOf(screen)) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device->SetTransform(D3DTS_VIEW, &View);
        device->SetTransform(D3DTS_WORLD, &identity);
    }
    Frustum->Update(View, Projection);
}

// Reads back what the device holds now, which is another camera's view if that one was applied to
// the same screen later.
void TKarst3D_Camera::GetViewMatrix(D3DXMATRIX& matrix) const
{
    matrix = View;
    if (IDirect3DDevice9* device = DeviceOf(Screen))
        device->GetTransform(D3DTS_VIEW, &matrix);
}

void TKarst3D_Camera::Update(float dt)
{
    ShakeTime += dt;
    ShakePhase1 += 0.517f * dt;
    ShakePhase2 += 0.731f * dt;
    // With the default damping of 0.3 an offset stays within 1.3 times the amplitude. The three
    // clocks run at different speeds, so the axes do not swing in step.
    float a = ShakeFrequencyA, b = ShakeFrequencyB, k = ShakeDamping, s = ShakeAmplitude;
    ShakeOffset.x = s * (std::sin(ShakeTime * a) - k * std::cos(ShakeTime * b));
    ShakeOffset.y = s * (std::cos(ShakePhase1 * a) - k * std::sin(ShakePhase1 * b));
    ShakeOffset.z = s * (std::sin(ShakePhase2 * a) - k * std::cos(ShakePhase2 * b));
}

void TKarst3D_CameraRenderTarget::Setup(const std::string& name, TKarst3D_Textures* textures,
                                        std::shared_ptr<TKarst3D_DummyActor> dummy)
{
    int32_t index = textures->IndexOfName(name);
    if (index < 0) {
        index = textures->Add(kRenderTargetKind);
        Texture = dynamic_cast<TKarst3D_RenderTarget*>(textures->Get(index));
        int32_t width = kDefaultTargetSize, height = kDefaultTargetSize;
        if (dummy)
            ReadTargetSize(*dummy, width, height);
        if (Texture != nullptr)
            Texture->SetSize(width, height);
    } else {
        // A target that already exists keeps its size, whatever the dummy asks for. The cast gives
        // null for a texture of another kind, and Update then does nothing.
        Texture = dynamic_cast<TKarst3D_RenderTarget*>(textures->Get(index));
    }
    if (Texture != nullptr) {
        // A new slot needs its name before the next look-up, which takes it into the cache's name
        // index.
        Texture->Name = name;
        Texture->ClearColor = {0, 0, 0, 1};
    }
    Dummy = std::move(dummy);
    Enabled = true;
}

// A target that cannot begin (no texture: failed size, or lost in a reset) is skipped
// whole, so the view never lands on the back buffer.
void TKarst3D_CameraRenderTarget::Update(float /*dt*/)
{
    // The base Update is not virtual and is not called here, so the shake clocks stand still for
    // these cameras.
    if (!Enabled || Texture == nullptr || !Dummy)
        return;
    Position = Dummy->Pos;
    Rotation = Dummy->Rot;
    if (!Texture->BeginRender())
        return;
    Texture->Clear();
    if (Render != nullptr)
        Render->Render(this);
    Texture->EndRender();
}

void TKarst3D_CameraRenderTarget::Reset()
{
    Texture = nullptr;
    Dummy.reset();
    Enabled = false;
}

void TKarst3D_CameraList::AddFromDummy(const std::shared_ptr<TKarst3D_DummyActor>& dummy)
{
    std::string name;
    if (!dummy || Textures == nullptr || !dummy->GetVar("Texture", name))
        return;
    WriteLog("Found cam!");
    // An unknown name gives index -1, for which Get returns nullptr, so Setup will add the target.
    // Two dummies naming the same target get a camera each, and the later one in the list clears
    // what the earlier one drew.
    const TKarst3D_Texture* existing = Textures->Get(Textures->IndexOfName(name));
    if (existing != nullptr && existing->GetKind() != kRenderTargetKind)
        return;
    auto camera = std::make_unique<TKarst3D_CameraRenderTarget>();
    camera->Setup(name, Textures, dummy);
    // Copied once: a renderer given to Initialize later does not reach cameras already made.
    // Without one, the target is only cleared.
    camera->Render = Render;
    Cameras.push_back(std::move(camera));
}

void TKarst3D_CameraList::Update(float dt)
{
    for (const std::unique_ptr<TKarst3D_CameraRenderTarget>& camera : Cameras)
        camera->Update(dt);
}

void TKarst3D_CameraList::Clear()
{
    for (const std::unique_ptr<TKarst3D_CameraRenderTarget>& camera : Cameras)
        camera->Reset();
    Cameras.clear();
}
