/*
 * Turns a shader file name into an index: the file must exist, the extension picks the list, and
 * the lower-cased name is searched there.
 */
#include "Karst3DShader.h"

#include "Karst3DLog.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

int32_t TKarst3D_ShaderList::GetShader(const std::string& fileName)
{
    if (!Platform::FileExists(Platform::ResolveBelow(BasePath, fileName))) {
        WriteLog("Shader file not exists: " + fileName);
        return -1;
    }
    // Lower-cased before the extension is taken, so ".NPS" picks the same list as ".nps".
    const std::string name = Platform::LowerCase(fileName);
    const std::string extension = Platform::ExtractFileExt(name);
    if (extension == ".nps")
        return IndexOfName(PixelShaders, name);
    if (extension == ".nvs")
        return IndexOfName(VertexShaders, name);
    return -1;
}

int32_t TKarst3D_ShaderList::IndexOfName(const TKarst3D_ShaderEntries& list, const std::string& name) const
{
    const std::string lower = Platform::LowerCase(name);
    // The scan runs to the end, so of duplicates at 1 and 3 the result is 3.
    int32_t found = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->Name == lower)
            found = static_cast<int32_t>(i);
    return found;
}
