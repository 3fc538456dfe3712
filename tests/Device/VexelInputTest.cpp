/*
 * Drives the input component through its public calls while fake keyboard, mouse and joystick
 * devices stand behind it. A test sets readings and result codes in FakeInputWorld, calls Update,
 * and reads the outcome from InputActions, the global list that the component fills. The fakes
 * also write back to the same world which flags, ranges and acquire calls they were given, so
 * set-up can be checked as well as input. The last tests leave the fakes aside: they check the key
 * tables and axis scaling directly, then run the component on SDL with a virtual joystick.
 */
#include "VexelInput.h"

#include "PlatformApplication.h"
#include "PlatformForm.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
// What the fake input system reports, and what the component did with it.
struct FakeInputWorld
{
    // When false, the factory in MakeInput returns null, as if the machine had no input system.
    bool SystemAvailable = true;
    TKeyState Keys{};
    TInputRead KeyboardResult = irOk;
    TMouseState Mouse;
    TInputRead MouseResult = irOk;

    // One attached controller; its place in Pads is its device index. Ranges and DeadZones are
    // keyed by the axis offset in the joystick state: offset 0 is X and offset 4 is Y.
    struct Pad
    {
        std::string Name;
        TJoystickState State;
        TInputRead PollResult = irOk;
        TInputRead StateResult = irOk;
        int Opened = 0;
        // Starts false, while a joystick's own default is true.
        bool Autocenter = false;
        std::map<int, std::pair<int32_t, int32_t>> Ranges;
        std::map<int, int32_t> DeadZones;
    };
    std::vector<Pad> Pads;

    int SystemsMade = 0;
    // Acquire and unacquire calls in the order they happened, across devices; tests clear it
    // before the step they want to watch.
    std::vector<std::string> Calls;
    uint32_t KeyboardFlags = 0;
    uint32_t MouseFlags = 0;
    // Gains one entry for each joystick device created, while the two fields above keep only the
    // flags of the latest creation.
    std::vector<uint32_t> JoystickFlags;
};

class FakeKeyboard : public TKeyboardDevice
{
public:
    explicit FakeKeyboard(FakeInputWorld& world) : World(world) {}
    void Acquire() override { World.Calls.push_back("acquire keyboard"); }
    void Unacquire() override { World.Calls.push_back("unacquire keyboard"); }
    TInputRead GetState(TKeyState& keys) override
    {
        // A failed read leaves the caller's keys as they were, so any release that follows is the
        // component's own work.
        if (World.KeyboardResult == irOk)
            keys = World.Keys;
        return World.KeyboardResult;
    }

private:
    FakeInputWorld& World;
};

class FakeMouse : public TMouseDevice
{
public:
    explicit FakeMouse(FakeInputWorld& world) : World(world) {}
    void Acquire() override { World.Calls.push_back("acquire mouse"); }
    void Unacquire() override { World.Calls.push_back("unacquire mouse"); }
    TInputRead GetState(TMouseState& state) override
    {
        if (World.MouseResult == irOk)
            state = World.Mouse;
        return World.MouseResult;
    }

private:
    FakeInputWorld& World;
};

class FakeJoystick : public TJoystickDevice
{
public:
    FakeJoystick(FakeInputWorld& world, size_t index) : World(world), Index(index) {}
    // Looks the pad up on each call instead of keeping a reference, because a test may resize Pads
    // while a joystick device is still alive, and that can move the elements.
    FakeInputWorld::Pad& Pad() { return World.Pads[Index]; }
    void Acquire() override { World.Calls.push_back("acquire joystick " + std::to_string(Index)); }
    // Not logged, so the call lists that tests compare show only the acquire side of a joystick.
    void Unacquire() override {}
    bool GetCapabilities(int32_t& axes, int32_t& buttons) override
    {
        axes = 6;
        buttons = 12;
        return true;
    }
    TInputRead Poll() override { return Pad().PollResult; }
    TInputRead GetState(TJoystickState& state) override
    {
        if (Pad().StateResult == irOk)
            state = Pad().State;
        else
            state.Buttons[0] = 0x80; // a failed read may leave rubbish behind
        return Pad().StateResult;
    }
    void SetAutocenter(bool on) override { Pad().Autocenter = on; }
    void SetRange(int offset, int32_t minimum, int32_t maximum) override { Pad().Ranges[offset] = {minimum, maximum}; }
    void SetDeadZone(int offset, int32_t hundredths) override { Pad().DeadZones[offset] = hundredths; }

private:
    FakeInputWorld& World;
    size_t Index;
};

