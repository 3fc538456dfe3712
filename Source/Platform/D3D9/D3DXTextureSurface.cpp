// Surface reads and writes, D3DXLoadSurfaceFromSurface and D3DXSaveSurfaceToFileA.
#include "D3DXTextureSurface.h"

#include "D3DXTexture.h"
#include "PlatformFiles.h"

#include <algorithm>
#include <new>
#include <cstring>

using namespace D3DXImage;

namespace D3DXSurface
{
namespace
{
// The conversion to UINT is sound only for ordered edges, since a right edge left of the left one
// would wrap to a huge width. CheckedRect establishes that order for rectangles supplied by
// callers.
UINT RectWidth(const RECT& r) { return UINT(r.right - r.left); }
UINT RectHeight(const RECT& r) { return UINT(r.bottom - r.top); }

// The rectangle, or the whole surface for null; nullopt when it is empty or leaves the surface.
std::optional<RECT> CheckedRect(const RECT* rect, const D3DSURFACE_DESC& desc)
{
    // Right and bottom are exclusive. On a 64x64 surface {0, 0, 64, 64} passes, while a right edge
    // of 65 or a rectangle with left equal to right is refused. Nothing is clipped to fit.
    RECT whole{0, 0, LONG(desc.Width), LONG(desc.Height)};
    if (rect == nullptr)
        return whole;
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > whole.right || rect->bottom > whole.bottom)
        return std::nullopt;
    return *rect;
}

bool IsWhole(const RECT& r, const D3DSURFACE_DESC& desc)
{
    return r.left == 0 && r.top == 0 && RectWidth(r) == desc.Width && RectHeight(r) == desc.Height;
}

Image Crop(const Image& image, const RECT& r)
{
    // A rectangle covering the whole image needs no row arithmetic, so the image is returned as a
    // plain copy.
    if (r.left == 0 && r.top == 0 && RectWidth(r) == image.Width && RectHeight(r) == image.Height)
        return image;
    // Widening to size_t before the multiplication keeps the texel count from wrapping at 32 bits.
    Image out{RectWidth(r), RectHeight(r), std::vector<D3DCOLOR>(size_t(RectWidth(r)) * RectHeight(r))};
    // Source rows are image.Width apart and output rows out.Width apart. Cropping {2, 1, 5, 3}
    // from an image 8 wide gives 3x2 texels; for y = 1 the copy starts at source index (1 + 1) * 8
    // + 2 = 18 and lands at output index 3.
    for (UINT y = 0; y < out.Height; ++y)
        std::copy_n(image.Texels.begin() + ptrdiff_t(r.top + LONG(y)) * image.Width + r.left, out.Width,
                    out.Texels.begin() + ptrdiff_t(y) * out.Width);
    return out;
}

HRESULT DecodeLocked(IDirect3DSurface9* surface, Layout layout, UINT width, UINT height, Image& out)
{
    D3DLOCKED_RECT locked;
    HRESULT hr = surface->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
        return hr;
    // Decoding has to finish before UnlockRect, because pBits is valid only while the lock is
    // held. The pitch is passed along since the surface's rows may be wider than their texels.
    out = DecodeLevel(layout, static_cast<const uint8_t*>(locked.pBits), size_t(locked.Pitch), width, height);
    surface->UnlockRect();
    return D3D_OK;
}

// A render target or the back buffer, read back through a system-memory copy.
HRESULT ReadBack(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, Image& out)
{
    ComPtr<IDirect3DDevice9> device;
    HRESULT hr = surface->GetDevice(device.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    // X8R8G8B8 keeps its own format, so its unused byte is not taken for alpha. Every other format
    // is read back as A8R8G8B8, and the decode below follows this staging format, not the
    // surface's.
    D3DFORMAT format = desc.Format == D3DFMT_X8R8G8B8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    ComPtr<IDirect3DSurface9> staging;
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, format, D3DPOOL_SYSTEMMEM,
                                             staging.ReleaseAndGetAddressOf(), nullptr);
    if (FAILED(hr))
        return hr;
    hr = device->GetRenderTargetData(surface, staging.Get());
    if (FAILED(hr))
        return hr;
    // Dereferencing LayoutOf is valid here because format is one of two values, and both have a
    // layout.
    return DecodeLocked(staging.Get(), *LayoutOf(format), desc.Width, desc.Height, out);
}

// Hands fill(bits, pitch) the memory of the rectangle: the surface's own when it can be
// locked, else a system-memory surface that is then copied in with UpdateSurface.
template <typename Fill>
HRESULT WriteThrough(IDirect3DSurface9* surface, const D3DSURFACE_DESC& desc, const RECT& r, Fill fill)
{
    D3DLOCKED_RECT locked;
    if (desc.Pool != D3DPOOL_DEFAULT) {
        // With a partial lock, pBits already points at the rectangle's top-left texel, so fill
        // writes from offset zero in this path just as it does in the staging path.
        HRESULT hr = surface->LockRect(&locked, IsWhole(r, desc) ? nullptr : &r, 0);
        if (FAILED(hr))
            return hr;
        fill(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch));
        return surface->UnlockRect();
    }
    ComPtr<IDirect3DDevice9> device;
    HRESULT hr = surface->GetDevice(device.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    ComPtr<IDirect3DSurface9> staging;
    // UpdateSurface converts no formats and does not scale, so the staging surface takes the
    // destination's format and exactly the rectangle's size. For {16, 8, 48, 40} it is 32x32 and
    // is copied in at (16, 8).
    hr = device->CreateOffscreenPlainSurface(RectWidth(r), RectHeight(r), desc.Format, D3DPOOL_SYSTEMMEM,
                                             staging.ReleaseAndGetAddressOf(), nullptr);
    if (FAILED(hr))
        return hr;
    hr = staging->LockRect(&locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    fill(static_cast<uint8_t*>(locked.pBits), size_t(locked.Pitch));
    // The staging surface must be unlocked before the device can copy from it.
    staging->UnlockRect();
    POINT at{r.left, r.top};
    return device->UpdateSurface(staging.Get(), nullptr, surface, &at);
}
}

// Acts as the gate for supported formats: ReadImage, WriteImage and WriteBytes turn a nullopt into
// D3DERR_INVALIDCALL. DXT2 shares its block encoding with DXT3, and DXT4 with DXT5; the
// premultiplied-alpha meaning of DXT2 and DXT4 is not carried in the layout.
std::optional<Layout> LayoutOf(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return Layout::A8R8G8B8;
    case D3DFMT_X8R8G8B8: return Layout::X8R8G8B8;
    case D3DFMT_R8G8B8: return Layout::R8G8B8;
    case D3DFMT_R5G6B5: return Layout::R5G6B5;
    case D3DFMT_X1R5G5B5: return Layout::X1R5G5B5;
    case D3DFMT_A1R5G5B5: return Layout::A1R5G5B5;
    case D3DFMT_A4R4G4B4: return Layout::A4R4G4B4;
    case D3DFMT_DXT1: return Layout::DXT1;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: return Layout::DXT3;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return Layout::DXT5;
    default: return std::nullopt;
    }
}

