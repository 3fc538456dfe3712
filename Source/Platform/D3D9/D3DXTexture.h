// The texture and surface functions of the Direct3D 9 utility library, over our device:
// textures from image files (JPG, BMP/DIB, PNG, TGA, DDS) on disk or in memory and from
// decoded images (the video textures' frames), empty cube textures, surface-to-surface
// copies and saving a surface as an image file.
//
// Loading follows the utility library's rules: sizes round up to powers of two unless the
// caller gives them, full mip chains, X8R8G8B8 for images without alpha (X bytes 255) and
// A8R8G8B8 with alpha or a colour key, DDS files keep their format and stored levels.
// Calls the device only through D3D9.h; decoding is D3DXImage's. File names are system
// names ("Data\Textures\x.jpg", any letter case), opened through Platform::ReadFile.
#pragma once

#include "D3D9.h"
#include "D3DXImage.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu; // the image's own size, not rounded
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;       // the size, level count or format the file has
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);

// Result of D3DXCreateTextureFromFileA for a file that does not exist or cannot be read.
constexpr HRESULT D3DXERR_FILENOTFOUND = static_cast<HRESULT>(0x80070002u);

// Filter numbers in the low byte, flags above. TRIANGLE and BOX resample as LINEAR does.
constexpr DWORD D3DX_FILTER_NONE = 1; // no scaling: image at the top left, the rest transparent black
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 0x10000; // accepted, not applied
constexpr DWORD D3DX_FILTER_MIRROR_V = 0x20000;
constexpr DWORD D3DX_FILTER_MIRROR = 0x70000;
constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

enum D3DXIMAGE_FILEFORMAT : uint32_t
{
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO
{
    UINT Width = 0;
    UINT Height = 0;
    UINT Depth = 1;
    UINT MipLevels = 1;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
    D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

// Palettes belong to palettised formats, which this layer does not have; they are ignored.
struct PALETTEENTRY
{
    BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// A managed texture from an image file with every default: size rounded up to a power of
// two (GetLevelDesc reports it), triangle filter, full box-filtered mip chain, format from
// the file. D3DXERR_FILENOTFOUND, D3DXERR_INVALIDDATA (not a readable image, or larger than
// the device's maximum texture size or 8192 on a side), D3DERR_INVALIDCALL, or the
// device's creation error.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture);

// Reads and decodes the image file on a worker thread, so that a later
// D3DXCreateTextureFromFileA of the same name (compared as given) takes the result instead
// of reading the file then, with the same result and failure as it would have had (a file
// changed in between is seen as it was). Nothing is logged or reported from a worker.
void D3DXPrefetchTextureFile(const char* srcFile);
// Forgets every prefetched file not taken yet.
void D3DXDropPrefetchedTextures();

// A texture from an image file in memory. width/height: 0 or D3DX_DEFAULT round the image's
// size up to a power of two, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE keep it, any other
// value is used as given. mipLevels: 0 or D3DX_DEFAULT full chain, D3DX_FROM_FILE the
// file's levels. format: D3DFMT_UNKNOWN or D3DFMT_FROM_FILE chooses from the file.
// filter resamples level 0, mipFilter makes the lower levels (D3DX_DEFAULT: triangle and
// box); NONE or POINT for mips take the nearest texel. colorKey: texels equal to it (all 32
// bits, opaque images read as alpha 255) become 0x00000000; 0 means no key. A key chooses
// A8R8G8B8 when the format has no alpha. srcInfo receives the file's description when given.
// Errors as D3DXCreateTextureFromFileA; INVALIDCALL for a bad filter or null arguments.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData, UINT srcDataSize, UINT width,
                                            UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY* palette, IDirect3DTexture9** texture);

// A texture from an image already in memory (ARGB texels), with the rules of the in-memory
// file loader above: hasAlpha as a decoded file's alpha (without it the texels read as
// opaque), the same sizes, levels, formats, filters and colour key. INVALIDCALL for null
// arguments or an empty or inconsistent image; INVALIDDATA beyond the device's size.
HRESULT D3DXCreateTextureFromImageEx(IDirect3DDevice9* device, D3DXImage::Image image, bool hasAlpha, UINT width,
                                     UINT height, UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     DWORD filter, DWORD mipFilter, D3DCOLOR colorKey, IDirect3DTexture9** texture);

// An empty cube texture: size 0 or D3DX_DEFAULT gives 256, mipLevels 0 or D3DX_DEFAULT a
// full chain, D3DFMT_UNKNOWN gives A8R8G8B8. Faces are +X, -X, +Y, -Y, +Z, -Z (0 to 5).
// INVALIDCALL above the device's maximum texture size; else the device's result.
HRESULT D3DXCreateCubeTexture(IDirect3DDevice9* device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture);

// Copies srcRect of the source into destRect of the destination (null: whole surfaces).
// Sources: levels of lockable textures, render targets and the back buffer; destinations:
// texture levels and cube faces of any pool. With D3DX_FILTER_NONE nothing is scaled: the
// overlapping top-left part is copied and the rest of destRect becomes transparent black.
// Other filters scale to destRect. colorKey as for loading. Same-size copies between GPU
// surfaces go through the device's StretchRect and allocate nothing. INVALIDCALL for null
// surfaces, rectangles outside their surface, a bad filter or formats this layer cannot read.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destSurface, const PALETTEENTRY* destPalette,
                                   const RECT* destRect, IDirect3DSurface9* srcSurface, const PALETTEENTRY* srcPalette,
                                   const RECT* srcRect, DWORD filter, D3DCOLOR colorKey);

// Writes srcRect of the surface (null: all of it) as BMP/DIB, JPG, TGA, PNG or DDS
// (uncompressed). Alpha is written to PNG, TGA and DDS for formats that have it; the back
// buffer is saved opaque. INVALIDCALL for other file formats or an unreadable surface,
// E_FAIL when the file cannot be written.
HRESULT D3DXSaveSurfaceToFileA(const char* destFile, D3DXIMAGE_FILEFORMAT destFormat, IDirect3DSurface9* srcSurface,
                               const PALETTEENTRY* srcPalette, const RECT* srcRect);
