/*
 * Turns keyboard, mouse and joystick readings into the Down, Pressed and Value fields of the
 * global InputActions table. TVexelInput::Initialize makes the input system, and the device
 * objects open their devices on it; Update then polls the open devices and matches table entries
 * to them by code range. Window events drive the rest: a first show after construction runs
 * Initialize, a focus gain acquires the devices again. InputActions has no lock, so polling and
 * table edits belong on one thread.
 */
#include "VexelInput.h"

#include "PlatformApplication.h"
#include "PlatformForm.h"

#include <SDL2/SDL.h>

#include <algorithm>

std::vector<TKarst3D_InputActions> InputActions;

namespace
{
constexpr int32_t kKeyboardCodeLimit = 2000; // the keyboard pass sees every code below it
constexpr int32_t kMouseFirst = 2048;
constexpr int32_t kMouseLast = 2060;
constexpr int32_t kJoystickBase = 3000;
constexpr int32_t kJoystickStride = 1000;
constexpr uint32_t kJoystickCoop = kCoopNonExclusive | kCoopForeground;

// Codes outside the 256-entry key state, negative ones included, read as up; the range test comes
// first so that the index stays in bounds.
bool KeyDown(const TKeyState& keys, int32_t code)
{
    return code >= 0 && code < kKeyStateSize && (keys[static_cast<size_t>(code)] & 0x80) != 0;
}

// Down of a mouse code and, for the motion codes, its value.
bool MouseDown(const TMouseState& state, int32_t code, int32_t& value, bool& hasValue)
{
    // Expects a code from 2048 to 2060. Codes up to 2056 hand back the raw delta even when they
    // report up: with X = -5, code 2048 is up, 2049 and 2054 are down, and all three get -5.
    // Buttons follow, 2057 being Buttons[0] and 2060 Buttons[3].
    hasValue = code <= 2056;
    switch (code) {
    case 2048: value = state.X; return state.X > 0;
    case 2049: value = state.X; return state.X < 0;
    case 2050: value = state.Y; return state.Y > 0;
    case 2051: value = state.Y; return state.Y < 0;
    case 2052: value = state.Z; return state.Z > 0;
    case 2053: value = state.Z; return state.Z < 0;
    case 2054: value = state.X; return state.X != 0;
    case 2055: value = state.Y; return state.Y != 0;
    case 2056: value = state.Z; return state.Z != 0;
    default: return (state.Buttons[code - 2057] & 0x80) != 0;
    }
}

// Takes any 64-bit offset: a code of another joystick gives a k that is negative or too large and
// is turned down here, which also keeps the array indexes of JoystickDown in bounds.
bool IsJoystickControl(int64_t k)
{
    return (k >= 0 && k <= 31) || (k >= 100 && k <= 103) || (k >= 200 && k <= 205) || (k >= 300 && k <= 301);
}

int32_t JoystickAxis(const TJoystickState& state, int64_t k)
{
    switch (k) {
    case 200: return state.X;
    case 201: return state.Y;
    case 202: return state.Z;
    case 203: return state.Rx;
    case 204: return state.Ry;
    case 205: return state.Rz;
    case 300: return state.Sliders[0];
    default: return state.Sliders[1];
    }
}

// Down of joystick control k (a valid one) and, for axes and sliders, its value.
bool JoystickDown(const TJoystickState& state, int64_t k, int32_t& value, bool& hasValue)
{
    hasValue = k >= 200;
    if (k < 100)
        return (state.Buttons[k] & 0x80) != 0;
    if (k < 200)
        return (state.POV[k - 100] & 0xFFFFu) != 0xFFFFu; // any direction but centred
    // An axis counts as down at any non-zero value, so the dead zone set on the device decides
    // when a resting stick reads as up.
    value = JoystickAxis(state, k);
    return value != 0;
}

// Writes one poll result into an entry: Pressed on the edge from up to down.
void Apply(TKarst3D_InputActions& action, bool down)
{
    // Tests the old Down, so it must run before the next line overwrites it. An entry that was up
    // gets Pressed = 1 here even if it stays up; the last loop of Update clears that.
    action.Pressed = action.Down == 0 ? 1 : 0;
    action.Down = down ? 1 : 0;
}

// A device that stops answering lets go of its actions.
template <typename Match> void ReleaseActions(Match match)
{
    for (TKarst3D_InputActions& action : InputActions) {
        if (match(action.Code)) {
            action.Down = 0;
            action.Pressed = 0;
        }
    }
}
}

TCustomInput::TCustomInput(TVexelInput& input) : Input(input) {}

void TCustomInput::Release()
{
    if (TInputDevice* device = GetDevice())
        device->Unacquire();
    DropDevice();
    Initialized = false;
}

void TCustomInput::Acquire()
{
    if (TInputDevice* device = GetDevice())
        device->Acquire();
}

