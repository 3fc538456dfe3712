// Texture creation from image files and empty cube textures. Level data reaches the device
// through surface locks, or through a system-memory surface and UpdateSurface for surfaces
// that cannot be locked (D3DXTextureSurface.cpp).
#include "D3DXTexture.h"

#include "D3DXTexturePrefetch.h"
#include "D3DXTextureSurface.h"
#include "PlatformFiles.h"

#include <algorithm>
#include <new>
#include <optional>

using namespace D3DXImage;

namespace
{
// Stands in when the device's caps cannot be read or give a zero limit, so the size checks have a
// usable bound.
constexpr uint32_t kFallbackMaxTextureSize = 4096;
// The largest image a file may declare, whatever the device takes: a few bytes of header
// must not cost gigabytes before the device refuses the texture.
constexpr uint32_t kMaxFileImageSize = 8192;

// The load request with its defaults resolved against the file and the device. Target and Format
// must describe the same layout: the texture is created with Format while its levels are written
// as Target, so a change to one needs the other.
struct LoadPlan
{
    UINT Width = 0, Height = 0, Levels = 1;
    D3DFORMAT Format = D3DFMT_A8R8G8B8;
    Layout Target = Layout::A8R8G8B8;
    Filter LevelFilter = Filter::Linear;
    Filter MipFilter = Filter::Linear;
    D3DCOLOR ColorKey = 0;
};

// For an image edge of 300, D3DX_DEFAULT gives 512, D3DX_DEFAULT_NONPOW2 gives 300 and a request
// of 100 gives 100. Nothing is bounded here; MakePlan refuses a zero or oversized result.
UINT PlanEdge(UINT requested, uint32_t imageEdge)
{
    if (requested == 0 || requested == D3DX_DEFAULT)
        return NextPowerOfTwo(imageEdge);
    if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE)
        return imageEdge;
    return requested;
}

// Counts from the planned size, not the image's: a 256x64 texture has 9 levels in full, and a
// request for 20 is cut to 9.
UINT PlanLevels(UINT requested, const DecodedFile& file, UINT width, UINT height)
{
    UINT full = FullChainLength(width, height);
    if (requested == 0 || requested == D3DX_DEFAULT)
        return full;
    // Tested before the final min, which would take this huge constant for a request beyond the
    // full chain. A file with no stored levels gets one level.
    if (requested == D3DX_FROM_FILE)
        return std::clamp<UINT>(UINT(file.NativeLevels.size()), 1, full);
    return std::min(requested, full);
}

// A keyed texel becomes transparent only if the layout can store alpha. Each layout outside this
// list is replaced by A8R8G8B8 when a key is given, so a new layout that should survive a key has
// to be added here.
bool KeyNeedsAlpha(Layout layout)
{
    return !(layout == Layout::A8R8G8B8 || layout == Layout::A4R4G4B4 || layout == Layout::A1R5G5B5 ||
             layout == Layout::DXT3 || layout == Layout::DXT5);
}

// Settles the layout in order of priority: the caller's format, then the file's own layout if it
// is kept, then 32 bits with or without alpha. A colour key can still override the outcome, even
// an explicit format.
Layout PlanLayout(D3DFORMAT requested, const DecodedFile& file, D3DCOLOR colorKey)
{
    std::optional<Layout> layout;
    if (requested != D3DFMT_UNKNOWN && requested != D3DFMT_FROM_FILE)
        layout = D3DXSurface::LayoutOf(requested);
    else if (file.KeepsLayout)
        layout = file.Native;
    if (!layout)
        layout = file.HasAlpha ? Layout::A8R8G8B8 : Layout::X8R8G8B8;
    if (colorKey != 0 && KeyNeedsAlpha(*layout))
        layout = Layout::A8R8G8B8;
    return *layout;
}

// The smaller of the two limits, so that one number bounds both edges: caps of 4096x2048 give
// 2048. The result is never 0.
uint32_t MaxTextureSize(IDirect3DDevice9* device)
{
    D3DCAPS9 caps;
    if (FAILED(device->GetDeviceCaps(&caps)) || caps.MaxTextureWidth == 0 || caps.MaxTextureHeight == 0)
        return kFallbackMaxTextureSize;
    return std::min(caps.MaxTextureWidth, caps.MaxTextureHeight);
}

