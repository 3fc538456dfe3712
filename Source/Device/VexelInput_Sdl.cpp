// The SDL input system behind the input component.
//
// Acquiring: a foreground device is acquired only while the form's window has the input
// focus; losing the focus makes the next read report lost input, after which reads fail
// as not acquired until the component acquires again (on focus gained). Background
// devices read SDL's state whatever the focus; SDL keeps no global key state, so a
// background keyboard sees no keys while another window has the focus.
#include "VexelInput.h"

#include "PlatformApplication.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
// SDL counts whole notches, so three notches up add 360 to the collected wheel motion.
constexpr int32_t kWheelNotch = 120; // DirectInput's wheel units per notch
constexpr int kAxisSlots = 8;        // X, Y, Z, Rx, Ry, Rz, two sliders

bool HasFocus(Platform::WindowHandle window)
{
    if (window == nullptr)
        return true; // a headless form has nothing to lose the focus to
    return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Acquire state shared by the three device kinds.
class SdlDeviceState
{
public:
    SdlDeviceState(Platform::WindowHandle window, uint32_t coopFlags)
        : Window(window), Foreground((coopFlags & kCoopForeground) != 0)
    {}

    // A background device is acquired unconditionally, a foreground one only if its window has the
    // focus at this moment. A refused acquire also clears an earlier successful one.
    bool Acquire()
    {
        Acquired = !Foreground || HasFocus(Window);
        return Acquired;
    }
    void Unacquire() { Acquired = false; }
    // The acquired flag is tested before the focus, so a lost focus is reported once: the first
    // read gives irInputLost and clears the flag, the next gives irNotAcquired even if the focus
    // has come back by then.
    TInputRead Check()
    {
        if (!Acquired)
            return irNotAcquired;
        // Focus is sampled only here and in Acquire; a loss and return between two reads passes
        // unnoticed.
        if (Foreground && !HasFocus(Window)) {
            Acquired = false;
            return irInputLost;
        }
        return irOk;
    }

private:
    Platform::WindowHandle Window;
    bool Foreground;
    bool Acquired = false;
};

class SdlKeyboard : public TKeyboardDevice
{
public:
    SdlKeyboard(Platform::WindowHandle window, uint32_t coopFlags) : State(window, coopFlags) {}
    // The result is dropped here: a refused acquire shows up as irNotAcquired on the next read.
    void Acquire() override { State.Acquire(); }
    void Unacquire() override { State.Unacquire(); }
    TInputRead GetState(TKeyState& keys) override
    {
        TInputRead result = State.Check();
        if (result != irOk)
            return result;
        int count = 0;
        // SDL owns this array, which is indexed by scancode and count entries long. It must not be
        // freed, and it changes only when events are pumped.
        const Uint8* sdlState = SDL_GetKeyboardState(&count);
        FillKeyState(sdlState, count, keys);
        return irOk;
    }

private:
    SdlDeviceState State;
};

// Wheel motion collected from the event queue between two reads.
struct WheelCollector
{
    // The event listener adds to it; a successful mouse acquire or read sets it back to zero.
    int32_t Z = 0;
};

class SdlMouse : public TMouseDevice
{
public:
    SdlMouse(Platform::WindowHandle window, uint32_t coopFlags, std::shared_ptr<WheelCollector> wheel)
        : State(window, coopFlags), Wheel(std::move(wheel))
    {}
    void Acquire() override
    {
        // The counters are cleared only when the acquire succeeds; a refused one leaves them as
        // they were.
        if (State.Acquire()) {
            // Motion and turns from before the acquire do not count.
            SDL_GetRelativeMouseState(nullptr, nullptr);
            Wheel->Z = 0;
        }
    }
    void Unacquire() override { State.Unacquire(); }
    TInputRead GetState(TMouseState& mouse) override
    {
        TInputRead result = State.Check();
        if (result != irOk)
            return result;
        int x = 0;
        int y = 0;
        // This call returns the motion since the previous call and resets SDL's counters, so
        // position and buttons have to come from the same single call. A second call in the same
        // read would find no motion.
        const Uint32 buttons = SDL_GetRelativeMouseState(&x, &y);
        mouse.X = x;
        mouse.Y = y;
        mouse.Z = Wheel->Z;
        Wheel->Z = 0;
        // DirectInput's order: left, right, middle, X1 (SDL numbers middle before right).
        const Uint32 masks[4] = {SDL_BUTTON_LMASK, SDL_BUTTON_RMASK, SDL_BUTTON_MMASK, SDL_BUTTON_X1MASK};
        // A pressed button is marked by the high bit of its byte, as in DirectInput.
        for (int i = 0; i < 4; ++i)
            mouse.Buttons[i] = (buttons & masks[i]) != 0 ? 0x80 : 0;
        return irOk;
    }

private:
    SdlDeviceState State;
    std::shared_ptr<WheelCollector> Wheel;
};

// Angles are hundredths of a degree clockwise from up: right and down together are 135 degrees,
// hence 13500. The centred hat and any combination not listed give kPOVCentred.
uint32_t HatToPOV(Uint8 hat)
{
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPOVCentred;
    }
}

