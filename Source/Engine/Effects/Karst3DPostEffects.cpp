#include "Karst3DPostEffects.h"

#include "D3DXTexture.h"
#include "Karst3DOptions.h"
#include "Karst3DGUI.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr const char* kBlur1Name = "@System\\$HDR_BLUR1";
constexpr const char* kBlur2Name = "@System\\$HDR_BLUR2";
constexpr int32_t kMinScreenSize = 512; // the glow needs a screen wider and taller than this
// Blend modes of the cache's table.
constexpr int32_t kBlendAdd = 1;      // one x source + one x destination
constexpr int32_t kBlendScreen = 3;   // source colour x source + (1 - source colour) x destination
constexpr int32_t kBlendMultiply = 5; // destination x source colour

constexpr int32_t kBlendAlpha = 0; // source alpha x source + (1 - source alpha) x destination

// Device states a folded pass sets, put back as they were when it is done, so the texture
// cache's account of the stages and what the frame leaves stay true.
class SavedStates
{
public:
    explicit SavedStates(IDirect3DDevice9* device) : Device(device) { Device->GetFVF(&FVF); }
    ~SavedStates()
    {
        if (Transform)
            Device->SetTransform(D3DTS_TEXTURE0, &KeptTransform);
        if (Texture1)
            Device->SetTexture(1, KeptTexture1.Get());
        for (size_t i = Count; i-- > 0;) {
            const Entry& e = Entries[i];
            if (e.What == Entry::Stage)
                Device->SetTextureStageState(e.Unit, static_cast<D3DTEXTURESTAGESTATETYPE>(e.Type), e.Value);
            else if (e.What == Entry::Sampler)
                Device->SetSamplerState(e.Unit, static_cast<D3DSAMPLERSTATETYPE>(e.Type), e.Value);
            else
                Device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(e.Type), e.Value);
        }
        Device->SetFVF(FVF);
    }
    SavedStates(const SavedStates&) = delete;
    SavedStates& operator=(const SavedStates&) = delete;

    void Stage(DWORD unit, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        DWORD old = 0;
        Device->GetTextureStageState(unit, type, &old);
        Remember({Entry::Stage, unit, static_cast<DWORD>(type), old});
        Device->SetTextureStageState(unit, type, value);
    }
    void Sampler(DWORD unit, D3DSAMPLERSTATETYPE type, DWORD value)
    {
        DWORD old = 0;
        Device->GetSamplerState(unit, type, &old);
        Remember({Entry::Sampler, unit, static_cast<DWORD>(type), old});
        Device->SetSamplerState(unit, type, value);
    }
    void Render(D3DRENDERSTATETYPE type, DWORD value)
    {
        DWORD old = 0;
        Device->GetRenderState(type, &old);
        Remember({Entry::Render, 0, static_cast<DWORD>(type), old});
        Device->SetRenderState(type, value);
    }
    void TextureTransform0(const D3DMATRIX& matrix)
    {
        Transform = Transform || SUCCEEDED(Device->GetTransform(D3DTS_TEXTURE0, &KeptTransform));
        Device->SetTransform(D3DTS_TEXTURE0, &matrix);
    }
    void Stage1Texture(IDirect3DBaseTexture9* texture)
    {
        if (!Texture1)
            Device->GetTexture(1, KeptTexture1.ReleaseAndGetAddressOf());
        Texture1 = true;
        Device->SetTexture(1, texture);
    }

private:
    struct Entry
    {
        enum Kind : uint8_t
        {
            Stage,
            Sampler,
            Render
        } What;
        DWORD Unit, Type, Value;
    };
    void Remember(const Entry& entry)
    {
        if (Count < Entries.size())
            Entries[Count++] = entry;
    }

    IDirect3DDevice9* Device;
    DWORD FVF = 0;
    std::array<Entry, 16> Entries{};
    size_t Count = 0;
    bool Transform = false, Texture1 = false;
    D3DMATRIX KeptTransform{};
    ComPtr<IDirect3DBaseTexture9> KeptTexture1;
};

