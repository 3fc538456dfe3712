// Layouts, resampling, mips, colour keys, the file encoders, and the TGA and BMP readers
// (stb_image); JPEG, PNG and DDS have readers of their own (D3DXJpeg.cpp, D3DXPng.cpp,
// D3DXDds.cpp).
#include "D3DXImage.h"

#include <stb_dxt.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace D3DXImage
{
namespace
{
// One channel's place in a packed texel: shift right by Shift, then Mask keeps Bits bits. Bits of
// zero marks a channel the layout lacks, and Quantise and Expand test it first, since Expand
// divides by Mask.
struct Channel
{
    uint32_t Mask;
    uint32_t Shift;
    uint32_t Bits;
};

struct PackedLayout
{
    uint32_t Bytes;
    Channel A, R, G, B;
    uint32_t XBits; // unused bits, written as ones
};

// Compressed layouts fall to the default entry, which has no channels and describes no real texel,
// so callers test IsCompressed before they rely on the result.
PackedLayout Packing(Layout layout)
{
    switch (layout) {
    case Layout::A8R8G8B8: return {4, {0xFF, 24, 8}, {0xFF, 16, 8}, {0xFF, 8, 8}, {0xFF, 0, 8}, 0};
    case Layout::X8R8G8B8: return {4, {0, 24, 0}, {0xFF, 16, 8}, {0xFF, 8, 8}, {0xFF, 0, 8}, 0xFF000000u};
    case Layout::R8G8B8: return {3, {0, 24, 0}, {0xFF, 16, 8}, {0xFF, 8, 8}, {0xFF, 0, 8}, 0};
    case Layout::R5G6B5: return {2, {0, 16, 0}, {0x1F, 11, 5}, {0x3F, 5, 6}, {0x1F, 0, 5}, 0};
    case Layout::X1R5G5B5: return {2, {0, 15, 0}, {0x1F, 10, 5}, {0x1F, 5, 5}, {0x1F, 0, 5}, 0x8000u};
    case Layout::A1R5G5B5: return {2, {0x1, 15, 1}, {0x1F, 10, 5}, {0x1F, 5, 5}, {0x1F, 0, 5}, 0};
    case Layout::A4R4G4B4: return {2, {0xF, 12, 4}, {0xF, 8, 4}, {0xF, 4, 4}, {0xF, 0, 4}, 0};
    default: return {4, {}, {}, {}, {}, 0};
    }
}

// Rounds to the nearest step, so 0 and 255 land exactly on 0 and Mask. For five bits, 128 gives
// (128 * 31 + 127) / 255 = 16.
uint32_t Quantise(uint32_t value8, const Channel& c)
{
    if (c.Bits == 0)
        return 0;
    return ((value8 * c.Mask + 127) / 255) << c.Shift;
}

// Inverse of Quantise, also rounded: a five-bit 16 becomes (16 * 255 + 15) / 31 = 132, and 132
// quantises back to 16. A channel the layout lacks takes the value in absent.
uint32_t Expand(uint32_t packed, const Channel& c, uint32_t absent)
{
    if (c.Bits == 0)
        return absent;
    uint32_t v = (packed >> c.Shift) & c.Mask;
    return (v * 255 + c.Mask / 2) / c.Mask;
}

uint32_t PackTexel(const PackedLayout& p, D3DCOLOR argb)
{
    return Quantise(argb >> 24, p.A) | Quantise((argb >> 16) & 0xFF, p.R) | Quantise((argb >> 8) & 0xFF, p.G) |
           Quantise(argb & 0xFF, p.B) | p.XBits;
}

D3DCOLOR UnpackTexel(const PackedLayout& p, uint32_t packed)
{
    // Missing alpha reads as opaque, while missing colour would read as black.
    return D3DCOLOR_ARGB(Expand(packed, p.A, 255), Expand(packed, p.R, 0), Expand(packed, p.G, 0),
                         Expand(packed, p.B, 0));
}

// Goes byte by byte, so the address needs no alignment and the host's byte order has no effect.
// The result holds at most four bytes.
uint32_t ReadLittle(const uint8_t* at, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v |= uint32_t(at[i]) << (8 * i);
    return v;
}

void WriteLittle(uint8_t* at, uint32_t bytes, uint32_t v)
{
    for (uint32_t i = 0; i < bytes; ++i)
        at[i] = uint8_t(v >> (8 * i));
}

uint32_t BlockBytes(Layout layout) { return layout == Layout::DXT1 ? 8 : 16; }

// RGBA bytes of a 4x4 block, clamped at the image's edges.
void GatherBlock(const Image& image, uint32_t bx, uint32_t by, uint8_t rgba[64])
{
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
            // In an image 5 texels wide, the second block asks for columns 4 to 7 and gets column
            // 4 four times. Width and Height must not be zero here, or the subtraction wraps.
            D3DCOLOR c = image.At(std::min(bx * 4 + x, image.Width - 1), std::min(by * 4 + y, image.Height - 1));
            uint8_t* out = rgba + (y * 4 + x) * 4;
            out[0] = uint8_t(c >> 16);
            out[1] = uint8_t(c >> 8);
            out[2] = uint8_t(c);
            out[3] = uint8_t(c >> 24);
        }
}

D3DCOLOR Rgb565(uint32_t c) { return UnpackTexel(Packing(Layout::R5G6B5), c); }

// Alpha takes no part. The differences are signed because either colour may be the larger.
uint32_t DistanceSquared(const uint8_t* rgba, D3DCOLOR c)
{
    int dr = rgba[0] - int((c >> 16) & 0xFF), dg = rgba[1] - int((c >> 8) & 0xFF), db = rgba[2] - int(c & 0xFF);
    return uint32_t(dr * dr + dg * dg + db * db);
}

// DXT1 with transparent texels: stb's end points in three-colour order (c0 <= c1), index 3
// for texels below half alpha, the nearest of the other three for the rest.
void EncodeCutoutIndices(const uint8_t rgba[64], uint8_t* dest)
{
    // stb leaves the larger end point first, which means four-colour mode. Swapping the two
    // selects three-colour mode; equal end points stay equal and also decode that way, because
    // BlockPalette asks for c0 > c1.
    uint32_t high = ReadLittle(dest, 2), low = ReadLittle(dest + 2, 2);
    WriteLittle(dest, 2, low);
    WriteLittle(dest + 2, 2, high);
    D3DCOLOR p0 = Rgb565(low), p1 = Rgb565(high), p2 = 0xFF000000u;
    // The midpoint rounds exactly as mix(1, 1, 2) does in BlockPalette, so the nearest colour
    // chosen here is the one a decode gives back.
    for (uint32_t shift = 0; shift < 24; shift += 8)
        p2 |= ((((p0 >> shift) & 0xFF) + ((p1 >> shift) & 0xFF) + 1) / 2) << shift;
    const D3DCOLOR palette[3] = {p0, p1, p2};
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t* t = rgba + i * 4;
        uint32_t best = 3;
        if (t[3] >= 128) {
            best = 0;
            // The strict comparison keeps the lower index on a tie, and index 3 is never a
            // candidate for a visible texel.
            for (uint32_t k = 1; k < 3; ++k)
                if (DistanceSquared(t, palette[k]) < DistanceSquared(t, palette[best]))
                    best = k;
        }
        indices |= best << (2 * i);
    }
    // Replaces the indices stb wrote, which referred to the end points in their former order.
    WriteLittle(dest + 4, 4, indices);
}

