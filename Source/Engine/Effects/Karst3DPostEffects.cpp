#include "Karst3DPostEffects.h"

#include "D3DXTexture.h"
#include "Karst3DOptions.h"
#include "Karst3DGUI.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

#include <array>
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

// Device states a folded pass sets, put back as they were when it is done, so the texture
// cache's account of the stages and what the frame leaves stay true.
class SavedStates
{
public:
    explicit SavedStates(IDirect3DDevice9* device) : Device(device) { Device->GetFVF(&FVF); }
    ~SavedStates()
    {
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
    std::array<Entry, 8> Entries{};
    size_t Count = 0;
};

// A pretransformed vertex with the diffuse colour and one coordinate pair.
struct CopyVertex
{
    float X, Y, Z, Rhw;
    D3DCOLOR Colour;
    float U, V;
};
constexpr DWORD kCopyFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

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
    // The source as it stands, texel for texel (point samples at the texel centres, no
    // blending, no depth test), then its shifted image blended over that as the GUI draws it.
    void DrawSpread(int32_t from, float x, float y, float width, float height) override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> target;
        D3DSURFACE_DESC desc;
        Bind(from, -1);
        if (device == nullptr || FAILED(device->GetRenderTarget(0, target.ReleaseAndGetAddressOf())) ||
            FAILED(target->GetDesc(&desc)))
            return;
        {
            SavedStates saved(device);
            saved.Sampler(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            saved.Sampler(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            saved.Sampler(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
            saved.Render(D3DRS_ZENABLE, D3DZB_FALSE);
            saved.Render(D3DRS_CULLMODE, D3DCULL_NONE);
            const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
            const float u = 0.5f / w, v = 0.5f / h;
            const CopyVertex quad[4] = {{0, 0, 0, 1, 0xFFFFFFFFu, u, v},
                                        {w, 0, 0, 1, 0xFFFFFFFFu, 1 + u, v},
                                        {0, h, 0, 1, 0xFFFFFFFFu, u, 1 + v},
                                        {w, h, 0, 1, 0xFFFFFFFFu, 1 + u, 1 + v}};
            device->SetFVF(kCopyFVF);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CopyVertex));
        }
        Bind(from, kBlendScreen);
        DrawImage(x, y, width, height);
    }
    void SkipDepthTest(bool on) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        if (on) {
            device->GetRenderState(D3DRS_ZENABLE, &KeptDepth);
            device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        } else {
            device->SetRenderState(D3DRS_ZENABLE, KeptDepth);
        }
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
    DWORD KeptDepth = D3DZB_TRUE;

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
    c.CopyScreen(screenTexture);
    c.SetCamera();
    if (!Folded) {
        Passes(c, screenTexture);
        return;
    }
    c.SkipDepthTest(true);
    Passes(c, screenTexture);
    c.SkipDepthTest(false);
}

void TKarst3D_PostFXGlow::Passes(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    BrightPass(canvas, screenTexture);
    if (!BlurPass(canvas))
        return;
    canvas.Bind(Blur1Index, kBlendAdd);
    canvas.DrawImage(-0.01f, -0.01f, 100.02f, 100.02f);
}

// Dark parts fade towards black with every multiplication while bright parts stay.
void TKarst3D_PostFXGlow::BrightPass(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    if (!canvas.BeginRender(Blur2Index))
        return;
    canvas.ClearTarget(Blur2Index);
    canvas.DrawFullScreen(screenTexture);
    Multiply(canvas, screenTexture);
    canvas.EndRender(Blur2Index);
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
