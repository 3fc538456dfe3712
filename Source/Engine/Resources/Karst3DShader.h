// The shader list: the lookup of pixel-shader (".nps") and vertex-shader (".nvs") file
// names that materials consult. Nothing fills its lists, so every lookup ends with -1 or
// with the missing-file line; no shader is ever created or bound.
//
// Owns: the entries of both lists. Calls: the log. Reads: only whether the file exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;

struct TKarst3D_ShaderEntry
{
    std::string Name;
};

using TKarst3D_ShaderEntries = std::vector<std::unique_ptr<TKarst3D_ShaderEntry>>;

class TKarst3D_ShaderList
{
public:
    explicit TKarst3D_ShaderList(const std::string& dataPath) : BasePath(dataPath) {}

    void SetScreen(TVexelScreen* screen) { Screen = screen; }
    // The index of the shader in the list its extension picks; -1 for another extension or
    // a name not in the list. A missing file logs "Shader file not exists: " + name.
    int32_t GetShader(const std::string& fileName);
    // The last entry whose Name equals the lower-cased name; -1 when none.
    int32_t IndexOfName(const TKarst3D_ShaderEntries& list, const std::string& name) const;
    // Empties the pixel-shader list; the vertex-shader list keeps its entries, as the
    // system does it.
    void Clear() { PixelShaders.clear(); }

    std::string BasePath;
    TVexelScreen* Screen = nullptr;
    TKarst3D_ShaderEntries PixelShaders;
    TKarst3D_ShaderEntries VertexShaders;
};