class FakeInputSystem : public TInputSystem
{
public:
    explicit FakeInputSystem(FakeInputWorld& world) : World(world) {}
    // The fake ignores the window handle, so most tests run with no window at all; only the flags
    // are kept for checking.
    std::unique_ptr<TKeyboardDevice> CreateKeyboard(Platform::WindowHandle, uint32_t flags) override
    {
        World.KeyboardFlags = flags;
        return std::make_unique<FakeKeyboard>(World);
    }
    std::unique_ptr<TMouseDevice> CreateMouse(Platform::WindowHandle, uint32_t flags) override
    {
        World.MouseFlags = flags;
        return std::make_unique<FakeMouse>(World);
    }
    // Builds the list afresh from Pads, so a pad added between two initialisations appears in the
    // second one.
    std::vector<TControllerInfo> EnumControllers() override
    {
        std::vector<TControllerInfo> list;
        for (size_t i = 0; i < World.Pads.size(); ++i)
            list.push_back({static_cast<int32_t>(i), "guid" + std::to_string(i), World.Pads[i].Name});
        return list;
    }
    std::unique_ptr<TJoystickDevice> CreateJoystick(const TControllerInfo& controller, Platform::WindowHandle,
                                                    uint32_t flags) override
    {
        World.JoystickFlags.push_back(flags);
        // The index must come from EnumControllers while Pads still has that many entries, as it
        // is used unchecked on the next line.
        auto index = static_cast<size_t>(controller.DeviceIndex);
        ++World.Pads[index].Opened;
        return std::make_unique<FakeJoystick>(World, index);
    }

private:
    FakeInputWorld& World;
};

class VexelInputTest : public ::testing::Test
{
protected:
    // InputActions is global, so actions left by another test would shift the indices that Bind
    // returns and be updated along with this test's own.
    void SetUp() override { InputActions.clear(); }
    void TearDown() override { InputActions.clear(); }

    // Makes the component on the form (which owns it) with the fake system behind it.
    TVexelInput& MakeInput()
    {
        // The component calls this factory when it sets itself up, not when it is constructed, so
        // SystemAvailable may still be changed before Initialize. SystemsMade counts the attempts,
        // including those that return null.
        auto* input = new TVexelInput(&Form, [this]() -> std::unique_ptr<TInputSystem> {
            ++World.SystemsMade;
            if (!World.SystemAvailable)
                return nullptr;
            return std::make_unique<FakeInputSystem>(World);
        });
        return *input;
    }

    // The engine's set-up: initialise, then enable the mouse and every joystick.
    TVexelInput& MakeReadyInput()
    {
        // Initialize has to come before the loop: until then there is just the first joystick, and
        // the others are made from the controllers found.
        TVexelInput& input = MakeInput();
        input.Initialize();
        input.Mouse().SetEnabled(true);
        for (int i = 0; i < input.JoystickCount(); ++i)
            input.GetJoystick(i)->SetEnabled(true);
        return input;
    }

    // Adds an action for a key code, with its state at zero, and returns its index. The index
    // stays valid when further actions are added, which a reference might not.
    static size_t Bind(int32_t code)
    {
        InputActions.push_back({"action" + std::to_string(InputActions.size()), code, 0, 0, 0});
        return InputActions.size() - 1;
    }

    // Down says the control is held; Pressed is 1 only in the update where it went down. The code
    // is printed on failure because the index alone says little.
    static void ExpectAction(size_t index, int down, int pressed)
    {
        EXPECT_EQ(InputActions[index].Down, down) << "code " << InputActions[index].Code;
        EXPECT_EQ(InputActions[index].Pressed, pressed) << "code " << InputActions[index].Code;
    }

    // Declared before Form so that it is destroyed after it. The form takes the component and its
    // devices with it, and those devices hold references to this world.
    FakeInputWorld World;
    Platform::TForm Form{nullptr};
};
}

// The constructor looks for a form by walking up the owner chain, and throws when it reaches the
// end without one.
TEST_F(VexelInputTest, NeedsAFormAmongItsOwners)
{
    Platform::TComponent plain(nullptr);
    try {
        new TVexelInput(&plain);
        FAIL() << "no exception";
    } catch (const EVexelInputError& error) {
        EXPECT_STREQ(error.what(), "VexelInput: No Form present!");
    }
    // A throwing constructor must not leave a half-made component registered with its owner, which
    // would later try to delete it.
    EXPECT_EQ(plain.ComponentCount(), 0) << "the component is not created";
    EXPECT_THROW(TVexelInput(nullptr), EVexelInputError);

    // A plain component between the input and the form shows that the search goes past the direct
    // owner.
    auto* middle = new Platform::TComponent(&Form);
    auto* input = new TVexelInput(middle, [] { return std::unique_ptr<TInputSystem>(); });
    EXPECT_EQ(input->Form(), &Form);
}

