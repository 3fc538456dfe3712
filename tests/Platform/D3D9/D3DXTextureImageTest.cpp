// Device-independent image work of the texture utilities: codecs, DDS, layouts, resampling.
#include "D3DXImage.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stb_image_write.h>

#include <cstring>
#include <string>
#include <vector>

using namespace D3DXImage;

namespace
{
// Default largest side that Decode passes on. Tests that need another limit pass their own, such
// as 256 or 8192.
constexpr uint32_t kMax = 4096;

// Write callback for the stb encoders, with a std::string as context. An encoder may call it
// several times for one file, so it must append rather than assign.
void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// RGBA bytes of a w x h image whose texel (x, y) is (x, y, x + y, alpha).
std::vector<uint8_t> Pattern(int w, int h, uint8_t alpha)
{
    // The cast comes before the multiplication so that the size is computed in size_t and not in
    // int.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* t = &rgba[(size_t(y) * w + x) * 4];
            // Coordinates wrap at 256, so x = 300 is stored as 44. Tests compare texels at small
            // coordinates, where the byte equals the coordinate.
            t[0] = uint8_t(x);
            t[1] = uint8_t(y);
            t[2] = uint8_t(x + y);
            t[3] = alpha;
        }
    return rgba;
}

// Keeps the first comps bytes of each RGBA texel, so alpha reaches the file only when comps is 4;
// with 3 the argument has no effect.
std::string Png(int w, int h, int comps, uint8_t alpha = 255)
{
    std::vector<uint8_t> rgba = Pattern(w, h, alpha);
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < rgba.size(); i += 4)
        packed.insert(packed.end(), rgba.begin() + ptrdiff_t(i), rgba.begin() + ptrdiff_t(i) + comps);
    std::string out;
    // Rows are packed without padding, hence the stride of w * comps.
    stbi_write_png_to_func(Append, &out, w, h, comps, packed.data(), w * comps);
    return out;
}

HRESULT Decode(const std::string& bytes, DecodedFile& out, uint32_t max = kMax)
{
    return DecodeFile(bytes.data(), bytes.size(), max, out);
}

// A DDS file: header words as given by the caller, then the texel bytes.
std::string Dds(uint32_t width, uint32_t height, uint32_t mipCount, const uint32_t pixelFormat[8],
                const std::vector<uint8_t>& texels, uint32_t caps2 = 0)
{
    // 32 words make 128 bytes: the magic word followed by the 124-byte header whose size goes into
    // word 1. Words not set below stay zero.
    uint32_t words[32] = {};
    words[0] = 0x20534444u;
    words[1] = 124;
    // The mip-count flag is set only for a nonzero count, so a caller passing 0 gets a header that
    // declares no mip chain at all.
    words[2] = 0x1007 | (mipCount ? 0x20000u : 0u);
    words[3] = height;
    words[4] = width;
    words[7] = mipCount;
    // The eight pixel-format words fill words 19 to 26, directly before the caps word 27.
    std::memcpy(&words[19], pixelFormat, 32);
    words[27] = 0x1000;
    words[28] = caps2;
    // Copies the words in host byte order, which matches the file format only on a little-endian
    // machine.
    std::string out(reinterpret_cast<const char*>(words), sizeof(words));
    out.append(reinterpret_cast<const char*>(texels.data()), texels.size());
    return out;
}

// Order of the words: structure size, flags, four-character code, bits per texel, then the red,
// green, blue and alpha masks.
constexpr uint32_t kArgb[8] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
// With flag 0x4 the format is named by the four-character code in the third word, so the bit count
// and masks stay zero.
constexpr uint32_t kDxt1[8] = {32, 0x4, 0x31545844u, 0, 0, 0, 0, 0};
constexpr uint32_t kDxt3[8] = {32, 0x4, 0x33545844u, 0, 0, 0, 0, 0};
constexpr uint32_t kDxt5[8] = {32, 0x4, 0x35545844u, 0, 0, 0, 0, 0};

// Writes each value low byte first, as DDS stores it: 0x80FF0000 becomes 00 00 FF 80, which is
// blue, green, red, alpha.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    return out;
}
}