D3DXIMAGE_FILEFORMAT FileFormatOf(FileKind kind)
{
    switch (kind) {
    case FileKind::Bmp: return D3DXIFF_BMP;
    case FileKind::Jpg: return D3DXIFF_JPG;
    case FileKind::Png: return D3DXIFF_PNG;
    case FileKind::Tga: return D3DXIFF_TGA;
    case FileKind::Dds: return D3DXIFF_DDS;
    }
    return D3DXIFF_BMP;
}

// Describes the file rather than the texture made from it: a 300x200 image is reported as 300x200
// even when its texture was rounded up to 512x256.
void DescribeFile(const DecodedFile& file, D3DXIMAGE_INFO& info)
{
    info = D3DXIMAGE_INFO{};
    info.Width = file.Top.Width;
    info.Height = file.Top.Height;
    info.MipLevels = std::max<UINT>(1, UINT(file.NativeLevels.size()));
    // The same choice PlanLayout makes when neither a format nor a key is given; the two have to
    // stay in step.
    Layout layout = file.KeepsLayout ? file.Native : file.HasAlpha ? Layout::A8R8G8B8 : Layout::X8R8G8B8;
    info.Format = D3DXSurface::FormatOf(layout);
    info.ImageFileFormat = FileFormatOf(file.Kind);
}

// Stored levels go to the texture untouched when nothing would change them.
bool UsesStoredLevel(const DecodedFile& file, const LoadPlan& plan, UINT level)
{
    // Comparing the top sizes is enough, because the lower levels follow from them by halving. The
    // plan may have more levels than the file: with 3 stored and 9 planned, levels 0 to 2 are
    // copied and level 3 onwards is generated.
    return file.KeepsLayout && file.Native == plan.Target && plan.ColorKey == 0 && level < file.NativeLevels.size() &&
           plan.Width == file.Top.Width && plan.Height == file.Top.Height;
}

// Fills a texture level by level. Without a chain, levels must be written in ascending order with
// none skipped, since each generated level is halved from the one before. The file, plan and chain
// are held by reference and must outlive the writer.
class LevelWriter
{
public:
    // chain: the plan's levels made already (level 0 empty when it is the decoded image), or nullptr.
    LevelWriter(IDirect3DTexture9* texture, const DecodedFile& file, const LoadPlan& plan,
                const std::vector<Image>* chain)
        : Texture(texture), File(file), Plan(plan), Chain(chain)
    {}

