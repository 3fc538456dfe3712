// The path resolver: system paths ('\' or '/', any letter case) found component by
// component (relative ones below the current folder), the name helpers around it, and the
// confinement of a name below a folder: whatever ResolveBelow lets through, and exists, lies
// in the scratch folder (the data path) or in the data set its "Data" link leads to.
#include "FuzzSupport.h"

#include <cstdlib>

namespace
{
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string result(real);
    std::free(real);
    return result;
}

bool IsWithin(const std::string& path, const std::string& root)
{
    return !root.empty() && path.compare(0, root.size(), root) == 0 &&
           (path.size() == root.size() || path[root.size()] == '/');
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzSupport::Text(data, size);
    const std::string resolved = Platform::ResolvePath(path);
    Platform::FileExists(path);
    Platform::DirectoryExists(path);
    Platform::ExtractFileExt(resolved);
    Platform::ExtractFileName(path);
    Platform::IncludeTrailingPathDelimiter(path);

    const std::string base = FuzzSupport::ScratchDir();
    const std::string below = Platform::ResolveBelow(base, path);
    const std::string real = below.empty() ? std::string() : RealPath(below);
    if (!real.empty() && !IsWithin(real, RealPath(base)) && !IsWithin(real, RealPath(base + "Data")))
        std::abort(); // a name led out of the data folder
    Platform::ResolveBelow("", path);
    return resolved.size() > (1u << 30) ? 1 : 0;
}
