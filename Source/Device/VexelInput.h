// Input devices and the input-action table.
//
// Owns: the global table InputActions; the input component with its keyboard, mouse and
// joystick objects and the input system they open their devices on.
// Calls: an input system (SDL's keyboard state, relative mouse state, wheel events and
// joystick API by default; tests hand in their own), Platform::Application's event
// listeners for the form's focus and show events.
// Reads: nothing from files.
//
// Input codes: 0..255 a keyboard key by its DirectInput key code (DIK), below 0 and
// 256..1999 no key (never down), 2048..2060 mouse directions, motions and buttons, and for
// joystick n (its position in the joystick list) 3000 + 1000 n plus 0..31 buttons, 100..103
// point-of-view controllers, 200..205 axes and 300..301 sliders; other codes are never
// polled. A device that stops answering (focus lost, unplugged) has its actions released:
// Down and Pressed are cleared instead of held until it answers again.
#pragma once

#include "PlatformComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

union SDL_Event;
namespace Platform
{
class TForm;
}

// One named input action: an entry of the table the engine's bindings fill and the poll writes.
struct TKarst3D_InputActions
{
    std::string Name;
    int32_t Code = 0;
    uint8_t Down = 0;    // the control was held at the last poll
    uint8_t Pressed = 0; // it went from up to down at the last poll
    int32_t Value = 0;   // mouse motion, joystick axis and slider codes only
};

// The table: the engine adds, changes and removes entries; the poll only rewrites Down,
// Pressed and Value and never changes its length or order.
extern std::vector<TKarst3D_InputActions> InputActions;

// Key tables.
// Display name of an input code; the empty text for codes without one.
std::string KeyCodeToName(int32_t code);
// The input code of a Windows virtual-key code; 0 for keys without one.
int32_t VirtualKeyToKeyCode(int32_t virtualKey);
constexpr int kKeyStateSize = 256;
using TKeyState = std::array<uint8_t, kKeyStateSize>; // bit 7 set = down

// The DirectInput key code of an SDL scancode; 0 for scancodes without one.
int32_t ScancodeToKeyCode(int32_t scancode);
// The main SDL scancode of a DirectInput key code; 0 for codes without one.
int32_t KeyCodeToScancode(int32_t code);
// A key state from a per-scancode array of bytes (non-zero = down), as SDL keeps it.
void FillKeyState(const uint8_t* scancodeState, int scancodeCount, TKeyState& keys);

constexpr int kKeyAssignCount = 32;
using TKeyAssigns = std::array<int32_t, kKeyAssignCount>;
// Fills the keyboard's default assignments (arrows, Space, Left Ctrl, Enter, Esc, Left Alt).
void DefaultKeyAssigns(TKeyAssigns& assigns);

// Device states in DirectInput's layouts.
struct TMouseState
{
    int32_t X = 0, Y = 0, Z = 0; // relative motion; Y grows downwards; Z 120 per wheel notch
    uint8_t Buttons[4] = {};     // left, right, middle, X1; bit 7 set = down
};

constexpr uint32_t kPOVCentred = 0xFFFFFFFFu; // low word 0xFFFF: centred

struct TJoystickState
{
    int32_t X = 0, Y = 0, Z = 0, Rx = 0, Ry = 0, Rz = 0; // byte offsets 0..20
    int32_t Sliders[2] = {};                             // offsets 24, 28
    uint32_t POV[4] = {};     // offsets 32..44: hundredths of a degree from north, or centred
    uint8_t Buttons[32] = {}; // offsets 48..79
};
static_assert(sizeof(TJoystickState) == 80, "the standard joystick state is 80 bytes");

constexpr int kJoystickOffsetCount = 80;

// Cooperative-level flags.
constexpr uint32_t kCoopExclusive = 1;
constexpr uint32_t kCoopNonExclusive = 2;
constexpr uint32_t kCoopForeground = 4;
constexpr uint32_t kCoopBackground = 8;

// Result of a device read.
enum TInputRead
{
    irOk = 0,
    irInputLost = 1,
    irNotAcquired = 2,
    irFailed = 3
};

// An open device of the input system.
class TInputDevice
{
public:
    virtual ~TInputDevice() = default;
    virtual void Acquire() = 0; // result not examined
    virtual void Unacquire() = 0;
};

class TKeyboardDevice : public TInputDevice
{
public:
    virtual TInputRead GetState(TKeyState& keys) = 0;
};

class TMouseDevice : public TInputDevice
{
public:
    virtual TInputRead GetState(TMouseState& state) = 0;
};