    HRESULT Write(UINT level)
    {
        ComPtr<IDirect3DSurface9> surface;
        HRESULT hr = Texture->GetSurfaceLevel(level, surface.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
        // A shift can reach 0 on the shorter edge, so each edge stops at 1: level 7 of a 256x64
        // texture is 2x1.
        UINT w = std::max(1u, Plan.Width >> level), h = std::max(1u, Plan.Height >> level);
        if (UsesStoredLevel(File, Plan, level)) {
            // Stored bytes leave no decoded image behind. The null tells MakeLevel to decode this
            // level first if the next one has to be generated.
            Last = nullptr;
            return D3DXSurface::WriteBytes(surface.Get(), Plan.Target, File.NativeLevels[level].data(), w, h);
        }
        return D3DXSurface::WriteImage(surface.Get(), nullptr, MakeLevel(level));
    }

private:
    // The level's image; level 0 is the decoded image itself when nothing changes it.
    const Image& MakeLevel(UINT level)
    {
        // A zero width in the chain's first entry means that the decoded image itself is level 0.
        // Last is not kept up here, as no chain level depends on another.
        if (Chain != nullptr)
            return level == 0 && (*Chain)[0].Width == 0 ? File.Top : (*Chain)[level];
        if (level == 0) {
            if (Plan.ColorKey == 0 && File.Top.Width == Plan.Width && File.Top.Height == Plan.Height)
                return *(Last = &File.Top);
            if (Plan.ColorKey == 0)
                return Keep(Resize(File.Top, Plan.Width, Plan.Height, Plan.LevelFilter));
            // The key is applied to a copy, because File is const, and before resizing, because
            // filtering would blend key-coloured texels with their neighbours until they no longer
            // match exactly.
            Image top = File.Top;
            ApplyColorKey(top, Plan.ColorKey);
            return Keep(Resize(std::move(top), Plan.Width, Plan.Height, Plan.LevelFilter));
        }
        // Reached when the previous level was copied from the file, so level - 1 is a valid stored
        // index. With 3 stored levels of a 256-wide texture, level 3 starts from stored level 2,
        // decoded at width 64.
        if (!Last) {
            const std::vector<uint8_t>& stored = File.NativeLevels[level - 1];
            UINT w = std::max(1u, Plan.Width >> (level - 1)), h = std::max(1u, Plan.Height >> (level - 1));
            Keep(DecodeLevel(File.Native, stored.data(), RowBytes(File.Native, w), w, h));
        }
        // Last may point at Owned. Keep takes its argument by value, so the halved image is
        // complete before Owned is overwritten.
        return Keep(HalveLevel(*Last, Plan.MipFilter));
    }

    // Holds one generated level at a time; the returned reference shows the new contents after the
    // next call.
    const Image& Keep(Image image)
    {
        Owned = std::move(image);
        return *(Last = &Owned);
    }

    IDirect3DTexture9* Texture;
    const DecodedFile& File;
    const LoadPlan& Plan;
    const std::vector<Image>* Chain;
    Image Owned;
    const Image* Last = nullptr; // the level written last, which the next one halves
};

// Turns the raw arguments into a plan, or fails before any texture is created. On failure the plan
// may be partly filled and must not be used.
HRESULT MakePlan(IDirect3DDevice9* device, const DecodedFile& file, UINT width, UINT height, UINT mipLevels,
                 D3DFORMAT format, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, LoadPlan& plan)
{
    std::optional<Filter> levelFilter = D3DXSurface::ParseFilter(filter, Filter::Linear);
    std::optional<Filter> levelMipFilter = D3DXSurface::ParseFilter(mipFilter, Filter::Linear);
    if (!levelFilter || !levelMipFilter)
        return D3DERR_INVALIDCALL;
    plan.Width = PlanEdge(width, file.Top.Width);
    plan.Height = PlanEdge(height, file.Top.Height);
    uint32_t maxSize = MaxTextureSize(device);
    // Checked after rounding: an image 2100 wide rounds to 4096 and is refused by a device limited
    // to 3000, though the image itself would fit.
    if (plan.Width == 0 || plan.Height == 0 || plan.Width > maxSize || plan.Height > maxSize)
        return D3DXERR_INVALIDDATA;
    plan.Levels = PlanLevels(mipLevels, file, plan.Width, plan.Height);
    plan.ColorKey = colorKey;
    plan.Target = PlanLayout(format, file, colorKey);
    // Derived from the chosen layout instead of copied from the request, because the file or a
    // colour key may have led to another one.
    plan.Format = D3DXSurface::FormatOf(plan.Target);
    plan.LevelFilter = *levelFilter;
    plan.MipFilter = *levelMipFilter;
    return D3D_OK;
}

// The texture for a decoded image, as the loaders make it.
// A prefetched chain serves when it holds the plan's levels at the plan's size.
bool ChainServes(const std::vector<Image>* chain, const DecodedFile& file, const LoadPlan& plan, UINT levels)
{
    // The size comparison also ensures that the chain has a first entry to read below. A key would
    // alter the texels the chain was made from, and a file that keeps its layout may have stored
    // levels to use instead.
    if (chain == nullptr || chain->size() != levels || plan.ColorKey != 0 || file.KeepsLayout)
        return false;
    const Image& top = (*chain)[0].Width != 0 ? (*chain)[0] : file.Top;
    return top.Width == plan.Width && top.Height == plan.Height;
}

// The levels of a serving chain that are A8R8G8B8 or X8R8G8B8 texels as they stand (the
// worker made the texels of an image without alpha opaque) go to the texture without a copy.
void HandOverChain(IDirect3DTexture9* texture, DecodedFile& file, std::vector<Image>& chain, const LoadPlan& plan,
                   std::vector<uint8_t>& written)
{
    // Other layouts need their texels converted, which is left to LevelWriter.
    if (plan.Target != Layout::A8R8G8B8 && plan.Target != Layout::X8R8G8B8)
        return;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        Image& image = level == 0 && chain[0].Width == 0 ? file.Top : chain[level];
        // A level left at 0 is still written by LevelWriter from this same image, so a take that
        // reports failure has to leave the texels in place.
        written[level] = D3D9TakeTextureLevel(texture, level, image.Texels);
    }
}

