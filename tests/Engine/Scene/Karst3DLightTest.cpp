// Lights: item line and section reader, the device record, light selection near a place,
// and a mesh instance lit by one point light on a real device.
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "Karst3DMeshList.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "Platform/D3D9/D3D9TestFixture.h"
#include "PlatformConvert.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The FALSE set beforehand is the answer when the call fails without writing, as for a slot that
// never got a light.
bool SlotEnabled(IDirect3DDevice9* device, DWORD slot)
{
    BOOL enabled = FALSE;
    device->GetLightEnable(slot, &enabled);
    return enabled != FALSE;
}

DWORD RenderState(IDirect3DDevice9* device, D3DRENDERSTATETYPE state)
{
    DWORD value = 0;
    device->GetRenderState(state, &value);
    return value;
}

// Sets the fields directly, in plain units; the 1/100000 scale belongs to the item text. The light
// sits on the x axis, so its distance from the origin is the size of x.
TKarst3D_Light& AddLightAt(TKarst3D_Lights& lights, const std::string& name, float x, float radius)
{
    TKarst3D_Light& light = *lights.GetLight(lights.Add(name, false));
    light.Pos = Vec3(x, 0, 0);
    light.Radius = radius;
    return light;
}
}

TEST(Karst3DLight, ItemLineReadsEveryKeyAndKeepsDefaults)
{
    TKarst3D_Light defaults("d", true, 1);
    EXPECT_FLOAT_EQ(defaults.Radius, 256.0f);
    EXPECT_FLOAT_EQ(defaults.Att2, 0.2f);
    EXPECT_FALSE(defaults.CastShadows) << "a dynamic light casts no shadows by default";
    // The device record stays empty until UpdateD3DLight fills it from the fields.
    EXPECT_EQ(defaults.D3DLight.Type, 0u);

    TKarst3D_Light light("x", false, 2);
    // Most values are in units of 1/100000, so a Radius of 5000000 is 50, while r, g, b and lt are
    // plain whole numbers. The flags take a word or a number, and -1 counts as true.
    light.LoadFromString("Light=Lamp;Pos=(100000,200000,300000);Rot=(0,-100000,0);Scale=(200000,0,0);"
                         "Radius=5000000;r=300;g=128;b=0;Brightness=12800000;IsDynamic=-1;CastShadows=false;"
                         "Att0=50000;Att1=0;Att2=10000;Falloff=200000;Innercone=150000;Outercone=25000;lt=258;");
    EXPECT_EQ(light.Name, "Lamp");
    EXPECT_FLOAT_EQ(light.Pos.z, 3.0f);
    EXPECT_FLOAT_EQ(light.Rot.y, -1.0f);
    EXPECT_FLOAT_EQ(light.Scale.x, 2.0f);
    EXPECT_FLOAT_EQ(light.Radius, 50.0f);
    EXPECT_FLOAT_EQ(light.GetRed(), 300.0f) << "colour components are not clamped";
    EXPECT_FLOAT_EQ(light.GetGreen(), 128.0f);
    EXPECT_FLOAT_EQ(light.Brightness, 128.0f);
    EXPECT_TRUE(light.IsDynamic);
    // A light that is not dynamic casts shadows by default, so this false comes from the text.
    EXPECT_FALSE(light.CastShadows);
    EXPECT_FLOAT_EQ(light.Att0, 0.5f);
    EXPECT_FLOAT_EQ(light.Att1, 0.0f);
    EXPECT_FLOAT_EQ(light.Falloff, 2.0f);
    EXPECT_FLOAT_EQ(light.Innercone, 1.5f);
    EXPECT_FLOAT_EQ(light.Outercone, 0.25f);
    EXPECT_EQ(light.LightType, 2) << "the type is a byte: 258 gives 2";

    // Flags are saved as -1 and 0 whatever form they were read in, and the type as its stored
    // byte, so a second save gives the same line.
    EXPECT_EQ(light.SaveToString(),
              "Light=Lamp;Pos=(100000,200000,300000);Rot=(0,-100000,0);Scale=(200000,0,0);Radius=5000000;r=300;"
              "g=128;b=0;Brightness=12800000;IsDynamic=-1;CastShadows=0;Att0=50000;Att1=0;Att2=10000;"
              "Falloff=200000;Innercone=150000;Outercone=25000;lt=2;");
    TKarst3D_Light copy("y", false, 3);
    copy.LoadFromString(light.SaveToString());
    EXPECT_EQ(copy.SaveToString(), light.SaveToString());

    // A fresh light for each text keeps one failed read from affecting the next. "yes" is not a
    // flag value, and an empty number is an error, not 0.
    for (const char* bad : {"radius=1.5;", "r=x;", "lt=;", "isdynamic=yes;", "pos=(,0,0);"}) {
        TKarst3D_Light target("z", false, 4);
        EXPECT_THROW(target.LoadFromString(bad), Platform::EConvertError) << bad;
    }
}

