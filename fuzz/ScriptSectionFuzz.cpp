// A "{?SCRIPT" section as the map reader hands it, in the engine: reading it, the post-load
// start and a few frames must stay in bounds whatever the bytes. The section is also the
// map "Fuzz\self.map", so a script that loads it loads itself again, from its main body or
// its RUN. Every script gets a small budget.
#include "FuzzSupport.h"
#include "Karst3DInterpreter.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TKarst3D_Engine& engine = FuzzSupport::Engine();
    TKarst3D_ScriptList& scripts = *engine.Scripts;
    scripts.ScriptBudget = 200'000;
    const std::string section = FuzzSupport::Text(data, size);
    const std::string map = "Karst3D v0.9 (DX9.2006)\n" + section;
    FuzzSupport::WriteInput("self.map", reinterpret_cast<const uint8_t*>(map.data()), map.size());
    engine.ScriptsOnLoad = true;
    scripts.LoadFromText(section);
    scripts.StartAll();
    for (int frame = 0; frame < 3; ++frame)
        scripts.Update(0.0125f);
    engine.ScriptsOnLoad = false;
    scripts.Clear(true);
    FuzzSupport::Reset();
    return 0;
}
