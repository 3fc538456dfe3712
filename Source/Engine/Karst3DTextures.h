// Stand-in for the texture cache, with the operations the engine calls: an ordered list
// of texture objects addressed by index (-1 none), binding calls that only record, and
// the release and restore of render targets around a device reset.
#pragma once

#include "Karst3DStandInTrace.h"
#include "Karst3DTexture.h"
#include "PlatformConvert.h"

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
    // Blend mode (0 to 13, -1 off) of the blend table; recorded only.
    void SetBlendMode(int32_t mode)
    {
        BlendMode = mode;
        TraceStandIn("Textures.SetBlendMode");
    }
    // The slot of that name (any case), else a new static texture named so; its index.
    int32_t Load(const std::string& fileName)
    {
        int32_t index = IndexOfName(fileName);
        if (index >= 0)
            return index;
        index = Add(0);
        Items.back()->Name = fileName;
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
    int32_t BlendMode = 0;

private:
    std::vector<std::unique_ptr<TKarst3D_Texture>> Items;
};