// A block without texels below half alpha goes straight to stb in its normal mode. One such texel
// is enough to move the whole block to three-colour mode, which costs the visible texels one
// palette entry.
void EncodeDxt1(const uint8_t rgba[64], uint8_t* dest)
{
    // Index of the first visible texel, or -1 when the block has none.
    int opaque = -1;
    bool cutout = false;
    for (int i = 0; i < 16; ++i) {
        bool transparent = rgba[i * 4 + 3] < 128;
        cutout = cutout || transparent;
        if (!transparent && opaque < 0)
            opaque = i;
    }
    if (!cutout) {
        stb_compress_dxt_block(dest, rgba, 0, STB_DXT_HIGHQUAL);
        return;
    }
    // End points are fitted to the visible texels only.
    uint8_t visible[64];
    // Works on a copy because EncodeCutoutIndices still needs the original alphas to find the
    // transparent texels.
    std::memcpy(visible, rgba, sizeof(visible));
    // Hidden texels take the colour of the first visible one, so they cannot pull the end points
    // towards a colour nobody sees. With no visible texel the loop is skipped, and the fitted
    // colours do not matter because all indices become 3.
    for (int i = 0; i < 16 && opaque >= 0; ++i)
        if (visible[i * 4 + 3] < 128)
            std::memcpy(visible + i * 4, rgba + opaque * 4, 4);
    stb_compress_dxt_block(dest, visible, 0, STB_DXT_HIGHQUAL);
    // Must follow the stb call, as it reads the end points back from dest.
    EncodeCutoutIndices(rgba, dest);
}

