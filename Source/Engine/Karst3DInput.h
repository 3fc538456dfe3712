// Stand-in for the input bindings, with the operations the engine and the game call. The
// bindings live in the device layer's global table InputActions, which the device layer's
// input component (made when the owner is or lies on a form) polls every frame.
#pragma once

#include "Karst3DStandInTrace.h"
#include "Karst3DLog.h"
#include "PlatformComponent.h"
#include "PlatformForm.h"
#include "VexelInput.h"

#include <cstdint>
#include <string>
#include <vector>

class TKarst3D_Input
{
public:
    explicit TKarst3D_Input(Platform::TComponent* owner) : Owner(owner)
    {
        if (dynamic_cast<Platform::TForm*>(owner) != nullptr || Platform::FindOwnerForm(owner) != nullptr)
            Devices = new TVexelInput(owner);
    }
    void Initialize()
    {
        TraceStandIn("Input.Initialize");
        if (Devices == nullptr)
            return;
        try {
            Devices->Initialize();
        } catch (const EVexelInputError& error) {
            WriteLog(std::string("Input: ") + error.what());
        }
    }
    // Polls the input devices and updates the input actions.
    void Update()
    {
        TraceStandIn("Input.Update");
        if (Devices != nullptr && Devices->GetInitialized())
            Devices->Update();
    }
    int32_t IndexOfName(const std::string& action) const
    {
        for (size_t i = 0; i < InputActions.size(); ++i)
            if (InputActions[i].Name == action)
                return static_cast<int32_t>(i);
        return -1;
    }
    // Binds the action to the code (a new entry or the existing one); its index.
    int32_t Bind(const std::string& action, int32_t code)
    {
        int32_t index = IndexOfName(action);
        if (index < 0) {
            InputActions.push_back({action, code});
            return static_cast<int32_t>(InputActions.size()) - 1;
        }
        InputActions[static_cast<size_t>(index)].Code = code;
        return index;
    }
    // The entry's Down, with its Value and Pressed; False and untouched outputs when unbound.
    bool GetAction(const std::string& action, int32_t& value, bool& pressed) const
    {
        int32_t index = IndexOfName(action);
        if (index < 0)
            return false;
        const TKarst3D_InputActions& entry = InputActions[static_cast<size_t>(index)];
        value = entry.Value;
        pressed = entry.Pressed != 0;
        return entry.Down != 0;
    }

    Platform::TComponent* Owner;
    TVexelInput* Devices = nullptr; // owned by the owner component
};