// The output range and dead zone of one axis, with the dead zone in hundredths of a percent. With
// these defaults a resting axis reads 32768, the midpoint 32767.5 rounded away from zero.
struct AxisSetting
{
    int32_t Minimum = 0;
    int32_t Maximum = 65535;
    int32_t DeadZone = 0;
};

// Owns the joystick handle and the joystick subsystem reference that CreateJoystick took for it;
// the haptic device is opened only when autocentering is first set.
class SdlJoystick : public TJoystickDevice
{
public:
    SdlJoystick(SDL_Joystick* joystick, Platform::WindowHandle window, uint32_t coopFlags)
        : Joystick(joystick), State(window, coopFlags)
    {}
    // The haptic device was opened from the joystick, so it closes first, and each subsystem
    // reference is given back only after the handles that depend on it are closed.
    ~SdlJoystick() override
    {
        if (Haptic != nullptr)
            SDL_HapticClose(Haptic);
        // Tested apart from Haptic: the subsystem may have started although this joystick has no
        // haptic device, and its reference still has to be returned.
        if (HapticReady)
            SDL_QuitSubSystem(SDL_INIT_HAPTIC);
        SDL_JoystickClose(Joystick);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    SdlJoystick(const SdlJoystick&) = delete;
    SdlJoystick& operator=(const SdlJoystick&) = delete;

    void Acquire() override { State.Acquire(); }
    void Unacquire() override { State.Unacquire(); }

    bool GetCapabilities(int32_t& axes, int32_t& buttons) override
    {
        // SDL reports failure as a negative count, which is left in the output while the result is
        // False.
        axes = SDL_JoystickNumAxes(Joystick);
        buttons = SDL_JoystickNumButtons(Joystick);
        return axes >= 0 && buttons >= 0;
    }

    TInputRead Poll() override
    {
        TInputRead result = State.Check();
        if (result != irOk)
            return result;
        // An unplugged device gives irFailed but stays acquired, unlike a lost focus.
        if (!SDL_JoystickGetAttached(Joystick))
            return irFailed;
        SDL_JoystickUpdate();
        return irOk;
    }

    // Reads the values that SDL_JoystickUpdate refreshed in Poll and checks neither focus nor
    // attachment itself, so Poll comes first. Axes and buttons the device lacks keep whatever the
    // caller had in the state; all four POV entries are written.
    TInputRead GetState(TJoystickState& state) override
    {
        int32_t* slots[kAxisSlots] = {&state.X,  &state.Y,  &state.Z,          &state.Rx,
                                      &state.Ry, &state.Rz, &state.Sliders[0], &state.Sliders[1]};
        // A failed query gives a negative count, and the loop then does not run.
        const int axes = std::min(SDL_JoystickNumAxes(Joystick), kAxisSlots);
        for (int i = 0; i < axes; ++i) {
            const AxisSetting& axis = Axes[static_cast<size_t>(i)];
            *slots[i] = ScaleAxis(SDL_JoystickGetAxis(Joystick, i), axis.Minimum, axis.Maximum, axis.DeadZone);
        }
        for (int i = 0; i < 4; ++i)
            state.POV[i] = i < SDL_JoystickNumHats(Joystick) ? HatToPOV(SDL_JoystickGetHat(Joystick, i)) : kPOVCentred;
        const int buttons = std::min(SDL_JoystickNumButtons(Joystick), 32);
        for (int i = 0; i < buttons; ++i)
            state.Buttons[i] = SDL_JoystickGetButton(Joystick, i) != 0 ? 0x80 : 0;
        return irOk;
    }

    // Without a haptic device, or one that can autocenter, the request is silently ignored. SDL
    // takes a strength in percent, so on means 100.
    void SetAutocenter(bool on) override
    {
        if (!OpenHaptic())
            return;
        if ((SDL_HapticQuery(Haptic) & SDL_HAPTIC_AUTOCENTER) != 0)
            SDL_HapticSetAutocenter(Haptic, on ? 100 : 0);
    }

    void SetRange(int offset, int32_t minimum, int32_t maximum) override
    {
        if (AxisSetting* axis = AxisAt(offset)) {
            axis->Minimum = minimum;
            axis->Maximum = maximum;
        }
    }

    void SetDeadZone(int offset, int32_t hundredthsOfPercent) override
    {
        // 1500 stands for 15 percent, and 10000 covers the whole axis.
        if (AxisSetting* axis = AxisAt(offset))
            axis->DeadZone = std::clamp(hundredthsOfPercent, 0, 10000);
    }

private:
    // The axis at a byte offset of the state; nullptr for offsets that are not axes.
    AxisSetting* AxisAt(int offset)
    {
        // Each axis is a four-byte value: offset 8 selects slot 2, offset 6 falls inside a value
        // and offset 32 lies past the last slot, so both of those are refused.
        if (offset < 0 || offset % 4 != 0 || offset / 4 >= kAxisSlots)
            return nullptr;
        return &Axes[static_cast<size_t>(offset / 4)];
    }

    bool OpenHaptic()
    {
        if (Haptic != nullptr)
            return true;
        // One attempt per device: a failure is remembered, so later calls return False without
        // starting the subsystem again or taking a second reference.
        if (!HapticTried) {
            HapticTried = true;
            HapticReady = SDL_InitSubSystem(SDL_INIT_HAPTIC) == 0;
            if (HapticReady && SDL_JoystickIsHaptic(Joystick) == SDL_TRUE)
                Haptic = SDL_HapticOpenFromJoystick(Joystick);
        }
        return Haptic != nullptr;
    }

    SDL_Joystick* Joystick;
    SdlDeviceState State;
    std::array<AxisSetting, kAxisSlots> Axes{};
    SDL_Haptic* Haptic = nullptr;
    bool HapticTried = false;
    bool HapticReady = false;
};

class SdlInputSystem : public TInputSystem
{
public:
    SdlInputSystem() : Wheel(std::make_shared<WheelCollector>())
    {
        // If this fails, keyboard and mouse still work and EnumControllers returns an empty list.
        JoysticksReady = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        // The listener holds the collector through its own shared pointer and not through this
        // object; the mice share the same collector and may outlive the system.
        std::shared_ptr<WheelCollector> wheel = Wheel;
        ListenerId = Platform::Application::Instance().AddEventListener([wheel](const SDL_Event& event) {
            if (event.type != SDL_MOUSEWHEEL)
                return;
            // With a flipped wheel SDL reports the opposite sign, so it is negated back: a flipped
            // -2 counts as two notches up, or 240.
            const int32_t notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            wheel->Z += notches * kWheelNotch;
        });
    }
    ~SdlInputSystem() override
    {
        Platform::Application::Instance().RemoveEventListener(ListenerId);
        if (JoysticksReady)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    SdlInputSystem(const SdlInputSystem&) = delete;
    SdlInputSystem& operator=(const SdlInputSystem&) = delete;

    std::unique_ptr<TKeyboardDevice> CreateKeyboard(Platform::WindowHandle window, uint32_t coopFlags) override
    {
        return std::make_unique<SdlKeyboard>(window, coopFlags);
    }

    std::unique_ptr<TMouseDevice> CreateMouse(Platform::WindowHandle window, uint32_t coopFlags) override
    {
        return std::make_unique<SdlMouse>(window, coopFlags, Wheel);
    }

    std::vector<TControllerInfo> EnumControllers() override
    {
        std::vector<TControllerInfo> controllers;
        if (!JoysticksReady)
            return controllers;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            TControllerInfo info;
            // SDL's device index can shift when controllers are plugged in or removed, so the list
            // should be fresh when CreateJoystick opens from it.
            info.DeviceIndex = i;
            // A GUID is 32 hexadecimal digits, plus the terminating zero.
            char guid[33] = {};
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
            info.InstanceGuid = guid;
            const char* name = SDL_JoystickNameForIndex(i);
            info.ProductName = name != nullptr ? name : "";
            controllers.push_back(std::move(info));
        }
        return controllers;
    }