class TJoystickDevice : public TInputDevice
{
public:
    virtual bool GetCapabilities(int32_t& axes, int32_t& buttons) = 0;
    virtual TInputRead Poll() = 0;
    virtual TInputRead GetState(TJoystickState& state) = 0;
    // Property writes; offsets that are not axes are refused (ignored).
    virtual void SetAutocenter(bool on) = 0;
    virtual void SetRange(int offset, int32_t minimum, int32_t maximum) = 0;
    virtual void SetDeadZone(int offset, int32_t hundredthsOfPercent) = 0;
};

// An attached game controller as the enumeration reports it.
struct TControllerInfo
{
    int32_t DeviceIndex = 0;
    std::string InstanceGuid;
    std::string ProductName;
};

// The input system a component opens its devices on (one per initialisation). Device
// creation returns nullptr when creating or configuring the device fails.
class TInputSystem
{
public:
    virtual ~TInputSystem() = default;
    virtual std::unique_ptr<TKeyboardDevice> CreateKeyboard(Platform::WindowHandle window, uint32_t coopFlags) = 0;
    virtual std::unique_ptr<TMouseDevice> CreateMouse(Platform::WindowHandle window, uint32_t coopFlags) = 0;
    // The attached controllers, in a fixed order.
    virtual std::vector<TControllerInfo> EnumControllers() = 0;
    virtual std::unique_ptr<TJoystickDevice> CreateJoystick(const TControllerInfo& controller,
                                                            Platform::WindowHandle window, uint32_t coopFlags) = 0;
};

// Makes an input system; nullptr when none can be had.
using TInputSystemFactory = std::function<std::unique_ptr<TInputSystem>()>;
// The SDL input system: keyboard by physical key, relative mouse motion with the wheel
// collected from events, joysticks with ranges and dead zones applied here. Foreground
// devices answer only while the form's window has the input focus.
std::unique_ptr<TInputSystem> CreateSdlInputSystem();
// The value an axis reports for a raw reading (-32768..32767) with the range
// minimum..maximum and a dead zone in hundredths of a percent: readings inside the dead
// zone give the centre, the rest is stretched over the whole range.
int32_t ScaleAxis(int32_t raw, int32_t minimum, int32_t maximum, int32_t deadZone);

// Raised when the component finds no form among its owners.
class EVexelInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TVexelInput;

class TCustomInput
{
public:
    explicit TCustomInput(TVexelInput& input);
    virtual ~TCustomInput() = default;
    TCustomInput(const TCustomInput&) = delete;
    TCustomInput& operator=(const TCustomInput&) = delete;

    // Creates and sets up the device; the base class does nothing.
    virtual void Initialize() {}
    // Unacquires and drops the device; Initialized becomes False.
    void Release();
    // Acquires the device if there is one.
    void Acquire();

    bool GetEnabled() const { return Enabled; }
    // True: initialises and acquires the device when the component is initialised and this
    // object is not. False: releases the device.
    void SetEnabled(bool value);
    bool GetInitialized() const { return Initialized; }
    bool GetForegroundOnly() const { return ForegroundOnly; }
    // Changing either re-initialises and acquires an initialised device.
    void SetForegroundOnly(bool value);
    bool GetExclusive() const { return Exclusive; }
    void SetExclusive(bool value);

    TVexelInput& Input;

protected:
    virtual TInputDevice* GetDevice() const = 0;
    virtual void DropDevice() = 0;
    uint32_t CoopFlags() const;

    bool Enabled = false;
    bool Initialized = false;
    bool ForegroundOnly = true;
    bool Exclusive = false;
};

class TKeyboard : public TCustomInput
{
public:
    explicit TKeyboard(TVexelInput& input);
    void Initialize() override;
    TKeyboardDevice* Device() const { return KeyboardDevice.get(); }

    // Stored key assignments; the poll does not use them.
    TKeyAssigns Assigns{};

protected:
    TInputDevice* GetDevice() const override { return KeyboardDevice.get(); }
    void DropDevice() override { KeyboardDevice.reset(); }

private:
    std::unique_ptr<TKeyboardDevice> KeyboardDevice;
};

class TMouse : public TCustomInput
{
public:
    explicit TMouse(TVexelInput& input);
    void Initialize() override;
    TMouseDevice* Device() const { return MouseDevice.get(); }

    // The deltas of the last poll.
    int32_t GetX() const { return State.X; }
    int32_t GetY() const { return State.Y; }
    int32_t GetZ() const { return State.Z; }

    TMouseState State;

protected:
    TInputDevice* GetDevice() const override { return MouseDevice.get(); }
    void DropDevice() override { MouseDevice.reset(); }

private:
    std::unique_ptr<TMouseDevice> MouseDevice;
};

class TJoystick : public TCustomInput
{
public:
    // Autocenter on, controller 0, every range 1000 and every dead zone 20 percent.
    explicit TJoystick(TVexelInput& input);
    void Initialize() override;
    TJoystickDevice* Device() const { return JoystickDevice.get(); }