// Each format goes through one reused DecodedFile, so a successful decode also has to replace the
// kind, size and alpha flag left by the previous one.
TEST(D3DXImageFiles, PngJpgTgaBmpDecodeWithTheirAlpha)
{
    DecodedFile file;
    ASSERT_EQ(Decode(Png(300, 200, 3), file), D3D_OK);
    EXPECT_EQ(file.Kind, FileKind::Png);
    EXPECT_EQ(file.Top.Width, 300u);
    EXPECT_EQ(file.Top.Height, 200u);
    EXPECT_FALSE(file.HasAlpha);
    // Blue is x + y, here 7 + 5 = 12. Three different channel values expose swapped channels as
    // well as swapped coordinates.
    EXPECT_EQ(file.Top.At(7, 5), D3DCOLOR_ARGB(255, 7, 5, 12));

    ASSERT_EQ(Decode(Png(4, 4, 4, 128), file), D3D_OK);
    EXPECT_TRUE(file.HasAlpha);
    EXPECT_EQ(file.Top.At(3, 1), D3DCOLOR_ARGB(128, 3, 1, 4));

    std::vector<uint8_t> rgba = Pattern(8, 8, 77);
    std::string tga, bmp, jpg;
    stbi_write_tga_to_func(Append, &tga, 8, 8, 4, rgba.data());
    ASSERT_EQ(Decode(tga, file), D3D_OK);
    EXPECT_EQ(file.Kind, FileKind::Tga);
    EXPECT_TRUE(file.HasAlpha);
    EXPECT_EQ(file.Top.At(2, 6), D3DCOLOR_ARGB(77, 2, 6, 8));

    // One flat colour serves both BMP and JPEG: 64 texels of three bytes, each 200.
    std::vector<uint8_t> grey(64 * 3, 200);
    stbi_write_bmp_to_func(Append, &bmp, 8, 8, 3, grey.data());
    ASSERT_EQ(Decode(bmp, file), D3D_OK);
    EXPECT_EQ(file.Kind, FileKind::Bmp);
    EXPECT_FALSE(file.HasAlpha);
    EXPECT_EQ(file.Top.At(4, 4), D3DCOLOR_ARGB(255, 200, 200, 200));

    stbi_write_jpg_to_func(Append, &jpg, 8, 8, 3, grey.data(), 95);
    ASSERT_EQ(Decode(jpg, file), D3D_OK);
    EXPECT_EQ(file.Kind, FileKind::Jpg);
    EXPECT_FALSE(file.HasAlpha);
    // JPEG is lossy, so only the opaque alpha is compared exactly, not the colour.
    EXPECT_EQ(file.Top.At(0, 0) >> 24, 255u);
}

// Grey, grey with alpha, 16-bit channels and a palette all expand to 8-bit ARGB.
TEST(D3DXImageFiles, PngColourTypesExpandToArgb)
{
    // The second value, 0xABCD, is expected to come out as its plain high byte 0xAB, without a
    // gamma conversion from linear to sRGB.
    const uint16_t wide[4] = {0x1234, 0xABCD, 0x00FF, 0xFF00};
    const uint8_t grey[4] = {10, 20, 30, 40}, greyAlpha[8] = {10, 255, 20, 128, 30, 0, 40, 7};
    // Texel (1, 0) has index 1, which selects the second four-byte palette entry 1, 2, 3, 64 and
    // so expects ARGB(64, 1, 2, 3).
    const uint8_t indices[4] = {0, 1, 1, 0}, palette[8] = {200, 100, 50, 255, 1, 2, 3, 64};
    const struct
    {
        uint32_t Format;
        const void* Texels;
        const void* Colours;
        uint32_t ColourCount;
        // Expected colour of texel (1, 0), the second one in the row.
        D3DCOLOR Second;
        bool Alpha;
    } cases[] = {{PNG_FORMAT_GRAY, grey, nullptr, 0, D3DCOLOR_ARGB(255, 20, 20, 20), false},
                 {PNG_FORMAT_GA, greyAlpha, nullptr, 0, D3DCOLOR_ARGB(128, 20, 20, 20), true},
                 {PNG_FORMAT_LINEAR_Y, wide, nullptr, 0, D3DCOLOR_ARGB(255, 0xAB, 0xAB, 0xAB), false},
                 {PNG_FORMAT_RGBA_COLORMAP, indices, palette, 2, D3DCOLOR_ARGB(64, 1, 2, 3), true}};
    for (const auto& c : cases) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 2;
        image.height = 2;
        image.format = c.Format;
        image.colormap_entries = c.ColourCount;
        png_alloc_size_t size = 0;
        // This libpng macro takes image and size by name and fills size with the bytes needed. The
        // 0 after size keeps 16-bit input at 16 bits; the 0 after the texels means tightly packed
        // rows.
        ASSERT_TRUE(png_image_write_get_memory_size(image, size, 0, c.Texels, 0, c.Colours)) << c.Format;
        std::string bytes(size, '\0');
        // Here size is the buffer's capacity on entry and the number of bytes written on return,
        // which is why the string is trimmed afterwards.
        ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, c.Texels, 0, c.Colours)) << c.Format;
        bytes.resize(size);
        DecodedFile file;
        ASSERT_EQ(Decode(bytes, file), D3D_OK) << c.Format;
        EXPECT_EQ(file.Top.At(1, 0), c.Second) << c.Format;
        EXPECT_EQ(file.HasAlpha, c.Alpha) << c.Format;
    }
}

