/*
 * Tests the camera from its plain numbers up to whole render-to-texture passes. The first tests
 * read shake offsets, look-at angles and frustum classes straight from a camera, and a recording
 * device shows which matrices Apply sends. The list tests then turn dummy actors into cameras,
 * each tied to a render target in a texture cache that the list borrows. The last test swaps the
 * recording device into a real engine, so the order matters there: device first, then the list's
 * Initialize, then the dummies, then Update.
 */
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "Karst3DRender.h"
#include "Karst3DCallTrace.h"
#include "Karst3DTextures.h"
#include "DrawRecordingDevice.h"
#include "TestSupport.h"
#include "VexelScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// The point is a copy, so it can serve as both input and output of the transform. In the result z
// is the depth in front of the camera, which is what the tests mostly check.
D3DXVECTOR3 ViewPoint(const D3DXMATRIX& view, D3DXVECTOR3 p)
{
    D3DXVec3TransformCoord(&p, &p, &view);
    return p;
}

TEST(Karst3DCamera, DefaultsAndShake)
{
    TKarst3D_Camera camera;
    EXPECT_EQ(camera.FOV, 90.0f);
    EXPECT_EQ(camera.NearPlane, 5.0f);
    EXPECT_EQ(camera.FarPlane, 50000.0f);
    EXPECT_EQ(camera.ShakeFrequencyB, 19.32139969f);
    ASSERT_NE(camera.Frustum, nullptr);

    // Amplitude 0: the clocks run, the offsets stay exactly 0.
    camera.Update(1.0f);
    EXPECT_EQ(camera.ShakeTime, 1.0f);
    EXPECT_EQ(camera.ShakePhase1, 0.517f);
    EXPECT_EQ(camera.ShakePhase2, 0.731f);
    EXPECT_EQ(camera.ShakeOffset.x, 0.0f);
    EXPECT_EQ(camera.ShakeOffset.y, 0.0f);
    EXPECT_EQ(camera.ShakeOffset.z, 0.0f);

    // A fresh camera starts its clocks anew. Reusing the first one would put this step at two
    // seconds and give other offsets.
    TKarst3D_Camera shaking;
    shaking.ShakeAmplitude = 1;
    shaking.Update(1.0f);
    EXPECT_NEAR(shaking.ShakeOffset.x, 0.389767f, 1e-5);
    EXPECT_NEAR(shaking.ShakeOffset.y, -0.727720f, 1e-5);
    EXPECT_NEAR(shaking.ShakeOffset.z, -0.923223f, 1e-5);
}

// The table agrees with yaw = pi/2 - atan2(z, x) and pitch = atan2(horizontal distance, y) - pi/2,
// taken from the camera to the target. For {0, -10, 10} that is pi/2 - pi/2 = 0 and 3pi/4 - pi/2 =
// pi/4, so a positive pitch looks down.
TEST(Karst3DCamera, LookAtTable)
{
    const struct
    {
        D3DXVECTOR3 Target;
        float Yaw, Pitch;
    } cases[] = {
        {{0, 0, 10}, 0, 0},              // straight ahead
        {{10, 0, 0}, kPi / 2, 0},        // to the side
        {{0, 10, 0}, kPi / 2, -kPi / 2}, // straight above (atan2(0, 0) is 0)
        {{0, 0, 0}, kPi / 2, -kPi / 2},  // the target is the position
        {{0, -10, 10}, 0, kPi / 4},      // down at 45 degrees
    };
    for (const auto& c : cases) {
        TKarst3D_Camera camera;
        camera.LookAtMode = 1;
        camera.Target = c.Target;
        // Start from angles that no row expects, so a component that Apply leaves alone shows up.
        // Roll has to come back as exactly 0.
        camera.Rotation = {1, 2, 3};
        camera.Apply(nullptr);
        EXPECT_NEAR(camera.Rotation.x, c.Yaw, 1e-6) << c.Target.x << "," << c.Target.y << "," << c.Target.z;
        EXPECT_NEAR(camera.Rotation.y, c.Pitch, 1e-6) << c.Target.x << "," << c.Target.y << "," << c.Target.z;
        EXPECT_EQ(camera.Rotation.z, 0.0f);
    }
}

