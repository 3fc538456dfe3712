// Render targets and cube maps: the default-pool kinds that a device reset takes away.
#include "D3DXTexture.h"
#include "Karst3DLog.h"
#include "PlatformConvert.h"
#include "Karst3DRTAnimation.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "PlatformFiles.h"
#include "PlatformIni.h"
#include "VexelScreen.h"

namespace
{
// A colour component as a byte: above 1 gives 255, below 0 (or not a number) gives 0.
DWORD ColourByte(float c)
{
    if (c > 1)
        return 255;
    // Written as a negated test because comparisons with NaN are false, so NaN ends here and never
    // reaches the cast below.
    if (!(c >= 0))
        return 0;
    // Adding 0.5 before the cut rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128, and 1
    // gives 255.5, cut to 255.
    return static_cast<DWORD>(c * 255 + 0.5f);
}
}

uint32_t ColourValueToARGB(const D3DCOLORVALUE& colour)
{
    // Opaque red (a 1, r 1, g 0, b 0) becomes 0xFFFF0000.
    return (ColourByte(colour.a) << 24) | (ColourByte(colour.r) << 16) | (ColourByte(colour.g) << 8) |
           ColourByte(colour.b);
}

TKarst3D_RenderTarget::TKarst3D_RenderTarget(TKarst3D_Textures* cache, TVexelScreen* screen)
    : TKarst3D_Texture(tkRenderTarget, true, cache), Screen(screen)
{}

// Defined here, where the animation class is complete; the header only declares it, and unique_ptr
// needs the full type to delete it.
TKarst3D_RenderTarget::~TKarst3D_RenderTarget() = default;

bool TKarst3D_RenderTarget::LoadFromFile(const std::string& basePath, const std::string& fileName,
                                         TVexelScreen* /*screen*/)
{
    Loaded = false;
    Name = fileName;
    CreateAnimation();
    try {
        Animation->LoadFromText(Platform::ReadFile(Platform::ResolveBelow(basePath, fileName)).value_or(std::string()));
    } catch (const Platform::EConvertError& error) {
        throw Platform::EConvertError(fileName + ", " + error.what());
    }
    // Kept as the system does it: Loaded even when the script gave no usable size.
    Loaded = true;
    Karst3DLogForm().Debug("Render target texture loaded " + fileName);
    return true;
}

void TKarst3D_RenderTarget::Unload()
{
    Texture.Reset();
    Loaded = false;
}

void TKarst3D_RenderTarget::SetSize(int32_t width, int32_t height)
{
    Texture.Reset();
    Width = width;
    Height = height;
    Loaded = CreateTexture();
    if (Loaded)
        Karst3DLogForm().Debug("Render target texture created");
    else
        Karst3DLogForm().Error("Failed to create render target texture");
}

bool TKarst3D_RenderTarget::CreateTexture()
{
    // The old texture goes first, so a failed creation leaves no texture at all and BeginRender
    // then refuses.
    Texture.Reset();
    IDirect3DDevice9* device = DeviceOf(Screen);
    // The sizes are tested before the casts: as a UINT, -1 would turn into 4294967295.
    Loaded =
        device != nullptr && Width > 0 && Height > 0 &&
        SUCCEEDED(device->CreateTexture(static_cast<UINT>(Width), static_cast<UINT>(Height), 1, D3DUSAGE_RENDERTARGET,
                                        D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, Texture.ReleaseAndGetAddressOf(), nullptr));
    return Loaded;
}

bool TKarst3D_RenderTarget::BeginRender()
{
    Rendering = false;
    IDirect3DDevice9* device = DeviceOf(Screen);
    if (!Texture || device == nullptr)
        return false;
    // GetRenderTarget adds a reference, which SavedTarget holds until EndRender. The current
    // target must be fetched before SetRenderTarget replaces it, or there would be nothing to go
    // back to.
    device->GetRenderTarget(0, SavedTarget.ReleaseAndGetAddressOf());
    Texture->GetSurfaceLevel(0, TargetSurface.ReleaseAndGetAddressOf());
    device->SetRenderTarget(0, TargetSurface.Get());
    device->BeginScene();
    Rendering = true;
    return true;
}