// Two kinds of failure are kept apart: no input at all gives D3DERR_INVALIDCALL, while bytes that
// cannot be decoded give D3DXERR_INVALIDDATA.
TEST(D3DXImageFiles, BrokenFilesFailCleanly)
{
    DecodedFile file;
    EXPECT_EQ(DecodeFile(nullptr, 0, kMax, file), D3DERR_INVALIDCALL);
    EXPECT_EQ(Decode(std::string(), file), D3DERR_INVALIDCALL);
    EXPECT_EQ(Decode("not an image at all, just text", file), D3DXERR_INVALIDDATA);

    std::string png = Png(64, 64, 3);
    // The cuts leave only the signature, end inside the header chunk's CRC, halve the file, and
    // drop the 12-byte end chunk plus the last CRC byte of the image data.
    for (size_t cut : {size_t(8), size_t(30), png.size() / 2, png.size() - 13})
        EXPECT_EQ(Decode(png.substr(0, cut), file), D3DXERR_INVALIDDATA) << "cut at " << cut;

    std::string jpg;
    std::vector<uint8_t> rgba = Pattern(32, 32, 255);
    stbi_write_jpg_to_func(Append, &jpg, 32, 32, 4, rgba.data(), 90);
    for (size_t cut = 3; cut < jpg.size(); cut += 37) {
        HRESULT hr = Decode(jpg.substr(0, cut), file);
        // A truncated JPEG may either fail or decode partly, so both results are accepted. On
        // success the image must still have its full 32 x 32 texels.
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(file.Top.Texels.size(), 32u * 32u);
        }
    }

    std::string huge = Png(16, 16, 3);
    huge[16] = 0; // IHDR width, big-endian: 0x00100000
    huge[17] = 0x10;
    EXPECT_EQ(Decode(huge, file), D3DXERR_INVALIDDATA);
    // A width of 300 would pass the default limit, so the refusal shows that the max argument is
    // what counts.
    EXPECT_EQ(Decode(Png(300, 20, 3), file, 256), D3DXERR_INVALIDDATA);
}

TEST(D3DXImageDds, UncompressedKeepsItsLevels)
{
    // Five texels: four for the 2 x 2 top level, then one for the 1 x 1 level, stored straight
    // after it.
    std::vector<uint8_t> texels = Words({0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu, 0x11223344u});
    DecodedFile file;
    std::string dds = Dds(2, 2, 2, kArgb, texels);
    ASSERT_EQ(Decode(dds, file), D3D_OK);
    EXPECT_EQ(file.Kind, FileKind::Dds);
    ASSERT_TRUE(file.KeepsLayout);
    EXPECT_EQ(file.Native, Layout::A8R8G8B8);
    ASSERT_EQ(file.NativeLevels.size(), 2u);
    EXPECT_EQ(file.NativeLevels[1], Words({0x11223344u}));
    EXPECT_TRUE(file.HasAlpha);
    EXPECT_EQ(file.Top.Texels, (std::vector<D3DCOLOR>{0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu}));

    // One missing byte in the smallest level is enough to refuse the whole file; the 100-byte cut
    // ends inside the 128-byte header.
    EXPECT_EQ(Decode(dds.substr(0, dds.size() - 1), file), D3DXERR_INVALIDDATA);
    EXPECT_EQ(Decode(dds.substr(0, 100), file), D3DXERR_INVALIDDATA);
}

