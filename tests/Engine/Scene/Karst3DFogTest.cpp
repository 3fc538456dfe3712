/*
 * Checks how fog settings travel from a map's text to the device. The fixture joins a fog object
 * to a call-recording device and an ambient colour, so a test can load a section and then compare
 * the stored fields with the render states sent. Settings go out when a section is read, on Reset
 * and on Reapply, while EnableDeviceFog acts only if the map's fog is on. The last test takes the
 * same section through a whole engine, where a bad number ends in a message box instead of an
 * exception.
 */
#include "Karst3DEngine.h"
#include "EngineScope.h"
#include "Karst3DFog.h"
#include "Karst3DLog.h"
#include "Karst3DUtils.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformMessageBox.h"
#include "DrawRecordingDevice.h"
#include "TestSupport.h"
#include "VexelScreen.h"

#include <gtest/gtest.h>

namespace
{
// The fog keeps pointers to the screen and the ambient colour, so both are declared before it and
// outlive it. TearDown unhooks the device from the screen while both still exist.
class FogTest : public ::testing::Test
{
protected:
    void SetUp() override { Screen.Device = Device.Get(); }
    void TearDown() override { Screen.Device = nullptr; }

    ComPtr<DrawRecordingDevice> Device = DrawRecordingDevice::Create();
    TVexelScreen Screen{nullptr};
    D3DCOLORVALUE Ambient{};
    TKarst3D_Fog Fog{&Screen, &Ambient};
};

TEST_F(FogTest, SectionKeys)
{
    // Numbers are whole units of 1/100000: -2500000 gives -25. Keys and the word "true" match in
    // any case, but "yes" does not switch fog on. What a line leaves out keeps its default of 128,
    // 256 or 0.
    const struct
    {
        const char* Line;
        bool Enabled;
        float Start, End, Red, AmbientRed;
    } cases[] = {
        {"enabled=TRUE", true, 128, 256, 0, 0},         {"Enabled=yes", false, 128, 256, 0, 0},
        {"BEGIN=100000", false, 1, 256, 0, 0},          {"end=-2500000", false, 128, -25, 0, 0},
        {"r=75000", false, 128, 256, 0.75f, 0},         {"ar=50000", false, 128, 256, 0, 0.5f},
        {"begin=1\nbegin=200000", false, 2, 256, 0, 0}, // the last value wins
        {"fog=1\nenabled", false, 128, 256, 0, 0},      // unknown key, line without "="
    };
    for (const auto& c : cases) {
        Fog.Reset();
        Ambient = {};
        EXPECT_TRUE(Fog.LoadFromText(std::string("{?FOG\n") + c.Line + "\nEND}\n")) << c.Line;
        EXPECT_EQ(Fog.Enabled, c.Enabled) << c.Line;
        EXPECT_FLOAT_EQ(Fog.FogStart, c.Start) << c.Line;
        EXPECT_FLOAT_EQ(Fog.FogEnd, c.End) << c.Line;
        EXPECT_FLOAT_EQ(Fog.Colour.r, c.Red) << c.Line;
        EXPECT_FLOAT_EQ(Ambient.r, c.AmbientRed) << c.Line;
        EXPECT_EQ(Fog.FogDensity, 0.5f) << c.Line;
    }
    // A density of 0.5 is written 50000; a decimal point makes the conversion fail.
    EXPECT_THROW(Fog.LoadFromText("{?FOG\ndensity=0.5\nEND}\n"), Platform::EConvertError);
}

TEST_F(FogTest, DeviceStates)
{
    Fog.LoadFromText("{?FOG\nenabled=true\nbegin=1000000\nend=5000000\ndensity=25000\nEND}\n");
    EXPECT_EQ(Device->State(D3DRS_FOGENABLE), DWORD(TRUE));
    EXPECT_EQ(Device->State(D3DRS_RANGEFOGENABLE), DWORD(TRUE));
    EXPECT_EQ(Device->State(D3DRS_FOGVERTEXMODE), DWORD(D3DFOG_LINEAR));
    // Direct3D takes float settings as a DWORD with the same bits, so the expected value is
    // converted the same way.
    EXPECT_EQ(Device->State(D3DRS_FOGSTART), FloatAsDWord(10));
    EXPECT_EQ(Device->State(D3DRS_FOGEND), FloatAsDWord(50));
    EXPECT_EQ(Device->State(D3DRS_FOGDENSITY), FloatAsDWord(0.25f));

    Fog.SetColor({1.2f, -0.5f, 0.5f, 1});
    // Components are clamped before packing: 1.2 gives FF, -0.5 gives 00, and 0.5 gives 127.5,
    // rounded up to 80.
    EXPECT_EQ(Device->State(D3DRS_FOGCOLOR), 0xFFFF0080u);

    // The pass switches device fog only while the map's fog is on.
    Fog.EnableDeviceFog(false);
    EXPECT_EQ(Device->State(D3DRS_FOGENABLE), DWORD(FALSE));
    Fog.Reset();
    EXPECT_FALSE(Fog.Enabled);
    // Reset itself sends the defaults, so the recorded calls are emptied first; what is left would
    // come from EnableDeviceFog alone.
    Device->Calls.clear();
    Fog.EnableDeviceFog(true);
    EXPECT_TRUE(Device->Calls.empty());
    EXPECT_EQ(Device->State(D3DRS_FOGEND), FloatAsDWord(256));

    // Reapply sends the stored settings again.
    Fog.FogEnd = 77;
    Fog.Reapply();
    EXPECT_EQ(Device->State(D3DRS_FOGEND), FloatAsDWord(77));
}

TEST_F(FogTest, ASectionThatTurnsFogOffLeavesNoDeviceFog)
{
    Fog.LoadFromText("{?FOG\nenabled=true\nEND}\n");
    ASSERT_EQ(Device->State(D3DRS_FOGENABLE), DWORD(TRUE));
    // EnableDeviceFog does nothing once the fog is off, so reading the section has to bring the
    // device state down by itself.
    Fog.LoadFromText("{?FOG\nenabled=false\nEND}\n");
    EXPECT_FALSE(Fog.Enabled);
    EXPECT_EQ(Device->State(D3DRS_FOGENABLE), DWORD(FALSE));
}

TEST(FogMapSection, ReadByTheMapReader)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    Karst3DLogForm().Clear();
    TestSupport::ScratchDir scratch;
    EngineScope scope(scratch.Str());
    TKarst3D_Engine& engine = *scope;
    engine.Initialize(nullptr, 800, 600, 32);
    const std::string version = "Karst3D v0.9 (DX9.2006)\n";
    EXPECT_TRUE(engine.LoadMapFromText(version + "{?FOG\nenabled=True\nr=100000\nab=25000\nEND}\n", "fog.map"));
    EXPECT_TRUE(engine.Fog->Enabled);
    EXPECT_EQ(engine.Fog->Colour.r, 1.0f);
    EXPECT_EQ(engine.Ambient.b, 0.25f);
    EXPECT_TRUE(boxes.Shown.empty());

    engine.ClearMap();
    EXPECT_FALSE(engine.Fog->Enabled);
    EXPECT_EQ(engine.Fog->FogStart, 128.0f);

    // 12.5 is not a whole number, so the section fails to convert and the load reports it in a
    // box, which is recorded here instead of shown.
    engine.LoadMapFromText(version + "{?FOG\nbegin=12.5\nEND}\n", "bad.map");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Error in map file!");
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
}
}
