// Stand-in for the texture cache, with the operations the engine calls: an ordered list
// of texture objects addressed by index (-1 none), binding calls that only record, and
// the release and restore of render targets around a device reset.
#pragma once

#include "Karst3DStandInTrace.h"
#include "Karst3DTexture.h"
#include "Karst3DLog.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_ShaderList;

class TKarst3D_Textures
{
public:
    explicit TKarst3D_Textures(const std::string& dataPath) : DataPath(dataPath) {}

    void Initialize(TVexelScreen* screen, TKarst3D_ShaderList* /*shaderList*/)
    {
        Screen = screen;
        TraceStandIn("Textures.Initialize");
    }
    void ResetStages() { TraceStandIn("Textures.ResetStages"); }
    void SetTexture(int32_t index)
    {
        Bound = index;
        TraceStandIn("Textures.SetTexture");
    }
    void SetTextureWithLightmap(int32_t index, int32_t /*lightmap*/)
    {
        Bound = index;
        TraceStandIn("Textures.SetTextureWithLightmap");
    }
    // The index last passed to SetTexture.
    int32_t GetCurrent() const { return Bound; }
    // An empty name gives -1; a name already in the cache its slot; a missing file an error
    // line and -1; otherwise a new static slot of that name (nothing is read).
    int32_t Load(const std::string& name)
    {
        if (name.empty())
            return -1;
        int32_t index = IndexOfName(name);
        if (index >= 0)
            return index;
        if (!Platform::FileExists(Platform::ResolvePath(DataPath + name))) {
            WriteLog("Error loading texture " + DataPath + name + ", No such file or directory");
            return -1;
        }
        index = Add(0);
        Items[static_cast<size_t>(index)]->Name = name;
        return index;
    }
    void Update(float /*dt*/) { TraceStandIn("Textures.Update"); }
    void Clear()
    {
        Items.clear();
        TraceStandIn("Textures.Clear");
    }
    void ReleaseVolatile() { TraceStandIn("Textures.ReleaseVolatile"); }
    void RestoreVolatile() { TraceStandIn("Textures.RestoreVolatile"); }
    // Appends an empty texture of the kind (0 static, 2 render target); its index.
    int32_t Add(int32_t kind)
    {
        if (kind == 2)
            Items.push_back(std::make_unique<TKarst3D_RenderTarget>());
        else
            Items.push_back(std::make_unique<TKarst3D_StaticTexture>());
        return Count() - 1;
    }
    // The index of the texture of that name (any case); -1 when none.
    int32_t IndexOfName(const std::string& name) const
    {
        for (int32_t i = 0; i < Count(); ++i)
            if (Platform::SameText(Items[static_cast<size_t>(i)]->Name, name))
                return i;
        return -1;
    }
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // nullptr for an index out of range.
    TKarst3D_Texture* Get(int32_t index) const
    {
        return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)].get() : nullptr;
    }

    std::string DataPath;
    TVexelScreen* Screen = nullptr;
    int32_t Bound = -1;

private:
    std::vector<std::unique_ptr<TKarst3D_Texture>> Items;
};