void TCustomInput::SetEnabled(bool value)
{
    if (value) {
        // Set first because the Initialize overrides refuse to open a device without it. Before
        // the component is initialised the flag is merely stored, and TVexelInput::Initialize acts
        // on it later.
        Enabled = true;
        if (!Initialized && Input.GetInitialized()) {
            Initialize();
            Acquire();
        }
        return;
    }
    if (Initialized)
        Release();
    Enabled = false;
}

void TCustomInput::SetForegroundOnly(bool value)
{
    if (value == ForegroundOnly)
        return;
    ForegroundOnly = value;
    // Keyboard and mouse receive their cooperative flags when the device is created, so a change
    // means building a new one; Initialize releases the old one itself.
    if (Initialized) {
        Initialize();
        Acquire();
    }
}

void TCustomInput::SetExclusive(bool value)
{
    if (value == Exclusive)
        return;
    Exclusive = value;
    if (Initialized) {
        Initialize();
        Acquire();
    }
}

// Joins one flag from each pair; the defaults, non-exclusive and foreground, give 2 | 4 = 6.
// TJoystick passes the fixed kJoystickCoop instead.
uint32_t TCustomInput::CoopFlags() const
{
    return (Exclusive ? kCoopExclusive : kCoopNonExclusive) | (ForegroundOnly ? kCoopForeground : kCoopBackground);
}

TKeyboard::TKeyboard(TVexelInput& input) : TCustomInput(input)
{
    Enabled = true;
    DefaultKeyAssigns(Assigns);
}

void TKeyboard::Initialize()
{
    // Releasing first makes this a full restart: with the object disabled, no input system or a
    // failed creation, it ends with no device and Initialized false.
    Release();
    if (!Enabled || Input.System() == nullptr)
        return;
    KeyboardDevice = Input.System()->CreateKeyboard(Input.FormWindow(), CoopFlags());
    Initialized = KeyboardDevice != nullptr;
}

TMouse::TMouse(TVexelInput& input) : TCustomInput(input) {}

void TMouse::Initialize()
{
    Release();
    if (!Enabled || Input.System() == nullptr)
        return;
    MouseDevice = Input.System()->CreateMouse(Input.FormWindow(), CoopFlags());
    Initialized = MouseDevice != nullptr;
}

TJoystick::TJoystick(TVexelInput& input) : TCustomInput(input)
{
    Ranges.fill(1000);
    DeadZones.fill(20);
}

// Needs an input system; Initialize checks that before the call. An index outside the enumeration
// leaves the earlier GUID and name in place.
bool TJoystick::FindController(TControllerInfo& found)
{
    std::vector<TControllerInfo> controllers = Input.System()->EnumControllers();
    if (ControllerIndex < 0 || ControllerIndex >= static_cast<int32_t>(controllers.size()))
        return false;
    found = controllers[static_cast<size_t>(ControllerIndex)];
    InstanceGuid = found.InstanceGuid;
    ProductName = found.ProductName;
    return true;
}

void TJoystick::Initialize()
{
    Release();
    if (Input.System() == nullptr)
        return;
    TControllerInfo controller;
    // The search runs ahead of the Enabled test, so a disabled joystick still learns the GUID and
    // name of its controller.
    if (!FindController(controller) || !Enabled)
        return;
    JoystickDevice = Input.System()->CreateJoystick(controller, Input.FormWindow(), kJoystickCoop);
    if (!JoystickDevice)
        return;
    if (!JoystickDevice->GetCapabilities(AxesCount, ButtonCount)) {
        JoystickDevice.reset();
        return;
    }
    ApplySettings();
    Initialized = true;
}

// Sends the stored settings to a newly created device. Ranges are half-widths, so 1000 goes out as
// -1000..1000; dead zones are kept in percent and sent in hundredths of a percent, so 20 goes out
// as 2000.
void TJoystick::ApplySettings()
{
    JoystickDevice->SetAutocenter(Autocenter);
    for (int offset = 0; offset < kJoystickOffsetCount; ++offset)
        JoystickDevice->SetRange(offset, -Ranges[static_cast<size_t>(offset)], Ranges[static_cast<size_t>(offset)]);
    for (int offset = 0; offset < kJoystickOffsetCount; ++offset)
        JoystickDevice->SetDeadZone(offset, DeadZones[static_cast<size_t>(offset)] * 100);
}

void TJoystick::SetControllerIndex(int32_t value)
{
    if (value == ControllerIndex)
        return;
    ControllerIndex = value;
    // Re-initialised but not acquired again, as the framework did it.
    if (Initialized)
        Initialize();
}

void TJoystick::SetAutocenter(bool value)
{
    if (value == Autocenter)
        return;
    Autocenter = value;
    if (JoystickDevice)
        JoystickDevice->SetAutocenter(value);
}