// Not a full inverse of LayoutOf: a DXT2 surface maps to Layout::DXT3, which comes back as
// D3DFMT_DXT3.
D3DFORMAT FormatOf(Layout layout)
{
    switch (layout) {
    case Layout::A8R8G8B8: return D3DFMT_A8R8G8B8;
    case Layout::X8R8G8B8: return D3DFMT_X8R8G8B8;
    case Layout::R8G8B8: return D3DFMT_R8G8B8;
    case Layout::R5G6B5: return D3DFMT_R5G6B5;
    case Layout::X1R5G5B5: return D3DFMT_X1R5G5B5;
    case Layout::A1R5G5B5: return D3DFMT_A1R5G5B5;
    case Layout::A4R4G4B4: return D3DFMT_A4R4G4B4;
    case Layout::DXT1: return D3DFMT_DXT1;
    case Layout::DXT3: return D3DFMT_DXT3;
    case Layout::DXT5: return D3DFMT_DXT5;
    }
    // Reached only by a value that matches no case above.
    return D3DFMT_A8R8G8B8;
}

HRESULT ReadImage(IDirect3DSurface9* surface, const RECT* rect, Image& out)
{
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    std::optional<Layout> layout = LayoutOf(desc.Format);
    std::optional<RECT> r = CheckedRect(rect, desc);
    if (!layout || !r)
        return D3DERR_INVALIDCALL;
    // The whole surface is decoded even for a small rectangle and cropped afterwards, so a
    // rectangle on a DXT surface need not start on a block boundary. The cost follows the
    // surface's size, not the rectangle's.
    Image whole;
    // The pool alone decides the route: surfaces outside D3DPOOL_DEFAULT are locked directly, the
    // rest go through a render-target readback and fail if the device refuses it.
    if (desc.Pool != D3DPOOL_DEFAULT)
        hr = DecodeLocked(surface, *layout, desc.Width, desc.Height, whole);
    else
        hr = ReadBack(surface, desc, whole);
    if (FAILED(hr))
        return hr;
    out = Crop(whole, *r);
    return D3D_OK;
}