// Formats that match a Layout keep their bytes; the others are expanded to ARGB. The mip count of
// 0 used here still has to yield the top level.
TEST(D3DXImageDds, MaskLayoutsAreKeptOrConverted)
{
    struct Case
    {
        uint32_t Format[8];
        // Texel bytes are little-endian. For the 4-bit format, 0F 80 reads as 0x800F: alpha 8
        // expands to 0x88 and blue F to 0xFF, giving 0x880000FF.
        std::vector<uint8_t> Texel;
        bool Kept;
        Layout Native;
        // In the red-first 32-bit row the bytes 1, 2, 3, 4 are red, green, blue, alpha and become
        // 0x04010203. A luminance byte is copied to all three colours, and an alpha-only texel
        // gets black as its colour.
        D3DCOLOR Expected;
    } cases[] = {
        {{32, 0x40, 0, 16, 0xF800, 0x7E0, 0x1F, 0}, {0x00, 0xF8}, true, Layout::R5G6B5, 0xFFFF0000u},
        {{32, 0x41, 0, 16, 0xF00, 0xF0, 0xF, 0xF000}, {0x0F, 0x80}, true, Layout::A4R4G4B4, 0x880000FFu},
        {{32, 0x41, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000}, {0xE0, 0x03}, true, Layout::A1R5G5B5, 0x0000FF00u},
        {{32, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, {0x03, 0x02, 0x01}, true, Layout::R8G8B8, 0xFF010203u},
        {{32, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 0}, true, Layout::X8R8G8B8, 0xFF030201u},
        {{32, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u}, {1, 2, 3, 4}, false, Layout::A8R8G8B8, 0x04010203u},
        {{32, 0x20000, 0, 8, 0xFF, 0, 0, 0}, {0x7F}, false, Layout::A8R8G8B8, 0xFF7F7F7Fu},
        {{32, 0x2, 0, 8, 0, 0, 0, 0xFF}, {0x40}, false, Layout::A8R8G8B8, 0x40000000u},
    };
    for (const Case& c : cases) {
        DecodedFile file;
        ASSERT_EQ(Decode(Dds(1, 1, 0, c.Format, c.Texel), file), D3D_OK) << std::hex << c.Expected;
        EXPECT_EQ(file.KeepsLayout, c.Kept) << std::hex << c.Expected;
        // Native is compared only for kept layouts, so its value in the converted rows has no
        // influence on the test.
        if (c.Kept) {
            EXPECT_EQ(file.Native, c.Native);
        }
        EXPECT_EQ(file.Top.At(0, 0), c.Expected);
    }
}

// Compressed data has two easily confused rules, the order of the codes within a byte and the
// rounding of interpolated values. The expected texels below pin both down.
TEST(D3DXImageDds, CompressedBlocksDecodeToTheirTexels)
{
    // Colour block: c0 = red 0xF800, c1 = blue 0x001F, texel i uses index i % 4.
    std::vector<uint8_t> colour = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    DecodedFile file;
    ASSERT_EQ(Decode(Dds(4, 4, 1, kDxt1, colour), file), D3D_OK);
    EXPECT_EQ(file.Native, Layout::DXT1);
    // 0xE4 is binary 11 10 01 00 and the lowest pair belongs to the leftmost texel, so each row
    // reads indices 0, 1, 2, 3.
    EXPECT_EQ(file.Top.At(0, 0), 0xFFFF0000u);
    EXPECT_EQ(file.Top.At(1, 0), 0xFF0000FFu);
    // Index 2 is (2 c0 + c1) / 3: red 2 * 255 / 3 = 170 = 0xAA and blue 255 / 3 = 85 = 0x55. Index
    // 3 swaps the weights.
    EXPECT_EQ(file.Top.At(2, 0), 0xFFAA0055u);
    EXPECT_EQ(file.Top.At(3, 0), 0xFF5500AAu);

    // c0 <= c1: three colours and transparent black.
    std::vector<uint8_t> threeColour = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
    ASSERT_EQ(Decode(Dds(4, 4, 1, kDxt1, threeColour), file), D3D_OK);
    // The middle colour is the average of both ends, and 255 / 2 = 127.5 rounds up to 0x80.
    EXPECT_EQ(file.Top.At(2, 1), 0xFF800080u);
    EXPECT_EQ(file.Top.At(3, 1), 0x00000000u);

    std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    ASSERT_EQ(Decode(Dds(4, 4, 1, kDxt3, dxt3), file), D3D_OK);
    EXPECT_EQ(file.Top.At(0, 0), 0x00FF0000u);
    // DXT3 alpha takes four bits per texel, low half first. Byte 0x10 gives texel 0 the value 0
    // and texel 1 the value 1, which expands to 0x11; the last byte 0xFE gives texel 15 the value
    // F.
    EXPECT_EQ(file.Top.At(1, 0) >> 24, 0x11u);
    EXPECT_EQ(file.Top.At(3, 3), 0xFF5500AAu);

    // Alpha 255 and 0 with eight-step interpolation; every texel uses code 2 = (6 a0 + a1) / 7.
    std::vector<uint8_t> dxt5 = {255, 0, 0x92, 0x24, 0x49, 0x92, 0x24, 0x49};
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    ASSERT_EQ(Decode(Dds(4, 4, 1, kDxt5, dxt5), file), D3D_OK);
    // 6 * 255 / 7 = 218.57, which rounds to 219 = 0xDB.
    EXPECT_EQ(file.Top.At(0, 0), 0xDBFF0000u);
    EXPECT_EQ(file.Top.At(3, 3) >> 24, 0xDBu);

    // A 2x2 DXT1 image still takes one whole block; a short one fails.
    ASSERT_EQ(Decode(Dds(2, 2, 1, kDxt1, colour), file), D3D_OK);
    EXPECT_EQ(file.Top.Texels.size(), 4u);
    // 8 x 4 texels need two blocks of 8 bytes, and only one is supplied.
    EXPECT_EQ(Decode(Dds(8, 4, 1, kDxt1, colour), file), D3DXERR_INVALIDDATA);
}

TEST(D3DXImageDds, UnsupportedOrOversizedFilesFail)
{
    std::vector<uint8_t> texel = Words({0xFF000000u});
    DecodedFile file;
    const uint32_t dx10[8] = {32, 0x4, 0x30315844u, 0, 0, 0, 0, 0};
    EXPECT_EQ(Decode(Dds(1, 1, 0, dx10, texel), file), D3DXERR_INVALIDDATA);
    // Only the caps2 argument sets this file apart from a plain 1 x 1 ARGB file, so that word
    // alone must cause the refusal.
    EXPECT_EQ(Decode(Dds(1, 1, 0, kArgb, texel, 0x200000), file), D3DXERR_INVALIDDATA);
    EXPECT_EQ(Decode(Dds(0, 1, 0, kArgb, texel), file), D3DXERR_INVALIDDATA);
    // In 32-bit arithmetic a row of 2^30 texels at 4 bytes wraps to 0, so a wrapped size would
    // seem to fit in the file.
    EXPECT_EQ(Decode(Dds(0x40000000u, 0x40000000u, 0, kArgb, texel), file), D3DXERR_INVALIDDATA);
    EXPECT_EQ(Decode(Dds(kMax * 2, 1, 0, kArgb, texel), file), D3DXERR_INVALIDDATA);
    // A consistent set of masks, but at 12 bits per texel, which is not a whole number of bytes.
    const uint32_t odd[8] = {32, 0x40, 0, 12, 0xF00, 0xF0, 0xF, 0};
    EXPECT_EQ(Decode(Dds(1, 1, 0, odd, texel), file), D3DXERR_INVALIDDATA);
    // A mip count far beyond the chain reads only the chain's levels.
    std::vector<uint8_t> three = Words({1, 2, 3});
    ASSERT_EQ(Decode(Dds(2, 1, 900, kArgb, three), file), D3D_OK);
    // 2 x 1 halves to 1 x 1 and ends there: 2 + 1 = 3 texels, exactly the three words supplied.
    EXPECT_EQ(file.NativeLevels.size(), 2u);
}

// Expected values follow from scaling with rounding in both directions. In R5G6B5, green 0x34 = 52
// becomes 52 * 63 / 255 = 13 and returns as 13 * 255 / 63 = 52.6, so 0x35; repeating the top bits
// would give 0x34 instead.
TEST(D3DXImageLayouts, EncodeThenDecodeQuantisesAsTheFormatHolds)
{
    Image image{2, 1, {0x80FF8040u, 0x00123456u}};
    struct Case
    {
        Layout L;
        D3DCOLOR First, Second;
    } cases[] = {
        {Layout::A8R8G8B8, 0x80FF8040u, 0x00123456u}, {Layout::X8R8G8B8, 0xFFFF8040u, 0xFF123456u},
        {Layout::R8G8B8, 0xFFFF8040u, 0xFF123456u},   {Layout::R5G6B5, 0xFFFF8242u, 0xFF103552u},
        {Layout::A1R5G5B5, 0xFFFF8442u, 0x00103152u}, {Layout::A4R4G4B4, 0x88FF8844u, 0x00113355u},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(LevelBytes(c.L, 2, 1));
        EncodeLevel(c.L, image, bytes.data(), RowBytes(c.L, 2));
        Image back = DecodeLevel(c.L, bytes.data(), RowBytes(c.L, 2), 2, 1);
        EXPECT_EQ(back.At(0, 0), c.First) << int(c.L);
        EXPECT_EQ(back.At(1, 0), c.Second) << int(c.L);
    }
    std::vector<uint8_t> x8(4);
    EncodeLevel(Layout::X8R8G8B8, Image{1, 1, {0x00010203u}}, x8.data(), 4);
    // The unused byte is written as 0xFF even though the source alpha is 0.
    EXPECT_EQ(x8[3], 0xFF);

    // 5 x 3 is not a multiple of the block size: it takes two blocks across and one down, and
    // decoding must crop back to 15 texels. Pure red fits 5:6:5 exactly, so equality can be
    // demanded.
    Image block{5, 3, std::vector<D3DCOLOR>(15, 0xFFFF0000u)};
    for (Layout l : {Layout::DXT1, Layout::DXT3, Layout::DXT5}) {
        std::vector<uint8_t> bytes(LevelBytes(l, 5, 3));
        EXPECT_EQ(bytes.size(), (l == Layout::DXT1 ? 8u : 16u) * 2);
        EncodeLevel(l, block, bytes.data(), RowBytes(l, 5));
        EXPECT_EQ(DecodeLevel(l, bytes.data(), RowBytes(l, 5), 5, 3).Texels, block.Texels) << int(l);
    }
    // DXT1 keeps cut-out transparency: texels below half alpha become transparent black.
    Image cutout{4, 1, {0xFFFF0000u, 0x00FF0000u, 0x7F00FF00u, 0x80FF0000u}};
    // One block, of which the 4 x 1 image fills only the top row. The alphas 0x7F and 0x80 lie on
    // either side of the threshold, and the kept 0x80 comes back as 0xFF.
    std::vector<uint8_t> dxt1(8);
    EncodeLevel(Layout::DXT1, cutout, dxt1.data(), 8);
    EXPECT_EQ(DecodeLevel(Layout::DXT1, dxt1.data(), 8, 4, 1).Texels,
              (std::vector<D3DCOLOR>{0xFFFF0000u, 0, 0, 0xFFFF0000u}));
}

TEST(D3DXImageResample, SizesFiltersAndMips)
{
    EXPECT_EQ(NextPowerOfTwo(0), 1u);
    EXPECT_EQ(NextPowerOfTwo(3), 4u);
    EXPECT_EQ(NextPowerOfTwo(512), 512u);
    EXPECT_EQ(NextPowerOfTwo(513), 1024u);
    // The next power would be 2^32, which does not fit in 32 bits; the result is then 0, so
    // callers have to treat 0 as failure.
    EXPECT_EQ(NextPowerOfTwo(0x80000001u), 0u);
    // Halving 512 down to 1 gives 10 levels; the shorter side stays at 1 once it gets there.
    EXPECT_EQ(FullChainLength(512, 256), 10u);
    EXPECT_EQ(FullChainLength(1, 1), 1u);

    Image source{3, 2, {1, 2, 3, 4, 5, 6}};
    // Opaque alpha makes the source texels distinguishable from the zero filler expected below.
    for (auto& t : source.Texels)
        t |= 0xFF000000u;
    // Filter::None does not scale: the source is placed at the top left, uncovered texels are 0,
    // and anything beyond the target is cut off.
    Image placed = Resize(source, 4, 4, Filter::None);
    EXPECT_EQ(placed.Texels, (std::vector<D3DCOLOR>{0xFF000001u, 0xFF000002u, 0xFF000003u, 0, 0xFF000004u, 0xFF000005u,
                                                    0xFF000006u, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    Image cut = Resize(source, 2, 1, Filter::None);
    EXPECT_EQ(cut.Texels, (std::vector<D3DCOLOR>{0xFF000001u, 0xFF000002u}));
    Image nearest = Resize(source, 6, 2, Filter::Point);
    // Width doubles from 3 to 6, so output x = 1 comes from source x = 0, and x = 5 from x = 2.
    EXPECT_EQ(nearest.At(1, 0), 0xFF000001u);
    EXPECT_EQ(nearest.At(5, 1), 0xFF000006u);

    Image flat{300, 200, std::vector<D3DCOLOR>(300 * 200, 0xFF336699u)};
    Image grown = Resize(flat, 512, 256, Filter::Linear);
    // A flat image must stay exactly flat under uneven scaling, so the weights must add up to one
    // at the borders too, without rounding drift.
    EXPECT_EQ(grown.Texels, std::vector<D3DCOLOR>(512 * 256, 0xFF336699u));

    Image square{2, 2, {0xFF000000u, 0xFF0000FFu, 0x00FF0000u, 0x01FFFFFFu}};
    // Each channel is averaged separately, with rounding and without weighting by alpha. Alpha:
    // (255 + 255 + 0 + 1) / 4 = 127.75, so 0x80; green: 255 / 4 = 63.75, so 0x40.
    EXPECT_EQ(HalveLevel(square, Filter::Linear).Texels, (std::vector<D3DCOLOR>{0x80804080u}));
    EXPECT_EQ(HalveLevel(square, Filter::Point).Texels, (std::vector<D3DCOLOR>{0xFF000000u}));
    Image column{1, 4, {0xFF000000u, 0xFF000002u, 0xFF000004u, 0xFF000006u}};
    // A side of 1 stays 1, so only vertical pairs are averaged: (0 + 2) / 2 = 1 and (4 + 6) / 2 =
    // 5.
    EXPECT_EQ(HalveLevel(column, Filter::Linear).Texels, (std::vector<D3DCOLOR>{0xFF000001u, 0xFF000005u}));
}

// The comparison covers all four bytes. The same red with alpha 0x80 is therefore left alone, and
// matching texels become 0, colour included.
TEST(D3DXImageResample, ColourKeyClearsOnlyExactMatches)
{
    Image image{4, 1, {0xFFFF0000u, 0xFFFE0000u, 0x80FF0000u, 0xFFFF0000u}};
    ApplyColorKey(image, 0xFFFF0000u);
    EXPECT_EQ(image.Texels, (std::vector<D3DCOLOR>{0, 0xFFFE0000u, 0x80FF0000u, 0}));
    EXPECT_TRUE(AnyTranslucent(image));
    Image black{1, 1, {0xFF000000u}};
    // Key 0 must not turn opaque black transparent.
    ApplyColorKey(black, 0);
    EXPECT_EQ(black.At(0, 0), 0xFF000000u);
    EXPECT_FALSE(AnyTranslucent(black));
}

TEST(D3DXImageFiles, EncodedFilesDecodeAgain)
{
    Image image{3, 2, {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu, 0xFF102030u, 0xFF000000u}};
    for (FileKind kind : {FileKind::Bmp, FileKind::Png, FileKind::Tga, FileKind::Dds}) {
        std::string bytes = EncodeFile(kind, image, true);
        ASSERT_FALSE(bytes.empty()) << int(kind);
        DecodedFile file;
        ASSERT_EQ(Decode(bytes, file), D3D_OK) << int(kind);
        EXPECT_EQ(file.Kind, kind);
        // BMP is the one lossless kind here that comes back without alpha, so its texels are
        // expected with alpha forced to 255.
        bool alpha = kind != FileKind::Bmp;
        EXPECT_EQ(file.HasAlpha, alpha) << int(kind);
        // Colour beneath zero alpha must survive too: 0x00FFFFFF has to come back unchanged from
        // PNG, TGA and DDS.
        for (size_t i = 0; i < image.Texels.size(); ++i) {
            D3DCOLOR expected = alpha ? image.Texels[i] : image.Texels[i] | 0xFF000000u;
            EXPECT_EQ(file.Top.Texels[i], expected) << int(kind) << " texel " << i;
        }
    }
    DecodedFile jpg;
    Image grey{8, 8, std::vector<D3DCOLOR>(64, 0x40808080u)};
    ASSERT_EQ(Decode(EncodeFile(FileKind::Jpg, grey, true), jpg), D3D_OK);
    EXPECT_FALSE(jpg.HasAlpha);
    // Grey 0x80 is 128; the tolerance of 3 allows for JPEG loss.
    EXPECT_NEAR(double(jpg.Top.At(3, 3) & 0xFF), 128.0, 3.0);
    // An image without texels encodes to an empty string, which is how EncodeFile reports failure.
    EXPECT_TRUE(EncodeFile(FileKind::Png, Image{}, true).empty());
}

TEST(D3DXImageFiles, DamagedFilesNeverCrash)
{
    std::vector<uint8_t> rgba = Pattern(16, 8, 200);
    std::string tga, bmp, jpg;
    stbi_write_tga_to_func(Append, &tga, 16, 8, 4, rgba.data());
    stbi_write_bmp_to_func(Append, &bmp, 16, 8, 4, rgba.data());
    stbi_write_jpg_to_func(Append, &jpg, 16, 8, 4, rgba.data(), 80);
    std::vector<uint8_t> blocks(8 * 8, 0x5A);
    const std::string samples[] = {Png(16, 8, 4),
                                   tga,
                                   bmp,
                                   jpg,
                                   Dds(16, 8, 5, kArgb, std::vector<uint8_t>(16 * 8 * 4 * 2)),
                                   Dds(16, 8, 1, kDxt5, blocks)};
    // The fixed seed makes every run damage the same bytes, so a failure can be repeated. Adding
    // or reordering calls to next changes all the damage that follows.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const std::string& sample : samples) {
        for (int round = 0; round < 300; ++round) {
            // Every round starts from an intact copy, so damage does not build up from round to
            // round.
            std::string damaged = sample;
            int flips = 1 + int(next() % 4);
            // Values come from the top byte of the generator, because the low bits of such a
            // generator repeat after very few steps.
            for (int i = 0; i < flips; ++i)
                damaged[next() % damaged.size()] = char(next() >> 24);
            if (next() % 4 == 0)
                damaged.resize(next() % damaged.size());
            DecodedFile file;
            // Refusal is fine for any damaged input; a file that is accepted must have a texel
            // count that agrees with its size and a width within the limit.
            if (SUCCEEDED(Decode(damaged, file))) {
                ASSERT_EQ(file.Top.Texels.size(), size_t(file.Top.Width) * file.Top.Height);
                ASSERT_LE(file.Top.Width, kMax);
            }
        }
    }
}

TEST(D3DXImageFiles, JpegWithOversizedHuffmanTableIsRefused)
{
    std::vector<uint8_t> rgba = Pattern(16, 16, 255);
    std::string jpg;
    stbi_write_jpg_to_func(Append, &jpg, 16, 16, 4, rgba.data(), 80);
    size_t dht = jpg.find("\xFF\xC4");
    ASSERT_NE(dht, std::string::npos);
    // Offset 5 skips the marker (2 bytes), the segment length (2) and the table class (1). The 16
    // counts start there, and their sum of 1024 is far above the 256 symbols a byte can name.
    for (size_t i = 0; i < 16; ++i)
        jpg[dht + 5 + i] = char(0x40); // 16 x 64 symbols in the first table
    DecodedFile file;
    EXPECT_EQ(Decode(jpg, file), D3DXERR_INVALIDDATA);
    // Fill bytes before the start-of-image marker do not make it readable.
    EXPECT_EQ(Decode("\xFF\xFF" + jpg.substr(1), file), D3DXERR_INVALIDDATA);
}

// A table segment whose length (3) holds only its class byte: its counts lie beyond it.
TEST(D3DXImageFiles, JpegHuffmanCountsBeyondTheirSegmentAreRefused)
{
    // The explicit length of 9 is required, since the literal contains zero bytes that would
    // otherwise end it.
    std::string jpg("\xFF\xD8\xFF\xC4\x00\x03\x00\xFF\xFF", 9);
    // The counts start at offset 7 and end at 23, the end of the file. All 16 can thus be read
    // from the file although the segment ends before them, so checking against the file size alone
    // would not notice.
    jpg.append(14, '\0');
    ASSERT_EQ(jpg.size(), 23u);
    DecodedFile file;
    EXPECT_EQ(Decode(jpg, file), D3DXERR_INVALIDDATA);
    EXPECT_TRUE(file.Top.Texels.empty());
}

// A PNG chunk with its length and CRC.
std::string PngChunk(const char* type, const std::string& data)
{
    // The CRC covers the type and the data, while the length field counts the data alone.
    std::string chunk = type + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : chunk) {
        crc ^= c;
        // Bitwise CRC-32, lowest bit first: 0 - (crc & 1) is all ones when the bit is set, so the
        // polynomial is applied only then.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    auto big = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return big(uint32_t(data.size())) + chunk + big(crc);
}

// Headers that declare far more texels than the rest of the file could hold are refused
// before the decoder allocates for them.
TEST(D3DXImageFiles, HeadersClaimingMoreThanTheirFileHoldsAreRefused)
{
    std::vector<uint8_t> rgba = Pattern(16, 16, 255);
    std::string jpg;
    stbi_write_jpg_to_func(Append, &jpg, 16, 16, 4, rgba.data(), 90);
    DecodedFile file;
    // Decoding the intact file first, with the limit at 8192, rules out that limit as the reason
    // for refusing 8000 x 8000 below.
    ASSERT_EQ(Decode(jpg, file, 8192), D3D_OK);
    size_t sof = jpg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Two marker bytes, two length bytes and one precision byte precede the height. 8000 is stored
    // high byte first as 1F 40.
    jpg[sof + 5] = char(8000 >> 8), jpg[sof + 6] = char(8000 & 0xFF); // height
    jpg[sof + 7] = jpg[sof + 5], jpg[sof + 8] = jpg[sof + 6];         // width
    EXPECT_EQ(Decode(jpg, file, 8192), D3DXERR_INVALIDDATA) << "8000 x 8000 from " << jpg.size() << " bytes";

    // Width and height are 0x1F40 = 8000, at 8 bits with colour type 6 (RGBA). That is 256 million
    // bytes of texels from 16 bytes of data. PngChunk supplies matching CRCs, so no checksum error
    // can explain the refusal.
    const std::string header{0, 0, 0x1F, 0x40, 0, 0, 0x1F, 0x40, 8, 6, 0, 0, 0};
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) +
                      PngChunk("IDAT", std::string(16, 'x')) + PngChunk("IEND", "");
    EXPECT_EQ(Decode(png, file, 8192), D3DXERR_INVALIDDATA);
}

// TGA and BMP readers fill missing bytes with zeros, so a short file is refused before decoding.
TEST(D3DXImageFiles, TgaAndBmpTooShortForTheirTexelsAreRefused)
{
    std::vector<uint8_t> rgba = Pattern(64, 32, 255);
    std::string tga, rle, bmp;
    // This stb setting is global, so it must be set before each TGA write that depends on it. It
    // stays at 1 after this test.
    stbi_write_tga_with_rle = 0;
    stbi_write_tga_to_func(Append, &tga, 64, 32, 4, rgba.data());
    stbi_write_tga_with_rle = 1;
    stbi_write_tga_to_func(Append, &rle, 64, 32, 4, rgba.data());
    stbi_write_bmp_to_func(Append, &bmp, 64, 32, 4, rgba.data());
    DecodedFile file;
    for (const std::string* whole : {&tga, &rle, &bmp}) {
        ASSERT_EQ(Decode(*whole, file), D3D_OK);
        EXPECT_EQ(file.Top.At(5, 7) & 0xFFFFFF, D3DCOLOR_ARGB(0, 5, 7, 12));
    }
    EXPECT_EQ(Decode(tga.substr(0, tga.size() - 1), file), D3DXERR_INVALIDDATA);
    // 192 bytes are less than one row of 64 * 4 = 256, so the check has to be finer than whole
    // rows.
    EXPECT_EQ(Decode(bmp.substr(0, bmp.size() - 64 * 3), file), D3DXERR_INVALIDDATA);
    // A 51-byte header declaring 4000 x 4000: refused, not 64 MB of zeros.
    std::string header = tga.substr(0, 18);
    // TGA stores width at bytes 12 and 13 and height at 14 and 15, low byte first: 4000 is A0 0F.
    header[12] = char(4000 & 0xFF), header[13] = char(4000 >> 8), header[14] = header[12], header[15] = header[13];
    header.resize(51, '\0');
    EXPECT_EQ(Decode(header, file), D3DXERR_INVALIDDATA);
    // 16 million texels need at least 125,000 packets, but only 33 bytes follow the 18-byte
    // header.
    header[2] = 10; // run-length coded: at least one packet per 128 texels
    EXPECT_EQ(Decode(header, file), D3DXERR_INVALIDDATA);
}