int32_t TJoystick::GetRange(int offset) const
{
    if (offset < 0 || offset >= kJoystickOffsetCount)
        return 0;
    return Ranges[static_cast<size_t>(offset)];
}

void TJoystick::SetRange(int offset, int32_t range)
{
    if (offset < 0 || offset >= kJoystickOffsetCount)
        return;
    // Clamped before the negation below, which would overflow for the lowest int32_t. The value is
    // stored even without a device, and ApplySettings sends it at the next initialisation.
    range = std::max(range, 0);
    Ranges[static_cast<size_t>(offset)] = range;
    if (JoystickDevice)
        JoystickDevice->SetRange(offset, -range, range);
}

int32_t TJoystick::GetDeadZone(int offset) const
{
    if (offset < 0 || offset >= kJoystickOffsetCount)
        return 0;
    return DeadZones[static_cast<size_t>(offset)];
}

void TJoystick::SetDeadZone(int offset, int32_t percent)
{
    if (offset < 0 || offset >= kJoystickOffsetCount)
        return;
    percent = std::clamp(percent, 0, 100);
    DeadZones[static_cast<size_t>(offset)] = percent;
    if (JoystickDevice)
        JoystickDevice->SetDeadZone(offset, percent * 100);
}

TVexelInput::TVexelInput(Platform::TComponent* owner, TInputSystemFactory factory)
    : Platform::TComponent(owner), Factory(std::move(factory))
{
    OwnerForm = Platform::FindOwnerForm(this);
    if (OwnerForm == nullptr)
        throw EVexelInputError("VexelInput: No Form present!");
    if (!Factory)
        Factory = CreateSdlInputSystem;
    KeyboardObject = std::make_unique<TKeyboard>(*this);
    MouseObject = std::make_unique<TMouse>(*this);
    AddJoystick();
    // Remembers whether the form already had a window; if so, its show event does not trigger
    // Initialize, and that call is left to the program.
    WindowAtCreation = OwnerForm->Handle != nullptr;
    ListenerId =
        Platform::Application::Instance().AddEventListener([this](const SDL_Event& event) { HandleFormEvent(event); });
}

TVexelInput::~TVexelInput()
{
    // The listener captures this, so it goes before any member does. Finalize then releases
    // keyboard and mouse while the input system still exists.
    Platform::Application::Instance().RemoveEventListener(ListenerId);
    Finalize();
    KeyboardObject.reset();
    MouseObject.reset();
    Joysticks.clear(); // only the first is left after Finalize
}

Platform::WindowHandle TVexelInput::FormWindow() const { return OwnerForm ? OwnerForm->Handle : nullptr; }

TJoystick& TVexelInput::AddJoystick()
{
    Joysticks.push_back(std::make_unique<TJoystick>(*this));
    return *Joysticks.back();
}

TJoystick* TVexelInput::GetJoystick(int index) const
{
    if (index < 0 || index >= JoystickCount())
        return nullptr;
    return Joysticks[static_cast<size_t>(index)].get();
}

void TVexelInput::Initialize()
{
    // The new system comes up before the old one goes: what both hold (SDL's joystick
    // support, with its scan of the devices) stays up in between.
    std::unique_ptr<TInputSystem> next = Factory();
    Finalize();
    InputSystem = std::move(next);
    Initialized = true; // also when no input system could be made
    KeyboardObject->Initialize();
    MouseObject->Initialize();

    const size_t controllers = InputSystem ? InputSystem->EnumControllers().size() : 0;
    TJoystick& first = Joystick();
    // Finalize cut the list to one entry, so numbering starts at 1: three controllers add
    // joysticks 1 and 2, each taking over the first one's settings. Ranges and DeadZones are
    // copied as whole arrays since no device is open yet to be told; SetEnabled comes last because
    // it can open the device at once.
    for (size_t number = 1; number < controllers; ++number) {
        TJoystick& joystick = AddJoystick();
        joystick.SetControllerIndex(static_cast<int32_t>(number));
        joystick.SetAutocenter(first.GetAutocenter());
        joystick.Ranges = first.Ranges;
        joystick.DeadZones = first.DeadZones;
        joystick.SetForegroundOnly(first.GetForegroundOnly());
        joystick.SetExclusive(first.GetExclusive());
        joystick.SetEnabled(first.GetEnabled());
    }
    for (auto& joystick : Joysticks)
        joystick->Initialize();
    AcquireAll();
}

void TVexelInput::Finalize()
{
    Initialized = false;
    KeyboardObject->Release();
    MouseObject->Release();
    // Stops at one joystick because Joystick() returns the front element without a check.
    while (Joysticks.size() > 1) {
        Joysticks.back()->Release();
        Joysticks.pop_back();
    }
    // The first joystick keeps its device until its next initialisation or destruction.
    InputSystem.reset();
}