TEST(Karst3DCamera, MatricesOnTheDevice)
{
    auto device = DrawRecordingDevice::Create();
    TVexelScreen screen(nullptr);
    screen.Device = device.Get();

    TKarst3D_Camera camera;
    camera.Position = {0, 0, -10};
    camera.Apply(&screen);
    EXPECT_EQ(camera.Screen, &screen);
    // With 90 degrees, 4:3, near 5 and far 50000: the y scale is 1 / tan(45 degrees) = 1, the x
    // scale 1 / (4/3) = 0.75, the depth scale 50000 / 49995 = 1.0001, and the depth offset -5
    // times that.
    const D3DXMATRIX& p = camera.Projection;
    EXPECT_FLOAT_EQ(p.m[0][0], 0.75f);
    EXPECT_FLOAT_EQ(p.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(p.m[2][2], 1.00010001f);
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -5.00050005f);

    D3DXMATRIX view;
    camera.GetViewMatrix(view);
    // The camera stands at z -10 looking down +z, so the world origin lies 10 units ahead of it.
    D3DXVECTOR3 origin = ViewPoint(view, {0, 0, 0});
    EXPECT_NEAR(origin.x, 0, 1e-5);
    EXPECT_NEAR(origin.y, 0, 1e-5);
    EXPECT_NEAR(origin.z, 10, 1e-5);
    D3DXMATRIX world = device->Matrix(D3DTS_WORLD), projection = device->Matrix(D3DTS_PROJECTION);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(world.m[r][c], r == c ? 1.0f : 0.0f);
            EXPECT_EQ(projection.m[r][c], p.m[r][c]);
        }

    // A yaw of a quarter turn looks down +x; the shake adds to the rotation.
    camera.Position = {0, 0, 0};
    camera.Rotation = {kPi / 4, 0, 0};
    // Half of the quarter turn comes from Rotation and half from the shake: pi/4 + pi/4 = pi/2. If
    // either were ignored, the point on +x would not land straight ahead at depth 10.
    camera.ShakeOffset = {kPi / 4, 0, 0};
    camera.Apply(&screen);
    camera.GetViewMatrix(view);
    D3DXVECTOR3 side = ViewPoint(view, {10, 0, 0});
    EXPECT_NEAR(side.x, 0, 1e-4);
    EXPECT_NEAR(side.z, 10, 1e-4);

    // GetViewMatrix reads the device: a view set by someone else comes back.
    D3DXMATRIX other;
    D3DXMatrixTranslation(&other, 1, 2, 3);
    device->SetTransform(D3DTS_VIEW, &other);
    camera.GetViewMatrix(view);
    // Direct3D keeps a translation in the fourth row, so m[3][1] is the y of 2.
    EXPECT_EQ(view.m[3][1], 2.0f);
    screen.Device = nullptr;
}

TEST(Karst3DFrustum, ClassifySphereTable)
{
    // The view is z * 4/3 wide to each side and z high up and down. At z 60000 the left edge is
    // therefore x -80000, so that row's centre lies right on the left plane. It still counts as
    // intersecting although it is past the far plane at 50000, while the centred sphere at the
    // same depth is outside.
    TKarst3D_Camera camera; // at the origin looking down +z; 90 degrees at 4:3
    camera.Apply(nullptr);
    const TKarst3D_Frustum& frustum = *camera.Frustum;
    const struct
    {
        D3DXVECTOR3 Centre;
        float Radius;
        int32_t Class;
    } cases[] = {
        {{0, 0, 100}, 10, fcInside},
        {{0, -3, 3}, 0, fcInside}, // radius 0 exactly on the bottom plane
        {{0, -3.01f, 3}, 0, fcOutside},
        {{-100000, 0, 10}, 5, fcOutside},         // wholly left
        {{-80000, 0, 60000}, 10, fcIntersecting}, // crosses the left plane, beyond the far plane
        {{0, 0, 60000}, 10, fcOutside},           // only beyond the far plane
        {{0, 0, 100}, 1000, fcIntersecting},
        {{0, 0, -100}, 50, fcOutside}, // behind the camera
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frustum.ClassifySphere(c.Centre, c.Radius), c.Class)
            << c.Centre.x << "," << c.Centre.y << "," << c.Centre.z << " r " << c.Radius;
        // Visible means anything but outside, so a sphere that merely crosses a plane is still
        // drawn.
        EXPECT_EQ(frustum.SphereVisible(c.Centre, c.Radius), c.Class != fcOutside);
    }
    // Unit normals make the plane equation give a true distance, which can be compared directly
    // with a sphere's radius.
    for (const TKarst3D_Plane& plane : frustum.Planes)
        EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c, 1.0f, 1e-6);
}

class CameraListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        List.Initialize(&Textures, nullptr);
    }
    void TearDown() override
    {
        // The trace pointer and the log are global and outlive the fixture, so both are reset to
        // keep one test from leaking into the next.
        CallTrace = nullptr;
        Karst3DLogForm().Clear();
    }
    std::shared_ptr<TKarst3D_DummyActor> Dummy(std::vector<TKarst3D_DummyVars> vars)
    {
        auto dummy = std::make_shared<TKarst3D_DummyActor>();
        dummy->Vars = std::move(vars);
        return dummy;
    }
    // Needs at least one camera in the list, since back() on an empty one is undefined. The result
    // may be null.
    TKarst3D_RenderTarget* LastTarget() const { return List.Cameras.back()->Texture; }
    bool Logged(const std::string& line) const
    {
        // Compares whole lines, so the caller must include the "LOG> " prefix.
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Declared before the list on purpose: members are destroyed in reverse order, so the cache
    // outlives the list that points to it.
    TKarst3D_Textures Textures{""};
    TKarst3D_CameraList List;
};

TEST_F(CameraListTest, AddFromDummySizesTheTarget)
{
    // A missing size becomes 256, and sizes below 2 are raised to 2, as 1 and -5 show. One
    // unreadable number drops both sizes: "abc" for the width leaves the valid height of 32
    // unused. Variable names match in any case.
    const struct
    {
        std::vector<TKarst3D_DummyVars> Vars;
        int32_t Width, Height;
    } cases[] = {
        {{{"Texture", "a"}, {"Width", "64"}}, 64, 256},
        {{{"Texture", "b"}, {"Width", "abc"}, {"Height", "32"}}, 256, 256},
        {{{"Texture", "c"}, {"Width", "1"}, {"height", "-5"}}, 2, 2},
        {{{"texture", "d"}}, 256, 256},
    };
    for (const auto& c : cases) {
        List.AddFromDummy(Dummy(c.Vars));
        ASSERT_NE(LastTarget(), nullptr);
        EXPECT_EQ(LastTarget()->Width, c.Width) << c.Vars[0].Value;
        EXPECT_EQ(LastTarget()->Height, c.Height) << c.Vars[0].Value;
        // The texture variable has to come first in each row, because Vars[0] is read as the
        // expected name.
        EXPECT_EQ(LastTarget()->Name, c.Vars[0].Value);
        EXPECT_EQ(LastTarget()->ClearColor.a, 1.0f);
        EXPECT_TRUE(List.Cameras.back()->Enabled);
    }
    EXPECT_EQ(List.Count(), 4);
    EXPECT_EQ(Textures.Count(), 4);
    EXPECT_TRUE(Logged("LOG> Found cam!"));
}