// Pins the defaults that hold before Initialize. The first joystick exists even with no
// controller, so its settings can be changed early.
TEST_F(VexelInputTest, CreatedWithKeyboardEnabledAndOneJoystick)
{
    TVexelInput& input = MakeInput();
    EXPECT_FALSE(input.GetInitialized());
    EXPECT_TRUE(input.Keyboard().GetEnabled());
    EXPECT_FALSE(input.Mouse().GetEnabled());
    ASSERT_EQ(input.JoystickCount(), 1);
    TJoystick& joystick = input.Joystick();
    EXPECT_FALSE(joystick.GetEnabled());
    EXPECT_TRUE(joystick.GetAutocenter());
    EXPECT_EQ(joystick.GetRangeX(), 1000);
    EXPECT_EQ(joystick.GetDeadZoneZ(), 20);
    EXPECT_TRUE(joystick.GetForegroundOnly());
    EXPECT_FALSE(joystick.GetExclusive());
    // An index outside the list gives null on either side instead of throwing.
    EXPECT_EQ(input.GetJoystick(1), nullptr);
    EXPECT_EQ(input.GetJoystick(-1), nullptr);

    const TKeyAssigns& assigns = input.Keyboard().Assigns;
    EXPECT_EQ(assigns[0], 200);
    EXPECT_EQ(assigns[4], 57);
    EXPECT_EQ(assigns[7], 0);
    EXPECT_EQ(assigns[30], 1);
    EXPECT_EQ(assigns[31], 56);
}

// A press seen over three updates gives Down and Pressed of 1 and 1, then 1 and 0, then 0 and 0.
// Two actions with the same code must both see the press, so the first may not use it up.
TEST_F(VexelInputTest, KeyPressRepeatAndReleaseWithSharedCodes)
{
    TVexelInput& input = MakeReadyInput();
    size_t space = Bind(57);
    size_t twin = Bind(57);
    World.Keys[57] = 0x80;
    input.Update();
    ExpectAction(space, 1, 1);
    ExpectAction(twin, 1, 1);
    input.Update();
    ExpectAction(space, 1, 0);
    World.Keys[57] = 0;
    input.Update();
    ExpectAction(space, 0, 0);
    ExpectAction(twin, 0, 0);

    World.Keys[57] = 0x7F; // only bit 7 counts
    input.Update();
    ExpectAction(space, 0, 0);
}

// Codes below 2000 belong to the keyboard pass, which reads those outside its 256 keys as
// released. Codes that no device pass covers keep whatever the action held before.
TEST_F(VexelInputTest, CodesWithoutAControl)
{
    TVexelInput& input = MakeReadyInput();
    World.Keys.fill(0x80);
    std::vector<size_t> never = {Bind(-1), Bind(300), Bind(1999), Bind(256)};
    size_t gap = Bind(2000);
    size_t between = Bind(2500);
    // 3000 + 5000 gives 8000, the first code of the joystick with index 5.
    size_t farJoystick = Bind(3000 + 1000 * 5); // no sixth joystick
    for (size_t index : {gap, between, farJoystick}) {
        InputActions[index].Down = 1;
        InputActions[index].Pressed = 1;
        // A marker value: if some pass did touch these actions, 77 would be overwritten.
        InputActions[index].Value = 77;
    }
    // Starts as held, so a final 0 proves that the update cleared it and did not just skip it.
    InputActions[never[0]].Down = 1;
    input.Update();
    for (size_t index : never)
        ExpectAction(index, 0, 0);
    // Untouched by every pass, the final Pressed pass included, because Down is 1.
    for (size_t index : {gap, between, farJoystick}) {
        ExpectAction(index, 1, 1);
        EXPECT_EQ(InputActions[index].Value, 77);
    }
}

