// Texel formats and vertex formats of the device: sizes, GL upload parameters, the FVF
// layout, and the CPU decoders used where GL cannot take a format as it stands.
#include "D3D9Internal.h"

#include <algorithm>
#include <cstring>

namespace D3D9Impl
{
// Block formats fill BlockBytes and uncompressed ones TexelBytes, so callers must look at
// Compressed before using either. Supported starts true and is cleared only for formats without a
// case.
FormatInfo DescribeFormat(D3DFORMAT format)
{
    FormatInfo f;
    f.Supported = true;
    switch (format) {
    case D3DFMT_A8R8G8B8:
        // Direct3D names channels from the high bits down, so on a little-endian machine the bytes
        // of this format lie as B, G, R, A, which is GL_BGRA.
        f.TexelBytes = 4, f.InternalFormat = GL_RGBA8, f.UploadFormat = GL_BGRA, f.UploadType = GL_UNSIGNED_BYTE;
        f.Renderable = true;
        break;
    case D3DFMT_X8R8G8B8:
        // The unused byte is still part of the upload, but an internal format without alpha drops
        // it and samples as opaque. The other X formats work the same way.
        f.TexelBytes = 4, f.InternalFormat = GL_RGB8, f.UploadFormat = GL_BGRA, f.UploadType = GL_UNSIGNED_BYTE;
        f.Renderable = true;
        break;
    case D3DFMT_R8G8B8:
        f.TexelBytes = 3, f.InternalFormat = GL_RGB8, f.UploadFormat = GL_BGR, f.UploadType = GL_UNSIGNED_BYTE;
        break;
    case D3DFMT_R5G6B5:
        f.TexelBytes = 2, f.InternalFormat = GL_RGB8, f.UploadFormat = GL_RGB, f.UploadType = GL_UNSIGNED_SHORT_5_6_5;
        f.Renderable = true;
        break;
    case D3DFMT_A4R4G4B4:
        f.TexelBytes = 2, f.InternalFormat = GL_RGBA8, f.UploadFormat = GL_BGRA,
        f.UploadType = GL_UNSIGNED_SHORT_4_4_4_4_REV;
        break;
    case D3DFMT_X4R4G4B4:
        f.TexelBytes = 2, f.InternalFormat = GL_RGB8, f.UploadFormat = GL_BGRA,
        f.UploadType = GL_UNSIGNED_SHORT_4_4_4_4_REV;
        break;
    case D3DFMT_A1R5G5B5:
        f.TexelBytes = 2, f.InternalFormat = GL_RGBA8, f.UploadFormat = GL_BGRA,
        f.UploadType = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        break;
    case D3DFMT_X1R5G5B5:
        f.TexelBytes = 2, f.InternalFormat = GL_RGB8, f.UploadFormat = GL_BGRA,
        f.UploadType = GL_UNSIGNED_SHORT_1_5_5_5_REV;
        break;
    case D3DFMT_A8:
        f.TexelBytes = 1, f.InternalFormat = GL_ALPHA8, f.UploadFormat = GL_ALPHA, f.UploadType = GL_UNSIGNED_BYTE;
        break;
    case D3DFMT_L8:
        f.TexelBytes = 1, f.InternalFormat = GL_LUMINANCE8, f.UploadFormat = GL_LUMINANCE,
        f.UploadType = GL_UNSIGNED_BYTE;
        break;
    case D3DFMT_A8L8:
        f.TexelBytes = 2, f.InternalFormat = GL_LUMINANCE8_ALPHA8, f.UploadFormat = GL_LUMINANCE_ALPHA,
        f.UploadType = GL_UNSIGNED_BYTE;
        break;
    case D3DFMT_V8U8:
        f.TexelBytes = 2, f.InternalFormat = GL_RG8_SNORM, f.UploadFormat = GL_RG, f.UploadType = GL_BYTE;
        f.Signed = true;
        break;
    // The RGBA variant is needed to keep the transparent texels a DXT1 block can hold.
    case D3DFMT_DXT1: f.Compressed = true, f.BlockBytes = 8, f.InternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT1_EXT; break;
    // DXT2 shares its block layout with DXT3, and DXT4 with DXT5; they differ only in whether
    // colour is premultiplied by alpha, which nothing here undoes.
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        f.Compressed = true, f.BlockBytes = 16, f.InternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT3_EXT;
        break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        f.Compressed = true, f.BlockBytes = 16, f.InternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT;
        break;
    default: f.Supported = false; break;
    }
    return f;
}

// Gives the bytes in one row of texels, or in one row of blocks for DXT. Partial blocks count as
// whole: DXT1 at width 5 needs 2 blocks, 16 bytes. Uncompressed rows are not padded: R8G8B8 at
// width 3 gives 9 bytes, not 12.
UINT LevelPitch(D3DFORMAT format, UINT width)
{
    const FormatInfo f = DescribeFormat(format);
    return f.Compressed ? ((width + 3) / 4) * f.BlockBytes : width * f.TexelBytes;
}

// Counts the rows of LevelPitch bytes in a level, so pitch times rows is its size. A DXT level of
// height 2 still has one row of blocks.
UINT LevelRows(D3DFORMAT format, UINT height) { return DescribeFormat(format).Compressed ? (height + 3) / 4 : height; }

namespace
{
// Repeats the top bits of each channel in the low bits so that the full range is reached: 31
// becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132. Only three bytes are written; alpha is left
// to the caller.
void Expand565(uint16_t c, uint8_t* bgr)
{
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    bgr[0] = uint8_t((b << 3) | (b >> 2));
    bgr[1] = uint8_t((g << 2) | (g >> 4));
    bgr[2] = uint8_t((r << 3) | (r >> 2));
}

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The colour part of a block: four B,G,R,A entries and 2-bit indices.
void DecodeColorBlock(const uint8_t* block, bool allowTransparent, uint8_t palette[4][4])
{
    const uint16_t c0 = Read16(block), c1 = Read16(block + 2);
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = 255;
    // The order of the raw 16-bit endpoints selects the mode in DXT1: c0 > c1 gives four opaque
    // colours, anything else, equality included, gives three colours and a transparent black. The
    // other DXT formats always use four.
    const bool four = !allowTransparent || c0 > c1;
    for (int ch = 0; ch < 3; ++ch) {
        const int a = palette[0][ch], b = palette[1][ch];
        // With endpoint channels 255 and 0, four-colour mode yields 170 and 85, while three-colour
        // mode yields 127 and 0.
        palette[2][ch] = uint8_t(four ? (2 * a + b) / 3 : (a + b) / 2);
        palette[3][ch] = uint8_t(four ? (a + 2 * b) / 3 : 0);
    }
    palette[2][3] = 255;
    palette[3][3] = four ? 255 : 0;
}

// Expands the DXT4/5 alpha half: two endpoints, then 16 indices of 3 bits. With a0 > a1 six values
// are interpolated, so 70 and 0 give 60, 50, 40, 30, 20, 10. Otherwise four are interpolated and
// entries 6 and 7 are fixed at 0 and 255.
void DecodeAlpha5(const uint8_t* block, uint8_t alpha[16])
{
    const int a0 = block[0], a1 = block[1];
    int table[8] = {a0, a1};
    for (int i = 2; i < 8; ++i) {
        if (a0 > a1)
            table[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
        else
            table[i] = i < 6 ? ((6 - i) * a0 + (i - 1) * a1) / 5 : (i == 6 ? 0 : 255);
    }
    // The 48 index bits are gathered into one integer, low byte first, because a 3-bit index can
    // straddle two bytes.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(block[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        alpha[i] = uint8_t(table[(bits >> (3 * i)) & 7]);
}

void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint8_t texels[16][4])
{
    const bool dxt1 = format == D3DFMT_DXT1;
    // DXT1 blocks are colour only; in the others 8 bytes of alpha come first.
    const uint8_t* colorBlock = dxt1 ? block : block + 8;
    uint8_t palette[4][4];
    DecodeColorBlock(colorBlock, dxt1, palette);
    const uint32_t indices = uint32_t(colorBlock[4]) | (uint32_t(colorBlock[5]) << 8) |
                             (uint32_t(colorBlock[6]) << 16) | (uint32_t(colorBlock[7]) << 24);
    for (int i = 0; i < 16; ++i)
        std::memcpy(texels[i], palette[(indices >> (2 * i)) & 3], 4);
    if (dxt1)
        return;
    uint8_t alpha[16];
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
        for (int i = 0; i < 16; ++i)
            alpha[i] = uint8_t(((block[i / 2] >> (4 * (i & 1))) & 15) * 17);
    else
        DecodeAlpha5(block, alpha);
    for (int i = 0; i < 16; ++i)
        texels[i][3] = alpha[i];
}
}

// Output rows are tight, width * 4 bytes each, with texels as B, G, R, A. The format must be one
// of the DXT formats, since the block size comes from DescribeFormat.
void DecodeDXT(D3DFORMAT format, const uint8_t* blocks, UINT width, UINT height, uint8_t* bgra)
{
    const UINT blockBytes = DescribeFormat(format).BlockBytes;
    const UINT across = (width + 3) / 4, down = (height + 3) / 4;
    for (UINT by = 0; by < down; ++by)
        for (UINT bx = 0; bx < across; ++bx) {
            uint8_t texels[16][4];
            DecodeBlock(format, blocks + (by * across + bx) * blockBytes, texels);
            for (UINT i = 0; i < 16; ++i) {
                const UINT x = bx * 4 + i % 4, y = by * 4 + i / 4;
                // Blocks on the right and bottom edges can reach past the image. At width 5 the
                // second block covers x 4 to 7, and only x = 4 is written.
                if (x < width && y < height)
                    std::memcpy(bgra + (size_t(y) * width + x) * 4, texels[i], 4);
            }
        }
}

namespace
{
// Maps a channel of the given width to 0..255 with rounding; adding max / 2 rounds to nearest. For
// 5 bits, 16 gives (4080 + 15) / 31 = 132.
uint8_t Scale(uint32_t value, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((value * 255 + max / 2) / max);
}

void DecodeTexel(D3DFORMAT format, const uint8_t* p, uint8_t* out)
{
    const uint16_t w = Read16(p);
    switch (format) {
    case D3DFMT_A8R8G8B8: std::memcpy(out, p, 4); break;
    case D3DFMT_X8R8G8B8: std::memcpy(out, p, 3), out[3] = 255; break;
    case D3DFMT_R8G8B8: std::memcpy(out, p, 3), out[3] = 255; break;
    case D3DFMT_R5G6B5: Expand565(w, out), out[3] = 255; break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        out[0] = Scale(w & 15, 4), out[1] = Scale((w >> 4) & 15, 4), out[2] = Scale((w >> 8) & 15, 4);
        out[3] = format == D3DFMT_A4R4G4B4 ? Scale(w >> 12, 4) : 255;
        break;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
        out[0] = Scale(w & 31, 5), out[1] = Scale((w >> 5) & 31, 5), out[2] = Scale((w >> 10) & 31, 5);
        // Alpha is 0 only when the format has an alpha bit and that bit is clear; the X variant is
        // opaque whatever its top bit holds.
        out[3] = format == D3DFMT_A1R5G5B5 && !(w & 0x8000) ? 0 : 255;
        break;
    case D3DFMT_A8: out[0] = out[1] = out[2] = 0, out[3] = p[0]; break;
    case D3DFMT_L8: out[0] = out[1] = out[2] = p[0], out[3] = 255; break;
    case D3DFMT_A8L8: out[0] = out[1] = out[2] = p[0], out[3] = p[1]; break;
    default: out[0] = out[1] = out[2] = 0, out[3] = 255; break;
    }
}
}

// The source advances by pitch, which may include padding, while the output is packed at width * 4
// bytes per row. This path is for uncompressed formats; DecodeDXT handles blocks.
void DecodeToBGRA(D3DFORMAT format, const uint8_t* source, UINT pitch, UINT width, UINT height, uint8_t* bgra)
{
    const UINT texelBytes = DescribeFormat(format).TexelBytes;
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            DecodeTexel(format, source + size_t(y) * pitch + size_t(x) * texelBytes,
                        bgra + (size_t(y) * width + x) * 4);
}

// Walks the vertex in the fixed order that Direct3D prescribes, advancing offset past each part
// present, so the order of the tests below must not change. XYZ with a normal and one 2D
// coordinate set puts the normal at 12, the coordinates at 24, and gives a size of 32.
VertexLayout DescribeFVF(DWORD fvf)
{
    VertexLayout v;
    UINT offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: offset = 12; break;
    case D3DFVF_XYZRHW: offset = 16, v.Pretransformed = true, v.PositionCount = 4; break;
    case D3DFVF_XYZW: offset = 16, v.PositionCount = 4; break;
    case D3DFVF_XYZB1:
    case D3DFVF_XYZB2:
    case D3DFVF_XYZB3:
    case D3DFVF_XYZB4:
    case D3DFVF_XYZB5:
        offset = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZ) / 2); // weights are skipped
        break;
    default: return v; // no position: nothing can be drawn
    }
    if (fvf & D3DFVF_NORMAL)
        v.NormalOffset = int(offset), offset += 12;
    // Point size is not recorded, but its 4 bytes must be counted or everything after it would be
    // read from the wrong place.
    if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE)
        v.DiffuseOffset = int(offset), offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        v.SpecularOffset = int(offset), offset += 4;
    // The count field is four bits wide and can say up to 15, so it is clamped to the 8 sets the
    // layout has room for.
    v.TexCount = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
    for (UINT i = 0; i < v.TexCount; ++i) {
        static constexpr UINT kSizes[4] = {2, 3, 4, 1};
        // Two bits per set, starting at bit 16, give the number of floats. The codes are not in
        // size order: 0 means two floats, 1 three, 2 four and 3 one, so an FVF without size bits
        // gets 2D coordinates.
        v.TexSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
        v.TexOffset[i] = offset;
        offset += 4 * v.TexSize[i];
    }
    v.Size = offset;
    v.Valid = true;
    return v;
}
}