TEST_F(CameraListTest, ExistingTexturesAndRejectedDummies)
{
    // A render target of that name (any case) is used at its own size.
    int32_t rtx = Textures.Add(tkRenderTarget);
    auto* existing = dynamic_cast<TKarst3D_RenderTarget*>(Textures.Get(rtx));
    existing->Name = "Monitor.rtx";
    existing->SetSize(100, 50);
    // The requested width of 8 is ignored in favour of the existing 100 by 50, but the target
    // takes over the dummy's spelling of the name.
    List.AddFromDummy(Dummy({{"Texture", "monitor.RTX"}, {"Width", "8"}}));
    ASSERT_EQ(List.Count(), 1);
    EXPECT_EQ(LastTarget(), existing);
    EXPECT_EQ(existing->Width, 100);
    EXPECT_EQ(existing->Name, "monitor.RTX");
    EXPECT_EQ(Textures.Count(), 1);

    // A texture of another kind: "Found cam!" but no camera.
    Karst3DLogForm().Clear();
    Textures.Get(Textures.Add(tkStatic))->Name = "wall.bmp";
    List.AddFromDummy(Dummy({{"Texture", "wall.bmp"}}));
    EXPECT_EQ(List.Count(), 1);
    EXPECT_TRUE(Logged("LOG> Found cam!"));

    // No dummy or no "Texture" variable: nothing at all.
    Karst3DLogForm().Clear();
    List.AddFromDummy(nullptr);
    List.AddFromDummy(Dummy({{"Width", "64"}}));
    EXPECT_EQ(List.Count(), 1);
    // The empty log shows that these dummies are turned away before the "Found cam!" line, unlike
    // the one naming a static texture.
    EXPECT_TRUE(Karst3DLogForm().Lines().empty());

    // Clear frees the cameras; the textures stay.
    List.Clear();
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(Textures.Count(), 2);
}

TEST_F(CameraListTest, UpdateRendersThroughTheRenderer)
{
    TestSupport::ScratchDir scratch;
    TKarst3D_Engine engine(nullptr, scratch.Path().string());
    engine.Initialize(nullptr, 800, 600, 32);
    auto device = DrawRecordingDevice::Create();
    // However the test ends, the list lets go of the engine's targets and the screen gets its
    // own device back before the engine goes.
    struct Restore
    {
        TKarst3D_CameraList& List;
        TVexelScreen& Screen;
        IDirect3DDevice9* Device;
        ~Restore()
        {
            List.Clear();
            Screen.Device = Device;
        }
    } restore{List, *engine.Screen, engine.Screen->Device};
    // The old device is already saved in restore at this point. Swapping before any dummy is added
    // means the targets are created on the recording device.
    engine.Screen->Device = device.Get();
    List.Initialize(engine.Textures.get(), engine.Render.get());

    auto dummy = Dummy({{"Texture", "cam"}, {"Width", "16"}, {"Height", "16"}});
    dummy->Pos = {1, 2, 3};
    dummy->Rot = {0.5f, 0, 0};
    List.AddFromDummy(dummy);
    List.AddFromDummy(Dummy({{"Texture", "broken"}}));
    TKarst3D_CameraRenderTarget& camera = *List.Cameras.front();
    ASSERT_TRUE(camera.Texture->Texture);
    List.Cameras.back()->Texture->SetSize(0, 0); // a target whose texture could not be made

    // Drops the calls made while setting up, so that only those of Update are counted.
    device->Calls.clear();
    List.Update(0.1f);
    // Only the working target is cleared (to opaque black) and drawn; the broken one stops
    // at its BeginRender, so nothing of it reaches the back buffer.
    std::vector<DrawCall> clears = device->Of(DrawCall::Clear);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].A, DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    EXPECT_EQ(clears[0].B, 0xFF000000u);
    // The broken camera comes second in the list, yet the renderer still holds the first one, so a
    // failed BeginRender must not replace the current camera.
    EXPECT_EQ(engine.Render->Camera, &camera);
    EXPECT_EQ(camera.Position.y, 2.0f);
    EXPECT_EQ(camera.Rotation.x, 0.5f);
    EXPECT_EQ(camera.FOV, 90.0f);
    D3DXMATRIX view = device->Matrix(D3DTS_VIEW);
    D3DXVECTOR3 at = ViewPoint(view, {1, 2, 3});
    // A camera's own position maps to depth 0 in its view, which shows that the dummy's position
    // reached the device.
    EXPECT_NEAR(at.z, 0, 1e-5);
    ComPtr<IDirect3DSurface9> target;
    ASSERT_EQ(device->GetRenderTarget(0, target.ReleaseAndGetAddressOf()), D3D_OK);
    // After the pass the device has to point at the back buffer again, or later drawing would land
    // in the camera's texture.
    EXPECT_TRUE(target->IsBackBuffer());

    // A reset camera renders nothing.
    camera.Reset();
    device->Calls.clear();
    camera.Update(0.1f);
    EXPECT_TRUE(device->Calls.empty());
}
}