// Directions, the wheel and plain movement have separate codes fed by the same reading. An X of -5
// sets left (2049) and moved X (2054), but not right (2048).
TEST_F(VexelInputTest, MouseMotionWheelAndButtons)
{
    TVexelInput& input = MakeReadyInput();
    size_t right = Bind(2048), left = Bind(2049), down = Bind(2050), up = Bind(2051);
    size_t wheelUp = Bind(2052), wheelDown = Bind(2053), movedX = Bind(2054), movedY = Bind(2055), movedZ = Bind(2056),
           button1 = Bind(2057), button4 = Bind(2060);
    // Preset to a value that the mouse does not report, so that the check below can tell whether
    // it was written.
    InputActions[button1].Value = 42;

    World.Mouse.X = -5;
    World.Mouse.Buttons[0] = 0x80;
    // Button codes start at 2057 for index 0, so index 3 arrives as 2060.
    World.Mouse.Buttons[3] = 0x80;
    input.Update();
    ExpectAction(left, 1, 1);
    EXPECT_EQ(InputActions[left].Value, -5);
    ExpectAction(right, 0, 0);
    // Value carries the raw movement even for the direction that is not down, so Down has to be
    // tested before Value is used.
    EXPECT_EQ(InputActions[right].Value, -5);
    ExpectAction(movedX, 1, 1);
    EXPECT_EQ(InputActions[movedX].Value, -5);
    ExpectAction(movedY, 0, 0);
    ExpectAction(button1, 1, 1);
    ExpectAction(button4, 1, 1);
    EXPECT_EQ(InputActions[button1].Value, 42) << "button codes leave Value alone";
    EXPECT_EQ(input.Mouse().GetX(), -5);

    // Resets the buttons and X too, so this update must also release what the first one set.
    World.Mouse = TMouseState{};
    World.Mouse.Y = 3;
    World.Mouse.Z = -240;
    input.Update();
    ExpectAction(left, 0, 0);
    ExpectAction(down, 1, 1);
    ExpectAction(up, 0, 0);
    EXPECT_EQ(InputActions[up].Value, 3);
    ExpectAction(movedY, 1, 1);
    ExpectAction(wheelDown, 1, 1);
    ExpectAction(wheelUp, 0, 0);
    ExpectAction(movedZ, 1, 1);
    EXPECT_EQ(InputActions[movedZ].Value, -240);
    ExpectAction(button1, 0, 0);
}

// Each joystick has a block of 1000 codes starting at 3000. Within a block, buttons begin at 0,
// POVs at 100, axes at 200 and sliders at 300, so 4301 is slider 1 of joystick 1.
TEST_F(VexelInputTest, EveryControllerGetsAJoystickWithItsOwnCodes)
{
    World.Pads.resize(2);
    World.Pads[1].Name = "Second pad";
    TVexelInput& input = MakeReadyInput();
    ASSERT_EQ(input.JoystickCount(), 2);
    EXPECT_EQ(input.GetJoystick(1)->GetControllerIndex(), 1);
    EXPECT_EQ(input.GetJoystick(1)->GetProductName(), "Second pad");
    EXPECT_EQ(input.GetJoystick(1)->GetButtonCount(), 12);

    size_t firstButton5 = Bind(3005), secondButton5 = Bind(4005), secondX = Bind(4200), secondSlider = Bind(4301),
           secondPov0 = Bind(4100), secondPov1 = Bind(4101), firstX = Bind(3200);
    // Centres both POVs on both pads, so that the 9000 set below is the one deflection in this
    // test.
    for (auto& pad : World.Pads)
        pad.State.POV[0] = pad.State.POV[1] = kPOVCentred;
    // Set on the second pad alone; the action on 3005 must stay released, which shows that the two
    // blocks do not mix.
    World.Pads[1].State.Buttons[5] = 0x80;
    World.Pads[1].State.X = -1000;
    World.Pads[1].State.Sliders[1] = 250;
    World.Pads[1].State.POV[0] = 9000;
    World.Pads[0].State.X = 0; // centred, or inside its dead zone
    input.Update();
    ExpectAction(firstButton5, 0, 0);
    ExpectAction(secondButton5, 1, 1);
    ExpectAction(secondX, 1, 1);
    EXPECT_EQ(InputActions[secondX].Value, -1000);
    ExpectAction(secondSlider, 1, 1);
    EXPECT_EQ(InputActions[secondSlider].Value, 250);
    ExpectAction(secondPov0, 1, 1);
    ExpectAction(secondPov1, 0, 0);
    ExpectAction(firstX, 0, 0);
    EXPECT_EQ(InputActions[firstX].Value, 0);
}