// DXT3: four bits of alpha per texel, then a colour block.
void EncodeDxt3(const uint8_t rgba[64], uint8_t* dest)
{
    for (int i = 0; i < 8; ++i) {
        // Rounds to the nearest of 16 steps: alpha 128 gives (1920 + 127) / 255 = 8, which
        // DecodeBlock returns as 8 * 17 = 136. The even texel goes in the low nibble.
        uint32_t lo = (rgba[(i * 2) * 4 + 3] * 15u + 127) / 255;
        uint32_t hi = (rgba[(i * 2 + 1) * 4 + 3] * 15u + 127) / 255;
        dest[i] = uint8_t(lo | (hi << 4));
    }
    stb_compress_dxt_block(dest + 8, rgba, 0, STB_DXT_HIGHQUAL);
}

// With its alpha flag set, stb writes 16 bytes, the alpha half first; with the flag at 0 it writes
// only the 8-byte colour block. That is why DXT3 can place its own alpha ahead of it.
void EncodeBlock(Layout layout, const uint8_t rgba[64], uint8_t* dest)
{
    if (layout == Layout::DXT5)
        stb_compress_dxt_block(dest, rgba, 1, STB_DXT_HIGHQUAL);
    else if (layout == Layout::DXT3)
        EncodeDxt3(rgba, dest);
    else
        EncodeDxt1(rgba, dest);
}

// Here pitch is the distance between rows of blocks, not rows of texels. Partial blocks count as
// whole ones: a width of 5 makes 2 blocks.
void EncodeBlocks(Layout layout, const Image& image, uint8_t* dest, size_t pitch)
{
    uint8_t rgba[64];
    uint32_t blocksX = (image.Width + 3) / 4, blocksY = (image.Height + 3) / 4;
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            GatherBlock(image, bx, by, rgba);
            EncodeBlock(layout, rgba, dest + by * pitch + bx * BlockBytes(layout));
        }
}

// The four colours of a DXT colour block; three-colour mode (with transparent black) only for DXT1.
void BlockPalette(const uint8_t* block, bool dxt1, D3DCOLOR palette[4])
{
    uint32_t c0 = ReadLittle(block, 2), c1 = ReadLittle(block + 2, 2);
    palette[0] = Rgb565(c0);
    palette[1] = Rgb565(c1);
    // Weighted mean per channel, rounded by div / 2. From 255 and 0, mix(2, 1, 3) gives (510 + 1)
    // / 3 = 170 and mix(1, 2, 3) gives 85. It reads palette[0] and palette[1], so both must be set
    // before it runs.
    auto mix = [&](uint32_t w0, uint32_t w1, uint32_t div) {
        D3DCOLOR out = 0xFF000000u;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            uint32_t a = (palette[0] >> shift) & 0xFF, b = (palette[1] >> shift) & 0xFF;
            out |= ((a * w0 + b * w1 + div / 2) / div) << shift;
        }
        return out;
    };
    // The order of the end points carries meaning only in DXT1; the other layouts use four opaque
    // colours whatever the order.
    if (c0 > c1 || !dxt1) {
        palette[2] = mix(2, 1, 3);
        palette[3] = mix(1, 2, 3);
    } else {
        palette[2] = mix(1, 1, 2);
        palette[3] = 0x00000000u;
    }
}