// The texture transform that takes the coordinates of one image's unit quad at a pixel to those
// of another's, both GUI percent rectangles (x, y, width, height) of the same target.
D3DMATRIX QuadToQuad(const float (&from)[4], const float (&to)[4])
{
    D3DMATRIX m{};
    // A 2D coordinate goes through the transform as (u, v, 1, 0): the offsets sit in the third row.
    m.m[0][0] = from[2] / to[2];
    m.m[1][1] = from[3] / to[3];
    m.m[2][0] = 2 * (from[0] - to[0]) / to[2];
    m.m[2][1] = 2 * (from[1] - to[1]) / to[3];
    m.m[2][2] = 1;
    m.m[3][3] = 1;
    return m;
}

// A GUI image's percent rectangle (X, Y, width, height) of its target.
struct Image
{
    float X, Y, Width, Height;
};

// Over one axis: the pixels [first, last) of a target of `size` pixels whose bilinear samples,
// through an image placed at `start` and `extent` percent of it, may take a texel of [from, to)
// of a source of `sourceSize` texels, whose addressing wraps.
void AxisReach(int32_t from, int32_t to, int32_t sourceSize, float start, float extent, int32_t size, int32_t& first,
               int32_t& last)
{
    constexpr double kMargin = 3; // beyond the footprint: the GUI's pixel shift and rounding
    const double origin = 2.0 * start / 100 * size, span = double(extent) / 100 * size;
    const double perTexel = span / sourceSize;
    double low = 1e30, high = -1e30;
    auto texels = [&](double a, double b) { // a pixel centre samples texels floor(q) and floor(q) + 1
        low = std::min(low, origin + (a - 0.5) * perTexel - 0.5 - kMargin);
        high = std::max(high, origin + (b + 1.5) * perTexel - 0.5 + kMargin);
    };
    texels(from, to - 1);
    if (from <= 0)
        texels(sourceSize, sourceSize); // texel 0 beside the last one, wrapped
    if (to >= sourceSize)
        texels(-1, -1);
    low = std::max(low, std::min(origin, origin + span) - kMargin);
    high = std::min(high, std::max(origin, origin + span) + kMargin);
    first = static_cast<int32_t>(std::clamp(std::floor(low), 0.0, double(size)));
    last = static_cast<int32_t>(std::clamp(std::ceil(high), 0.0, double(size)));
}

// The part of a width x height target that an image of the area's image can make non-black.
TKarst3D_GlowArea ReachOf(const TKarst3D_GlowArea& area, int32_t width, int32_t height, const Image& image)
{
    TKarst3D_GlowArea reach{width, height, 0, 0, 0, 0};
    if (area.Empty() || area.Width <= 0 || area.Height <= 0)
        return reach;
    AxisReach(area.Left, area.Right, area.Width, image.X, image.Width, width, reach.Left, reach.Right);
    AxisReach(area.Top, area.Bottom, area.Height, image.Y, image.Height, height, reach.Top, reach.Bottom);
    if (reach.Empty())
        reach.Left = reach.Top = reach.Right = reach.Bottom = 0;
    return reach;
}

// Both areas of one image.
TKarst3D_GlowArea Union(const TKarst3D_GlowArea& a, const TKarst3D_GlowArea& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return TKarst3D_GlowArea{a.Width,
                             a.Height,
                             std::min(a.Left, b.Left),
                             std::min(a.Top, b.Top),
                             std::max(a.Right, b.Right),
                             std::max(a.Bottom, b.Bottom)};
}

// Whether a texel's red, green or blue (its three low bytes) is above a limit. Below 128 a row is
// tested four bytes at a time: a byte's top bit after adding 127 - limit to its low seven bits,
// or its own top bit, says it is above.
class BrightTest
{
public:
    explicit BrightTest(int32_t above) : Limit(static_cast<uint8_t>(std::clamp(above, 0, 255)))
    {
        if (Limit < 128)
            Add = (0x7Fu - Limit) * 0x010101u;
    }
    bool At(const uint8_t* texels, UINT x) const
    {
        return std::max({texels[4 * x], texels[4 * x + 1], texels[4 * x + 2]}) > Limit;
    }
    bool AnyIn(const uint8_t* texels, UINT count) const
    {
        if (Limit >= 128) {
            for (UINT x = 0; x < count; ++x)
                if (At(texels, x))
                    return true;
            return false;
        }
        uint32_t above = 0;
        for (UINT x = 0; x < count; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, texels + size_t(x) * 4, 4);
            above |= ((texel & 0x7F7F7Fu) + Add) | texel;
        }
        return (above & 0x808080u) != 0;
    }

