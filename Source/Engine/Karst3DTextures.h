// Stand-in for the texture cache, with the operations the engine calls: an ordered list
// of texture objects addressed by index (-1 none), binding and blend calls that only
// record what was bound last, and the release and restore of render targets around a
// device reset.
#pragma once

#include "Karst3DStandInTrace.h"
#include "Karst3DTexture.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_ShaderList;

struct TKarst3D_TextureBinding
{
    bool WithLightmap = false;
    int32_t Index = -1, Lightmap = -1;
    bool operator==(const TKarst3D_TextureBinding&) const = default;
};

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
        BoundLightmap = -1;
        Record({false, index, -1});
        TraceStandIn("Textures.SetTexture");
    }
    void SetTextureWithLightmap(int32_t index, int32_t lightmap)
    {
        Bound = index;
        BoundLightmap = lightmap;
        Record({true, index, lightmap});
        TraceStandIn("Textures.SetTextureWithLightmap");
    }
    // Blend mode m with depth writes on and alpha test off.
    void SetBlendMode(int32_t mode)
    {
        BlendMode = mode;
        TraceStandIn("Textures.SetBlendMode");
    }
    // The index last given to SetTexture.
    int32_t GetCurrent() const { return Bound; }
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
        else if (kind == 1)
            Items.push_back(std::make_unique<TKarst3D_MultiTexture>());
        else
            Items.push_back(std::make_unique<TKarst3D_StaticTexture>());
        return Count() - 1;
    }
    // The slot whose name matches (any case); else a new static slot named so when
    // BasePath + name is a file; -1 for an empty or unknown name.
    int32_t Load(const std::string& name)
    {
        if (name.empty())
            return -1;
        const int32_t known = IndexOfName(name);
        if (known != -1 || !Platform::FileExists(DataPath + name))
            return known;
        const int32_t index = Add(0);
        Items[static_cast<size_t>(index)]->Name = name;
        return index;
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
    int32_t BoundLightmap = -1;
    int32_t BlendMode = -1;
    std::vector<TKarst3D_TextureBinding> Bindings; // every binding call, in order

private:
    // Keeps the last few thousand bindings so a running program does not grow.
    void Record(const TKarst3D_TextureBinding& binding)
    {
        if (Bindings.size() >= 4096)
            Bindings.clear();
        Bindings.push_back(binding);
    }

    std::vector<std::unique_ptr<TKarst3D_Texture>> Items;
};