HRESULT WriteImage(IDirect3DSurface9* surface, const RECT* rect, const Image& image)
{
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    std::optional<Layout> layout = LayoutOf(desc.Format);
    std::optional<RECT> r = CheckedRect(rect, desc);
    // No scaling happens here. The image must match the rectangle exactly, so callers resize
    // first, as D3DXLoadSurfaceFromSurface does.
    if (!layout || !r || RectWidth(*r) != image.Width || RectHeight(*r) != image.Height)
        return D3DERR_INVALIDCALL;
    return WriteThrough(surface, desc, *r,
                        [&](uint8_t* bits, size_t pitch) { EncodeLevel(*layout, image, bits, pitch); });
}

HRESULT WriteBytes(IDirect3DSurface9* surface, Layout layout, const uint8_t* bytes, UINT width, UINT height)
{
    D3DSURFACE_DESC desc;
    HRESULT hr = surface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    // An empty optional never equals a layout, so this comparison also rejects unsupported
    // formats. A DXT2 surface does accept Layout::DXT3 bytes.
    if (LayoutOf(desc.Format) != layout || desc.Width != width || desc.Height != height)
        return D3DERR_INVALIDCALL;
    size_t rowBytes = RowBytes(layout, width);
    RECT whole{0, 0, LONG(width), LONG(height)};
    return WriteThrough(surface, desc, whole, [&](uint8_t* bits, size_t pitch) {
        // Rows are copied one at a time because the locked pitch may exceed the packed row size.
        // With rowBytes 6 and a pitch of 8, row 2 is read from offset 12 and written at offset 16.
        for (uint32_t row = 0; row < RowCount(layout, height); ++row)
            std::memcpy(bits + row * pitch, bytes + row * rowBytes, rowBytes);
    });
}
}

using namespace D3DXSurface;

std::optional<Filter> D3DXSurface::ParseFilter(DWORD filter, Filter fallback)
{
    // D3DX_DEFAULT has all bits set, so it must be tested before the mask below reduces it to
    // 0xFF, which would be rejected as unknown.
    if (filter == D3DX_DEFAULT)
        return fallback;
    // Only the low byte names the filter; flags above it, such as dithering, are accepted and
    // ignored. Triangle and box are both approximated by linear.
    switch (filter & 0xFF) {
    case D3DX_FILTER_NONE: return Filter::None;
    case D3DX_FILTER_POINT: return Filter::Point;
    case D3DX_FILTER_LINEAR:
    case D3DX_FILTER_TRIANGLE:
    case D3DX_FILTER_BOX: return Filter::Linear;
    default: return std::nullopt;
    }
}