private:
    uint8_t Limit;
    uint32_t Add = 0;
};

class EngineCanvas : public TKarst3D_PostFXCanvas
{
public:
    explicit EngineCanvas(const TKarst3D_PostFXModules& modules) : Modules(modules) {}
    void CopyScreen(int32_t texture) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        ComPtr<IDirect3DSurface9> source;
        device->GetRenderTarget(0, source.ReleaseAndGetAddressOf());
        CopyInto(source, texture);
    }
    void CopyTarget(int32_t from, int32_t to) override
    {
        ComPtr<IDirect3DSurface9> source = Level0(from);
        CopyInto(source, to);
    }
    void SetCamera() override
    {
        if (Modules.GUI != nullptr)
            Modules.GUI->SetCamera();
    }
    void Bind(int32_t texture, int32_t blendMode) override
    {
        if (Modules.Textures == nullptr)
            return;
        Modules.Textures->SetTexture(texture);
        Modules.Textures->SetBlendMode(blendMode);
    }
    void DrawImage(float x, float y, float width, float height) override
    {
        if (Modules.GUI != nullptr)
            Modules.GUI->DrawImage(x, y, width, height);
    }
    void DrawFullScreen(int32_t texture) override
    {
        if (Modules.GUI != nullptr)
            Modules.GUI->DrawFullScreen(texture);
    }
    // The source copied whole into the current target, then its shifted image blended over that
    // as the GUI draws it.
    void DrawSpread(int32_t from, float x, float y, float width, float height) override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> target;
        if (device == nullptr || FAILED(device->GetRenderTarget(0, target.ReleaseAndGetAddressOf())))
            return;
        ComPtr<IDirect3DSurface9> source = Level0(from);
        if (source)
            device->StretchRect(source.Get(), nullptr, target.Get(), nullptr, D3DTEXF_NONE);
        Bind(from, kBlendScreen);
        DrawImage(x, y, width, height);
    }
    // Stage 0 samples the screen texture where the full-screen image would, through a texture
    // transform of the multiplying image's coordinates; stage 1 samples it where the multiplying
    // image does (same sampler) and passes the colour on; the fold does the blends.
    bool DrawBrightPass(int32_t screenTexture, int32_t multiplies) override
    {
        IDirect3DDevice9* device = Device();
        TKarst3D_Texture* texture = Texture(screenTexture);
        if (device == nullptr || Modules.GUI == nullptr || texture == nullptr || texture->StageTexture() == nullptr)
            return false;
        D3D9BlendFold fold;
        fold.Steps[0] = {D3D9BlendFold::kFoldStages, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
        fold.Steps[1] = {1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, static_cast<UINT>(std::max(multiplies, 0))};
        if (FAILED(device->SetBlendFold(&fold)))
            return false;
        Bind(screenTexture, kBlendAlpha);
        {
            SavedStates saved(device);
            static constexpr float kImage[4] = {0, 0, 100, 100}, kFullScreen[4] = {0.01f, 0.01f, 100.02f, 100.02f};
            saved.TextureTransform0(QuadToQuad(kImage, kFullScreen));
            saved.Stage(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            saved.Stage1Texture(texture->StageTexture());
            saved.Stage(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            saved.Stage(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            saved.Stage(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            saved.Stage(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            saved.Stage(1, D3DTSS_TEXCOORDINDEX, 0);
            for (D3DSAMPLERSTATETYPE type :
                 {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) {
                DWORD value = 0;
                device->GetSamplerState(0, type, &value);
                saved.Sampler(1, type, value);
            }
            DrawImage(kImage[0], kImage[1], kImage[2], kImage[3]);
        }
        device->SetBlendFold(nullptr);
        return true;
    }
    bool DrawSeed(int32_t texture, int32_t count, float x, float y, float width, float height) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr || Modules.GUI == nullptr)
            return false;
        D3D9BlendFold fold;
        fold.Steps[0] = {D3D9BlendFold::kFoldStages, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR,
                         static_cast<UINT>(std::max(count, 0))};
        if (FAILED(device->SetBlendFold(&fold)))
            return false;
        Bind(texture, kBlendScreen);
        DrawImage(x, y, width, height);
        device->SetBlendFold(nullptr);
        return true;
    }
    void PlainSampling(bool on) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        if (on) {
            device->GetRenderState(D3DRS_ZENABLE, &KeptDepth);
            device->GetSamplerState(0, D3DSAMP_MIPFILTER, &KeptMipFilter);
            device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
            device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        } else {
            device->SetRenderState(D3DRS_ZENABLE, KeptDepth);
            device->SetSamplerState(0, D3DSAMP_MIPFILTER, KeptMipFilter);
        }
    }
    // Through the device's memory copy, whose texels are then looked through.
    bool CopyScreenFindingBright(int32_t texture, int32_t above, TKarst3D_GlowArea& area) override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> source, dest = Level0(texture);
        D3D9Texels copy;
        if (device == nullptr || !dest || FAILED(device->GetRenderTarget(0, source.ReleaseAndGetAddressOf())) ||
            FAILED(device->CopyThroughMemory(source.Get(), dest.Get(), &copy)))
            return false;
        area = TKarst3D_GlowArea{
            int32_t(copy.Width), int32_t(copy.Height), int32_t(copy.Width), int32_t(copy.Height), 0, 0};
        const BrightTest bright(above);
        for (UINT y = 0; y < copy.Height; ++y) {
            const uint8_t* texels = copy.Bytes + size_t(y) * copy.Pitch;
            if (!bright.AnyIn(texels, copy.Width))
                continue;
            UINT first = 0, last = copy.Width - 1;
            while (!bright.At(texels, first))
                ++first;
            while (!bright.At(texels, last))
                --last;
            area.Left = std::min(area.Left, int32_t(first)), area.Right = std::max(area.Right, int32_t(last) + 1);
            area.Top = std::min(area.Top, int32_t(y)), area.Bottom = int32_t(y) + 1;
        }
        if (area.Empty())
            area.Left = area.Top = area.Right = area.Bottom = 0;
        return true;
    }
    bool KeepsAlpha() override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> current;
        D3DSURFACE_DESC desc{};
        return device == nullptr || FAILED(device->GetRenderTarget(0, current.ReleaseAndGetAddressOf())) ||
               FAILED(current->GetDesc(&desc)) || desc.Format != D3DFMT_X8R8G8B8;
    }
    // The area scaled out to whole pixels of the current target; an area that leaves nothing of it
    // holds nothing back.
    void Confine(const TKarst3D_GlowArea* area) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        if (!Confined)
            device->GetRenderState(D3DRS_SCISSORTESTENABLE, &KeptScissor);
        ComPtr<IDirect3DSurface9> current;
        D3DSURFACE_DESC desc{};
        RECT rect{};
        if (area != nullptr && area->Width > 0 && area->Height > 0 &&
            SUCCEEDED(device->GetRenderTarget(0, current.ReleaseAndGetAddressOf())) &&
            SUCCEEDED(current->GetDesc(&desc))) {
            auto scale = [](int32_t value, int32_t from, UINT to, bool up) {
                const int64_t scaled = int64_t{value} * int64_t{to};
                return LONG(std::clamp<int64_t>(up ? (scaled + from - 1) / from : scaled / from, 0, to));
            };
            rect = RECT{scale(area->Left, area->Width, desc.Width, false),
                        scale(area->Top, area->Height, desc.Height, false),
                        scale(area->Right, area->Width, desc.Width, true),
                        scale(area->Bottom, area->Height, desc.Height, true)};
        }
        Confined = rect.left < rect.right && rect.top < rect.bottom && SUCCEEDED(device->SetScissorRect(&rect));
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, Confined ? TRUE : KeptScissor);
    }
    bool SwitchTarget(int32_t target) override
    {
        ComPtr<IDirect3DSurface9> surface = Level0(target);
        IDirect3DDevice9* device = Device();
        return device != nullptr && surface && SUCCEEDED(device->SetRenderTarget(0, surface.Get()));
    }
    bool BeginRender(int32_t target) override
    {
        TKarst3D_RenderTarget* t = Target(target);
        return t != nullptr && t->BeginRender();
    }
    void ClearTarget(int32_t target) override
    {
        if (TKarst3D_RenderTarget* t = Target(target))
            t->Clear();
    }
    void EndRender(int32_t target) override
    {
        if (TKarst3D_RenderTarget* t = Target(target))
            t->EndRender();
    }