// Rendering ends here too, so a Clear after EndRender cannot clear the screen's target.
void TKarst3D_RenderTarget::EndRender()
{
    IDirect3DDevice9* device = DeviceOf(Screen);
    if (!Rendering || device == nullptr)
        return;
    // The scene is closed while its own target is still set; only then does the saved one return.
    device->EndScene();
    device->SetRenderTarget(0, SavedTarget.Get());
    // Both surfaces are dropped at once because a Direct3D 9 device cannot be reset while
    // references to default-pool surfaces remain, and a level's surface also keeps its texture
    // alive.
    SavedTarget.Reset();
    TargetSurface.Reset();
    Rendering = false;
}

void TKarst3D_RenderTarget::Clear()
{
    IDirect3DDevice9* device = DeviceOf(Screen);
    if (!Rendering || device == nullptr)
        return;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, ColourValueToARGB(ClearColor), 1.0f, 0);
}

void TKarst3D_RenderTarget::Update(float dt)
{
    // The animation stands still between ReleaseVolatile and the re-creation of the texture,
    // because there is nothing to draw into.
    if (Texture && Animation)
        Animation->Update(dt);
}

void TKarst3D_RenderTarget::CreateAnimation() { Animation = std::make_unique<TKarst3D_RenderTargetAnimation>(this); }

// Starts with Loaded false, unlike materials and render targets, so SetTexture does not bind the
// cube before a load has finished.
TKarst3D_CubeTexture::TKarst3D_CubeTexture(TKarst3D_Textures* cache) : TKarst3D_Texture(tkCube, false, cache) {}

bool TKarst3D_CubeTexture::LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen)
{
    Screen = screen;
    Loaded = false;
    const Platform::IniFile ini(Platform::ResolveBelow(basePath, fileName));
    Size = ini.ReadInteger("Cube", "Size", 0);
    for (size_t face = 0; face < FaceNames.size(); ++face)
        FaceNames[face] = ini.ReadString("Cube", "Texture" + std::to_string(face), "");
    Loaded = true;
    Name = fileName;
    Build();
    Karst3DLogForm().Debug("Cube texture loaded " + fileName);
    return Loaded;
}

void TKarst3D_CubeTexture::Unload()
{
    CubeTexture.Reset();
    Loaded = false;
    Size = 0;
}

// Kept as the system does it: Loaded ends True even when the cube texture could not be made.
void TKarst3D_CubeTexture::Build()
{
    if (Size == 0)
        return;
    Loaded = false;
    CubeTexture.Reset();
    IDirect3DDevice9* device = DeviceOf(Screen);
    // A negative Size creates nothing; without the test the cast would ask for a huge cube.
    if (device != nullptr && Size > 0)
        D3DXCreateCubeTexture(device, static_cast<UINT>(Size), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                              D3DPOOL_DEFAULT, CubeTexture.ReleaseAndGetAddressOf());
    if (CubeTexture)
        for (int32_t face = 0; face < 6; ++face)
            CopyFace(face, FaceNames[static_cast<size_t>(face)]);
    Loaded = true;
}

void TKarst3D_CubeTexture::CopyFace(int32_t face, const std::string& fileName)
{
    if (Cache == nullptr || !CubeTexture || face < 0 || face > 5)
        return;
    // Load may append slots, so the source is looked up by index afterwards. An empty or missing
    // file gives -1, for which Get returns nullptr.
    const TKarst3D_Texture* source = Cache->Get(Cache->Load(fileName));
    if (source == nullptr || source->Kind == tkMaterial || source->Kind == tkCube || source->FlatTexture() == nullptr)
        return;
    WriteLog("Copied surface!!");
    ComPtr<IDirect3DSurface9> from, to;
    source->FlatTexture()->GetSurfaceLevel(0, from.ReleaseAndGetAddressOf());
    CubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, to.ReleaseAndGetAddressOf());
    // Null rectangles mean the whole surfaces, and D3DX_FILTER_NONE copies without scaling: a 128
    // x 128 source does not fill a 256 x 256 face.
    if (from && to)
        D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr, D3DX_FILTER_NONE, 0);
}