// Joysticks beyond the first are made during Initialize as copies of the first, so settings for
// all of them go on the first one beforehand.
TEST_F(VexelInputTest, NewJoysticksCopyTheFirstAndEveryDeviceGetsItsSettings)
{
    World.Pads.resize(3);
    TVexelInput& input = MakeInput();
    TJoystick& first = input.Joystick();
    first.SetAutocenter(false);
    first.SetRange(4, 500);
    // Out-of-range settings are clamped, not refused: a range of -7 becomes 0, and a dead zone of
    // 150 percent becomes 100.
    first.SetRange(8, -7);
    first.SetDeadZone(0, 150);
    // Valid offsets run from 0 to 79; setting beyond them does nothing, and reading there gives 0.
    first.SetDeadZone(80, 5); // ignored
    EXPECT_EQ(first.GetRange(8), 0);
    EXPECT_EQ(first.GetDeadZone(0), 100);
    EXPECT_EQ(first.GetDeadZone(80), 0);
    first.SetEnabled(true);
    input.Initialize();

    ASSERT_EQ(input.JoystickCount(), 3);
    for (int i = 0; i < 3; ++i) {
        TJoystick& joystick = *input.GetJoystick(i);
        EXPECT_TRUE(joystick.GetEnabled());
        EXPECT_TRUE(joystick.GetInitialized());
        EXPECT_EQ(joystick.GetRangeY(), 500);
        const FakeInputWorld::Pad& pad = World.Pads[static_cast<size_t>(i)];
        EXPECT_FALSE(pad.Autocenter);
        // Every offset from 0 to 79 gets a range when the device is created, not just the offsets
        // that were changed.
        EXPECT_EQ(pad.Ranges.size(), 80u);
        // A range of 500 reaches the device as the pair -500 and 500. Offset 12 was never set, so
        // it shows the default of 1000.
        EXPECT_EQ(pad.Ranges.at(4), std::make_pair(-500, 500));
        EXPECT_EQ(pad.Ranges.at(12), std::make_pair(-1000, 1000));
        // The component keeps dead zones in percent and the device takes hundredths of a percent,
        // so 100 becomes 10000 and the default 20 becomes 2000.
        EXPECT_EQ(pad.DeadZones.at(0), 10000);
        EXPECT_EQ(pad.DeadZones.at(4), 2000);
    }
    for (uint32_t flags : World.JoystickFlags)
        EXPECT_EQ(flags, kCoopNonExclusive | kCoopForeground);

    // A device that exists takes setter changes at once.
    input.GetJoystick(2)->SetRangeX(300);
    EXPECT_EQ(World.Pads[2].Ranges.at(0), std::make_pair(-300, 300));
}

// Finalize drops the joysticks beyond the first together with the keyboard and mouse devices, yet
// keeps the enabled settings, so a second Initialize brings everything back without further calls.
TEST_F(VexelInputTest, ReinitialisationRemakesTheJoysticksBeyondTheFirst)
{
    World.Pads.resize(2);
    TVexelInput& input = MakeReadyInput();
    ASSERT_EQ(input.JoystickCount(), 2);
    input.Finalize();
    EXPECT_FALSE(input.GetInitialized());
    EXPECT_EQ(input.JoystickCount(), 1);
    EXPECT_NE(input.Joystick().Device(), nullptr) << "the first joystick keeps its device";
    EXPECT_EQ(input.Keyboard().Device(), nullptr);

    // A pad attached between the two runs must be found by the new enumeration.
    World.Pads.resize(3);
    input.Initialize();
    EXPECT_EQ(input.JoystickCount(), 3);
    EXPECT_TRUE(input.GetJoystick(2)->GetEnabled()) << "copied from the first";
    EXPECT_TRUE(input.Mouse().GetInitialized()) << "the mouse stays enabled";
    // One system for each Initialize; the first is not used again.
    EXPECT_EQ(World.SystemsMade, 2);
}

// Before Initialize, setters only store their value. Afterwards, a setter that affects the device
// takes effect at once.
TEST_F(VexelInputTest, InitialisationCreatesAndAcquiresInOrder)
{
    World.Pads.resize(1);
    TVexelInput& input = MakeInput();
    input.Mouse().SetEnabled(true); // not initialised yet: only stored
    EXPECT_TRUE(World.Calls.empty());
    input.Initialize();
    EXPECT_EQ(World.Calls, (std::vector<std::string>{"acquire keyboard", "acquire mouse"}))
        << "the first joystick is disabled, so it has no device";
    EXPECT_EQ(World.KeyboardFlags, kCoopNonExclusive | kCoopForeground);

    World.Calls.clear();
    // The component is initialised by now, so enabling creates and acquires the device on the
    // spot.
    input.Joystick().SetEnabled(true);
    EXPECT_EQ(World.Calls, (std::vector<std::string>{"acquire joystick 0"}));

    World.Calls.clear();
    // The flags are handed over when a device is created, so changing one means giving up the old
    // device and making a new one. That is why each of the two setters logs an unacquire followed
    // by an acquire.
    input.Keyboard().SetExclusive(true);
    EXPECT_EQ(World.KeyboardFlags, kCoopExclusive | kCoopForeground);
    input.Keyboard().SetForegroundOnly(false);
    EXPECT_EQ(World.KeyboardFlags, kCoopExclusive | kCoopBackground);
    EXPECT_EQ(World.Calls, (std::vector<std::string>{"unacquire keyboard", "acquire keyboard", "unacquire keyboard",
                                                     "acquire keyboard"}));

    input.Mouse().SetEnabled(false);
    EXPECT_FALSE(input.Mouse().GetInitialized());
    EXPECT_EQ(input.Mouse().Device(), nullptr);
}

