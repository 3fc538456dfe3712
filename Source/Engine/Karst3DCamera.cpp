/*
 * Turns a camera's position, angles and shake into Direct3D transforms, and keeps the list of
 * camera dummies. Update computes ShakeOffset and Apply uses it, so a shake step shows from the
 * next Apply on. The matrices are computed even without a device; only setting them on the device
 * is skipped.
 */
#include "Karst3DCamera.h"

#include "Karst3DStandInTrace.h"
#include "VexelScreen.h"

#include <cmath>
#include <numbers>

namespace
{
IDirect3DDevice9* DeviceOf(TVexelScreen* screen) { return screen != nullptr ? screen->Device : nullptr; }
}

void TKarst3D_Camera::SetProjection(TVexelScreen* screen)
{
    // The factor is pi / 180, so an FOV of 90 becomes about 1.571. Height must not be zero.
    D3DXMatrixPerspectiveFovLH(&Projection, FOV * 0.017453292519943295769f, Width / Height, NearPlane, FarPlane);
    if (IDirect3DDevice9* device = DeviceOf(screen))
        device->SetTransform(D3DTS_PROJECTION, &Projection);
    TraceStandIn("Camera.SetProjection");
}

void TKarst3D_Camera::Apply(TVexelScreen* screen)
{
    SetProjection(screen);
    Screen = screen;
    if (LookAtMode == 1) {
        double dx = Target.x - Position.x, dy = Target.y - Position.y, dz = Target.z - Position.z;
        // Yaw is 0 towards +Z and pi / 2 towards +X. Pitch is 0 for a level target and -pi / 2 for
        // one straight above. The result overwrites Rotation.
        Rotation.x = static_cast<float>(std::numbers::pi / 2 - std::atan2(dz, dx));
        Rotation.y = static_cast<float>(std::atan2(std::sqrt(dx * dx + dz * dz), dy) - std::numbers::pi / 2);
        Rotation.z = 0;
    }
    D3DXQUATERNION q;
    // The shake is added only here, not stored in Rotation, so it does not build up from frame to
    // frame.
    D3DXQuaternionRotationYawPitchRoll(&q, Rotation.x + ShakeOffset.x, Rotation.y + ShakeOffset.y,
                                       Rotation.z + ShakeOffset.z);
    D3DXMATRIX r, t;
    D3DXMatrixRotationQuaternion(&r, &q);
    D3DXMatrixTranslation(&t, Position.x, Position.y, Position.z);
    // With row vectors this turns first and then moves, placing the camera in the world; the
    // inverse takes the world into camera space.
    D3DXMatrixMultiply(&r, &r, &t);
    D3DXMatrixInverse(&View, nullptr, &r);
    if (IDirect3DDevice9* device = DeviceOf(screen)) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device->SetTransform(D3DTS_VIEW, &View);
        device->SetTransform(D3DTS_WORLD, &identity);
    }
    TraceStandIn("Camera.Apply");
}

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
    float a = ShakeFrequencyA, b = ShakeFrequencyB, k = ShakeDamping, s = ShakeAmplitude;
    // Each axis runs on its own clock, so the three drift apart. An offset stays within
    // ShakeAmplitude * (1 + ShakeDamping), 1.3 times the amplitude by default, and does not fade
    // with time.
    ShakeOffset.x = s * (std::sin(ShakeTime * a) - k * std::cos(ShakeTime * b));
    ShakeOffset.y = s * (std::cos(ShakePhase1 * a) - k * std::sin(ShakePhase1 * b));
    ShakeOffset.z = s * (std::sin(ShakePhase2 * a) - k * std::cos(ShakePhase2 * b));
    TraceStandIn("Camera.Update");
}

void TKarst3D_CameraList::SetTextures(TKarst3D_Textures* textures)
{
    Textures = textures;
    TraceStandIn("CameraList.SetTextures");
}

void TKarst3D_CameraList::AddFromDummy(const std::shared_ptr<TKarst3D_DummyActor>& dummy)
{
    // The shared pointer keeps the dummy alive until Clear. Adding the same one twice gives two
    // entries.
    if (dummy)
        Cameras.push_back(dummy);
}

void TKarst3D_CameraList::Update(float /*dt*/) { TraceStandIn("CameraList.Update"); }

void TKarst3D_CameraList::Clear()
{
    Cameras.clear();
    TraceStandIn("CameraList.Clear");
}
