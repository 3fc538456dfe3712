// The texture cache: the only way the engine and the game reach textures. An ordered list
// of texture objects (Karst3DTexture.h) addressed by index, -1 meaning none; an index
// stays valid until Clear. Loads a file name at most once (names compare without regard
// to case), binds a texture with the blend mode and stage states its kind asks for, adds
// a lightmap on the next free stage, advances animated materials and render targets,
// and releases and re-creates render targets and cube maps around a device reset.
//
// Owns: the texture objects. Calls: the screen's device (every call is skipped while the
// screen has none, the bookkeeping still runs), the shader list (not owned), the log; the
// render targets' animations draw with the renderer handed in by SetRender.
// Reads: files below BasePath, through the kinds.
//
// Three remembered values keep binding cheap: SetTexture returns at once for the index
// bound last, SetBlend for the mode applied last, ResetStages while StagesReset holds.
// A hash index of the lower-cased names beside the list keeps the look-up by name in
// constant time: a slot is taken into it at the first look-up after it was added (its
// maker, the cache's own load included, names it before that); a look-up that meets a slot
// renamed since rebuilds the index.
#pragma once

#include "D3D9.h"
#include "Karst3DTexture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TVexelScreen;
class TKarst3D_ShaderList;
class TKarst3D_Render;

class TKarst3D_Textures
{
public:
    explicit TKarst3D_Textures(const std::string& dataPath);
    ~TKarst3D_Textures();
    TKarst3D_Textures(const TKarst3D_Textures&) = delete;
    TKarst3D_Textures& operator=(const TKarst3D_Textures&) = delete;

    // Stores both, gives the shader list the screen, turns blending off, resets the stages.
    void Initialize(TVexelScreen* screen, TKarst3D_ShaderList* shaders);
    // The renderer render-target animations draw their quads with (not owned; nullptr: none).
    void SetRender(TKarst3D_Render* render) { Render = render; }
    int32_t Count() const { return static_cast<int32_t>(Items.size()); }
    // Appends an empty texture of kind 0, 1, 2, 3 or 5 and returns its index; -1 (nothing
    // added) for any other kind.
    int32_t Add(int32_t kind);
    // The index of the file (loaded now when no slot has the name); -1 for an empty name,
    // a missing file or an unsupported extension (each logged). A slot whose own load
    // failed is still returned. Errors a kind raises while reading its file pass through.
    int32_t Load(const std::string& fileName);
    // Has an image file below the base path read and decoded ahead on other threads, for a
    // later Load of the same name to take up: its slot, log line and result stay what they
    // would have been, and nothing is reported ahead of it. DropPrefetched forgets the files
    // not loaded.
    static void Prefetch(const std::string& basePath, const std::string& fileName);
    static void DropPrefetched();
    // First slot whose Name equals the name without regard to case; -1 when none.
    int32_t IndexOfName(const std::string& name) const;
    // The texture at the index; nullptr outside the list.
    TKarst3D_Texture* Get(int32_t index) const;
    // Binds the texture on stage 0 (a material on its stages); -1 or any index outside the
    // list unbinds. An unloaded slot leaves the device as it was.
    void SetTexture(int32_t index);
    // SetTexture, then the lightmap on the stage after the last one used (when one is left).
    void SetTextureWithLightmap(int32_t index, int32_t lightmap);
    // Blend mode 0..13 (other values: mode 0's factors), -1 blending off. Returns at once
    // when the mode is the one applied last: the Z-write and alpha-test arguments are then
    // not applied either (kept as the system does it).
    void SetBlend(int32_t mode, bool zWrite, bool alphaTest);
    // SetBlend(mode, True, False).
    void SetBlendMode(int32_t mode);
    // Writes texture, colour operation and coordinate source of stage n (0..7).
    void ApplyStage(const TKarst3D_TextureStage& stage, int32_t n);
    // The default stage states (stage 0 modulates its texture, 1..7 disabled).
    void ResetStages();
    // Loads the textures a material's stages and frames name; a stage without one gets 0.
    void LoadMaterialTextures(int32_t index);
    // Advances animated materials and plays render-target animations; dt in seconds.
    void Update(float dt);
    // Unloads and drops every texture, unbinds all stages and clears the shader list.
    void Clear();
    // Before a device reset: render targets and cube maps let go of their textures.
    void ReleaseVolatile();
    // After it: they are re-created; the remembered binding is forgotten.
    void RestoreVolatile();
    int32_t GetCurrent() const { return CurrentIndex; }

    TVexelScreen* Screen = nullptr;
    // The index last given to SetTexture (-1 after an unbind). It starts at 0, as the
    // system has it: slot 0 binds only after something else was bound (the engine's frame
    // unbinds first).
    int32_t CurrentIndex = 0;
    int32_t LastStage = 0; // highest stage the last bind used (-1 none); a lightmap goes next
    std::string BasePath;
    int32_t CurrentBlend = 0;               // -1: blending off
    bool StagesReset = false;               // the stage states are exactly those ResetStages writes
    TKarst3D_ShaderList* Shaders = nullptr; // not owned
    TKarst3D_Render* Render = nullptr;      // not owned

private:
    // Materials being bound, innermost last; a material met twice leads back to itself.
    class MaterialChain
    {
    public:
        bool Contains(int32_t index) const;
        bool Push(int32_t index);
        void Pop() { --Depth; }

    private:
        std::array<int32_t, 16> Indices{};
        int32_t Depth = 0;
    };

    IDirect3DDevice9* Device() const;
    void BindStage0(IDirect3DBaseTexture9* texture);
    void BindMaterial(int32_t index, TKarst3D_MultiTexture& material);
    void ApplyStageWith(const TKarst3D_TextureStage& stage, int32_t textureIndex, int32_t n);
    void ApplyMaterialStage(const TKarst3D_TextureStage& stage, int32_t index, int32_t n,
                            TKarst3D_MultiTexture& material);
    bool EnterMaterial(int32_t index, TKarst3D_MultiTexture& material);
    void UnbindAll();
    void RebuildCube(TKarst3D_CubeTexture& cube);
    // Takes the slots added since the last look-up into the name index.
    void IndexNewSlots() const;
    void RebuildNameIndex() const;

    std::vector<std::unique_ptr<TKarst3D_Texture>> Items;
    // Names as the cache compares them, without regard to the case of A-Z, looked up from the
    // text as given (no lower-cased copy is made for a look-up).
    struct NameHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const;
    };
    struct NameEqual
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    mutable std::unordered_map<std::string, int32_t, NameHash, NameEqual> FirstSlotOfName; // lower-cased name
    mutable std::vector<std::string> IndexedNames; // the names of the slots taken in, lower-cased
    MaterialChain Chain;
};
