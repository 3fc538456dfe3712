// The console's command line: every line of the input is typed into the engine's console
// ("help", "cd", "dir", "pwd", "Dump", the console variables' "set" and "add", ...). The
// data path is the scratch folder, so "Dump" writes there; the folder commands only read.
#include "FuzzSupport.h"
#include "Karst3DGlobalVars.h"
#include "Karst3DLog.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::ReadThenDraw([&] {
        for (const std::string& line : Platform::SplitLines(FuzzSupport::Text(data, size))) {
            try {
                ExecuteConsoleCommand(line);
            } catch (const std::runtime_error&) {
                // "Dump" to a file that cannot be made raises, as documented; the loop shows it.
            }
        }
    });
    // What the lines made lives on in the engine: the next input starts afresh.
    FuzzSupport::Engine().GlobalVars->Vars.clear();
    Karst3DLogForm().GetConsole()->CurrentPath.clear();
    return 0;
}