// Two end-point bytes are followed by 16 three-bit codes in 48 bits. The codes are gathered in 64
// bits because some straddle bytes and the last starts at bit 45.
uint32_t Dxt5Alpha(const uint8_t* block, uint32_t index)
{
    uint32_t a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    uint32_t code = uint32_t(bits >> (3 * index)) & 7;
    if (code == 0)
        return a0;
    if (code == 1)
        return a1;
    // Eight-value mode: codes 2 to 7 step from a0 towards a1. With a0 = 255 and a1 = 0, code 2
    // gives (6 * 255 + 3) / 7 = 219 and code 7 gives 36.
    if (a0 > a1)
        return ((8 - code) * a0 + (code - 1) * a1 + 3) / 7;
    // Reached only when a0 <= a1, where codes 6 and 7 are fixed extremes. They must be taken out
    // before the last formula, whose weight 6 - code would wrap for 7.
    if (code == 6)
        return 0;
    if (code == 7)
        return 255;
    return ((6 - code) * a0 + (code - 1) * a1 + 2) / 5;
}

// Alpha comes from the palette for DXT1; for DXT3 and DXT5 it is replaced from the first 8 bytes
// of the block, and the colour half follows them.
void DecodeBlock(Layout layout, const uint8_t* block, D3DCOLOR out[16])
{
    const uint8_t* colour = layout == Layout::DXT1 ? block : block + 8;
    D3DCOLOR palette[4];
    BlockPalette(colour, layout == Layout::DXT1, palette);
    uint32_t indices = ReadLittle(colour + 4, 4);
    for (uint32_t i = 0; i < 16; ++i) {
        D3DCOLOR c = palette[(indices >> (2 * i)) & 3];
        if (layout == Layout::DXT3) {
            // Multiplying by 17 repeats the nibble, so 0 stays 0 and 15 becomes 255.
            uint32_t a4 = (block[i / 2] >> ((i & 1) * 4)) & 0xF;
            c = (c & 0x00FFFFFFu) | ((a4 * 17) << 24);
        } else if (layout == Layout::DXT5) {
            c = (c & 0x00FFFFFFu) | (Dxt5Alpha(block, i) << 24);
        }
        out[i] = c;
    }
}

Image DecodeBlocks(Layout layout, const uint8_t* source, size_t pitch, uint32_t width, uint32_t height)
{
    Image image{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    D3DCOLOR texels[16];
    for (uint32_t by = 0; by * 4 < height; ++by)
        for (uint32_t bx = 0; bx * 4 < width; ++bx) {
            DecodeBlock(layout, source + by * pitch + bx * BlockBytes(layout), texels);
            // A block at the right or bottom edge still decodes 16 texels, but those outside the
            // image are dropped.
            for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                    image.Texels[size_t(by * 4 + y) * width + bx * 4 + x] = texels[y * 4 + x];
        }
    return image;
}
}

bool IsCompressed(Layout layout) { return layout == Layout::DXT1 || layout == Layout::DXT3 || layout == Layout::DXT5; }

bool HasAlphaBits(Layout layout) { return IsCompressed(layout) || Packing(layout).A.Bits > 0; }

// Bytes in one tightly packed row of texels, or of blocks when compressed: a width of 5 takes 10
// bytes in R5G6B5 and 2 * 8 = 16 in DXT1.
size_t RowBytes(Layout layout, uint32_t width)
{
    if (IsCompressed(layout))
        return size_t((width + 3) / 4) * BlockBytes(layout);
    return size_t(width) * Packing(layout).Bytes;
}

uint32_t RowCount(Layout layout, uint32_t height) { return IsCompressed(layout) ? (height + 3) / 4 : height; }

size_t LevelBytes(Layout layout, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return 0;
    return RowBytes(layout, width) * RowCount(layout, height);
}

// The caller must provide RowCount rows at dest, pitch bytes apart, with pitch no smaller than
// RowBytes. Bytes between the end of a row and the next pitch are left untouched.
void EncodeLevel(Layout layout, const Image& image, uint8_t* dest, size_t pitch)
{
    // An image with height but no width would otherwise index an empty texel vector below.
    if (image.Width == 0 || image.Height == 0)
        return;
    if (IsCompressed(layout)) {
        EncodeBlocks(layout, image, dest, pitch);
        return;
    }
    // These two layouts match D3DCOLOR's own bits, so texels skip the channel arithmetic. Copying
    // with memcpy avoids any demand on the alignment of dest.
    if (layout == Layout::A8R8G8B8 || layout == Layout::X8R8G8B8) {
        D3DCOLOR fill = layout == Layout::X8R8G8B8 ? 0xFF000000u : 0u;
        for (uint32_t y = 0; y < image.Height; ++y) {
            const D3DCOLOR* from = &image.Texels[size_t(y) * image.Width];
            uint8_t* row = dest + y * pitch;
            for (uint32_t x = 0; x < image.Width; ++x) {
                D3DCOLOR c = from[x] | fill;
                std::memcpy(row + x * 4, &c, 4);
            }
        }
        return;
    }
    PackedLayout p = Packing(layout);
    for (uint32_t y = 0; y < image.Height; ++y) {
        uint8_t* row = dest + y * pitch;
        for (uint32_t x = 0; x < image.Width; ++x)
            WriteLittle(row + x * p.Bytes, p.Bytes, PackTexel(p, image.At(x, y)));
    }
}

