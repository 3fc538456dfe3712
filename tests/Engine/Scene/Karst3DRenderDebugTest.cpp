// The editor icons on the recording device: the billboards, their scales, textures and the
// light icons' ambient; and the icon textures, which load only while switched on.
#include "Karst3DDummyActor.h"
#include "Karst3DSound.h"
#include "Karst3DTrigger.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "RenderTestScene.h"
#include "TestSupport.h"

#include <algorithm>

namespace
{
bool SameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}
}

TEST_F(RenderScene, EditorIconsBillboardEveryMarker)
{
    const int32_t icon = AddTexture(); // the icon indices stay 0: this texture
    TKarst3D_TriggerList triggers;
    triggers.Get(triggers.Add("a"))->Pos = {10, 0, 0};
    triggers.Get(triggers.Add("b"))->Pos = {20, 0, 0};
    TKarst3D_DummyActorList dummies;
    TKarst3D_DummyActor& dummy = *dummies.Get(dummies.Add("d", 0));
    dummy.Pos = {40, 0, 0};
    dummy.Scale = {10, 10, 10};
    TKarst3D_Sound sound(nullptr, TestSupport::GameDataDir());
    sound.Infos[sound.Add("s")]->Position = {35, 0, 0};
    sound.Infos[sound.Add("t")]->Position = {36, 0, 0};
    sound.Infos[1]->Pos = {99, 0, 0}; // a source is marked at its Position, not the actor's Pos
    Render.Triggers = &triggers;
    Render.Dummies = &dummies;
    Render.Sound = &sound;
    Particles.Get(Particles.Add("e"))->Pos = {30, 0, 0};
    TKarst3D_Light& light = *Lights.GetLight(Lights.Add("l", false));
    light.Pos = {50, 0, 0};
    light.Red = 255.4f, light.Green = 0, light.Blue = 127.6f;
    Render.Camera = &Camera;
    Camera.Rotation = {0.3f, 0.1f, 0};
    Render.PolyCount = 3;
    Device->Calls.clear();
    Render.DrawEditorIcons();

    // One strip of two per marker, each under its own world matrix: scale 25, the dummy its own.
    std::vector<D3DMATRIX> worlds;
    size_t lastDraw = 0, lightAmbient = 0;
    for (size_t i = 0; i < Device->Calls.size(); ++i) {
        const DrawCall& call = Device->Calls[i];
        if (call.What == DrawCall::Transform && call.A == D3DTS_WORLD)
            worlds.push_back(call.Matrix);
        if (call.What == DrawCall::Draw) {
            EXPECT_EQ(call.A, DWORD(D3DPT_TRIANGLESTRIP));
            EXPECT_EQ(call.C, 2u);
            lastDraw = i;
        }
        if (call.What == DrawCall::RenderState && call.A == D3DRS_AMBIENT && call.B == 0xFFFF0080u)
            lightAmbient = i;
    }
    ASSERT_EQ(Draws().size(), 7u);
    ASSERT_EQ(worlds.size(), 7u);
    const D3DXVECTOR3 s{25, 25, 25};
    const D3DXMATRIX expected[7] = {
        MakeWorldMatrix({10, 0, 0}, Camera.Rotation, s), MakeWorldMatrix({20, 0, 0}, Camera.Rotation, s),
        MakeWorldMatrix({30, 0, 0}, Camera.Rotation, s), MakeWorldMatrix({35, 0, 0}, Camera.Rotation, s),
        MakeWorldMatrix({36, 0, 0}, Camera.Rotation, s), MakeWorldMatrix({40, 0, 0}, Camera.Rotation, {10, 10, 10}),
        MakeWorldMatrix({50, 0, 0}, Camera.Rotation, s)};
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(SameMatrix(worlds[i], expected[i])) << i;
    const void* iconTexture = DeviceTexture(icon);
    EXPECT_EQ(StageAtDraws(0), (std::vector<const void*>{iconTexture, iconTexture, iconTexture, iconTexture,
                                                         iconTexture, nullptr, iconTexture}));
    EXPECT_EQ(DrawnBuffers()[0], Render.ActorQuadBuffer.Get());
    // The light's icon is lit by its own colour, rounded; white ambient and no lighting after.
    ASSERT_GT(lightAmbient, 0u);
    EXPECT_LT(lightAmbient, lastDraw);
    EXPECT_EQ(Device->RenderStates(D3DRS_AMBIENT).back(), 0xFFFFFFFFu);
    EXPECT_EQ(Device->RenderStates(D3DRS_LIGHTING).back(), DWORD(FALSE));
    EXPECT_EQ(Device->RenderStates(D3DRS_CULLMODE), (std::vector<DWORD>{D3DCULL_NONE, D3DCULL_NONE}));
    const std::vector<DrawCall> materials = Device->Of(DrawCall::Material);
    ASSERT_EQ(materials.size(), 1u);
    EXPECT_EQ(materials[0].MaterialValue.Ambient.a, 1.0f);
    EXPECT_EQ(materials[0].MaterialValue.Diffuse.a, 0.0f);
    EXPECT_EQ(Render.GetPolyCount(), 3) << "billboards are not counted";
    // A light colour out of the byte range is clamped, not carried into the next channel.
    light.Red = 300, light.Blue = -4;
    Device->Calls.clear();
    Render.DrawEditorIcons();
    const std::vector<DWORD> ambients = Device->RenderStates(D3DRS_AMBIENT);
    EXPECT_NE(std::find(ambients.begin(), ambients.end(), 0xFFFF0000u), ambients.end());
}

TEST_F(RenderScene, IconTexturesLoadOnlyWhenSwitchedOn)
{
    TKarst3D_Textures data(TestSupport::GameDataDir());
    data.Initialize(&Screen, nullptr);
    Render.Textures = &data;
    Render.LoadEditorIcons();
    EXPECT_EQ(Render.IconTextures, (std::array<int32_t, 5>{}));
    EXPECT_EQ(data.Count(), 0);
    Render.EditorIconsEnabled = true;
    Render.LoadEditorIcons();
    EXPECT_EQ(Render.IconTextures, (std::array<int32_t, 5>{0, 1, 2, 3, 4}));
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_TRUE(data.Get(i)->GetLoaded()) << data.Get(i)->Name;
    EXPECT_TRUE(Platform::SameText(data.Get(3)->Name, "System\\Textures\\Light.tga"));
    Render.Textures = &Textures;
    data.Clear();
}