// chain: the levels the worker made (see ChainServes); handOver: the chain's texels (and the
// file's top level with them) may be taken over.
HRESULT CreateFromDecoded(IDirect3DDevice9* device, DecodedFile& file, UINT width, UINT height, UINT mipLevels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                          IDirect3DTexture9** texture, std::vector<Image>* chain = nullptr, bool handOver = false)
{
    // Plans, creates the texture, then fills each level. The caller's pointer is set only after
    // the last level succeeds; on an earlier return the ComPtr releases the unfinished texture.
    // With handOver the file's texels may be gone afterwards.
    LoadPlan plan;
    HRESULT hr = MakePlan(device, file, width, height, mipLevels, format, filter, mipFilter, colorKey, plan);
    if (FAILED(hr))
        return hr;
    ComPtr<IDirect3DTexture9> created;
    hr = device->CreateTexture(plan.Width, plan.Height, plan.Levels, usage, plan.Format, pool,
                               created.ReleaseAndGetAddressOf(), nullptr);
    if (FAILED(hr) && plan.Format != D3DFMT_A8R8G8B8 && plan.Format != D3DFMT_X8R8G8B8) {
        // A format the device will not make for this use (DXT as a render target): 32 bits.
        plan.Target = HasAlphaBits(plan.Target) ? Layout::A8R8G8B8 : Layout::X8R8G8B8;
        // Changing the layout also stops UsesStoredLevel from matching, so a DDS file's compressed
        // levels are not copied into the 32-bit texture; its levels are made from the decoded
        // image.
        plan.Format = D3DXSurface::FormatOf(plan.Target);
        hr = device->CreateTexture(plan.Width, plan.Height, plan.Levels, usage, plan.Format, pool,
                                   created.ReleaseAndGetAddressOf(), nullptr);
    }
    if (FAILED(hr))
        return hr;
    // ChainServes does not look at the filters, so a caller who asks for particular ones is kept
    // away from the prefetched levels here.
    const bool defaultFilters = filter == D3DX_DEFAULT && mipFilter == D3DX_DEFAULT;
    const bool serves = defaultFilters && ChainServes(chain, file, plan, created->GetLevelCount());
    std::vector<uint8_t> written(created->GetLevelCount(), 0);
    if (serves && handOver)
        HandOverChain(created.Get(), file, *chain, plan, written);
    LevelWriter writer(created.Get(), file, plan, serves ? chain : nullptr);
    for (UINT level = 0; level < created->GetLevelCount(); ++level) {
        // Skipping is possible only with a serving chain, where the writer does not need the
        // previous level.
        if (written[level])
            continue;
        hr = writer.Write(level);
        if (FAILED(hr))
            return hr;
    }
    *texture = created.Detach();
    return D3D_OK;
}
}

namespace
{
// With the in-memory loader's defaults, as D3DXCreateTextureFromFileA asks for them.
HRESULT CreateFromPrefetched(IDirect3DDevice9* device, D3DXPrefetch::Entry& prefetched, IDirect3DTexture9** texture)
{
    // A failure met by the worker is returned as the result of this load; the file is not tried
    // again.
    if (FAILED(prefetched.Result))
        return prefetched.Result;
    // The worker decoded up to the largest size any device takes; this device may take less.
    const uint32_t maxSize = std::min(MaxTextureSize(device), kMaxFileImageSize);
    // An 8192-wide image decoded by the worker is refused here on a 4096 device, just as the
    // direct path refuses it by giving DecodeFile the lower limit.
    if (prefetched.File.Top.Width > maxSize || prefetched.File.Top.Height > maxSize)
        return D3DXERR_INVALIDDATA;
    // These arguments must match those D3DXCreateTextureFromFileA passes for a file it reads
    // itself, or a prefetched texture would differ from a direct one. The last argument lets the
    // texels be taken, so the entry cannot serve a second load.
    return CreateFromDecoded(device, prefetched.File, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                             D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, texture,
                             prefetched.Chain.empty() ? nullptr : &prefetched.Chain, true);
}
}

HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY* /*palette*/, IDirect3DTexture9** texture)
try {
    if (device == nullptr || srcData == nullptr || srcDataSize == 0 || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    DecodedFile file;
    // The decoder gets the smaller limit: 2048 on a 2048 device, 8192 on a 16384 one.
    HRESULT hr = DecodeFile(srcData, srcDataSize, std::min(MaxTextureSize(device), kMaxFileImageSize), file);
    if (FAILED(hr))
        return hr;
    hr = CreateFromDecoded(device, file, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                           texture);
    // srcInfo is left untouched when the load fails.
    if (SUCCEEDED(hr) && srcInfo != nullptr)
        DescribeFile(file, *srcInfo);
    return hr;
} catch (const std::bad_alloc&) {
    // Running out of memory becomes an error code instead of an exception crossing the API. The
    // caller's pointer is still null then, since it is set after the last allocation.
    return E_OUTOFMEMORY;
}

HRESULT D3DXCreateTextureFromImageEx(IDirect3DDevice9* device, D3DXImage::Image image, bool hasAlpha, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, IDirect3DTexture9** texture)
try {
    // The product is taken as size_t so that, on a 64-bit build, large edges cannot wrap to a
    // small count that happens to match.
    if (device == nullptr || texture == nullptr || image.Width == 0 || image.Height == 0 ||
        image.Texels.size() != size_t(image.Width) * image.Height)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const uint32_t maxSize = MaxTextureSize(device);
    if (image.Width > maxSize || image.Height > maxSize)
        return D3DXERR_INVALIDDATA;
    DecodedFile file;
    file.Top = std::move(image);
    file.HasAlpha = hasAlpha;
    // Done before planning, because the colour key compares all 32 bits: 0x00112233 becomes
    // 0xFF112233 and matches an opaque key. It also keeps stray alpha out if the caller asks for a
    // format with alpha.
    if (!hasAlpha)
        for (D3DCOLOR& texel : file.Top.Texels)
            texel |= 0xFF000000u;
    return CreateFromDecoded(device, file, width, height, mipLevels, usage, format, pool, filter, mipFilter, colorKey,
                             texture);
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture)
try {
    if (device == nullptr || srcFile == nullptr || texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // The shared pointer keeps the entry alive for the whole call. A missing entry, or one not
    // marked Decoded, falls through to reading the file now.
    if (std::shared_ptr<D3DXPrefetch::Entry> prefetched = D3DXPrefetch::Take(srcFile);
        prefetched && prefetched->Decoded)
        return CreateFromPrefetched(device, *prefetched, texture);
    std::optional<std::string> bytes = Platform::ReadFile(srcFile, Platform::kMaxBinaryFileSize);
    if (!bytes)
        return D3DXERR_FILENOTFOUND;
    // The size is passed on as a 32-bit UINT, so a larger one would be cut short.
    if (bytes->empty() || bytes->size() > UINT32_MAX)
        return D3DXERR_INVALIDDATA;
    return D3DXCreateTextureFromFileInMemoryEx(device, bytes->data(), UINT(bytes->size()), D3DX_DEFAULT, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                               D3DX_DEFAULT, 0, nullptr, nullptr, texture);
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture)
{
    if (device == nullptr || cubeTexture == nullptr)
        return D3DERR_INVALIDCALL;
    *cubeTexture = nullptr;
    // The default is replaced before the limit check, which would refuse its value of 0xFFFFFFFF.
    if (size == 0 || size == D3DX_DEFAULT)
        size = 256;
    if (size > MaxTextureSize(device))
        return D3DERR_INVALIDCALL;
    UINT full = FullChainLength(size, size);
    // A size of 256 has 9 levels, so a request for 12 gives 9. The faces are created without any
    // texels being written to them here.
    UINT levels = (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? full : std::min(mipLevels, full);
    if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE)
        format = D3DFMT_A8R8G8B8;
    return device->CreateCubeTexture(size, levels, usage, format, pool, cubeTexture, nullptr);
}
