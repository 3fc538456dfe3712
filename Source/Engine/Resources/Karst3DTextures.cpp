#include "Karst3DTextures.h"

#include "D3DXTexture.h"
#include "Karst3DLog.h"
#include "Karst3DShader.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelScreen.h"

#include <exception>

namespace
{
// BindMaterial indexes a material's Stages array up to this count, so the two sizes must stay
// equal.
constexpr int32_t kStageCount = 8;

struct BlendPair
{
    DWORD Source, Dest;
};

// A material's BlendMode is the position in this table, so entries must not be reordered. Entry 0,
// ordinary alpha blending, also serves numbers outside the table; -1 is no entry and means
// blending off.
constexpr BlendPair kBlendModes[] = {
    {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {D3DBLEND_ONE, D3DBLEND_ONE},
    {D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
    {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {D3DBLEND_ZERO, D3DBLEND_SRCALPHA},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
    {D3DBLEND_SRCCOLOR, D3DBLEND_SRCCOLOR},
    {D3DBLEND_DESTCOLOR, D3DBLEND_DESTCOLOR},
    {D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR},
    {D3DBLEND_INVDESTCOLOR, D3DBLEND_INVDESTCOLOR},
};

// Stage operation numbers 0..23; 6 and 7 are the same operation.
constexpr DWORD kStageOperations[] = {
    D3DTOP_SELECTARG1,
    D3DTOP_MODULATE,
    D3DTOP_MODULATE2X,
    D3DTOP_MODULATE4X,
    D3DTOP_ADD,
    D3DTOP_ADDSIGNED,
    D3DTOP_ADDSIGNED2X,
    D3DTOP_ADDSIGNED2X,
    D3DTOP_SUBTRACT,
    D3DTOP_BLENDDIFFUSEALPHA,
    D3DTOP_BLENDTEXTUREALPHA,
    D3DTOP_BLENDFACTORALPHA,
    D3DTOP_BLENDTEXTUREALPHAPM,
    D3DTOP_BLENDCURRENTALPHA,
    D3DTOP_PREMODULATE,
    D3DTOP_MODULATEALPHA_ADDCOLOR,
    D3DTOP_MODULATECOLOR_ADDALPHA,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA,
    D3DTOP_BUMPENVMAP,
    D3DTOP_BUMPENVMAPLUMINANCE,
    D3DTOP_DOTPRODUCT3,
    D3DTOP_MULTIPLYADD,
    D3DTOP_LERP,
};
// Positions in kStageOperations of BUMPENVMAP and BUMPENVMAPLUMINANCE, the operations that read
// the bump matrix; they must move along with the table.
constexpr uint8_t kFirstBumpOperation = 19, kLastBumpOperation = 20;

// Coordinate sources 0..5: first set, camera-space normal, position, reflection vector,
// sphere map, second set.
constexpr DWORD kCoordinateSources[] = {
    0,
    D3DTSS_TCI_CAMERASPACENORMAL,
    D3DTSS_TCI_CAMERASPACEPOSITION,
    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR,
    D3DTSS_TCI_SPHEREMAP,
    1,
};

// Expects the extension in lower case with its dot. The caller must test known, because the kind
// returned for an unknown extension is also the valid kind 0.
uint8_t KindOfExtension(const std::string& extension, bool& known)
{
    known = true;
    if (extension == ".ntx")
        return tkMaterial;
    if (extension == ".rtx")
        return tkRenderTarget;
    if (extension == ".ctx")
        return tkCube;
    if (extension == ".avi" || extension == ".mpg")
        return tkVideo;
    for (const char* image : {".jpg", ".bmp", ".dib", ".png", ".tga", ".dds"})
        if (extension == image)
            return tkStatic;
    known = false;
    return tkStatic;
}
}

// Only the first Depth entries belong to the chain; whatever lies behind them is not looked at.
bool TKarst3D_Textures::MaterialChain::Contains(int32_t index) const
{
    for (int32_t i = 0; i < Depth; ++i)
        if (Indices[static_cast<size_t>(i)] == index)
            return true;
    return false;
}

// Refuses an index already in the chain and also any index once the array is full, so nesting is
// bounded in both ways. With 4 and 7 in the chain, 9 is accepted but a second 4 is not. Each
// successful Push needs one Pop.
bool TKarst3D_Textures::MaterialChain::Push(int32_t index)
{
    if (Depth >= static_cast<int32_t>(Indices.size()) || Contains(index))
        return false;
    Indices[static_cast<size_t>(Depth++)] = index;
    return true;
}

TKarst3D_Textures::TKarst3D_Textures(const std::string& dataPath) : BasePath(dataPath) {}

TKarst3D_Textures::~TKarst3D_Textures() = default;

void TKarst3D_Textures::Initialize(TVexelScreen* screen, TKarst3D_ShaderList* shaders)
{
    Screen = screen;
    Shaders = shaders;
    if (Shaders != nullptr)
        Shaders->SetScreen(screen);
    SetBlendMode(-1);
    ResetStages();
}

IDirect3DDevice9* TKarst3D_Textures::Device() const { return DeviceOf(Screen); }

// The new slot goes to the end, so existing indices stay valid. Any other kind, such as 4, gives
// -1 and adds nothing.
int32_t TKarst3D_Textures::Add(int32_t kind)
{
    std::unique_ptr<TKarst3D_Texture> texture;
    switch (kind) {
    case tkStatic: texture = std::make_unique<TKarst3D_StaticTexture>(this); break;
    case tkMaterial: texture = std::make_unique<TKarst3D_MultiTexture>(this); break;
    case tkRenderTarget: texture = std::make_unique<TKarst3D_RenderTarget>(this, Screen); break;
    case tkVideo: texture = std::make_unique<TKarst3D_VideoTexture>(this, Screen); break;
    case tkCube: texture = std::make_unique<TKarst3D_CubeTexture>(this); break;
    default: return -1;
    }
    Items.push_back(std::move(texture));
    return Count() - 1;
}

int32_t TKarst3D_Textures::Load(const std::string& fileName)
{
    if (fileName.empty())
        return -1;
    const int32_t existing = IndexOfName(fileName);
    if (existing >= 0)
        return existing;
    const std::string path = BasePath + fileName;
    if (!Platform::FileExists(Platform::ResolveBelow(BasePath, fileName))) {
        WriteLog("Error loading texture " + path + ", No such file or directory");
        return -1;
    }
    bool known = false;
    const uint8_t kind = KindOfExtension(Platform::LowerCase(Platform::ExtractFileExt(path)), known);
    if (!known) {
        WriteLog("Unable to load texture " + path + ", unsupported file format!");
        return -1;
    }
    const int32_t index = Add(kind);
    Get(index)->LoadFromFile(BasePath, fileName, Screen);
    if (kind == tkMaterial)
        LoadMaterialTextures(index);
    return index;
}

void TKarst3D_Textures::Prefetch(const std::string& basePath, const std::string& fileName)
{
    const std::string path = Platform::ResolveBelow(basePath, fileName, false);
    if (!path.empty())
        D3DXPrefetchTextureFile(path.c_str());
}

void TKarst3D_Textures::DropPrefetched() { D3DXDropPrefetchedTextures(); }

int32_t TKarst3D_Textures::IndexOfName(const std::string& name) const
{
    IndexNewSlots();
    auto found = FirstSlotOfName.find(std::string_view(name));
    if (found == FirstSlotOfName.end())
        return -1;
    if (Platform::SameText(Items[static_cast<size_t>(found->second)]->Name, name))
        return found->second;
    RebuildNameIndex();
    found = FirstSlotOfName.find(std::string_view(name));
    return found != FirstSlotOfName.end() ? found->second : -1;
}

// FNV-1a over the lower-cased bytes, so that names equal without regard to case hash alike.
size_t TKarst3D_Textures::NameHash::operator()(std::string_view name) const
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        hash = (hash ^ static_cast<uint8_t>(lower)) * 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

bool TKarst3D_Textures::NameEqual::operator()(std::string_view a, std::string_view b) const
{
    return Platform::SameText(a, b);
}

// The length of IndexedNames is the number of slots already indexed, so only later ones are added.
// try_emplace keeps an existing entry: if slots 2 and 5 share a name, the lookup gives 2.
void TKarst3D_Textures::IndexNewSlots() const
{
    for (size_t i = IndexedNames.size(); i < Items.size(); ++i) {
        IndexedNames.push_back(Platform::LowerCase(Items[i]->Name));
        FirstSlotOfName.try_emplace(IndexedNames.back(), static_cast<int32_t>(i));
    }
}

void TKarst3D_Textures::RebuildNameIndex() const
{
    // Both containers must be emptied together, because IndexNewSlots starts at the length of
    // IndexedNames.
    FirstSlotOfName.clear();
    IndexedNames.clear();
    IndexNewSlots();
}

// Any index outside the list gives nullptr, so callers can pass -1 for none. The objects are held
// by pointer and stay where they are when the list grows.
TKarst3D_Texture* TKarst3D_Textures::Get(int32_t index) const
{
    return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)].get() : nullptr;
}

void TKarst3D_Textures::BindStage0(IDirect3DBaseTexture9* texture)
{
    if (IDirect3DDevice9* device = Device())
        device->SetTexture(0, texture);
}

void TKarst3D_Textures::SetTexture(int32_t index)
{
    // A repeated index sends nothing to the device, so a video bound twice in a row advances once.
    if (index == CurrentIndex)
        return;
    CurrentIndex = index;
    TKarst3D_Texture* texture = Get(index);
    if (texture == nullptr) {
        BindStage0(nullptr);
        // With -1 here, SetTextureWithLightmap places the lightmap on stage 0.
        LastStage = -1;
        SetBlendMode(-1);
        ResetStages();
        return;
    }
    if (!texture->Loaded)
        return;
    switch (texture->Kind) {
    case tkMaterial: BindMaterial(index, static_cast<TKarst3D_MultiTexture&>(*texture)); return;
    case tkRenderTarget:
        ResetStages();
        if (texture->FlatTexture() == nullptr) {
            BindStage0(nullptr);
            return;
        }
        break;
    case tkVideo: {
        ResetStages();
        // The present frame is bound before Advance asks for the next one, which shows at a later
        // bind.
        BindStage0(texture->StageTexture());
        LastStage = 0;
        static_cast<TKarst3D_VideoTexture&>(*texture).Advance();
        SetBlendMode(0);
        return;
    }
    default: ResetStages(); break;
    }
    BindStage0(texture->StageTexture());
    // Stage 0 is now the highest in use, so a lightmap goes to stage 1.
    LastStage = 0;
    SetBlendMode(0);
}

// True means the index was pushed and the caller must Pop it. A refusal, whether from a loop or a
// full chain, is logged once per material, since binding may repeat every frame.
bool TKarst3D_Textures::EnterMaterial(int32_t index, TKarst3D_MultiTexture& material)
{
    if (Chain.Push(index))
        return true;
    if (!material.CycleReported) {
        material.CycleReported = true;
        Karst3DLogForm().Error("Material leads back to itself: " + material.Name);
    }
    return false;
}

// An animated material shows its current frame; any other binds its eight stages. Depth
// writes are switched off for ZWrite True (the material flag means "no depth writes").
void TKarst3D_Textures::BindMaterial(int32_t index, TKarst3D_MultiTexture& material)
{
    if (material.UseAnimation) {
        if (!EnterMaterial(index, material))
            return;
        // The inner call leaves the frame's index in CurrentIndex. If material 5 shows slot 8,
        // CurrentIndex ends as 8, so the next SetTexture(5) is not taken for a repeat and can pick
        // up a new frame.
        SetTexture(material.CurrentFrameTexture);
        Chain.Pop();
        return;
    }
    SetBlend(material.BlendMode, !material.ZWrite, material.AlphaTest);
    bool allEnabled = true;
    for (int32_t n = 0; n < kStageCount; ++n) {
        const TKarst3D_TextureStage& stage = material.Stages[static_cast<size_t>(n)];
        // LastStage becomes the stage before the first disabled one. With stages 0 and 1 enabled,
        // 2 disabled and 3 enabled it is 1, and a lightmap would go to stage 2. The later stages
        // are still applied.
        if (allEnabled && !stage.Enabled) {
            LastStage = n - 1;
            allEnabled = false;
        }
        ApplyStage(stage, n);
    }
    if (allEnabled)
        LastStage = kStageCount - 1;
}

void TKarst3D_Textures::SetTextureWithLightmap(int32_t index, int32_t lightmap)
{
    SetTexture(index);
    // No lightmap is added when none is given or when stage 7 is already in use.
    if (lightmap < 0 || LastStage >= kStageCount - 1)
        return;
    TKarst3D_TextureStage stage;
    stage.Enabled = true;
    stage.TextureIndex = lightmap;
    // Without a base texture the lightmap is shown alone (operation 0, SELECTARG1). Over a
    // texture, operation 2 multiplies and doubles, so a lightmap value of 0.5 leaves the colour
    // unchanged and brighter values lighten it.
    stage.BlendMode = LastStage == -1 ? 0 : 2;
    // Coordinate source 5 is the second texture coordinate set of the vertices.
    stage.TextureCoor = 5;
    ApplyStage(stage, LastStage + 1);
}

void TKarst3D_Textures::SetBlend(int32_t mode, bool zWrite, bool alphaTest)
{
    if (mode == CurrentBlend)
        return;
    IDirect3DDevice9* device = Device();
    if (device != nullptr) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest ? TRUE : FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, zWrite ? TRUE : FALSE);
    }
    // Blending is switched off and the factors are left as they are; a later mode sets its own
    // pair.
    if (mode == -1) {
        if (device != nullptr)
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        CurrentBlend = -1;
        return;
    }
    // Needed only when coming from -1, because blending stays enabled between the other modes.
    if (CurrentBlend == -1 && device != nullptr)
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const bool listed = mode >= 0 && mode < static_cast<int32_t>(std::size(kBlendModes));
    const BlendPair& pair = kBlendModes[listed ? static_cast<size_t>(mode) : 0];
    if (device != nullptr) {
        device->SetRenderState(D3DRS_SRCBLEND, pair.Source);
        device->SetRenderState(D3DRS_DESTBLEND, pair.Dest);
    }
    // Stores the number asked for, not the entry used: mode 99 blends with entry 0 but is
    // remembered as 99.
    CurrentBlend = mode;
}

