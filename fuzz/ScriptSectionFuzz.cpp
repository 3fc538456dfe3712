// A "{?SCRIPT" section as the map reader hands it: reading it, the post-load start and a
// few frames must stay in bounds whatever the bytes (the routines run without an engine).
#include "Karst3DInterpreter.h"
#include "Karst3DScripts.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Platform::ScopedRecordingMessageBoxes boxes; // the critical error of a short section
    TKarst3D_ScriptList scripts(nullptr, "/nonexistent/");
    scripts.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
    for (const auto& script : scripts.Scripts)
        script->ScriptComponent->SetBudget(200'000);
    scripts.StartAll();
    for (int frame = 0; frame < 3; ++frame)
        scripts.Update(0.0125f);
    scripts.Clear(true);
    Platform::Application::Instance().ClearTerminate();
    return 0;
}
