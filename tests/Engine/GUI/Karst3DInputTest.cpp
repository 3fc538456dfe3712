/*
 * Exercises the table of named key bindings, the text names of key codes, the binding list written
 * to the log, and device start-up and polling. Bindings live in the global InputActions, so a test
 * can edit an entry there and read the effect back through the Input object. The fixture empties
 * that table and the log around each test. Table tests share an Input built with a null owner,
 * while the last two tests build their own, one on a form with fake devices and one on an owner
 * that is not a form.
 */
#include "Karst3DInput.h"

#include "Karst3DLog.h"
#include "PlatformForm.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Two attached controllers whose devices cannot be opened.
class TwoPadSystem : public TInputSystem
{
public:
    std::unique_ptr<TKeyboardDevice> CreateKeyboard(Platform::WindowHandle, uint32_t) override { return nullptr; }
    std::unique_ptr<TMouseDevice> CreateMouse(Platform::WindowHandle, uint32_t) override { return nullptr; }
    std::vector<TControllerInfo> EnumControllers() override { return {{0, "a", "Pad A"}, {1, "b", "Pad B"}}; }
    std::unique_ptr<TJoystickDevice> CreateJoystick(const TControllerInfo&, Platform::WindowHandle, uint32_t) override
    {
        return nullptr;
    }
};

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Input is a member, so it is built before SetUp runs, and clearing the log here also
        // drops anything its constructor wrote. BindingsListing compares the whole log and needs
        // that.
        InputActions.clear();
        Karst3DLogForm().Clear();
    }
    void TearDown() override
    {
        InputActions.clear();
        Karst3DLogForm().Clear();
    }

    TKarst3D_Input Input{nullptr};
};

TEST_F(InputTest, BindingAgainChangesTheEntry)
{
    EXPECT_EQ(Input.Bind("P0_Fire", 57), 0);
    TKarst3D_InputActions& fire = InputActions[0];
    fire.Down = 1;
    fire.Pressed = 1;
    fire.Value = 9;
    EXPECT_EQ(Input.Bind("P0_Fire", 29), 0);
    ASSERT_EQ(Input.Count(), 1);
    EXPECT_EQ(InputActions[0].Code, 29);
    EXPECT_EQ(InputActions[0].Pressed, 0);
    EXPECT_EQ(InputActions[0].Value, 0);
    EXPECT_EQ(InputActions[0].Down, 1) << "the poll rewrites Down";
    EXPECT_EQ(Input.Bind("p0_fire", 29), 1) << "names keep their case";

    int32_t value = -1;
    bool pressed = true;
    InputActions[1].Value = 7;
    EXPECT_FALSE(Input.GetAction("p0_fire", value, pressed));
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(pressed);
    // Rebinding left Pressed and Value at 0, so this true comes from Down, still 1. A false result
    // therefore does not tell a key that is up from an unknown name.
    EXPECT_TRUE(Input.GetAction("P0_Fire", value, pressed));
}

TEST_F(InputTest, UnknownActionLeavesTheOutputs)
{
    Input.Bind("P0_Jump", 200);
    int32_t value = 42;
    bool pressed = true;
    EXPECT_FALSE(Input.GetAction("P1_Jump", value, pressed));
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(Input.IndexOfName("P1_Jump"), -1);
}

TEST_F(InputTest, DeletingMovesLaterEntriesDown)
{
    Input.Bind("A", 1);
    Input.Bind("B", 2);
    Input.Bind("C", 3);
    Input.Delete(1);
    ASSERT_EQ(Input.Count(), 2);
    EXPECT_EQ(InputActions[1].Name, "C");
    Input.DeleteByName("B");
    // The table holds A and C here: "B" is already gone and index 5 is past the end, so both
    // deletes must change nothing.
    Input.Delete(5);
    EXPECT_EQ(Input.Count(), 2);
    Input.DeleteByName("A");
    EXPECT_EQ(InputActions[0].Name, "C");
    Input.Clear();
    EXPECT_EQ(Input.Count(), 0);
}

TEST_F(InputTest, KeyNames)
{
    // Joystick codes are 3000 + 1000 * joystick + offset, with buttons up to offset 32, POVs at
    // 100 to 103 and axes from 200 to 205. So 5103 is joystick 2, POV 3. Rows with an empty name
    // sit just past a range, and 13000 would be joystick 10.
    struct Case
    {
        int32_t Code;
        const char* Name;
    } cases[] = {{4005, "Joy 1 btn 5"},
                 {3032, "Joy 0 btn 32"},
                 {3033, ""},
                 {5103, "Joy 2 POV 3"},
                 {5104, ""},
                 {3205, "Joy 0 Axis 5"},
                 {3206, ""},
                 {3300, ""},
                 {12031, "Joy 9 btn 31"},
                 {13000, ""},
                 {200, "Up Arrow"},
                 {-1, ""},
                 {1000, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Input.KeyName(c.Code), c.Name) << c.Code;
}

TEST_F(InputTest, MakeKeyTranslatesVirtualKeys)
{
    EXPECT_EQ(Input.MakeKey('A'), 30);
    EXPECT_EQ(Input.MakeKey('1'), 2);
    EXPECT_EQ(Input.MakeKey(0), 0);
}

TEST_F(InputTest, BindingsListing)
{
    Input.LogBindings();
    EXPECT_EQ(Karst3DLogForm().Lines(), (TKarst3D_LogLines{"LOG> --- Key bindings ---", "LOG> Total of 0 bindings!",
                                                           "LOG> --- End bindings ---"}));
    Karst3DLogForm().Clear();
    Input.Bind("P0_Jump", 200);
    Input.Bind("P0_Pad", 3100);
    Input.LogBindings();
    EXPECT_EQ(Karst3DLogForm().Lines(),
              (TKarst3D_LogLines{"LOG> --- Key bindings ---", "LOG> Action \"P0_Jump\" binded to \"Up Arrow\"",
                                 "LOG> Action \"P0_Pad\" binded to \"Joy 0 POV 0\"", "LOG> Total of 2 bindings!",
                                 "LOG> --- End bindings ---"}));
}

TEST_F(InputTest, InitializeEnablesTheMouseAndEveryJoystick)
{
    Platform::TForm form(nullptr);
    TKarst3D_Input input(&form, [] { return std::make_unique<TwoPadSystem>(); });
    ASSERT_NE(input.Devices, nullptr);
    input.Bind("P0_Fire", 57);
    input.Initialize();
    EXPECT_TRUE(input.Devices->GetInitialized());
    // Both pads and the mouse must count as enabled although TwoPadSystem returns null for each
    // device.
    EXPECT_TRUE(input.Devices->Mouse().GetEnabled());
    ASSERT_EQ(input.Devices->JoystickCount(), 2);
    EXPECT_TRUE(input.Devices->GetJoystick(0)->GetEnabled());
    EXPECT_TRUE(input.Devices->GetJoystick(1)->GetEnabled());
    input.Update();
    EXPECT_EQ(input.Count(), 1) << "bindings survive the initialisation and the poll";
}

TEST_F(InputTest, OwnerWithoutAFormHasNoDevices)
{
    Platform::TComponent owner(nullptr);
    TKarst3D_Input input(&owner);
    EXPECT_EQ(input.Devices, nullptr);
    const auto& lines = Karst3DLogForm().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR> VexelInput: No Form present!"), lines.end());
    input.Initialize();
    input.Update();
}
}
