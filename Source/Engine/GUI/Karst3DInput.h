// Input bindings: named actions bound to input codes, asked for by name.
//
// Owns: nothing but a reference to the device layer's input component (Devices), which
// its owner (the main window) owns. The bindings are the entries of the device layer's
// global table InputActions; names are exact and unique, several may share a code.
// Calls: TVexelInput (initialise, enable, poll), KeyCodeToName, VirtualKeyToKeyCode, the log.
// Frame order: Update first in every frame, so the game steps read the previous poll.
#pragma once

#include "VexelInput.h"

#include <cstdint>
#include <string>

class TKarst3D_Input
{
public:
    // Creates Devices with that owner. Without an owner (tests), or when the component
    // refuses an owner with no form (an Error line), there are no devices and only the
    // table operations do anything.
    explicit TKarst3D_Input(Platform::TComponent* owner, TInputSystemFactory factory = {});

    // Logs the joystick count (a debug line), initialises the devices, then enables the
    // mouse and every joystick.
    void Initialize();
    // Polls every device into InputActions.
    void Update();
    int32_t Count() const;
    // The first entry with exactly this name, or -1.
    int32_t IndexOfName(const std::string& name) const;
    // Adds the action when new; sets its code and zeroes Pressed and Value (Down is kept).
    // Its index.
    int32_t Bind(const std::string& name, int32_t code);
    // Down of the action, with its Value and Pressed; False for an unknown action, whose
    // outputs are left untouched.
    bool GetAction(const std::string& name, int32_t& value, bool& pressed) const;
    // The input code of a Windows virtual-key code; 0 when it has none.
    int32_t MakeKey(int32_t virtualKey) const;
    // Removes one entry; later ones move down. An index out of range does nothing.
    void Delete(int32_t index);
    // Nothing when there is no such action.
    void DeleteByName(const std::string& name);
    // Every entry, from the last to the first.
    void Clear();
    // Display name of a code: key and mouse names below 3000, "Joy n btn k", "Joy n POV k",
    // "Joy n Axis k" for joysticks 0 to 9; empty otherwise.
    std::string KeyName(int32_t code) const;
    // Header, one line per binding, total and footer, through WriteLog.
    void LogBindings() const;

    TVexelInput* Devices = nullptr; // owned by the owner; nullptr without one
};
