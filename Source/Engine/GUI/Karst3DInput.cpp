/*
 * Keeps named actions in the global table InputActions and reports their state by name. Bind
 * creates or changes an entry, Update lets the device layer poll, and GetAction then reads what
 * the entry holds. Since the table is global, every TKarst3D_Input object works on the same
 * bindings. Without devices, Initialize and Update do nothing while the table methods still work.
 */
#include "Karst3DInput.h"

#include "Karst3DLog.h"

namespace
{
// A joystick code is 3000 + 1000 * joystick + k, where k is 0 to 32 for a button, 100 to 103 for a
// POV and 200 to 205 for an axis.
constexpr int32_t kJoystickBase = 3000;
constexpr int32_t kJoystickStride = 1000;
constexpr int32_t kNamedJoysticks = 10;
constexpr int32_t kLastButton = 32;
constexpr int32_t kPOVBase = 100, kPOVCount = 4;
constexpr int32_t kAxisBase = 200, kAxisCount = 6;

std::string JoystickName(int32_t joystick, const char* kind, int32_t k)
{
    return "Joy " + std::to_string(joystick) + " " + kind + " " + std::to_string(k);
}
}

TKarst3D_Input::TKarst3D_Input(Platform::TComponent* owner, TInputSystemFactory factory)
{
    if (owner == nullptr)
        return;
    try {
        // The owner frees the component. If the constructor throws, the assignment never happens
        // and Devices stays null.
        Devices = new TVexelInput(owner, std::move(factory));
    } catch (const EVexelInputError& error) {
        Karst3DLogForm().Error(error.what());
    }
}

void TKarst3D_Input::Initialize()
{
    if (Devices == nullptr)
        return;
    Karst3DLogForm().Debug("Input: You have " + std::to_string(Devices->JoystickCount()) + " joystick(s) plugged in");
    Devices->Initialize();
    Devices->Mouse().SetEnabled(true);
    for (int i = 0; i < Devices->JoystickCount(); ++i)
        Devices->GetJoystick(i)->SetEnabled(true);
}

void TKarst3D_Input::Update()
{
    if (Devices != nullptr)
        Devices->Update();
}

int32_t TKarst3D_Input::Count() const { return static_cast<int32_t>(InputActions.size()); }

int32_t TKarst3D_Input::IndexOfName(const std::string& name) const
{
    for (int32_t i = 0; i < Count(); ++i)
        if (InputActions[static_cast<size_t>(i)].Name == name)
            return i;
    return -1;
}

int32_t TKarst3D_Input::Bind(const std::string& name, int32_t code)
{
    int32_t index = IndexOfName(name);
    if (index == -1) {
        InputActions.emplace_back();
        index = Count() - 1;
        InputActions.back().Name = name;
    }
    // Taken only after emplace_back, which may move the entries and would invalidate an earlier
    // reference.
    TKarst3D_InputActions& action = InputActions[static_cast<size_t>(index)];
    action.Code = code;
    action.Pressed = 0;
    action.Value = 0;
    return index;
}

bool TKarst3D_Input::GetAction(const std::string& name, int32_t& value, bool& pressed) const
{
    int32_t index = IndexOfName(name);
    if (index == -1)
        return false;
    const TKarst3D_InputActions& action = InputActions[static_cast<size_t>(index)];
    value = action.Value;
    pressed = action.Pressed != 0;
    // False also comes back for a known action that is not down, so the result alone does not tell
    // whether the name exists.
    return action.Down != 0;
}

int32_t TKarst3D_Input::MakeKey(int32_t virtualKey) const { return VirtualKeyToKeyCode(virtualKey); }

void TKarst3D_Input::Delete(int32_t index)
{
    // Erasing shifts later entries, so indexes returned earlier by Bind may then point at another
    // action. The range check also absorbs the -1 that DeleteByName passes for an unknown name.
    if (index >= 0 && index < Count())
        InputActions.erase(InputActions.begin() + index);
}

void TKarst3D_Input::DeleteByName(const std::string& name) { Delete(IndexOfName(name)); }

void TKarst3D_Input::Clear()
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        Delete(i);
}

std::string TKarst3D_Input::KeyName(int32_t code) const
{
    if (code < kJoystickBase)
        return KeyCodeToName(code);
    // Code 4203 leaves 1203, so joystick is 1 and k is 203, which gives "Joy 1 Axis 3". Values of
    // k between the ranges give an empty name.
    const int32_t joystick = (code - kJoystickBase) / kJoystickStride;
    const int32_t k = (code - kJoystickBase) % kJoystickStride;
    if (joystick >= kNamedJoysticks)
        return {};
    if (k <= kLastButton)
        return JoystickName(joystick, "btn", k);
    if (k >= kPOVBase && k < kPOVBase + kPOVCount)
        return JoystickName(joystick, "POV", k - kPOVBase);
    if (k >= kAxisBase && k < kAxisBase + kAxisCount)
        return JoystickName(joystick, "Axis", k - kAxisBase);
    return {};
}

void TKarst3D_Input::LogBindings() const
{
    WriteLog("--- Key bindings ---");
    for (const TKarst3D_InputActions& action : InputActions)
        WriteLog("Action \"" + action.Name + "\" binded to \"" + KeyName(action.Code) + "\"");
    WriteLog("Total of " + std::to_string(Count()) + " bindings!");
    WriteLog("--- End bindings ---");
}
