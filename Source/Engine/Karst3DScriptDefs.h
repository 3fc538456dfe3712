// The 42 engine routines a script can call, registered with a script's interpreter at
// every compile by their declaration texts (kept exactly as the script interface gives
// them, odd blanks and semicolons included).
//
// Calls: the engine through EngineInstance (maps, camera, input bindings, mesh instances,
// emitters, dummies, GUI, sound, the script list) and the application's quit. Every
// routine acts at once, on the calling thread; routines that take a list index do nothing
// for an index outside the list, leave their var parameters as they were, and return -1,
// False or '' as their kind says. Without an engine every routine does nothing.
#pragma once

#include <array>
#include <string>

class TKarst3D_Interpreter;

class TKarst3D_ScriptDefs
{
public:
    static constexpr size_t kRoutineCount = 42;
    // The declaration texts, in registration order.
    static const std::array<const char*, kRoutineCount>& Declarations();

    // ScriptName := scriptName, then the 42 routines in order.
    void RegisterFunctions(TKarst3D_Interpreter& component, const std::string& scriptName);

    std::string ScriptName; // the script whose routines these are (for Log)
};
