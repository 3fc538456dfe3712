// Image work of the texture utility library, independent of any device: decoding image
// files (JPG through libjpeg, PNG through libpng, BMP/DIB and TGA through stb_image, DDS
// with our own reader), converting between packed texel layouts and 32-bit ARGB,
// resampling, mip reduction, colour keys and encoding images as files. Calls libjpeg,
// libpng, stb_image, stb_image_resize, stb_image_write and stb_dxt; reads nothing but the
// bytes it is given. Every image the system reads is decoded through DecodeFile.
//
// An Image holds D3DCOLOR texels (A8R8G8B8: alpha in the top byte), top row first, with
// no padding between rows.
#pragma once

#include "D3D9Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr HRESULT D3DXERR_INVALIDDATA = static_cast<HRESULT>(0x88760B59u);

namespace D3DXImage
{
struct Image
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<D3DCOLOR> Texels;

    D3DCOLOR At(uint32_t x, uint32_t y) const { return Texels[size_t(y) * Width + x]; }
};

// Texel layouts the loaders keep or write; each maps onto one Direct3D format.
enum class Layout
{
    A8R8G8B8,
    X8R8G8B8,
    R8G8B8,
    R5G6B5,
    X1R5G5B5,
    A1R5G5B5,
    A4R4G4B4,
    DXT1,
    DXT3,
    DXT5,
};

bool IsCompressed(Layout layout);
bool HasAlphaBits(Layout layout);
// Bytes of one level of width x height in the layout (4x4 blocks for DXT); 0 for a zero size.
size_t LevelBytes(Layout layout, uint32_t width, uint32_t height);
// Bytes of one row of texels, or of one row of 4x4 blocks for DXT.
size_t RowBytes(Layout layout, uint32_t width);
// Rows of texels (or of blocks) in one level.
uint32_t RowCount(Layout layout, uint32_t height);

// Writes the image in the layout, rows `pitch` bytes apart; X bytes are written as 255.
void EncodeLevel(Layout layout, const Image& image, uint8_t* dest, size_t pitch);
// Reads a level of the layout, rows `pitch` bytes apart, into ARGB; X bytes read as 255.
Image DecodeLevel(Layout layout, const uint8_t* source, size_t pitch, uint32_t width, uint32_t height);

enum class FileKind
{
    Bmp,
    Jpg,
    Png,
    Tga,
    Dds,
};

// What a decoded file gives. For DDS files, `Native` names the file's texel layout and
// `NativeLevels` holds its levels as stored (level 0 first); `Top` is always level 0 in ARGB.
struct DecodedFile
{
    FileKind Kind = FileKind::Bmp;
    Image Top;
    bool HasAlpha = false;
    bool KeepsLayout = false;
    Layout Native = Layout::A8R8G8B8;
    std::vector<std::vector<uint8_t>> NativeLevels;
};

// Decodes an image file held in memory, by its content (not its name). Files wider or
// higher than maxSize texels fail before any texel is decoded, and so do TGA and BMP files
// too short for the texels they declare. Results: D3D_OK, D3DXERR_INVALIDDATA for anything
// that is not a readable image, D3DERR_INVALIDCALL for no data.
HRESULT DecodeFile(const void* data, size_t size, uint32_t maxSize, DecodedFile& out);
// The parts of DecodeFile for the formats with a signature.
HRESULT DecodeDds(const uint8_t* data, size_t size, uint32_t maxSize, DecodedFile& out);
HRESULT DecodeJpeg(const uint8_t* data, size_t size, uint32_t maxSize, DecodedFile& out);
HRESULT DecodePng(const uint8_t* data, size_t size, uint32_t maxSize, DecodedFile& out);
bool LooksLikeDds(const void* data, size_t size);
bool LooksLikeJpeg(const void* data, size_t size);
bool LooksLikePng(const void* data, size_t size);

// The smallest power of two not below n; 1 for 0 and 1, 0 when it does not fit 32 bits.
uint32_t NextPowerOfTwo(uint32_t n);
// Levels of a full chain down to 1x1.
uint32_t FullChainLength(uint32_t width, uint32_t height);

// Resampling kinds, as the filter numbers of the utility library name them.
enum class Filter
{
    None,   // no scaling: image at the top left, the rest transparent black, excess cut off
    Point,  // nearest texel
    Linear, // triangle filter (also used for the triangle and box numbers)
};

Image Resize(const Image& source, uint32_t width, uint32_t height, Filter filter);
// The same, handing the source on without a copy when the size stays.
Image Resize(Image&& source, uint32_t width, uint32_t height, Filter filter);
// The next mip level: half the size in each direction (at least 1), box-averaged, or the
// nearest texel for Filter::None and Filter::Point.
Image HalveLevel(const Image& source, Filter filter);
// Texels equal to the key (all 32 bits) become 0x00000000. A key of 0 changes nothing.
void ApplyColorKey(Image& image, D3DCOLOR key);
// True when some texel is not fully opaque.
bool AnyTranslucent(const Image& image);

// Encodes as an image file: BMP and JPG without alpha, PNG and TGA with it when withAlpha,
// DDS as uncompressed A8R8G8B8 or X8R8G8B8. Empty on failure.
std::string EncodeFile(FileKind kind, const Image& image, bool withAlpha);
}