private:
    DWORD KeptDepth = D3DZB_TRUE, KeptMipFilter = D3DTEXF_NONE, KeptScissor = FALSE;
    bool Confined = false;

    IDirect3DDevice9* Device() const { return DeviceOf(Modules.Screen); }
    TKarst3D_Texture* Texture(int32_t index) const
    {
        return Modules.Textures != nullptr ? Modules.Textures->Get(index) : nullptr;
    }
    TKarst3D_RenderTarget* Target(int32_t index) const { return dynamic_cast<TKarst3D_RenderTarget*>(Texture(index)); }
    ComPtr<IDirect3DSurface9> Level0(int32_t index) const
    {
        ComPtr<IDirect3DSurface9> surface;
        TKarst3D_Texture* texture = Texture(index);
        IDirect3DTexture9* flat = texture != nullptr ? texture->FlatTexture() : nullptr;
        if (flat != nullptr)
            flat->GetSurfaceLevel(0, surface.ReleaseAndGetAddressOf());
        return surface;
    }
    // Results are not looked at: a failed copy leaves the texture as it was.
    void CopyInto(const ComPtr<IDirect3DSurface9>& source, int32_t texture) const
    {
        ComPtr<IDirect3DSurface9> dest = Level0(texture);
        if (source && dest)
            D3DXLoadSurfaceFromSurface(dest.Get(), nullptr, nullptr, source.Get(), nullptr, nullptr, D3DX_FILTER_NONE,
                                       0);
    }

    TKarst3D_PostFXModules Modules;
};
}