    std::unique_ptr<TJoystickDevice> CreateJoystick(const TControllerInfo& controller, Platform::WindowHandle window,
                                                    uint32_t coopFlags) override
    {
        // Each device holds the joystick subsystem for its own life: the first joystick
        // object keeps its device after the system is gone.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            return nullptr;
        SDL_Joystick* joystick = SDL_JoystickOpen(controller.DeviceIndex);
        if (joystick == nullptr) {
            // No device exists to return the reference taken above, so it is returned here; on
            // success that duty passes to SdlJoystick's destructor.
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
            return nullptr;
        }
        return std::make_unique<SdlJoystick>(joystick, window, coopFlags);
    }

private:
    std::shared_ptr<WheelCollector> Wheel;
    bool JoysticksReady = false;
    int ListenerId = 0;
};
}

// Maps a raw SDL reading to the axis range, stretching what lies outside the dead zone so that
// values grow from the centre without a jump. Raw -16384 is -0.5; with a dead zone of 2000 (0.2)
// it becomes -(0.5 - 0.2) / 0.8 = -0.375, which a range of -1000 to 1000 turns into -375.
int32_t ScaleAxis(int32_t raw, int32_t minimum, int32_t maximum, int32_t deadZone)
{
    // The raw range is lopsided, so each side has its own divisor: -32768 and 32767 both reach
    // full deflection.
    const double reading = std::clamp(raw < 0 ? raw / 32768.0 : raw / 32767.0, -1.0, 1.0);
    const double zone = std::clamp(deadZone, 0, 10000) / 10000.0;
    const double magnitude = std::fabs(reading);
    double stretched = 0;
    // A dead zone of 100 percent leaves the axis at its centre and never reaches the division by
    // zero.
    if (magnitude > zone && zone < 1.0)
        stretched = std::copysign((magnitude - zone) / (1.0 - zone), reading);
    // Computed in double because the sum or difference of two extreme int32_t limits would
    // overflow.
    const double centre = (static_cast<double>(minimum) + maximum) / 2.0;
    const double half = (static_cast<double>(maximum) - minimum) / 2.0;
    const double value = std::round(centre + stretched * half);
    // A range given with minimum above maximum reverses the axis through a negative half, so the
    // limits are sorted before the clamp.
    const double low = std::min<double>(minimum, maximum);
    const double high = std::max<double>(minimum, maximum);
    return static_cast<int32_t>(std::clamp(value, low, high));
}

std::unique_ptr<TInputSystem> CreateSdlInputSystem() { return std::make_unique<SdlInputSystem>(); }