// Inverse of EncodeLevel with the same meaning of pitch. Layouts without alpha come back fully
// opaque.
Image DecodeLevel(Layout layout, const uint8_t* source, size_t pitch, uint32_t width, uint32_t height)
{
    if (IsCompressed(layout))
        return DecodeBlocks(layout, source, pitch, width, height);
    Image image{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    if (layout == Layout::A8R8G8B8 || layout == Layout::X8R8G8B8) {
        D3DCOLOR fill = layout == Layout::X8R8G8B8 ? 0xFF000000u : 0u;
        for (uint32_t y = 0; y < height; ++y) {
            D3DCOLOR* to = &image.Texels[size_t(y) * width];
            std::memcpy(to, source + y * pitch, size_t(width) * 4);
            for (uint32_t x = 0; x < width && fill != 0; ++x)
                to[x] |= fill;
        }
        return image;
    }
    PackedLayout p = Packing(layout);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = source + y * pitch;
        for (uint32_t x = 0; x < width; ++x)
            image.Texels[size_t(y) * width + x] = UnpackTexel(p, ReadLittle(row + x * p.Bytes, p.Bytes));
    }
    return image;
}

namespace
{
// Gives 0 when the field does not lie wholly inside the data.
uint32_t ReadLittleAt(const uint8_t* d, size_t size, size_t at, uint32_t bytes)
{
    return at + bytes <= size ? ReadLittle(d + at, bytes) : 0;
}

// stb_image reads the bytes missing from a short TGA or BMP as zeros, so a header alone
// could make any size: the file must at least hold the texels it declares.
bool HoldsItsTexels(FileKind kind, const uint8_t* d, size_t size, uint32_t width, uint32_t height)
{
    const uint64_t texels = uint64_t(width) * height;
    if (kind == FileKind::Bmp) {
        const uint32_t header = ReadLittleAt(d, size, 14, 4);
        // The header size at offset 14 tells the variants apart: the 12-byte one keeps its bits
        // per pixel at offset 24, the longer ones at 28.
        const uint64_t bits = header == 12 ? ReadLittleAt(d, size, 24, 2) : ReadLittleAt(d, size, 28, 2);
        // BMP rows are padded to four bytes: 3 texels of 24 bits take (72 + 31) / 32 * 4 = 12.
        // Headers are not counted, so this is a lower bound.
        return size >= (uint64_t(width) * bits + 31) / 32 * 4 * height;
    }
    // Byte 16 is the TGA's bits per texel, rounded up to bytes, so 15 bits count as 2. Bit 3 of
    // the type in byte 2 marks run-length data. The caller has made sure that 18 bytes exist.
    const uint64_t bytesPerTexel = (uint64_t(d[16]) + 7) / 8;
    const bool runLength = (d[2] & 8) != 0;
    // At best a run-length packet covers 128 texels with one count byte and one texel. So 300
    // texels of 3 bytes need at least 3 packets of 4 bytes, or 12.
    const uint64_t least = runLength ? (texels + 127) / 128 * (1 + bytesPerTexel) : texels * bytesPerTexel;
    return size >= 18 + least;
}

FileKind SniffKind(const uint8_t* d, size_t size)
{
    if (size >= 2 && d[0] == 'B' && d[1] == 'M')
        return FileKind::Bmp;
    if (LooksLikeJpeg(d, size))
        return FileKind::Jpg;
    if (LooksLikePng(d, size))
        return FileKind::Png;
    return FileKind::Tga; // TGA has no signature: the decoder has the last word
}

Image FromRgba(const stbi_uc* rgba, uint32_t width, uint32_t height)
{
    Image image{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    for (size_t i = 0; i < image.Texels.size(); ++i) {
        const stbi_uc* t = rgba + i * 4;
        image.Texels[i] = D3DCOLOR_ARGB(t[3], t[0], t[1], t[2]);
    }
    return image;
}

// TGA and BMP through stb_image, sizes checked before any texel is decoded.
HRESULT DecodeWithStb(const uint8_t* bytes, size_t size, uint32_t maxSize, DecodedFile& out)
{
    // stb takes the length as an int, and HoldsItsTexels reads fixed offsets within the first 18
    // bytes, the length of a TGA header.
    if (size > size_t(INT32_MAX) || size < 18)
        return D3DXERR_INVALIDDATA;
    int width = 0, height = 0, components = 0;
    int length = int(size);
    // Only the header is parsed here. The sign tests come before the casts to unsigned, and
    // HoldsItsTexels reads out.Kind, which DecodeFile has set by then.
    if (!stbi_info_from_memory(bytes, length, &width, &height, &components) || width <= 0 || height <= 0 ||
        uint32_t(width) > maxSize || uint32_t(height) > maxSize ||
        !HoldsItsTexels(out.Kind, bytes, size, uint32_t(width), uint32_t(height)))
        return D3DXERR_INVALIDDATA;
    stbi_uc* rgba = stbi_load_from_memory(bytes, length, &width, &height, &components, 4);
    // stb reports failures only as text, so its short reason is what separates a lack of memory
    // from bad data.
    if (rgba == nullptr)
        return std::strcmp(stbi_failure_reason(), "outofmem") == 0 ? E_OUTOFMEMORY : D3DXERR_INVALIDDATA;
    out.Top = FromRgba(rgba, uint32_t(width), uint32_t(height));
    // Although four channels were requested, components holds the file's own count: 2 is grey with
    // alpha, 4 is colour with alpha.
    out.HasAlpha = components == 2 || components == 4;
    stbi_image_free(rgba);
    return D3D_OK;
}
}

bool LooksLikeDds(const void* data, size_t size) { return size >= 4 && std::memcmp(data, "DDS ", 4) == 0; }

HRESULT DecodeFile(const void* data, size_t size, uint32_t maxSize, DecodedFile& out)
{
    // Clears whatever an earlier decode left, even when this call then fails.
    out = DecodedFile{};
    if (data == nullptr || size == 0)
        return D3DERR_INVALIDCALL;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Tested before SniffKind, which does not know DDS and would call it a TGA.
    if (LooksLikeDds(data, size))
        return DecodeDds(bytes, size, maxSize, out);
    out.Kind = SniffKind(bytes, size);
    if (out.Kind == FileKind::Jpg)
        return DecodeJpeg(bytes, size, maxSize, out);
    if (out.Kind == FileKind::Png)
        return DecodePng(bytes, size, maxSize, out);
    return DecodeWithStb(bytes, size, maxSize, out);
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // No larger power fits in 32 bits; without this exit p would wrap to 0 and the loop would
    // never end. Otherwise 0 gives 1, 5 gives 8 and 8 stays 8.
    if (n > 0x80000000u)
        return 0;
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Counts levels down to 1x1 by halving the longer edge: 5x3 goes 5, 2, 1 and gives 3. An empty
// size still gives 1.
uint32_t FullChainLength(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t edge = std::max(width, height); edge > 1; edge >>= 1)
        ++levels;
    return levels;
}

namespace
{
// No scaling: a larger source is cropped, and the area beyond a smaller one stays transparent
// black.
Image PlaceTopLeft(const Image& source, uint32_t width, uint32_t height)
{
    Image out{width, height, std::vector<D3DCOLOR>(size_t(width) * height, 0u)};
    uint32_t w = std::min(width, source.Width), h = std::min(height, source.Height);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(source.Texels.begin() + ptrdiff_t(y) * source.Width, w, out.Texels.begin() + ptrdiff_t(y) * width);
    return out;
}

Image Nearest(const Image& source, uint32_t width, uint32_t height)
{
    Image out{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    for (uint32_t y = 0; y < height; ++y) {
        // The 64-bit product cannot overflow, and since y < height the result stays below
        // source.Height. Halving 4 rows picks 0 and 2; doubling 2 rows picks 0, 0, 1, 1.
        uint32_t sy = uint32_t(uint64_t(y) * source.Height / height);
        for (uint32_t x = 0; x < width; ++x)
            out.Texels[size_t(y) * width + x] = source.At(uint32_t(uint64_t(x) * source.Width / width), sy);
    }
    return out;
}

Image Triangle(const Image& source, uint32_t width, uint32_t height)
{
    Image out{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    // Channels are filtered independently: keyed (transparent black) texels blend in as
    // they stand, as the utility library does.
    int done = stbir_resize_uint8_generic(
        reinterpret_cast<const unsigned char*>(source.Texels.data()), int(source.Width), int(source.Height), 0,
        reinterpret_cast<unsigned char*>(out.Texels.data()), int(width), int(height), 0, 4, STBIR_ALPHA_CHANNEL_NONE, 0,
        STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!done)
        throw std::bad_alloc(); // its only failure is a failed allocation
    return out;
}
}

// Hands the texels over without a copy when the size already fits; otherwise the const overload
// does the work.
Image Resize(Image&& source, uint32_t width, uint32_t height, Filter filter)
{
    if (source.Width == width && source.Height == height)
        return std::move(source);
    return Resize(static_cast<const Image&>(source), width, height, filter);
}

Image Resize(const Image& source, uint32_t width, uint32_t height, Filter filter)
{
    if (source.Width == width && source.Height == height)
        return source;
    // An empty source comes here whatever the filter, because the other two need at least one
    // texel to sample. The result is then all transparent black.
    if (filter == Filter::None || source.Width == 0 || source.Height == 0)
        return PlaceTopLeft(source, width, height);
    if (filter == Filter::Point)
        return Nearest(source, width, height);
    return Triangle(source, width, height);
}

namespace
{
// The rounded mean of four texels, channel by channel: red and blue, then alpha and green, each
// pair summed in two 16-bit lanes at once.
D3DCOLOR Mean4(D3DCOLOR a, D3DCOLOR b, D3DCOLOR c, D3DCOLOR d)
{
    constexpr uint32_t kLanes = 0x00FF00FFu, kHalf = 0x00020002u;
    // Each lane reaches at most 4 * 255 + 2 = 1022, so nothing carries into its neighbour. Adding
    // 2 rounds: 10, 11, 11, 11 sum to 43, and 45 >> 2 is 11. The mask in the return drops bits
    // shifted down from the upper lane.
    const uint32_t low = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + kHalf;
    const uint32_t high = ((a >> 8) & kLanes) + ((b >> 8) & kLanes) + ((c >> 8) & kLanes) + ((d >> 8) & kLanes) + kHalf;
    return ((low >> 2) & kLanes) | (((high >> 2) & kLanes) << 8);
}
}

// Makes the next mip level, with neither edge falling below 1. Only Linear averages; other filters
// pick single texels.
Image HalveLevel(const Image& source, Filter filter)
{
    uint32_t width = std::max(1u, source.Width / 2), height = std::max(1u, source.Height / 2);
    if (filter != Filter::Linear)
        return Nearest(source, width, height);
    Image out{width, height, std::vector<D3DCOLOR>(size_t(width) * height)};
    for (uint32_t y = 0; y < height; ++y) {
        // The clamp matters when an edge is 1, where both samples use the same texel. On a longer
        // odd edge the last one is left out: a height of 5 gives 2 rows made from rows 0 to 3.
        const uint32_t y0 = std::min(2 * y, source.Height - 1), y1 = std::min(2 * y + 1, source.Height - 1);
        const D3DCOLOR* row0 = &source.Texels[size_t(y0) * source.Width];
        const D3DCOLOR* row1 = &source.Texels[size_t(y1) * source.Width];
        D3DCOLOR* to = &out.Texels[size_t(y) * width];
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t x0 = std::min(2 * x, source.Width - 1), x1 = std::min(2 * x + 1, source.Width - 1);
            to[x] = Mean4(row0[x0], row0[x1], row1[x0], row1[x1]);
        }
    }
    return out;
}

// The match is exact and includes alpha, so opaque black needs the key 0xFF000000. A key of 0
// means no keying.
void ApplyColorKey(Image& image, D3DCOLOR key)
{
    if (key == 0)
        return;
    std::replace(image.Texels.begin(), image.Texels.end(), key, D3DCOLOR(0));
}

bool AnyTranslucent(const Image& image)
{
    return std::any_of(image.Texels.begin(), image.Texels.end(), [](D3DCOLOR c) { return (c >> 24) != 0xFF; });
}

namespace
{
// stb may deliver a file in several pieces, so each call appends to the string passed as context.
void AppendBytes(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

std::vector<uint8_t> ToRgba(const Image& image, bool withAlpha)
{
    std::vector<uint8_t> rgba(image.Texels.size() * 4);
    for (size_t i = 0; i < image.Texels.size(); ++i) {
        D3DCOLOR c = image.Texels[i];
        rgba[i * 4 + 0] = uint8_t(c >> 16);
        rgba[i * 4 + 1] = uint8_t(c >> 8);
        rgba[i * 4 + 2] = uint8_t(c);
        rgba[i * 4 + 3] = withAlpha ? uint8_t(c >> 24) : 255;
    }
    return rgba;
}

std::string EncodeDds(const Image& image, bool withAlpha)
{
    // 32 words make 128 bytes: the four-byte signature and a 124-byte header, so word n sits at
    // file offset 4 * n.
    uint32_t header[32] = {};
    header[0] = 0x20534444u; // "DDS "
    header[1] = 124;
    header[2] = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000; // caps, height, width, pitch, pixel format
    header[3] = image.Height;
    header[4] = image.Width;
    header[5] = image.Width * 4;
    header[19] = 32;
    header[20] = 0x40 | (withAlpha ? 0x1 : 0); // RGB, alpha pixels
    header[22] = 32;
    header[23] = 0x00FF0000u;
    header[24] = 0x0000FF00u;
    header[25] = 0x000000FFu;
    header[26] = withAlpha ? 0xFF000000u : 0;
    header[27] = 0x1000; // texture
    std::string out(sizeof(header) + image.Texels.size() * 4, '\0');
    std::memcpy(out.data(), header, sizeof(header));
    // Rows are written without padding, which agrees with the pitch stored in the header.
    EncodeLevel(withAlpha ? Layout::A8R8G8B8 : Layout::X8R8G8B8, image,
                reinterpret_cast<uint8_t*>(out.data() + sizeof(header)), size_t(image.Width) * 4);
    return out;
}
}

std::string EncodeFile(FileKind kind, const Image& image, bool withAlpha)
{
    // An empty string is the failure result. TGA and JPEG store their dimensions in 16 bits, and
    // the same limit is applied to all kinds.
    if (image.Width == 0 || image.Height == 0 || image.Width > 65535 || image.Height > 65535)
        return {};
    if (kind == FileKind::Dds)
        return EncodeDds(image, withAlpha);
    // BMP and JPEG are written with three channels, whatever withAlpha says.
    bool alpha = withAlpha && (kind == FileKind::Png || kind == FileKind::Tga);
    std::vector<uint8_t> rgba = ToRgba(image, alpha);
    int comps = alpha ? 4 : 3;
    if (!alpha) {
        // Closes four-byte texels up to three in place. Going forwards is required, as each write
        // lands at or before its source and so never on a texel still to be read; memmove is
        // needed because the two ranges can overlap.
        for (size_t i = 0; i < image.Texels.size(); ++i)
            std::memmove(&rgba[i * 3], &rgba[i * 4], 3);
    }
    std::string out;
    int w = int(image.Width), h = int(image.Height), ok = 0;
    switch (kind) {
    case FileKind::Bmp: ok = stbi_write_bmp_to_func(AppendBytes, &out, w, h, comps, rgba.data()); break;
    case FileKind::Jpg: ok = stbi_write_jpg_to_func(AppendBytes, &out, w, h, comps, rgba.data(), 95); break;
    case FileKind::Png: ok = stbi_write_png_to_func(AppendBytes, &out, w, h, comps, rgba.data(), w * comps); break;
    case FileKind::Tga: ok = stbi_write_tga_to_func(AppendBytes, &out, w, h, comps, rgba.data()); break;
    case FileKind::Dds: break;
    }
    // A writer that fails may already have appended some bytes, so the partial output is
    // discarded.
    return ok ? out : std::string();
}
}
