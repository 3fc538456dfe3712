// The path resolver: system paths ('\' or '/', any letter case) found component by
// component (relative ones below the current folder), and the name helpers around it.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzSupport::Text(data, size);
    const std::string resolved = Platform::ResolvePath(path);
    Platform::FileExists(path);
    Platform::DirectoryExists(path);
    Platform::ExtractFileExt(resolved);
    Platform::ExtractFileName(path);
    Platform::IncludeTrailingPathDelimiter(path);
    return resolved.size() > (1u << 30) ? 1 : 0;
}