void TKarst3D_Textures::SetBlendMode(int32_t mode) { SetBlend(mode, true, false); }

void TKarst3D_Textures::ApplyStage(const TKarst3D_TextureStage& stage, int32_t n)
{
    // The range is tested here because ApplyStageWith passes n on to the device unchecked.
    if (n >= 0 && n < kStageCount)
        ApplyStageWith(stage, stage.TextureIndex, n);
}

// Takes the texture index apart from the stage, so that ApplyMaterialStage can put an animation
// frame in place of the stage's own texture without altering the material.
void TKarst3D_Textures::ApplyStageWith(const TKarst3D_TextureStage& stage, int32_t textureIndex, int32_t n)
{
    IDirect3DDevice9* device = Device();
    const DWORD unit = static_cast<DWORD>(n);
    if (!stage.Enabled) {
        if (device != nullptr) {
            device->SetTextureStageState(unit, D3DTSS_COLOROP, D3DTOP_DISABLE);
            device->SetTextureStageState(unit, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
        // The stages no longer have their default setup, so the next ResetStages must send it
        // again.
        StagesReset = false;
        return;
    }
    TKarst3D_Texture* texture = Get(textureIndex);
    // For a material the frame is applied by a nested call, after which the settings below are
    // sent a second time from the same stage, with the same result.
    if (texture != nullptr && texture->Kind == tkMaterial)
        ApplyMaterialStage(stage, textureIndex, n, static_cast<TKarst3D_MultiTexture&>(*texture));
    else if (texture != nullptr && device != nullptr)
        device->SetTexture(unit, texture->StageTexture());
    if (device != nullptr) {
        // Numbers above 23 are outside the table and leave the unit's colour operation as it was.
        if (stage.BlendMode < std::size(kStageOperations))
            device->SetTextureStageState(unit, D3DTSS_COLOROP, kStageOperations[stage.BlendMode]);
        // The device takes these reals as the bit pattern of a float in a DWORD, so 1.0 must
        // arrive as 0x3F800000 and not as the integer 1.
        if (stage.BlendMode >= kFirstBumpOperation && stage.BlendMode <= kLastBumpOperation) {
            device->SetTextureStageState(unit, D3DTSS_BUMPENVMAT00, SingleAsDWord(stage.Mat00));
            device->SetTextureStageState(unit, D3DTSS_BUMPENVMAT01, SingleAsDWord(stage.Mat01));
            device->SetTextureStageState(unit, D3DTSS_BUMPENVMAT10, SingleAsDWord(stage.Mat10));
            device->SetTextureStageState(unit, D3DTSS_BUMPENVMAT11, SingleAsDWord(stage.Mat11));
            device->SetTextureStageState(unit, D3DTSS_BUMPENVLSCALE, SingleAsDWord(stage.Scale));
            device->SetTextureStageState(unit, D3DTSS_BUMPENVLOFFSET, SingleAsDWord(stage.Offset));
        }
        if (stage.TextureCoor < std::size(kCoordinateSources))
            device->SetTextureStageState(unit, D3DTSS_TEXCOORDINDEX, kCoordinateSources[stage.TextureCoor]);
    }
    StagesReset = false;
}

// A stage naming an animated material binds its current frame (the stage is applied
// again with the frame's index); a material without animation binds nothing.
void TKarst3D_Textures::ApplyMaterialStage(const TKarst3D_TextureStage& stage, int32_t index, int32_t n,
                                           TKarst3D_MultiTexture& material)
{
    // The test for animation comes first, so a material without one is never pushed and the Pop
    // below matches a successful push.
    if (!material.UseAnimation || !EnterMaterial(index, material))
        return;
    ApplyStageWith(stage, material.CurrentFrameTexture, n);
    Chain.Pop();
}

// Returns to a single texture multiplied with the vertex colour, its alpha taken from the texture
// alone, and switches off stages 1 to 7. Skipped while StagesReset says that nothing has been
// applied since.
void TKarst3D_Textures::ResetStages()
{
    if (StagesReset)
        return;
    if (IDirect3DDevice9* device = Device()) {
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        for (DWORD stage = 1; stage < kStageCount; ++stage) {
            device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
            // The arguments are set even for disabled stages, because ApplyStageWith sets the
            // operation but not its arguments.
            device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        }
    }
    StagesReset = true;
}

void TKarst3D_Textures::LoadMaterialTextures(int32_t index)
{
    TKarst3D_Texture* texture = Get(index);
    if (texture == nullptr || texture->Kind != tkMaterial)
        return;
    auto& material = static_cast<TKarst3D_MultiTexture&>(*texture);
    // Load may append to the list meanwhile; the material reference stays valid because the list
    // holds pointers.
    for (TKarst3D_TextureStage& stage : material.Stages) {
        const int32_t loaded = stage.Texture.empty() ? -1 : Load(stage.Texture);
        // Kept as the system does it: a stage without a texture names slot 0, not none.
        stage.TextureIndex = loaded < 0 ? 0 : loaded;
    }
    for (TKarst3D_TextureAnimation& frame : material.Animation)
        frame.TextureIndex = Load(frame.Texture);
}

void TKarst3D_Textures::Update(float dt)
{
    for (int32_t i = 0; i < Count(); ++i) {
        TKarst3D_Texture* texture = Items[static_cast<size_t>(i)].get();
        if (texture->Kind == tkMaterial) {
            auto& material = static_cast<TKarst3D_MultiTexture&>(*texture);
            // Only the current frame number moves here; the device sees it when the material is
            // next bound.
            if (material.UseAnimation)
                material.Update(dt);
        } else if (texture->Kind == tkRenderTarget) {
            static_cast<TKarst3D_RenderTarget&>(*texture).Update(dt);
        }
    }
}

// The device lets go of every texture the cache bound, and the cache forgets what it
// bound: after a clear or a reset the next bind of any index goes to the device.
void TKarst3D_Textures::UnbindAll()
{
    if (IDirect3DDevice9* device = Device())
        for (DWORD stage = 0; stage < kStageCount; ++stage)
            device->SetTexture(stage, nullptr);
    CurrentIndex = -1;
    LastStage = -1;
}

void TKarst3D_Textures::Clear()
{
    // The device holds its own references to bound textures, so they are unbound before the
    // objects go.
    UnbindAll();
    while (!Items.empty()) {
        Items.back()->Unload();
        Items.pop_back();
    }
    // Indices given out earlier are invalid from here on, and the name index must go with the
    // slots or lookups would point beyond the list.
    FirstSlotOfName.clear();
    IndexedNames.clear();
    if (Shaders != nullptr)
        Shaders->Clear();
}

void TKarst3D_Textures::ReleaseVolatile()
{
    // A reset needs every default-pool texture released, and one that is still bound would be kept
    // alive by the device.
    UnbindAll();
    for (int32_t i = 0; i < Count(); ++i) {
        TKarst3D_Texture* texture = Items[static_cast<size_t>(i)].get();
        if (texture->Kind == tkRenderTarget) {
            auto& target = static_cast<TKarst3D_RenderTarget&>(*texture);
            if (!target.Texture)
                continue;
            // With Loaded false SetTexture passes over the target until CreateTexture succeeds.
            target.MarkLost();
            target.Texture.Reset();
            Karst3DLogForm().Debug("Render Target texture released: " + target.Name);
        } else if (texture->Kind == tkCube) {
            auto& cube = static_cast<TKarst3D_CubeTexture&>(*texture);
            if (!cube.CubeTexture)
                continue;
            // Loaded is not touched, so until the rebuild a bind of this cube sets a null texture.
            cube.CubeTexture.Reset();
            Karst3DLogForm().Debug("Cube Texture released: " + cube.Name);
        }
    }
}

// A face that names a file whose reader fails (a malformed material) would raise out of
// the device reset; the error is logged and the other textures are still restored.
void TKarst3D_Textures::RebuildCube(TKarst3D_CubeTexture& cube)
{
    try {
        cube.Build();
    } catch (const std::exception& error) {
        Karst3DLogForm().Error("Cube texture not rebuilt: " + cube.Name + ", " + error.what());
    }
    Karst3DLogForm().Debug("CUBE FOUND: " + cube.Name);
}

// Cube faces load through the cache, so the list may grow while this runs.
void TKarst3D_Textures::RestoreVolatile()
{
    // Count is read again on each pass, so slots appended by cube faces are visited as well.
    for (int32_t i = 0; i < Count(); ++i) {
        TKarst3D_Texture* texture = Items[static_cast<size_t>(i)].get();
        if (texture->Kind == tkRenderTarget) {
            auto& target = static_cast<TKarst3D_RenderTarget&>(*texture);
            // Uses the Width and Height stored by SetSize; the script is not read again.
            target.CreateTexture();
            target.Restore();
            Karst3DLogForm().Debug("RT FOUND: " + target.Name);
        } else if (texture->Kind == tkCube) {
            RebuildCube(static_cast<TKarst3D_CubeTexture&>(*texture));
        }
    }
    // Cube faces and other loads aside, the device has lost its bindings, so the records are
    // cleared and the next SetTexture and ResetStages send everything they cover.
    CurrentIndex = -1;
    LastStage = -1;
    StagesReset = false;
}