void TVexelInput::AcquireAll()
{
    KeyboardObject->Acquire();
    MouseObject->Acquire();
    for (auto& joystick : Joysticks)
        joystick->Acquire();
}

void TVexelInput::HandleFormEvent(const SDL_Event& event)
{
    if (event.type != SDL_WINDOWEVENT)
        return;
    Platform::WindowHandle window = FormWindow();
    const bool ours = window == nullptr || SDL_GetWindowID(window) == event.window.windowID;
    if (!ours)
        return;
    if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
        AcquireAll();
    } else if (event.window.event == SDL_WINDOWEVENT_SHOWN && window != nullptr && !WindowAtCreation && !CreateSeen) {
        // The form's window was made after this component: set up now.
        CreateSeen = true;
        // CreateSeen is set before this call and stays set, so hiding and showing the form again
        // does not rebuild the devices.
        Initialize();
    }
}

void TVexelInput::Update()
{
    PollKeyboard();
    PollMouse();
    for (size_t index = 0; index < Joysticks.size(); ++index)
        PollJoystick(*Joysticks[index], static_cast<int64_t>(index));
    // Runs after all the passes because Apply marks an idle entry as pressed; the mark survives
    // here just where Down is set. A key held for two polls gives Pressed 1 and then 0, with Down
    // 1 both times.
    for (TKarst3D_InputActions& action : InputActions) {
        if (action.Down == 0)
            action.Pressed = 0;
    }
}

void TVexelInput::PollKeyboard()
{
    TKeyboardDevice* device = KeyboardObject->Device();
    if (!KeyboardObject->GetInitialized() || device == nullptr)
        return;
    TKeyState keys{};
    TInputRead result = device->GetState(keys);
    if (result != irOk) {
        // Acquiring after a loss can help the next poll at the earliest; this one still releases
        // the keyboard's actions, so no key stays stuck down.
        if (result == irInputLost)
            device->Acquire();
        ReleaseActions([](int32_t code) { return code < kKeyboardCodeLimit; });
        return;
    }
    for (TKarst3D_InputActions& action : InputActions) {
        if (action.Code >= kKeyboardCodeLimit)
            continue;
        if (KeyDown(keys, action.Code)) {
            Apply(action, true);
        } else {
            action.Pressed = 0;
            action.Down = 0;
        }
    }
}

void TVexelInput::PollMouse()
{
    TMouseDevice* device = MouseObject->Device();
    if (!MouseObject->GetInitialized() || device == nullptr)
        return;
    TMouseState& state = MouseObject->State;
    // Zeroed before the read, so that motion from the last poll is not left behind for GetX, GetY
    // and GetZ when the read fails.
    state = TMouseState{};
    TInputRead result = device->GetState(state);
    if (result != irOk) {
        if (result == irInputLost)
            device->Acquire();
        ReleaseActions([](int32_t code) { return code >= kMouseFirst && code <= kMouseLast; });
        return;
    }
    for (TKarst3D_InputActions& action : InputActions) {
        if (action.Code < kMouseFirst || action.Code > kMouseLast)
            continue;
        int32_t value = 0;
        bool hasValue = false;
        Apply(action, MouseDown(state, action.Code, value, hasValue));
        if (hasValue)
            action.Value = value;
    }
}

void TVexelInput::PollJoystick(TJoystick& joystick, int64_t index)
{
    TJoystickDevice* device = joystick.Device();
    if (!joystick.GetInitialized() || device == nullptr)
        return;
    // Joystick 1 has base 4000: code 4102 gives k = 102, its third point-of-view control, while
    // joystick 0 gets 1102 from it and skips it. The 64-bit arithmetic keeps the difference from
    // overflowing for extreme codes.
    const int64_t base = kJoystickBase + kJoystickStride * index;
    auto control = [base](int32_t code) { return static_cast<int64_t>(code) - base; };
    joystick.State = TJoystickState{};
    TInputRead result = device->Poll();
    if (result != irOk) {
        if (result == irInputLost)
            device->Acquire();
        // Matches by this joystick's own base, so losing one controller leaves the actions of the
        // others alone.
        ReleaseActions([&](int32_t code) { return IsJoystickControl(control(code)); });
        return;
    }
    // A failed read after a good poll is evaluated on the zeroed state.
    if (device->GetState(joystick.State) != irOk)
        joystick.State = TJoystickState{};
    for (TKarst3D_InputActions& action : InputActions) {
        const int64_t k = control(action.Code);
        if (!IsJoystickControl(k))
            continue;
        int32_t value = 0;
        bool hasValue = false;
        Apply(action, JoystickDown(joystick.State, k, value, hasValue));
        if (hasValue)
            action.Value = value;
    }
}
