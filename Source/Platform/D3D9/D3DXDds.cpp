// The DDS reader: DXT1/2/3/4/5 and uncompressed texels described by bit masks. Layouts
// with a matching Direct3D format keep their levels as stored; any other mask layout is
// converted to ARGB. Volume textures and the extended DX10 header are not read; of a cube
// map only the first face is.
#include "D3DXImage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace D3DXImage
{
namespace
{
// Turns a DDS file in memory into a DecodedFile by one of two routes. DecodeDds has ReadHeader
// check and unpack the header, then looks for a matching layout through FourCCLayout or
// KeptMaskLayout. If there is one, ReadKept copies the stored bytes of each mip level and decodes
// the first to ARGB; otherwise ReadMasked converts the first level alone. The checks build on one
// another: ReadHeader's length test must precede the subtraction that gives the texel byte count,
// and the zero-size test must precede ReadMasked's division by the width.
constexpr size_t kHeaderBytes = 4 + 124;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelAlphaPixels = 0x1;
constexpr uint32_t kPixelAlpha = 0x2;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelRgb = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kCaps2Volume = 0x200000;

constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    // The uint8_t casts keep a negative char from sign-extending over the higher bytes. The first
    // letter lands in the low byte, matching what Word reads from the file.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// ReadHeader fills this by position, so the member order must stay that of header words 19 to 25.
struct PixelFormat
{
    uint32_t Flags, FourCC, Bits, RMask, GMask, BMask, AMask;
};

struct Header
{
    uint32_t Flags, Height, Width, Depth, MipCount, Caps2;
    PixelFormat Pixel;
};

// Index 0 is the first word after the four signature bytes. There is no bounds check here, so the
// caller must already know that the header is complete.
uint32_t Word(const uint8_t* data, size_t index)
{
    uint32_t v;
    std::memcpy(&v, data + 4 + index * 4, 4); // files are little-endian, as is every target
    return v;
}

std::optional<Header> ReadHeader(const uint8_t* data, size_t size)
{
    // The header and its pixel format block each record their own size, 124 and 32 bytes; anything
    // else is rejected.
    if (size < kHeaderBytes || Word(data, 0) != 124 || Word(data, 18) != 32)
        return std::nullopt;
    Header h{};
    h.Flags = Word(data, 1);
    h.Height = Word(data, 2);
    h.Width = Word(data, 3);
    h.Depth = Word(data, 5);
    h.MipCount = Word(data, 6);
    h.Pixel = {Word(data, 19), Word(data, 20), Word(data, 21), Word(data, 22),
               Word(data, 23), Word(data, 24), Word(data, 25)};
    h.Caps2 = Word(data, 27);
    return h;
}

struct Masks
{
    uint32_t R, G, B, A;
    // All four masks must be equal for a layout to match, so a format with swapped red and blue
    // goes to ReadMasked instead.
    bool operator==(const Masks&) const = default;
};

std::optional<Layout> KeptMaskLayout(const PixelFormat& p)
{
    bool alpha = (p.Flags & kPixelAlphaPixels) != 0;
    // The alpha mask counts only when the flags announce alpha; a leftover mask must not stop an
    // X8R8G8B8 file from matching.
    Masks m{p.RMask, p.GMask, p.BMask, alpha ? p.AMask : 0};
    if (!(p.Flags & kPixelRgb))
        return std::nullopt;
    if (p.Bits == 32 && m == Masks{0xFF0000, 0xFF00, 0xFF, 0xFF000000u})
        return Layout::A8R8G8B8;
    if (p.Bits == 32 && m == Masks{0xFF0000, 0xFF00, 0xFF, 0})
        return Layout::X8R8G8B8;
    if (p.Bits == 24 && m == Masks{0xFF0000, 0xFF00, 0xFF, 0})
        return Layout::R8G8B8;
    if (p.Bits == 16 && m == Masks{0xF800, 0x7E0, 0x1F, 0})
        return Layout::R5G6B5;
    if (p.Bits == 16 && m == Masks{0x7C00, 0x3E0, 0x1F, 0})
        return Layout::X1R5G5B5;
    if (p.Bits == 16 && m == Masks{0x7C00, 0x3E0, 0x1F, 0x8000})
        return Layout::A1R5G5B5;
    if (p.Bits == 16 && m == Masks{0xF00, 0xF0, 0xF, 0xF000})
        return Layout::A4R4G4B4;
    return std::nullopt;
}

std::optional<Layout> FourCCLayout(uint32_t code)
{
    switch (code) {
    case FourCC('D', 'X', 'T', '1'): return Layout::DXT1;
    // DXT2 and DXT4 have the same block layout as DXT3 and DXT5; they differ only in premultiplied
    // colour, which is not recorded here.
    case FourCC('D', 'X', 'T', '2'):
    case FourCC('D', 'X', 'T', '3'): return Layout::DXT3;
    case FourCC('D', 'X', 'T', '4'):
    case FourCC('D', 'X', 'T', '5'): return Layout::DXT5;
    case 20: return Layout::R8G8B8; // some writers store the Direct3D format number
    case 21: return Layout::A8R8G8B8;
    case 22: return Layout::X8R8G8B8;
    case 23: return Layout::R5G6B5;
    case 24: return Layout::X1R5G5B5;
    case 25: return Layout::A1R5G5B5;
    case 26: return Layout::A4R4G4B4;
    default: return std::nullopt;
    }
}

uint32_t ExpandMask(uint32_t texel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = std::countr_zero(mask);
    // Scales the field to 0..255 with rounding. Mask 0xF800 and texel 0x8000 give shift 11, max 31
    // and value 16, so (16 * 255 + 15) / 31 = 132. The sums are 64-bit because a full 32-bit mask
    // times 255 would overflow.
    uint64_t max = uint64_t(mask) >> shift;
    return uint32_t(((uint64_t(texel & mask) >> shift) * 255 + max / 2) / max);
}

// Any other mask layout of 8 to 32 bits per texel, converted to ARGB.
std::optional<Image> ReadMasked(const PixelFormat& p, const uint8_t* texels, size_t available, uint32_t width,
                                uint32_t height)
{
    if (p.Bits == 0 || p.Bits > 32 || p.Bits % 8 != 0)
        return std::nullopt;
    uint32_t bytes = p.Bits / 8;
    // Dividing instead of multiplying avoids overflow with large sizes; width must not be zero.
    if (available / bytes / width < height)
        return std::nullopt;
    bool luminance = (p.Flags & kPixelLuminance) != 0, alphaOnly = (p.Flags & (kPixelRgb | kPixelLuminance)) == 0;
    bool alpha = (p.Flags & (kPixelAlphaPixels | kPixelAlpha)) != 0;
    Image image{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    for (size_t i = 0; i < image.Texels.size(); ++i) {
        uint32_t t = 0;
        // Only the texel's own bytes are copied, so the upper bytes of t stay zero for 8, 16 and
        // 24 bits.
        std::memcpy(&t, texels + i * bytes, bytes);
        uint32_t r = alphaOnly ? 0 : ExpandMask(t, p.RMask);
        // Luminance files describe their grey value in the red mask alone, so red is copied to the
        // other channels. Alpha-only files get black.
        uint32_t g = luminance ? r : alphaOnly ? 0 : ExpandMask(t, p.GMask);
        uint32_t b = luminance ? r : alphaOnly ? 0 : ExpandMask(t, p.BMask);
        uint32_t a = alpha ? ExpandMask(t, p.AMask) : 255;
        image.Texels[i] = D3DCOLOR_ARGB(a, r, g, b);
    }
    return image;
}

HRESULT ReadKept(Layout layout, const Header& h, const uint8_t* texels, size_t available, DecodedFile& out)
{
    uint32_t levels = (h.Flags & kFlagMipCount) ? std::max(1u, h.MipCount) : 1;
    // A count beyond the 1x1 level is cut off, which also keeps the shifts below within 32 bits.
    levels = std::min(levels, FullChainLength(h.Width, h.Height));
    size_t offset = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t w = std::max(1u, h.Width >> level), ht = std::max(1u, h.Height >> level);
        size_t bytes = LevelBytes(layout, w, ht);
        // offset never exceeds available, so the subtraction cannot wrap. One truncated level
        // fails the whole file.
        if (available - offset < bytes)
            return D3DXERR_INVALIDDATA;
        out.NativeLevels.emplace_back(texels + offset, texels + offset + bytes);
        offset += bytes;
    }
    out.KeepsLayout = true;
    out.Native = layout;
    out.Top = DecodeLevel(layout, out.NativeLevels[0].data(), RowBytes(layout, h.Width), h.Width, h.Height);
    out.HasAlpha = HasAlphaBits(layout);
    return D3D_OK;
}
}

// The signature is not tested here; DecodeFile does that before calling. On failure out may be
// partly filled, so use it only after D3D_OK.
HRESULT DecodeDds(const uint8_t* data, size_t size, uint32_t maxSize, DecodedFile& out)
{
    out = DecodedFile{};
    out.Kind = FileKind::Dds;
    std::optional<Header> h = ReadHeader(data, size);
    if (!h || h->Width == 0 || h->Height == 0 || h->Width > maxSize || h->Height > maxSize)
        return D3DXERR_INVALIDDATA;
    if ((h->Caps2 & kCaps2Volume) || ((h->Flags & kFlagDepth) && h->Depth > 1))
        return D3DXERR_INVALIDDATA;
    const uint8_t* texels = data + kHeaderBytes;
    size_t available = size - kHeaderBytes;
    std::optional<Layout> layout =
        (h->Pixel.Flags & kPixelFourCC) ? FourCCLayout(h->Pixel.FourCC) : KeptMaskLayout(h->Pixel);
    if (layout)
        return ReadKept(*layout, *h, texels, available, out);
    // An unknown code has no masks to fall back on, so it ends here instead of reaching
    // ReadMasked.
    if (h->Pixel.Flags & kPixelFourCC)
        return D3DXERR_INVALIDDATA;
    std::optional<Image> image = ReadMasked(h->Pixel, texels, available, h->Width, h->Height);
    if (!image)
        return D3DXERR_INVALIDDATA;
    out.Top = std::move(*image);
    out.HasAlpha = (h->Pixel.Flags & (kPixelAlphaPixels | kPixelAlpha)) != 0;
    return D3D_OK;
}
}