TEST(Karst3DLight, DeviceRecordTable)
{
    // Types past 2 give the device type 0, which is no Direct3D light type, so the device refuses
    // such a light.
    const struct
    {
        int LightType;
        uint32_t DeviceType;
    } cases[] = {{0, D3DLIGHT_POINT}, {1, D3DLIGHT_SPOT}, {2, D3DLIGHT_DIRECTIONAL}, {3, 0}, {255, 0}};
    for (const auto& c : cases) {
        TKarst3D_Light light("l", false, 1);
        light.LightType = static_cast<uint8_t>(c.LightType);
        light.UpdateD3DLight();
        EXPECT_EQ(light.D3DLight.Type, c.DeviceType) << c.LightType;
    }

    TKarst3D_Light light("l", false, 1);
    // Colours are divided by 255 without clamping: 300 gives about 1.18 and 51 gives 0.2.
    light.Red = 300;
    light.Green = 51;
    light.Pos = Vec3(1, 2, 3);
    light.Rot = Vec3(0, -2, 0);
    light.Radius = 40;
    light.UpdateD3DLight();
    const D3DLIGHT9& d = light.D3DLight;
    EXPECT_FLOAT_EQ(d.Diffuse.r, 300.0f / 255.0f);
    EXPECT_FLOAT_EQ(d.Diffuse.g, 0.2f);
    EXPECT_FLOAT_EQ(d.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(d.Specular.r, d.Diffuse.r);
    EXPECT_FLOAT_EQ(d.Specular.b, d.Diffuse.b);
    EXPECT_FLOAT_EQ(d.Ambient.r + d.Ambient.g + d.Ambient.b + d.Ambient.a, 0.0f);
    EXPECT_FLOAT_EQ(d.Position.z, 3.0f);
    EXPECT_FLOAT_EQ(d.Direction.y, -2.0f) << "Rot is the direction as it stands";
    EXPECT_FLOAT_EQ(d.Range, 40.0f);
    EXPECT_FLOAT_EQ(d.Attenuation1, 1.0f);
    EXPECT_FLOAT_EQ(d.Attenuation2, 0.2f);
    EXPECT_FLOAT_EQ(d.Theta, 0.5f) << "Outercone becomes the inner angle";
    EXPECT_FLOAT_EQ(d.Phi, 1.0f);
}

TEST(Karst3DLights, SectionReader)
{
    TKarst3D_Lights lights;
    // The empty line between the items is skipped, and the line after "END}" is outside the
    // section.
    lights.LoadFromText("{?LIGHTS\nLight=A;r=10;\n\nLight=B;\nEND}\nLight=Outside;\n");
    ASSERT_EQ(lights.Count(), 2);
    EXPECT_EQ(lights.GetLight(1)->Name, "B");
    EXPECT_FLOAT_EQ(lights.GetLight(0)->Red, 10.0f);

    // A load adds to the lights already there. The comment line has no "=" and ends the items, so
    // one more light makes three and "Dropped" is never read.
    lights.LoadFromText("{?LIGHTS\nr=1;\n// comment\nLight=Dropped;\nEND}\n");
    ASSERT_EQ(lights.Count(), 3);
    TKarst3D_Light& unnamed = *lights.GetLight(2);
    // A light without a name key gets a generated name, of which the test knows only the
    // beginning; rfind from position 0 checks just that.
    EXPECT_EQ(unnamed.Name.rfind("$LightCreateFromFile", 0), 0u);
    EXPECT_FALSE(unnamed.IsDynamic);
    EXPECT_TRUE(unnamed.CastShadows);
    EXPECT_NE(lights.GetLight(0)->ID, lights.GetLight(1)->ID);
    EXPECT_EQ(lights.IndexOfID(lights.GetLight(1)->ID), 1);
    EXPECT_EQ(lights.IndexOfID(-3), -1);

    EXPECT_THROW(lights.LoadFromText("{?LIGHTS\nradius=2.5;\nEND}"), Platform::EConvertError);
    lights.Delete(0);
    // An index outside the list is ignored.
    lights.Delete(17);
    EXPECT_EQ(lights.GetLight(0)->Name, "B");
    lights.Clear();
    EXPECT_EQ(lights.Count(), 0);
}

TEST(Karst3DLights, LightsNearAPlaceFillSlotsInListOrder)
{
    HeadlessScreen headless;
    IDirect3DDevice9* device = headless.Dev.Get();
    TKarst3D_Lights lights;
    lights.SetScreen(&headless.Screen);
    AddLightAt(lights, "reaches", 300, 256);  // 300 < 50 + 256
    AddLightAt(lights, "just out", 306, 256); // 306 is not below 306
    AddLightAt(lights, "also", -10, 1);
    AddLightAt(lights, "refused", 0, 256).LightType = 3;

    // A light is taken when its distance is below its own radius plus the given one. The light
    // left out uses no slot, so "also" moves up to slot 1. The refused light still takes slot 2,
    // which makes three slots used but two lit.
    lights.EnableLightsNear(true, Vec3(0, 0, 0), 50);
    EXPECT_EQ(lights.SlotsUsed, 3);
    D3DLIGHT9 slot;
    device->GetLight(0, &slot);
    EXPECT_FLOAT_EQ(slot.Position.x, 300.0f);
    device->GetLight(1, &slot);
    EXPECT_FLOAT_EQ(slot.Position.x, -10.0f);
    EXPECT_TRUE(SlotEnabled(device, 0));
    EXPECT_TRUE(SlotEnabled(device, 1));
    EXPECT_FALSE(SlotEnabled(device, 2)) << "a light the device refuses stays dark";
    EXPECT_EQ(RenderState(device, D3DRS_SHADEMODE), DWORD(D3DSHADE_GOURAUD));
    EXPECT_EQ(RenderState(device, D3DRS_SPECULARENABLE), DWORD(TRUE));

    // From x = 1000 the nearest light is 694 away with a reach of 256, so none is chosen. The
    // slots lit by the call before must be switched off, or they would go on lighting the next
    // object.
    lights.EnableLightsNear(true, Vec3(1000, 0, 0), 0);
    EXPECT_EQ(lights.SlotsUsed, 0);
    EXPECT_FALSE(SlotEnabled(device, 0) || SlotEnabled(device, 1));

    // Distance plays no part here, so "just out" now has slot 1, which held "also" before.
    lights.EnableAll(true);
    EXPECT_EQ(lights.SlotsUsed, 4);
    device->GetLight(1, &slot);
    EXPECT_FLOAT_EQ(slot.Position.x, 306.0f);
    EXPECT_TRUE(SlotEnabled(device, 1));
    lights.DisableAll();
    EXPECT_EQ(lights.SlotsUsed, 0);
    for (DWORD i = 0; i < 4; ++i)
        EXPECT_FALSE(SlotEnabled(device, i)) << i;

    // Passing false lights nothing, even with lights in reach, and turns specular off again.
    lights.EnableLightsNear(false, Vec3(0, 0, 0), 50);
    EXPECT_EQ(lights.SlotsUsed, 0);
    EXPECT_EQ(RenderState(device, D3DRS_SPECULARENABLE), DWORD(FALSE));
    lights.EnableAll(false);
    EXPECT_EQ(lights.SlotsUsed, 0);

    // Without a screen there is no device to set, and no slots are counted.
    TKarst3D_Lights withoutScreen;
    AddLightAt(withoutScreen, "a", 0, 10);
    withoutScreen.EnableAll(true);
    EXPECT_EQ(withoutScreen.SlotsUsed, 0);
}

TEST(Karst3DLights, NaNDirectionStaysDark)
{
    HeadlessScreen headless;
    TKarst3D_Lights lights;
    lights.SetScreen(&headless.Screen);
    TKarst3D_Light& spot = AddLightAt(lights, "spot", 0, 10);
    spot.LightType = 1;
    // A spot light depends on its direction, and one NaN component spoils it although z is valid;
    // the slot must then stay off.
    spot.Rot = Vec3(std::nanf(""), 0, 1);
    lights.EnableAll(true);
    EXPECT_FALSE(SlotEnabled(headless.Dev.Get(), 0));
}

// A lit and an unlit corner of one mesh instance: a point light of short range near the
// top-left corner, and a directional light far away that only EnableAll switches on.
class Karst3DLightPixels : public D3D9Device
{};

TEST_F(Karst3DLightPixels, PointLightLightsOnlyTheNearCorner)
{
    Create(64, 64);
    TestSupport::ScratchDir scratch;
    // The quad runs from -1 to 1 in x and y. No view or projection is set here, so with Direct3D's
    // identity defaults it covers the whole target, and target corners are quad corners.
    scratch.Write("Quad.mesh", "distance=0\n{?MESH\n"
                               "vector=(-100000,100000,50000);(100000,100000,50000);(-100000,-100000,50000);"
                               "(100000,-100000,50000);\n"
                               "vertex=V0(0,0);V1(0,0);V2(0,0);\nvertex=V1(0,0);V3(0,0);V2(0,0);\nEND}\n");
    TVexelScreen screen(nullptr);
    screen.Device = Dev.Get();
    TKarst3D_MeshList meshes(scratch.Str());
    meshes.Initialize(&screen, nullptr, nullptr);
    TKarst3D_MeshInfo& quad = *meshes.GetMeshInfo(meshes.AddMeshInfo("Quad", "", "Quad.mesh"));
    const TKarst3D_Mesh& mesh = *meshes.GetMesh(quad.MeshIndex);
    const int32_t lod = mesh.SelectLOD(0);
    const TKarst3D_Object& level = *mesh.LODs[static_cast<size_t>(lod)].Object;
    ASSERT_TRUE(level.Built);

    TKarst3D_Lights lights;
    lights.SetScreen(&screen);
    // The near light is about 0.24 from the top-left corner and 1.9 from the top-right one, so its
    // range of 0.5 reaches the first alone. The directional light stands at x = 1000 and keeps the
    // default radius of 256, which puts it out of reach of the selection by distance.
    lights.LoadFromText("{?LIGHTS\nLight=Near;Pos=(-90000,90000,30000);Radius=50000;\n"
                        "Light=Sun;Pos=(100000000,0,0);Rot=(0,0,100000);lt=2;\nEND}\n");

    auto draw = [&] {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Dev->SetRenderState(D3DRS_LIGHTING, TRUE);
        // The stored normals are sums over the faces of a vertex; without this their length would
        // change the brightness.
        Dev->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        D3DXMATRIX world;
        quad.GetMatrix(world);
        Dev->SetTransform(D3DTS_WORLD, &world);
        Dev->SetFVF(kFVFLitVertex);
        Dev->SetStreamSource(0, level.VertexBuffer.Get(), 0, sizeof(TKarst3D_LitVertex));
        Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(level.TriangleCount));
        // Takes the mesh's buffer off the device, which would otherwise hold a reference to it
        // after the draw.
        Dev->SetStreamSource(0, nullptr, 0, 0);
        return ReadBack();
    };

    lights.EnableLightsNear(true, quad.Pos, quad.GetLODRadius(lod));
    EXPECT_EQ(lights.SlotsUsed, 1);
    std::vector<uint32_t> pixels = draw();
    // The low byte is the blue part of the colour; the probes sit one pixel inside the edges.
    EXPECT_GT(Pixel(pixels, 1, 1) & 0xFF, 200u) << "the corner inside the light's range";
    EXPECT_LT(Pixel(pixels, 62, 62) & 0xFF, 20u) << "the corner beyond it";
    EXPECT_LT(Pixel(pixels, 62, 1) & 0xFF, 20u);

    lights.EnableAll(true);
    pixels = draw();
    EXPECT_GT(Pixel(pixels, 62, 62) & 0xFF, 200u) << "the far directional light, once enabled";
    lights.DisableAll();
    // The screen lets go of the device before the fixture takes it down.
    screen.Device = nullptr;
}