    int32_t GetControllerIndex() const { return ControllerIndex; }
    // Re-initialises an initialised device.
    void SetControllerIndex(int32_t value);
    bool GetAutocenter() const { return Autocenter; }
    void SetAutocenter(bool value);
    // By byte offset 0..79 of the state (0 = X, 4 = Y, 8 = Z); other offsets are ignored
    // and read as 0. A range below 0 becomes 0; a dead zone is clamped to 0..100 percent.
    int32_t GetRange(int offset) const;
    void SetRange(int offset, int32_t range);
    int32_t GetDeadZone(int offset) const;
    void SetDeadZone(int offset, int32_t percent);

    int32_t GetRangeX() const { return GetRange(0); }
    int32_t GetRangeY() const { return GetRange(4); }
    int32_t GetRangeZ() const { return GetRange(8); }
    void SetRangeX(int32_t value) { SetRange(0, value); }
    void SetRangeY(int32_t value) { SetRange(4, value); }
    void SetRangeZ(int32_t value) { SetRange(8, value); }
    int32_t GetDeadZoneX() const { return GetDeadZone(0); }
    int32_t GetDeadZoneY() const { return GetDeadZone(4); }
    int32_t GetDeadZoneZ() const { return GetDeadZone(8); }
    void SetDeadZoneX(int32_t value) { SetDeadZone(0, value); }
    void SetDeadZoneY(int32_t value) { SetDeadZone(4, value); }
    void SetDeadZoneZ(int32_t value) { SetDeadZone(8, value); }

    int32_t GetAxesCount() const { return AxesCount; }
    int32_t GetButtonCount() const { return ButtonCount; }
    const std::string& GetInstanceGuid() const { return InstanceGuid; }
    const std::string& GetProductName() const { return ProductName; }

    TJoystickState State;
    std::array<int32_t, kJoystickOffsetCount> Ranges{};
    std::array<int32_t, kJoystickOffsetCount> DeadZones{};

protected:
    TInputDevice* GetDevice() const override { return JoystickDevice.get(); }
    void DropDevice() override { JoystickDevice.reset(); }

private:
    bool FindController(TControllerInfo& found);
    void ApplySettings();

    std::unique_ptr<TJoystickDevice> JoystickDevice;
    int32_t ControllerIndex = 0;
    bool Autocenter = true;
    int32_t AxesCount = 0;
    int32_t ButtonCount = 0;
    std::string InstanceGuid;
    std::string ProductName;
};

class TVexelInput : public Platform::TComponent
{
public:
    using NotifyEvent = std::function<void(TVexelInput& sender)>;

    // Finds the owner form (throws EVexelInputError "VexelInput: No Form present!" when there
    // is none), makes the keyboard (enabled), the mouse and the first joystick, and listens
    // for the form's events. An empty factory means the SDL input system.
    explicit TVexelInput(Platform::TComponent* owner, TInputSystemFactory factory = {});
    ~TVexelInput() override;

    // (Re)creates the input system and every device, one joystick object per attached
    // controller, and acquires all. References to joysticks beyond the first do not survive.
    void Initialize();
    // Releases every device and the input system and frees every joystick but the first.
    void Finalize();
    // The per-frame poll into InputActions.
    void Update();

    // The joystick object at that list position; nullptr when out of range.
    TJoystick* GetJoystick(int index) const;
    int JoystickCount() const { return static_cast<int>(Joysticks.size()); }

    TKeyboard& Keyboard() { return *KeyboardObject; }
    TMouse& Mouse() { return *MouseObject; }
    TJoystick& Joystick() { return *Joysticks.front(); }
    bool GetInitialized() const { return Initialized; }
    TInputSystem* System() const { return InputSystem.get(); }
    Platform::TForm* Form() const { return OwnerForm; }
    Platform::WindowHandle FormWindow() const;

    // Stored only; nothing fires them.
    NotifyEvent OnKeyboard, OnMouse, OnJoystick;

    // The form's messages: shown for the first time after this component was made
    // (initialises) and focus gained (acquires every device).
    void HandleFormEvent(const SDL_Event& event);

private:
    void AcquireAll();
    TJoystick& AddJoystick();
    void PollKeyboard();
    void PollMouse();
    void PollJoystick(TJoystick& joystick, int64_t index);

    Platform::TForm* OwnerForm = nullptr;
    TInputSystemFactory Factory;
    std::unique_ptr<TInputSystem> InputSystem;
    std::unique_ptr<TKeyboard> KeyboardObject;
    std::unique_ptr<TMouse> MouseObject;
    std::vector<std::unique_ptr<TJoystick>> Joysticks;
    bool Initialized = false;
    bool WindowAtCreation = false;
    bool CreateSeen = false;
    int ListenerId = 0;
};
