// The console's command line: every line of the input is typed into the engine's console
// ("help", "cd", "dir", "pwd", "Dump", the console variables' "set" and "add", ...). The
// data path is the scratch folder, so "Dump" writes there.
#include "FuzzSupport.h"
#include "Karst3DLog.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool inScratch = chdir(FuzzSupport::ScratchDir().c_str()) == 0;
    (void)inScratch;
    FuzzSupport::ReadThenDraw([&] {
        for (const std::string& line : Platform::SplitLines(FuzzSupport::Text(data, size)))
            ExecuteConsoleCommand(line);
    });
    return 0;
}