// A failed read releases the actions of that device and leaves the others alone. The fake's key,
// button and pad stay held throughout, so each release seen here comes from the result code.
TEST_F(VexelInputTest, LostFocusReleasesOnlyThatDevicesActions)
{
    World.Pads.resize(1);
    TVexelInput& input = MakeReadyInput();
    size_t key = Bind(30), button = Bind(2057), pad = Bind(3000);
    World.Keys[30] = 0x80;
    World.Mouse.Buttons[0] = 0x80;
    World.Pads[0].State.Buttons[0] = 0x80;
    input.Update();
    ExpectAction(key, 1, 1);

    World.Calls.clear();
    World.KeyboardResult = irInputLost;
    input.Update();
    ExpectAction(key, 0, 0);
    // Still held, but no longer new: the failing keyboard must not stop the mouse pass from moving
    // Pressed on to 0.
    ExpectAction(button, 1, 0);
    ExpectAction(pad, 1, 0);
    EXPECT_EQ(World.Calls, (std::vector<std::string>{"acquire keyboard"}));

    World.Calls.clear();
    // One result of each kind: the keyboard not acquired, the mouse failed, the joystick lost. All
    // three release their actions, but the log shows an acquire for the joystick alone.
    World.KeyboardResult = irNotAcquired;
    World.MouseResult = irFailed;
    World.Pads[0].PollResult = irInputLost;
    input.Update();
    ExpectAction(button, 0, 0);
    ExpectAction(pad, 0, 0);
    EXPECT_EQ(World.Calls, (std::vector<std::string>{"acquire joystick 0"})) << "only lost input re-acquires";

    // Back again: the held key shows as a new press.
    World.KeyboardResult = World.MouseResult = World.Pads[0].PollResult = irOk;
    input.Update();
    ExpectAction(key, 1, 1);
    ExpectAction(pad, 1, 1);
}

// The poll succeeds and the read after it fails. FakeJoystick then sets button 0 in the buffer,
// the very button bound here, so the test passes only if the component discards what a failed read
// left behind.
TEST_F(VexelInputTest, FailedStateReadAfterAGoodPollReadsAsAllReleased)
{
    World.Pads.resize(1);
    TVexelInput& input = MakeReadyInput();
    size_t button = Bind(3000), axis = Bind(3201);
    World.Pads[0].State.Buttons[0] = 0x80;
    World.Pads[0].State.Y = 600;
    input.Update();
    ExpectAction(button, 1, 1);
    World.Pads[0].StateResult = irFailed;
    input.Update();
    ExpectAction(button, 0, 0);
    ExpectAction(axis, 0, 0);
    EXPECT_EQ(InputActions[axis].Value, 0);
}

// Initialisation counts as done even with no system, but no device gets created.
TEST_F(VexelInputTest, WithoutAnInputSystemEveryPollIsSkipped)
{
    World.SystemAvailable = false;
    World.Pads.resize(2);
    TVexelInput& input = MakeReadyInput();
    EXPECT_TRUE(input.GetInitialized());
    EXPECT_EQ(input.JoystickCount(), 1) << "no controller is counted";
    EXPECT_FALSE(input.Keyboard().GetInitialized());
    size_t key = Bind(57);
    // Set as held although no key is down: a keyboard pass would clear it, so keeping 1 and 1
    // shows that the pass did not run.
    InputActions[key].Down = 1;
    InputActions[key].Pressed = 1;
    input.Update();
    ExpectAction(key, 1, 1);
}

// Uses a real hidden window, because the component compares the window ID in an event with that of
// the form's window.
TEST_F(VexelInputTest, FocusGainedAcquiresAndALateWindowInitialises)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("input", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    World.Pads.resize(1);
    // The form has no handle yet, so this first set-up runs without a window; the show event
    // further down has to repeat it.
    TVexelInput& input = MakeReadyInput();
    Form.Handle = window; // the form's window is made after the component

    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    // Drops the acquires made by the set-up, leaving just those caused by the focus event.
    World.Calls.clear();
    input.HandleFormEvent(event);
    EXPECT_EQ(World.Calls, (std::vector<std::string>{"acquire keyboard", "acquire mouse", "acquire joystick 0"}));

    event.window.windowID += 1000; // another window
    World.Calls.clear();
    input.HandleFormEvent(event);
    EXPECT_TRUE(World.Calls.empty());

    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = SDL_WINDOWEVENT_SHOWN;
    // The first show event with a handle present sets the component up again, raising SystemsMade
    // from 1 to 2.
    input.HandleFormEvent(event);
    EXPECT_EQ(World.SystemsMade, 2);
    input.HandleFormEvent(event);
    EXPECT_EQ(World.SystemsMade, 2) << "only the first show sets up";

    // The component goes first, while its window still exists; then the handle is cleared so that
    // the form is not left pointing at a destroyed window.
    delete &input;
    Form.Handle = nullptr;
    SDL_DestroyWindow(window);
    // Video stays up: quitting it would also end the event subsystem the application uses.
}

