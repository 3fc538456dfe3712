// The path resolver: system paths ('\' or '/', any letter case) found component by
// component below the current folder (the scratch folder, which links the data set), and
// the name helpers around it.
#include "FuzzSupport.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool inScratch = chdir(FuzzSupport::ScratchDir().c_str()) == 0;
    (void)inScratch;
    const std::string path = FuzzSupport::Text(data, size);
    const std::string resolved = Platform::ResolvePath(path);
    Platform::FileExists(path);
    Platform::DirectoryExists(path);
    Platform::ExtractFileExt(resolved);
    Platform::ExtractFileName(path);
    Platform::IncludeTrailingPathDelimiter(path);
    return resolved.size() > (1u << 30) ? 1 : 0;
}