std::unique_ptr<TKarst3D_PostFXCanvas> MakeEngineCanvas(const TKarst3D_PostFXModules& modules)
{
    return std::make_unique<EngineCanvas>(modules);
}

TKarst3D_PostFXGlow::TKarst3D_PostFXGlow(const TKarst3D_PostFXModules& modules)
    : Modules(modules), OwnCanvas(MakeEngineCanvas(modules))
{}

void TKarst3D_PostFXGlow::CreateTargets()
{
    if (!Enabled || Modules.Textures == nullptr)
        return;
    if (Modules.Options != nullptr)
        Modules.Options->SetScreenTexture(true);
    Blur1Index = FindOrAddTarget(kBlur1Name);
    Blur2Index = FindOrAddTarget(kBlur2Name);
}

int32_t TKarst3D_PostFXGlow::FindOrAddTarget(const char* name)
{
    TKarst3D_Textures& textures = *Modules.Textures;
    int32_t index = textures.IndexOfName(name);
    if (index < 0)
        index = textures.Add(tkRenderTarget);
    TKarst3D_Texture* texture = textures.Get(index);
    if (texture == nullptr)
        return index;
    texture->Name = name;
    if (auto* target = dynamic_cast<TKarst3D_RenderTarget*>(texture))
        target->SetSize(TargetSize, TargetSize);
    return index;
}

bool TKarst3D_PostFXGlow::ShouldRender() const
{
    const TVexelScreen* screen = Modules.Screen;
    return Enabled && Modules.Options != nullptr && Modules.Options->GetScreenTextureEnabled() && screen != nullptr &&
           screen->Width > kMinScreenSize && screen->Height > kMinScreenSize;
}

void TKarst3D_PostFXGlow::Render(TKarst3D_PostFXCanvas* canvas)
{
    if (!ShouldRender())
        return;
    TKarst3D_PostFXCanvas& c = canvas != nullptr ? *canvas : *OwnCanvas;
    const int32_t screenTexture = Modules.Options->GetScreenTextureIndex();
    Confining = FindReach(c, screenTexture);
    if (!Confining)
        c.CopyScreen(screenTexture);
    c.SetCamera();
    if (!Folded) {
        Passes(c, screenTexture);
        return;
    }
    c.PlainSampling(true);
    Passes(c, screenTexture);
    c.PlainSampling(false);
}