// Covers both ends of each table and values outside them: an unknown virtual key gives 0, and even
// a negative input must not index the table.
TEST(VexelInputKeys, NamesAndVirtualKeys)
{
    const std::pair<int32_t, const char*> names[] = {{5, "4"},
                                                     {69, ""},
                                                     {70, ""},
                                                     {2060, "Mouse btn 4"},
                                                     {3000, ""},
                                                     {0, "None"},
                                                     {83, "NUM ,"},
                                                     {86, "OEM_102"},
                                                     {183, "SysRQ"},
                                                     {211, "Delete"},
                                                     {2048, "Mouse X positive"},
                                                     {-1, ""},
                                                     {212, ""}};
    for (const auto& [code, name] : names)
        EXPECT_EQ(KeyCodeToName(code), name) << code;

    // Pairs of virtual key and key code: 65, the letter A, gives 30, while 108, 255 and -3 have no
    // key code and give 0.
    const std::pair<int32_t, int32_t> keys[] = {{65, 30},  {48, 11},   {101, 76}, {219, 12}, {108, 0},
                                                {49, 2},   {57, 10},   {112, 59}, {121, 68}, {122, 87},
                                                {144, 69}, {165, 184}, {0, 0},    {255, 0},  {-3, 0}};
    for (const auto& [virtualKey, code] : keys)
        EXPECT_EQ(VirtualKeyToKeyCode(virtualKey), code) << virtualKey;
}

// Key codes must survive the trip to an SDL scancode and back. If two codes shared a scancode, one
// of them could never be reported as pressed.
TEST(VexelInputKeys, EveryKeyCodeInUseHasItsOwnScancode)
{
    // Gathers codes from the name table and the virtual key table; the set keeps a code found in
    // both from being tested twice.
    std::set<int32_t> codes;
    for (int32_t code = 1; code < 256; ++code) {
        if (!KeyCodeToName(code).empty())
            codes.insert(code);
    }
    for (int32_t virtualKey = 0; virtualKey < 256; ++virtualKey) {
        if (VirtualKeyToKeyCode(virtualKey) != 0)
            codes.insert(VirtualKeyToKeyCode(virtualKey));
    }
    std::set<int32_t> scancodes;
    for (int32_t code : codes) {
        int32_t scancode = KeyCodeToScancode(code);
        // An assert, because a code without a scancode makes the checks that follow pointless.
        ASSERT_NE(scancode, 0) << "key code " << code;
        EXPECT_EQ(ScancodeToKeyCode(scancode), code);
        EXPECT_TRUE(scancodes.insert(scancode).second) << "shared scancode for " << code;
    }
    EXPECT_EQ(ScancodeToKeyCode(SDL_SCANCODE_NONUSHASH), 43);
    EXPECT_EQ(ScancodeToKeyCode(SDL_SCANCODE_SYSREQ), 183);

    // SDL marks a held key with 1, while TKeyState uses 0x80, so FillKeyState has to convert the
    // value as well as the index.
    uint8_t sdlState[SDL_NUM_SCANCODES] = {};
    sdlState[SDL_SCANCODE_SPACE] = 1;
    sdlState[SDL_SCANCODE_NONUSHASH] = 1;
    sdlState[SDL_SCANCODE_KP_ENTER] = 1;
    TKeyState keys{};
    FillKeyState(sdlState, SDL_NUM_SCANCODES, keys);
    EXPECT_EQ(keys[57], 0x80);
    EXPECT_EQ(keys[43], 0x80);
    EXPECT_EQ(keys[156], 0x80);
    // Enter on the keypad has its own code, 156, and must not also press the main Enter key, 28.
    EXPECT_EQ(keys[28], 0);
    // The space scancode lies beyond the first 10 entries, so key 57 reads as released. It held
    // 0x80 from the call before, which shows that old keys are cleared.
    FillKeyState(sdlState, 10, keys); // a short array: nothing beyond it is read
    EXPECT_EQ(keys[57], 0);
}