namespace
{

// The device's own copy, for GPU destinations without a colour key; false when it cannot.
bool CopyOnDevice(IDirect3DSurface9* dest, const RECT& destRect, IDirect3DSurface9* source, const RECT& sourceRect,
                  Filter filter)
{
    ComPtr<IDirect3DDevice9> device;
    if (FAILED(dest->GetDevice(device.ReleaseAndGetAddressOf())))
        return false;
    // Filter::None also becomes point sampling. The caller lets it through only when both
    // rectangles have the same size, so no texel is resampled.
    D3DTEXTUREFILTERTYPE gpuFilter = filter == Filter::Linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    return SUCCEEDED(device->StretchRect(source, &sourceRect, dest, &destRect, gpuFilter));
}

// DIB is written as a BMP file. Formats without a case yield nullopt, which the save function
// reports as D3DERR_INVALIDCALL.
std::optional<FileKind> KindOf(D3DXIMAGE_FILEFORMAT format)
{
    switch (format) {
    case D3DXIFF_BMP:
    case D3DXIFF_DIB: return FileKind::Bmp;
    case D3DXIFF_JPG: return FileKind::Jpg;
    case D3DXIFF_TGA: return FileKind::Tga;
    case D3DXIFF_PNG: return FileKind::Png;
    case D3DXIFF_DDS: return FileKind::Dds;
    default: return std::nullopt;
    }
}
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY* /*destPalette*/,
                                   const RECT* destRect, IDirect3DSurface9* srcSurface,
                                   const PALETTEENTRY* /*srcPalette*/, const RECT* srcRect, DWORD filter,
                                   D3DCOLOR colorKey)
try {
    // The function-level try keeps an allocation failure in the image code from leaving this call
    // as a C++ exception; it becomes E_OUTOFMEMORY instead.
    if (destSurface == nullptr || srcSurface == nullptr)
        return D3DERR_INVALIDCALL;
    std::optional<Filter> parsed = ParseFilter(filter, Filter::Linear);
    D3DSURFACE_DESC destDesc, srcDesc;
    if (!parsed || FAILED(destSurface->GetDesc(&destDesc)) || FAILED(srcSurface->GetDesc(&srcDesc)))
        return D3DERR_INVALIDCALL;
    std::optional<RECT> dr = CheckedRect(destRect, destDesc), sr = CheckedRect(srcRect, srcDesc);
    if (!dr || !sr)
        return D3DERR_INVALIDCALL;
    bool sameSize = RectWidth(*dr) == RectWidth(*sr) && RectHeight(*dr) == RectHeight(*sr);
    // StretchRect knows no colour key and would scale where Filter::None is asked for with unequal
    // sizes, so both cases skip it. A failed device copy is not an error: control falls through to
    // the CPU path below.
    if (colorKey == 0 && destDesc.Pool == D3DPOOL_DEFAULT && (sameSize || *parsed != Filter::None) &&
        CopyOnDevice(destSurface, *dr, srcSurface, *sr, *parsed))
        return D3D_OK;
    Image image;
    HRESULT hr = ReadImage(srcSurface, srcRect, image);
    if (FAILED(hr))
        return hr;
    // Keying comes before resizing because filtering blends neighbouring texels, after which a key
    // colour might no longer match.
    ApplyColorKey(image, colorKey);
    // The result takes the destination rectangle's size, which WriteImage requires.
    image = Resize(image, RectWidth(*dr), RectHeight(*dr), *parsed);
    return WriteImage(destSurface, destRect, image);
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY* /*srcPalette*/, const RECT* srcRect)
try {
    std::optional<FileKind> kind = KindOf(destFormat);
    if (destFile == nullptr || srcSurface == nullptr || !kind)
        return D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc;
    HRESULT hr = srcSurface->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    Image image;
    hr = ReadImage(srcSurface, srcRect, image);
    if (FAILED(hr))
        return hr;
    // The back buffer is saved without alpha whatever its format. Dereferencing LayoutOf is valid
    // because ReadImage has already failed for any format without a layout.
    bool withAlpha = !srcSurface->IsBackBuffer() && HasAlphaBits(*LayoutOf(desc.Format));
    std::string bytes = EncodeFile(*kind, image, withAlpha);
    // An empty result from EncodeFile counts as failure, and the test comes first so that no empty
    // file is written.
    if (bytes.empty() || !Platform::WriteFile(destFile, bytes))
        return E_FAIL;
    return D3D_OK;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}