void TKarst3D_PostFXGlow::Passes(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    const TKarst3D_GlowArea bright = Reach;
    if (Confining && bright.Empty()) {
        for (int32_t target : {Blur2Index, Blur1Index})
            if (canvas.BeginRender(target)) {
                canvas.ClearTarget(target);
                canvas.EndRender(target);
            }
        Confining = false;
        return;
    }
    BrightPass(canvas, screenTexture);
    if (BlurPass(canvas)) {
        canvas.Bind(Blur1Index, kBlendAdd);
        if (Confining)
            ConfineTo(canvas, ReachOf(Reach, bright.Width, bright.Height, {-0.01f, -0.01f, 100.02f, 100.02f}));
        canvas.DrawImage(-0.01f, -0.01f, 100.02f, 100.02f);
        if (Confining)
            canvas.Confine(nullptr);
    }
    Confining = false;
}

// Dark parts fade towards black with every multiplication while bright parts stay.
void TKarst3D_PostFXGlow::BrightPass(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    if (!canvas.BeginRender(Blur2Index)) {
        Confining = false; // BLUR2 keeps what it had
        return;
    }
    const int64_t multiplies = std::clamp<int64_t>(int64_t{PassCountB} + 1, 0, INT32_MAX);
    bool cleared = false;
    if (Confining) {
        const TKarst3D_GlowArea reach = Union(ReachOf(Reach, TargetSize, TargetSize, {0.01f, 0.01f, 100.02f, 100.02f}),
                                              ReachOf(Reach, TargetSize, TargetSize, {0, 0, 100, 100}));
        cleared = !reach.Whole();
        if (cleared)
            canvas.ClearTarget(Blur2Index); // the folded image no longer covers it whole
        ConfineTo(canvas, reach);
    }
    if (!Folded || multiplies == 0 || !ClearsToZero(Blur2Index) ||
        !canvas.DrawBrightPass(screenTexture, static_cast<int32_t>(multiplies))) {
        if (!cleared)
            canvas.ClearTarget(Blur2Index);
        canvas.DrawFullScreen(screenTexture);
        Multiply(canvas, screenTexture);
    }
    if (Confining)
        canvas.Confine(nullptr);
    canvas.EndRender(Blur2Index);
}

// The full-screen image and the multiplying ones take each colour from the screen texture's
// texels around it, so a colour comes out no brighter than the brightest of those; one that the
// multiplications take to 0, rounded as the blending unit rounds, is black in BLUR2, and black
// stays black in every image after (in alpha alone the targets differ from the steps, which
// nothing shows). Reach: the texels above that colour, found while the screen is copied.
bool TKarst3D_PostFXGlow::FindReach(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    if (!Folded || !ClearsToZero(Blur1Index) || !ClearsToZero(Blur2Index) || canvas.KeepsAlpha())
        return false;
    const int64_t multiplies = std::clamp<int64_t>(int64_t{PassCountB} + 1, 0, 256); // settled by 256
    int32_t lost = -1;
    for (uint32_t brightest = 0; brightest < 256; ++brightest) {
        uint32_t colour = brightest;
        for (int64_t remaining = multiplies; remaining > 0 && colour > 0; --remaining) {
            const uint32_t x = colour * brightest;
            colour = (x + (x >> 8) + 128) >> 8;
        }
        if (colour != 0)
            break;
        lost = static_cast<int32_t>(brightest);
    }
    return lost >= 0 && canvas.CopyScreenFindingBright(screenTexture, lost, Reach);
}

// Holds the images below to the area, which is now where the bright texels reach.
void TKarst3D_PostFXGlow::ConfineTo(TKarst3D_PostFXCanvas& canvas, const TKarst3D_GlowArea& area)
{
    Reach = area;
    canvas.Confine(area.Whole() ? nullptr : &area);
}

bool TKarst3D_PostFXGlow::ClearsToZero(int32_t target) const
{
    const auto* t = Modules.Textures != nullptr
                        ? dynamic_cast<const TKarst3D_RenderTarget*>(Modules.Textures->Get(target))
                        : nullptr;
    return t != nullptr && ColourValueToARGB(t->ClearColor) == 0;
}

// PassCountB + 1 multiplications by the screen texture, each its own blend, as rounded then.
void TKarst3D_PostFXGlow::Multiply(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    for (int64_t remaining = int64_t{PassCountB} + 1; remaining > 0; --remaining) {
        canvas.Bind(screenTexture, kBlendMultiply);
        canvas.DrawImage(0, 0, 100, 100);
    }
}