TEST(VexelInputAxes, RangeAndDeadZone)
{
    struct Case
    {
        // DeadZone is in hundredths of a percent of the way from centre to end, so 2000 means 20
        // percent.
        int32_t Raw, Minimum, Maximum, DeadZone, Expected;
    };
    // Travel outside the zone is stretched over the full range, so the output does not jump at the
    // edge. With a zone of 5000, raw 24576 is halfway between 16384 and 32767 and gives 500. Zones
    // are clamped to 0..10000: -50 acts as 0, so 20000 / 32767 * 1000 gives 610, while 20000 acts
    // as 10000 and gives 0.
    const Case cases[] = {
        {0, -1000, 1000, 2000, 0},      {6000, -1000, 1000, 2000, 0}, // inside the zone
        {-6553, -1000, 1000, 2000, 0},  {32767, -1000, 1000, 2000, 1000}, {-32768, -1000, 1000, 2000, -1000},
        {16384, -1000, 1000, 0, 500},   {16384, -1000, 1000, 5000, 0},    {24576, -1000, 1000, 5000, 500},
        {32767, -1000, 1000, 10000, 0}, {32767, 0, 0, 2000, 0},           {-32768, 0, 65535, 0, 0},
        {32767, 0, 65535, 0, 65535},    {20000, -1000, 1000, -50, 610},   {20000, -1000, 1000, 20000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScaleAxis(c.Raw, c.Minimum, c.Maximum, c.DeadZone), c.Expected)
            << c.Raw << " in " << c.Minimum << ".." << c.Maximum << " zone " << c.DeadZone;
}

// The same path as above with nothing faked: SDL events and device state pass through the default
// input system into InputActions.
TEST(VexelInputSdl, VirtualJoystickAndWheelThroughTheSdlSystem)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    // Creates 8 axes, 32 buttons and 4 hats, enough for axis 6, which feeds the first slider.
    const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 8, 32, 4);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* handle = SDL_JoystickOpen(device); // to drive the virtual device
    ASSERT_NE(handle, nullptr);
    InputActions.clear();
    {
        Platform::TForm form(nullptr); // headless: always has the focus
        auto* input = new TVexelInput(&form);
        input->Initialize();
        input->Mouse().SetEnabled(true);
        for (int i = 0; i < input->JoystickCount(); ++i)
            input->GetJoystick(i)->SetEnabled(true);
        // Other controllers may be attached to the machine, so the index is worked out instead of
        // taken as 0.
        const int index = input->JoystickCount() - 1; // ours is the last attached
        ASSERT_GE(index, 0);
        const int32_t base = 3000 + 1000 * index;
        InputActions.push_back({"x", base + 200, 0, 0, 0});
        InputActions.push_back({"slider", base + 300, 0, 0, 0});
        InputActions.push_back({"button", base + 5, 0, 0, 0});
        InputActions.push_back({"pov", base + 100, 0, 0, 0});
        InputActions.push_back({"wheel", 2056, 0, 0, 0});

        SDL_JoystickSetVirtualAxis(handle, 0, 3000); // about 9 percent: inside the dead zone
        SDL_JoystickSetVirtualAxis(handle, 6, 32767);
        SDL_JoystickSetVirtualButton(handle, 5, 1);
        SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_LEFT);
        SDL_Event wheel{};
        wheel.type = SDL_MOUSEWHEEL;
        // Two steps with flipped direction count as -2, and at 120 per step the action's Value
        // becomes -240.
        wheel.wheel.y = 2;
        wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
        SDL_PushEvent(&wheel);
        // The wheel arrives as an event, not as a state that can be read, so the queue has to be
        // processed before Update can report it.
        Platform::Application::Instance().ProcessMessages();
        input->Update();
        EXPECT_EQ(InputActions[0].Down, 0);
        EXPECT_EQ(InputActions[0].Value, 0);
        EXPECT_EQ(InputActions[1].Value, 1000);
        EXPECT_EQ(InputActions[2].Down, 1);
        EXPECT_EQ(InputActions[3].Down, 1);
        EXPECT_EQ(InputActions[4].Value, -240);

        SDL_JoystickSetVirtualAxis(handle, 0, -32768);
        SDL_JoystickSetVirtualHat(handle, 0, SDL_HAT_CENTERED);
        // No messages are processed this time, so Update itself has to fetch the new axis and hat
        // readings.
        input->Update();
        EXPECT_EQ(InputActions[0].Value, -1000);
        EXPECT_EQ(InputActions[3].Down, 0);
        EXPECT_EQ(InputActions[4].Value, 0) << "the wheel is handed over once";
    }
    // The form and its component ended with the block above, so the component's devices are gone
    // before the virtual joystick is closed and detached.
    InputActions.clear();
    SDL_JoystickClose(handle);
    SDL_JoystickDetachVirtual(device);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}