bool TKarst3D_PostFXGlow::BlurPass(TKarst3D_PostFXCanvas& canvas)
{
    if (!canvas.BeginRender(Blur1Index))
        return false;
    canvas.ClearTarget(Blur1Index);
    if (Confining)
        ConfineTo(canvas, ReachOf(Reach, TargetSize, TargetSize, {-0.3f, -0.3f, 100, 100}));
    if (!Folded || PassCountA < 1 || !ClearsToZero(Blur1Index) ||
        !canvas.DrawSeed(Blur2Index, PassCountA, -0.3f, -0.3f, 100, 100))
        for (int32_t i = 0; i < PassCountA; ++i) {
            canvas.Bind(Blur2Index, kBlendScreen);
            canvas.DrawImage(-0.3f, -0.3f, 100, 100);
        }
    if (Folded) {
        Spread(canvas);
    } else {
        for (int32_t i = 1; i <= PassCountA; ++i) {
            const float d = static_cast<float>(i) * 0.1f;
            DrawShifted(canvas, d, 0, 100 + d, 100);
            DrawShifted(canvas, 0, d, 100, 100 + d);
            DrawShifted(canvas, 0, -d, 100, 100 - d);
            DrawShifted(canvas, -d, 0, 100 - d, 100);
        }
    }
    if (Confining)
        canvas.Confine(nullptr);
    canvas.EndRender(Blur1Index);
    return true;
}

// The shifted images back and forth: four per step, so the last one lands in BLUR1 again.
// Without BLUR2 to go to, BLUR1 keeps what it has (nothing samples its own target).
void TKarst3D_PostFXGlow::Spread(TKarst3D_PostFXCanvas& canvas)
{
    int32_t from = Blur1Index, to = Blur2Index;
    auto pass = [&](float x, float y, float width, float height) {
        canvas.SwitchTarget(to);
        if (Confining) // black where the shifted image is black: the source's copy
            ConfineTo(canvas, Union(Reach, ReachOf(Reach, TargetSize, TargetSize, {x, y, width, height})));
        canvas.DrawSpread(from, x, y, width, height);
        std::swap(from, to);
    };
    if (PassCountA < 1 || !canvas.SwitchTarget(Blur2Index) || !canvas.SwitchTarget(Blur1Index))
        return;
    for (int32_t i = 1; i <= PassCountA; ++i) {
        const float d = static_cast<float>(i) * 0.1f;
        pass(d, 0, 100 + d, 100);
        pass(0, d, 100, 100 + d);
        pass(0, -d, 100, 100 - d);
        pass(-d, 0, 100 - d, 100);
    }
}

// One image of BLUR1 over itself, sampled from a copy in BLUR2 so no pass reads its own target.
void TKarst3D_PostFXGlow::DrawShifted(TKarst3D_PostFXCanvas& canvas, float x, float y, float width, float height)
{
    canvas.CopyTarget(Blur1Index, Blur2Index);
    canvas.Bind(Blur2Index, kBlendScreen);
    canvas.DrawImage(x, y, width, height);
}

void TKarst3D_PostEffects::Initialize(const TKarst3D_PostFXModules& modules)
{
    Modules = modules;
    Glow = std::make_unique<TKarst3D_PostFXGlow>(modules);
}

void TKarst3D_PostEffects::SetEnabled(bool on)
{
    Enabled = on;
    if (Modules.Options != nullptr)
        Modules.Options->SetOption(eoScreenTexture, on ? 1 : 0);
}

void TKarst3D_PostEffects::SetGlow(bool on, int32_t passCountA, int32_t passCountB)
{
    SetEnabled(on);
    if (!Glow)
        return;
    Glow->Enabled = on;
    Glow->PassCountA = passCountA;
    Glow->PassCountB = passCountB;
    Glow->CreateTargets();
}

void TKarst3D_PostEffects::Clear()
{
    if (Glow)
        Glow->CreateTargets();
}

void TKarst3D_PostEffects::Render()
{
    if (!Enabled)
        return;
    if (IDirect3DDevice9* device = DeviceOf(Modules.Screen))
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (Glow && Glow->Enabled)
        Glow->Render();
}
