// Texture utilities on the device: loading files into textures, cube textures, surface
// copies between managed textures, render targets and the back buffer, and saving.
#include "D3D9TestFixture.h"
#include "D3DXTexture.h"
#include "PlatformFiles.h"
#include "TestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Write callback for stb_image_write, which may deliver one image in several pieces, so it
// appends. The context must point to a std::string.
void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

// RGBA bytes where texel (x, y) is (x, y, 7, alpha).
std::vector<uint8_t> Pattern(int w, int h, uint8_t alpha)
{
    // Coordinates are stored as bytes and wrap past 255: in a 300 wide image, column 299 holds 299
    // - 256 = 43.
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* t = &rgba[(size_t(y) * w + x) * 4];
            t[0] = uint8_t(x);
            t[1] = uint8_t(y);
            t[2] = 7;
            t[3] = alpha;
        }
    return rgba;
}

// Packs the first comps bytes of each RGBA texel and encodes them, so comps 3 drops the alpha that
// Pattern put in. A kind other than png, tga or bmp is written as JPEG, which is lossy: tests must
// not compare its colours exactly.
std::string Encode(const char* kind, int w, int h, const std::vector<uint8_t>& rgba, int comps)
{
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < rgba.size(); i += 4)
        packed.insert(packed.end(), rgba.begin() + ptrdiff_t(i), rgba.begin() + ptrdiff_t(i) + comps);
    std::string out;
    std::string k = kind;
    if (k == "png")
        stbi_write_png_to_func(Append, &out, w, h, comps, packed.data(), w * comps);
    else if (k == "tga")
        stbi_write_tga_to_func(Append, &out, w, h, comps, packed.data());
    else if (k == "bmp")
        stbi_write_bmp_to_func(Append, &out, w, h, comps, packed.data());
    else
        stbi_write_jpg_to_func(Append, &out, w, h, comps, packed.data(), 95);
    return out;
}

// Builds a DDS file in memory: the 32 words are the 4-byte magic plus the 124-byte header, 128
// bytes together, and the texels follow unpadded. Neither the sizes nor the amount of texel data
// are checked against each other, which lets BrokenFilesFailCleanly make files that are cut short.
std::string Dds(uint32_t width, uint32_t height, uint32_t mipCount, const uint32_t pixelFormat[8],
                const std::vector<uint8_t>& texels)
{
    uint32_t words[32] = {};
    words[0] = 0x20534444u;
    words[1] = 124;
    // The mip count flag goes in just when a count is given, so the flag and words[7] agree.
    words[2] = 0x1007 | (mipCount ? 0x20000u : 0u);
    words[3] = height;
    words[4] = width;
    words[7] = mipCount;
    // The eight pixel format words fill words 19 to 26 of the file.
    std::memcpy(&words[19], pixelFormat, 32);
    words[27] = 0x1000;
    std::string out(reinterpret_cast<const char*>(words), sizeof(words));
    out.append(reinterpret_cast<const char*>(texels.data()), texels.size());
    return out;
}

// Here 32 is the bit count and the last four words are the red, green, blue and alpha masks, which
// match D3DCOLOR's layout. Stored texels can therefore be compared with D3DCOLOR values directly
// on a little-endian machine.
constexpr uint32_t kArgbFormat[8] = {32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
// A compressed format is named by its four-character code; the bit count and the masks stay zero.
constexpr uint32_t kDxt1Format[8] = {32, 0x4, 0x31545844u, 0, 0, 0, 0, 0};

D3DSURFACE_DESC LevelDesc(IDirect3DTexture9* texture, UINT level)
{
    D3DSURFACE_DESC desc;
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    return desc;
}

// Texels of a lockable 32-bit texture level.
std::vector<D3DCOLOR> Texels(IDirect3DTexture9* texture, UINT level)
{
    D3DSURFACE_DESC desc = LevelDesc(texture, level);
    D3DLOCKED_RECT locked;
    // An unlockable level gives an empty vector and no failure here, so callers check the size or
    // compare the whole vector before they trust an index.
    if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
        return {};
    std::vector<D3DCOLOR> out;
    for (UINT y = 0; y < desc.Height; ++y) {
        // Rows are found by Pitch, which may be larger than Width * 4. The cast assumes four bytes
        // a texel, so a 16-bit or block-compressed level must not be read this way.
        const auto* row =
            reinterpret_cast<const D3DCOLOR*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
        out.insert(out.end(), row, row + desc.Width);
    }
    texture->UnlockRect(level);
    return out;
}

// Makes a one-level texture and fills it row by row. The vector must hold at least w * h texels in
// row order, and the format must take four bytes a texel, because w * 4 bytes are copied for each
// row.
ComPtr<IDirect3DTexture9> Managed(IDirect3DDevice9* device, UINT w, UINT h, const std::vector<D3DCOLOR>& texels,
                                  D3DFORMAT format = D3DFMT_A8R8G8B8)
{
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[size_t(y) * w], w * 4);
    texture->UnlockRect(0);
    return texture;
}

ComPtr<IDirect3DSurface9> Level0(IDirect3DTexture9* texture)
{
    ComPtr<IDirect3DSurface9> surface;
    EXPECT_EQ(texture->GetSurfaceLevel(0, surface.ReleaseAndGetAddressOf()), D3D_OK);
    return surface;
}

// Runs the texture functions on a NULLREF device, with no window, so these tests check sizes,
// formats and texels through locks and draw nothing. Every test gets a device and a scratch folder
// of its own.
class D3DXHeadless : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Attach takes over the reference that Direct3DCreate9 returns without adding another;
        // assigning the raw pointer in a way that adds one would leak the object.
        Direct3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(Direct3D);
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        ASSERT_EQ(Direct3D->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &params, Device.ReleaseAndGetAddressOf()),
                  D3D_OK);
    }

    // Writes the bytes under the scratch folder and loads them by path. The name may hold a
    // subfolder, and the smart pointer drops its previous texture before the call, so one variable
    // can serve many loads.
    HRESULT LoadFile(const std::string& name, const std::string& bytes, ComPtr<IDirect3DTexture9>& texture)
    {
        Scratch.Write(name, bytes);
        return D3DXCreateTextureFromFileA(Device.Get(), (Scratch.Str() + name).c_str(),
                                          texture.ReleaseAndGetAddressOf());
    }

    // Uses one size for both width and height, where 0 means taking the size from the image, and
    // asks for a full mip chain with no mip filter. A key of 0 turns colour keying off.
    HRESULT LoadMemory(const std::string& bytes, UINT size, DWORD filter, D3DCOLOR key,
                       ComPtr<IDirect3DTexture9>& texture, D3DXIMAGE_INFO* info = nullptr)
    {
        return D3DXCreateTextureFromFileInMemoryEx(Device.Get(), bytes.data(), UINT(bytes.size()), size, size, 0, 0,
                                                   D3DFMT_UNKNOWN, D3DPOOL_MANAGED, filter, D3DX_FILTER_NONE, key, info,
                                                   nullptr, texture.ReleaseAndGetAddressOf());
    }

    // Declared before Device so that it is destroyed after it: members go in reverse order.
    ComPtr<IDirect3D9> Direct3D;
    ComPtr<IDirect3DDevice9> Device;
    TestSupport::ScratchDir Scratch;
};
}

TEST_F(D3DXHeadless, FileRoundsUpToPowersOfTwoWithAFullChain)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(LoadFile("Textures/Wall.png", Encode("png", 300, 200, Pattern(300, 200, 255), 3), texture), D3D_OK);
    D3DSURFACE_DESC top = LevelDesc(texture.Get(), 0);
    EXPECT_EQ(top.Width, 512u);
    EXPECT_EQ(top.Height, 256u);
    EXPECT_EQ(top.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(top.Pool, D3DPOOL_MANAGED);
    // 512 is 2 to the 9th, so halving down to 1x1 gives 10 levels; the height reaches 1 a level
    // earlier and stays there.
    ASSERT_EQ(texture->GetLevelCount(), 10u);
    EXPECT_EQ(LevelDesc(texture.Get(), 9).Width, 1u);
    EXPECT_EQ(LevelDesc(texture.Get(), 9).Height, 1u);
    std::vector<D3DCOLOR> texels = Texels(texture.Get(), 0);
    ASSERT_EQ(texels.size(), 512u * 256u);
    // Texel (0, 0) of Pattern is red 0, green 0, blue 7. The file has no alpha, so the unused byte
    // must read as 0xFF throughout the enlarged picture.
    EXPECT_EQ(texels[0], 0xFF000007u);
    for (D3DCOLOR c : texels)
        ASSERT_EQ(c >> 24, 0xFFu);

    // The system's own spelling of the same file: backslashes and another letter case.
    std::string systemName = Scratch.Str() + "TEXTURES\\wall.PNG";
    // The path written was Textures/Wall.png, so the load succeeds only if backslashes are taken
    // as separators and letter case is ignored. The texture variable is reused, hence the size
    // check afterwards.
    ASSERT_EQ(D3DXCreateTextureFromFileA(Device.Get(), systemName.c_str(), texture.ReleaseAndGetAddressOf()), D3D_OK);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Width, 512u);
}

TEST_F(D3DXHeadless, FormatFollowsTheFilesAlpha)
{
    struct Case
    {
        const char* Kind;
        int Comps;
        D3DFORMAT Format;
    } cases[] = {{"jpg", 3, D3DFMT_X8R8G8B8},
                 {"bmp", 3, D3DFMT_X8R8G8B8},
                 {"tga", 4, D3DFMT_A8R8G8B8},
                 {"png", 4, D3DFMT_A8R8G8B8},
                 {"tga", 3, D3DFMT_X8R8G8B8}};
    for (const Case& c : cases) {
        ComPtr<IDirect3DTexture9> texture;
        std::string name = std::string("image.") + c.Kind;
        ASSERT_EQ(LoadFile(name, Encode(c.Kind, 8, 8, Pattern(8, 8, 99), c.Comps), texture), D3D_OK) << name;
        EXPECT_EQ(LevelDesc(texture.Get(), 0).Format, c.Format) << name;
        std::vector<D3DCOLOR> texels = Texels(texture.Get(), 0);
        ASSERT_EQ(texels.size(), 64u);
        // Index 8 * 5 + 3 is texel (3, 5). With four components the alpha of 99 survives; with
        // three it was never written, and 255 is expected.
        EXPECT_EQ(texels[8 * 5 + 3] >> 24, c.Comps == 4 ? 99u : 255u) << name;
        // JPEG changes colours slightly, so the exact value (red 3, green 5, blue 7) is asked of
        // the lossless kinds alone.
        if (std::string(c.Kind) != "jpg") {
            EXPECT_EQ(texels[8 * 5 + 3] & 0xFFFFFFu, 0x030507u) << name;
        }
    }
}

TEST_F(D3DXHeadless, MipLevelsAreBoxFiltered)
{
    // 4x4 with quadrants of red, green, blue and white.
    std::vector<uint8_t> rgba(64);
    const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Picks the colour of the 2x2 quadrant by integer division: texel (3, 1) gives 0 * 2 +
            // 1, the second colour, green.
            const uint8_t* c = colours[(y / 2) * 2 + x / 2];
            std::memcpy(&rgba[size_t(y * 4 + x) * 4], c, 3);
            rgba[size_t(y * 4 + x) * 4 + 3] = 255;
        }
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(LoadFile("quad.png", Encode("png", 4, 4, rgba, 3), texture), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(Texels(texture.Get(), 1), (std::vector<D3DCOLOR>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    // The last level averages the four quadrants: each channel is 255 in two of them, so 510 / 4 =
    // 127.5, which must round up to 0x80. Truncation would give 0x7F.
    EXPECT_EQ(Texels(texture.Get(), 2), (std::vector<D3DCOLOR>{0xFF808080u}));
}

TEST_F(D3DXHeadless, DdsKeepsItsFormatAndLevels)
{
    std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(LoadFile("block.dds", Dds(4, 4, 1, kDxt1Format, block), texture), D3D_OK);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Format, D3DFMT_DXT1);
    // The file stores one level, yet the texture has the full chain of 4x4, 2x2 and 1x1, so the
    // missing levels are made at load.
    EXPECT_EQ(texture->GetLevelCount(), 3u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // A 4x4 DXT1 level is one block of 8 bytes. Comparing the raw block shows that it was passed
    // on and not unpacked and compressed again.
    EXPECT_EQ(std::memcmp(locked.pBits, block.data(), 8), 0);
    texture->UnlockRect(0);

    // Four texels for the 2x2 level and a fifth for the 1x1 level. The fifth is not the average of
    // the others, so a level that was rebuilt instead of read from the file would show.
    std::vector<D3DCOLOR> stored = {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu, 0x12345678u};
    std::vector<uint8_t> bytes(stored.size() * 4);
    std::memcpy(bytes.data(), stored.data(), bytes.size());
    ASSERT_EQ(LoadFile("argb.dds", Dds(2, 2, 2, kArgbFormat, bytes), texture), D3D_OK);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texels(texture.Get(), 0), (std::vector<D3DCOLOR>(stored.begin(), stored.begin() + 4)));
    EXPECT_EQ(Texels(texture.Get(), 1), (std::vector<D3DCOLOR>{0x12345678u}));
}

TEST_F(D3DXHeadless, BrokenFilesFailCleanly)
{
    ComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(D3DXCreateTextureFromFileA(Device.Get(), (Scratch.Str() + "missing.png").c_str(),
                                         texture.ReleaseAndGetAddressOf()),
              D3DXERR_FILENOTFOUND);
    EXPECT_FALSE(texture);
    EXPECT_EQ(D3DXCreateTextureFromFileA(Device.Get(), nullptr, texture.ReleaseAndGetAddressOf()), D3DERR_INVALIDCALL);
    // An existing file with no bytes is bad data, not a missing file; the two have different error
    // codes.
    EXPECT_EQ(LoadFile("empty.png", "", texture), D3DXERR_INVALIDDATA);
    EXPECT_EQ(LoadFile("text.jpg", "this is not a picture", texture), D3DXERR_INVALIDDATA);
    std::string png = Encode("png", 32, 32, Pattern(32, 32, 255), 3);
    EXPECT_EQ(LoadFile("cut.png", png.substr(0, png.size() / 2), texture), D3DXERR_INVALIDDATA);
    // The header promises 64 * 64 * 4 = 16384 bytes of texels but 100 follow, so the loader must
    // check the length before it reads.
    std::string dds = Dds(64, 64, 1, kArgbFormat, std::vector<uint8_t>(100));
    EXPECT_EQ(LoadFile("cut.dds", dds, texture), D3DXERR_INVALIDDATA);

    D3DCAPS9 caps;
    ASSERT_EQ(Device->GetDeviceCaps(&caps), D3D_OK);
    // The width is taken from the device's own limit, so the file is too wide whatever that limit
    // is.
    std::string huge = Dds(caps.MaxTextureWidth * 2, 4, 1, kArgbFormat, std::vector<uint8_t>(64));
    EXPECT_EQ(LoadFile("huge.dds", huge, texture), D3DXERR_INVALIDDATA);
    EXPECT_FALSE(texture);

    // The picture is whole here; the filter value is what gets refused, and so the error is an
    // invalid call and not invalid data.
    EXPECT_EQ(LoadMemory(png, 0, 0x77, 0, texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(LoadMemory(png, caps.MaxTextureWidth * 2, D3DX_FILTER_NONE, 0, texture), D3DXERR_INVALIDDATA);
}

namespace
{
// What a load from a file gives: its result, then per level the size, format and texels.
struct Loaded
{
    // Starts as a failure so that a record which was never filled does not look like a successful
    // load.
    HRESULT Result = E_FAIL;
    std::vector<std::string> Levels;
    // The defaulted comparison covers the result and the levels in order, so two failed loads are
    // equal when their error codes are.
    bool operator==(const Loaded&) const = default;
};

// Turns a load into a value that can be compared. A failed load leaves texture null, so the loop
// does not run and Levels stays empty; a level that cannot be locked still records its size and
// format.
Loaded LoadFromFile(IDirect3DDevice9* device, const std::string& path)
{
    ComPtr<IDirect3DTexture9> texture;
    Loaded loaded;
    loaded.Result = D3DXCreateTextureFromFileA(device, path.c_str(), texture.ReleaseAndGetAddressOf());
    for (UINT level = 0; texture && level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc = LevelDesc(texture.Get(), level);
        D3DLOCKED_RECT locked;
        std::string text = std::to_string(desc.Width) + "x" + std::to_string(desc.Height) + " " +
                           std::to_string(unsigned(desc.Format)) + ":";
        if (SUCCEEDED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) {
            // DXT1 is stored in rows of 4x4 blocks, so the height is divided by 4 and rounded up:
            // 4 texel rows make one block row, and so do 2 or 1.
            const UINT rows = desc.Format == D3DFMT_DXT1 ? (desc.Height + 3) / 4 : desc.Height;
            // Takes the whole pitch of each row, so any padding is compared too.
            for (UINT y = 0; y < rows; ++y)
                text.append(static_cast<const char*>(locked.pBits) + size_t(y) * UINT(locked.Pitch),
                            size_t(UINT(locked.Pitch)));
            texture->UnlockRect(level);
        }
        loaded.Levels.push_back(std::move(text));
    }
    return loaded;
}
}

// Files read ahead on the workers load as they load without: results, failures, levels and
// texels, whichever way the loads meet the workers (done, running or not yet started).
TEST_F(D3DXHeadless, PrefetchedFilesLoadAsUnprefetchedOnes)
{
    D3DCAPS9 caps;
    ASSERT_EQ(Device->GetDeviceCaps(&caps), D3D_OK);
    const std::string png = Encode("png", 300, 200, Pattern(300, 200, 255), 3);
    std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    // The list mixes files that load with files that fail (empty, text, cut short, too wide),
    // since a failure must come out the same with and without the read-ahead. The largest picture
    // stands first, which direct.front() below relies on.
    const std::pair<const char*, std::string> files[] = {
        {"wall.png", png},
        {"alpha.tga", Encode("tga", 8, 8, Pattern(8, 8, 99), 4)},
        {"photo.jpg", Encode("jpg", 40, 24, Pattern(40, 24, 255), 3)},
        {"odd.bmp", Encode("bmp", 3, 5, Pattern(3, 5, 255), 3)},
        {"block.dds", Dds(4, 4, 1, kDxt1Format, block)},
        {"argb.dds", Dds(2, 2, 2, kArgbFormat, std::vector<uint8_t>(20, 0x5A))},
        {"empty.png", ""},
        {"text.jpg", "this is not a picture"},
        {"cut.png", png.substr(0, png.size() / 2)},
        {"huge.dds", Dds(caps.MaxTextureWidth * 2, 4, 1, kArgbFormat, std::vector<uint8_t>(64))},
    };
    std::vector<std::string> paths;
    std::vector<Loaded> direct;
    for (const auto& [name, bytes] : files) {
        Scratch.Write(name, bytes);
        paths.push_back(Scratch.Str() + name);
        // These loads happen before anything is prefetched, so they are the reference for the
        // rounds below.
        direct.push_back(LoadFromFile(Device.Get(), paths.back()));
    }
    paths.push_back(Scratch.Str() + "missing.png");
    direct.push_back(LoadFromFile(Device.Get(), paths.back()));
    // Guards against comparing nothing with nothing: the first file must really have loaded with
    // its 10 levels, and the last must really be missing.
    ASSERT_EQ(direct.front().Levels.size(), 10u);
    ASSERT_EQ(direct.back().Result, D3DXERR_FILENOTFOUND);

    // A load takes its prefetched file away, so every round queues the whole list again. Loading
    // starts right after queueing, without waiting for the workers, and the outcome must not
    // depend on how far they got.
    for (int round = 0; round < 3; ++round) {
        for (const std::string& path : paths)
            D3DXPrefetchTextureFile(path.c_str());
        for (size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(LoadFromFile(Device.Get(), paths[i]), direct[i]) << paths[i] << ", round " << round;
    }
    // The prefetch functions take no device, so what they hold is not tied to this fixture;
    // dropping it keeps it from reaching a later test.
    D3DXDropPrefetchedTextures();
}

// A prefetched file is taken by one load: the next load, and a load after the rest were
// dropped, read the file as it is then; a name spelt otherwise is read as it stands.
TEST_F(D3DXHeadless, PrefetchedFilesAreTakenOnceAndDroppedOnesReadAgain)
{
    // The two pictures differ in size, 2x2 against 4x4, and in alpha, so their Loaded records
    // cannot be equal by accident.
    const std::string red = Encode("png", 2, 2, std::vector<uint8_t>(16, 0xFF), 4);
    const std::string green = Encode("png", 4, 4, Pattern(4, 4, 255), 3);
    Scratch.Write("a.png", red);
    Scratch.Write("b.png", red);
    const std::string a = Scratch.Str() + "a.png", b = Scratch.Str() + "b.png";
    const Loaded redLoaded = LoadFromFile(Device.Get(), a);
    D3DXPrefetchTextureFile(a.c_str());
    D3DXPrefetchTextureFile(b.c_str());
    // The same name is queued a second time on purpose. One load must use up both requests, or the
    // load after the rewrite below would get the old picture.
    D3DXPrefetchTextureFile(a.c_str());
    EXPECT_EQ(LoadFromFile(Device.Get(), a), redLoaded);
    // Rewritten after the prefetched copy was taken: the next load must see the new bytes, and so
    // must the one after it, which shows that loads do not fill the store themselves.
    Scratch.Write("a.png", green);
    const Loaded greenLoaded = LoadFromFile(Device.Get(), a);
    EXPECT_NE(greenLoaded, redLoaded);
    EXPECT_EQ(LoadFromFile(Device.Get(), a), greenLoaded);

    // b.png was queued with its old content and never loaded. After the drop, the load must read
    // the rewritten file and not the copy read ahead.
    D3DXDropPrefetchedTextures();
    Scratch.Write("b.png", green);
    EXPECT_EQ(LoadFromFile(Device.Get(), b), greenLoaded);

    D3DXPrefetchTextureFile(a.c_str());
    // The copy read ahead may hold the old picture while the disk now holds the new one. Loading
    // as A.PNG finds the same file but does not match the queued name, so the result must be what
    // is on disk.
    Scratch.Write("a.png", red);
    EXPECT_EQ(LoadFromFile(Device.Get(), Scratch.Str() + "A.PNG"), redLoaded);
    D3DXDropPrefetchedTextures();
    // An empty or null name has nothing to load; the calls just have to return.
    D3DXPrefetchTextureFile("");
    D3DXPrefetchTextureFile(nullptr);
}

// A list longer than the read-ahead holds: the workers stop a few files ahead of the loads and
// names past the queue's bound are read by their loads; taken in any order, each loads as it is.
TEST_F(D3DXHeadless, AListLongerThanTheReadAheadLoadsEachFileInAnyOrder)
{
    std::vector<std::string> paths;
    std::vector<Loaded> direct;
    for (int i = 0; i < 600; ++i) {
        const std::string name = "frame" + std::to_string(i) + ".png";
        // The fill byte wraps at 256, so files 256 apart hold the same pixels while neighbours
        // differ. A mix-up between neighbouring files is therefore noticed.
        Scratch.Write(name, Encode("png", 2, 2, std::vector<uint8_t>(16, uint8_t(i)), 4));
        paths.push_back(Scratch.Str() + name);
        direct.push_back(LoadFromFile(Device.Get(), paths.back()));
        // Asserted here so that the long comparison below is between pictures and not between
        // equal failures.
        ASSERT_EQ(direct.back().Result, D3D_OK);
    }
    ASSERT_NE(direct[1], direct[2]);
    for (const std::string& path : paths)
        D3DXPrefetchTextureFile(path.c_str());
    // Counts from 599 down to 0; the test comes before the decrement, so the unsigned index is
    // never used after wrapping. Loading backwards asks first for the names queued last, the
    // opposite of the order the read-ahead expects.
    for (size_t i = paths.size(); i-- > 0;)
        ASSERT_EQ(LoadFromFile(Device.Get(), paths[i]), direct[i]) << paths[i];
    D3DXDropPrefetchedTextures();
}

TEST_F(D3DXHeadless, InMemoryWithoutFilterKeepsTheImageTopLeftAndAppliesTheKey)
{
    // A 3x2 BMP as the video textures make it, with pure red where the key matches.
    std::vector<uint8_t> rgba = {255, 0,  0,  255, 10,  20, 30, 255, 255, 0, 0, 255,
                                 40,  50, 60, 255, 255, 0,  1,  255, 255, 0, 0, 255};
    // Three components drop the alpha bytes, so the transparency checked below can only come from
    // the key or the fill.
    std::string bmp = Encode("bmp", 3, 2, rgba, 3);
    ComPtr<IDirect3DTexture9> texture;
    D3DXIMAGE_INFO info;
    // The key is given with alpha 0xFF, which is how texels of an image without alpha are read, so
    // opaque red matches.
    ASSERT_EQ(LoadMemory(bmp, 0, D3DX_FILTER_NONE, 0xFFFF0000u, texture, &info), D3D_OK);
    EXPECT_EQ(info.Width, 3u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    D3DSURFACE_DESC desc = LevelDesc(texture.Get(), 0);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // The 3x2 image sits in a 4x2 texture, so column 3 is filled with 0. Three red texels match
    // the key and become 0 too, but texel (1, 1) is (255, 0, 1): it misses by one in blue and
    // stays, so the match is exact.
    EXPECT_EQ(Texels(texture.Get(), 0), (std::vector<D3DCOLOR>{0, 0xFF0A141Eu, 0, 0, 0xFF28323Cu, 0xFFFF0001u, 0, 0}));
    EXPECT_EQ(texture->GetLevelCount(), 3u);

    ASSERT_EQ(LoadMemory(bmp, 0, D3DX_FILTER_NONE, 0, texture), D3D_OK);
    // Without a key the image needs no alpha, so the format falls back to X8R8G8B8 and the red
    // corner stays red.
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(Texels(texture.Get(), 0)[0], 0xFFFF0000u);
}

TEST_F(D3DXHeadless, InMemoryHonoursGivenSizesFormatsAndLevels)
{
    std::string png = Encode("png", 6, 3, Pattern(6, 3, 255), 3);
    // Varies size, level count and format over one 6x3 PNG. Point filtering keeps the texels exact
    // when the picture is stretched.
    auto load = [&](UINT w, UINT h, UINT levels, D3DFORMAT format, ComPtr<IDirect3DTexture9>& texture) {
        return D3DXCreateTextureFromFileInMemoryEx(Device.Get(), png.data(), UINT(png.size()), w, h, levels, 0, format,
                                                   D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr,
                                                   nullptr, texture.ReleaseAndGetAddressOf());
    };
    ComPtr<IDirect3DTexture9> texture;
    // D3DX_DEFAULT_NONPOW2 keeps 6x3, where a size of 0 rounds up to 8x4 as the last load here
    // shows.
    ASSERT_EQ(load(D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DFMT_UNKNOWN, texture), D3D_OK);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Width, 6u);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Height, 3u);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    // Index 7 in a row of 6 is texel (1, 1): red 1, green 1, blue 7.
    EXPECT_EQ(Texels(texture.Get(), 0)[7], 0xFF010107u);

    // D3DX_FROM_FILE takes the level count from the file, and a PNG holds one picture, so there is
    // one level.
    ASSERT_EQ(load(12, 3, D3DX_FROM_FILE, D3DFMT_R5G6B5, texture), D3D_OK);
    D3DSURFACE_DESC desc = LevelDesc(texture.Get(), 0);
    EXPECT_EQ(desc.Width, 12u);
    EXPECT_EQ(desc.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    uint16_t texel;
    // Row 2, column 10, at two bytes a texel. The width is doubled from 6 to 12, so column 10
    // comes from source column 5.
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.pBits) + locked.Pitch * 2 + 2 * 10, 2);
    texture->UnlockRect(0);
    // The conversion rounds to nearest: 5 * 31 / 255 = 0.61 gives 1, 2 * 63 / 255 = 0.49 gives 0
    // and 7 * 31 / 255 = 0.85 gives 1. Dropping the low bits would give 0 for all three.
    EXPECT_EQ(texel, uint16_t((1 << 11) | (0 << 5) | 1)); // (5, 2, 7) quantised to 5-6-5

    ASSERT_EQ(load(0, 0, 2, D3DFMT_UNKNOWN, texture), D3D_OK);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Width, 8u);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Height, 4u);
    // An 8x4 texture could have 4 levels; the count asked for limits it to 2.
    EXPECT_EQ(texture->GetLevelCount(), 2u);
}

TEST_F(D3DXHeadless, CopyBetweenManagedSurfacesClipsAndFillsTransparentBlack)
{
    ComPtr<IDirect3DTexture9> source = Managed(Device.Get(), 3, 2, {1, 2, 3, 4, 5, 6});
    // Filled with white so that texels the copy clears can be told from texels it leaves alone.
    ComPtr<IDirect3DTexture9> dest = Managed(Device.Get(), 4, 4, std::vector<D3DCOLOR>(16, 0xFFFFFFFFu));
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(dest.Get()).Get(), nullptr, nullptr, Level0(source.Get()).Get(),
                                         nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    EXPECT_EQ(Texels(dest.Get(), 0), (std::vector<D3DCOLOR>{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A larger source is cut; a destination rectangle leaves the rest of the surface alone.
    ComPtr<IDirect3DTexture9> small = Managed(Device.Get(), 2, 2, std::vector<D3DCOLOR>(4, 9));
    // One row high and two texels wide: columns 1 and 2 of row 1.
    RECT inner{1, 1, 3, 2};
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(small.Get()).Get(), nullptr, nullptr, Level0(source.Get()).Get(),
                                         nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    // The source is 3 wide and the destination 2, so the third column (3 and 6) is lost and
    // nothing is scaled.
    EXPECT_EQ(Texels(small.Get(), 0), (std::vector<D3DCOLOR>{1, 2, 4, 5}));
    RECT from{1, 0, 3, 2};
    // The source rectangle starts with 2 and 3 in its top row, and just that row fits the
    // destination rectangle. The key is 2, so that texel becomes 0 and row 1 changes from 4, 5, 6,
    // 0 to 4, 0, 3, 0.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(dest.Get()).Get(), nullptr, &inner, Level0(source.Get()).Get(), nullptr,
                                         &from, D3DX_FILTER_NONE, 2),
              D3D_OK);
    EXPECT_EQ(Texels(dest.Get(), 0), (std::vector<D3DCOLOR>{1, 2, 3, 0, 4, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The right edge 5 lies beyond the 4 wide surface. A destination rectangle outside the surface
    // is refused, while a source that is too large is merely cut.
    RECT outside{2, 2, 5, 3};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(Level0(dest.Get()).Get(), nullptr, &outside, Level0(source.Get()).Get(),
                                         nullptr, nullptr, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(nullptr, nullptr, nullptr, Level0(source.Get()).Get(), nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);

    // Scaling filters stretch to the destination.
    ComPtr<IDirect3DTexture9> wide = Managed(Device.Get(), 6, 2, std::vector<D3DCOLOR>(12, 0));
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(wide.Get()).Get(), nullptr, nullptr, Level0(source.Get()).Get(),
                                         nullptr, nullptr, D3DX_FILTER_POINT, 0),
              D3D_OK);
    EXPECT_EQ(Texels(wide.Get(), 0), (std::vector<D3DCOLOR>{1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}));
}

TEST_F(D3DXHeadless, SavedFilesLoadAgain)
{
    // The alphas include 0x80 and 0, so a format that loses or flattens alpha is noticed.
    std::vector<D3DCOLOR> texels = {0x80FF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x00FFFFFFu};
    ComPtr<IDirect3DTexture9> source = Managed(Device.Get(), 2, 2, texels);
    struct Case
    {
        D3DXIMAGE_FILEFORMAT Format;
        const char* Name;
        // Whether the saved file keeps alpha. Where it does not, the texel is expected back with
        // the same colour and alpha 0xFF.
        bool Alpha;
    } cases[] = {{D3DXIFF_PNG, "Shot.png", true},
                 {D3DXIFF_TGA, "Shot.tga", true},
                 {D3DXIFF_BMP, "Shot.bmp", false},
                 {D3DXIFF_DIB, "Shot.dib", false},
                 {D3DXIFF_DDS, "Shot.dds", true}};
    for (const Case& c : cases) {
        std::string path = Scratch.Str() + c.Name;
        ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), c.Format, Level0(source.Get()).Get(), nullptr, nullptr), D3D_OK)
            << c.Name;
        ComPtr<IDirect3DTexture9> back;
        ASSERT_EQ(D3DXCreateTextureFromFileA(Device.Get(), path.c_str(), back.ReleaseAndGetAddressOf()), D3D_OK)
            << c.Name;
        std::vector<D3DCOLOR> loaded = Texels(back.Get(), 0);
        ASSERT_EQ(loaded.size(), 4u) << c.Name;
        for (size_t i = 0; i < 4; ++i) {
            D3DCOLOR expected = c.Alpha ? texels[i] : texels[i] | 0xFF000000u;
            EXPECT_EQ(loaded[i], expected) << c.Name << " texel " << i;
        }
    }
    std::string jpg = Scratch.Str() + "Shot.jpg";
    // Only the success of the save is checked, since JPEG does not give the exact texels back.
    ASSERT_EQ(D3DXSaveSurfaceToFileA(jpg.c_str(), D3DXIFF_JPG, Level0(source.Get()).Get(), nullptr, nullptr), D3D_OK);
    // Column 1 of both rows, which is texels 1 and 3 of the source.
    RECT part{1, 0, 2, 2};
    std::string cut = Scratch.Str() + "Part.png";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(cut.c_str(), D3DXIFF_PNG, Level0(source.Get()).Get(), nullptr, &part), D3D_OK);
    D3DXImage::DecodedFile file;
    // The result is dereferenced without a test; the save asserted just above is what makes the
    // file exist.
    std::string bytes = *Platform::ReadFile(cut);
    ASSERT_EQ(D3DXImage::DecodeFile(bytes.data(), bytes.size(), 64, file), D3D_OK);
    EXPECT_EQ(file.Top.Texels, (std::vector<D3DCOLOR>{0xFF00FF00u, 0x00FFFFFFu}));

    // HDR is a known format value that saving does not support, so the argument is refused.
    EXPECT_EQ(D3DXSaveSurfaceToFileA(jpg.c_str(), D3DXIFF_HDR, Level0(source.Get()).Get(), nullptr, nullptr),
              D3DERR_INVALIDCALL);
    // Saving does not create missing folders. The arguments are valid here, so the failure is
    // E_FAIL and not an invalid call.
    std::string noFolder = Scratch.Str() + "no/such/folder/x.png";
    EXPECT_EQ(D3DXSaveSurfaceToFileA(noFolder.c_str(), D3DXIFF_PNG, Level0(source.Get()).Get(), nullptr, nullptr),
              E_FAIL);
}

TEST_F(D3DXHeadless, CubeTexturesHaveSixFacesInOrder)
{
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(D3DXCreateCubeTexture(Device.Get(), 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    cube.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(cube->GetLevelCount(), 1u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(cube->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    for (UINT face = 0; face < 6; ++face) {
        ComPtr<IDirect3DSurface9> surface;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, surface.ReleaseAndGetAddressOf()), D3D_OK);
        // The face number must come back as it was asked for, so that code going through faces 0
        // to 5 can count on their order.
        EXPECT_EQ(surface->GetFace(), D3DCUBEMAP_FACES(face));
    }
    ComPtr<IDirect3DCubeTexture9> defaults;
    ASSERT_EQ(D3DXCreateCubeTexture(Device.Get(), 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                    defaults.ReleaseAndGetAddressOf()),
              D3D_OK);
    ASSERT_EQ(defaults->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 256u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    // Zero size, zero levels and an unknown format are replaced by defaults: 256 is 2 to the 8th,
    // so the full chain has 9 levels.
    EXPECT_EQ(defaults->GetLevelCount(), 9u);
    EXPECT_EQ(D3DXCreateCubeTexture(Device.Get(), 0x7FFFFFFFu, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                    defaults.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
}

namespace
{
// A real GL device on a hidden window of SDL's offscreen driver, drawing with llvmpipe.
class D3DXOnGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Direct3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(Direct3D);
        // Must come before SDL_CreateWindow, because the window gets its framebuffer configuration
        // when it is made.
        D3D9PrepareWindow(false);
        Window = SDL_CreateWindow("D3DX", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 48;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = Window;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(Direct3D->CreateDevice(0, D3DDEVTYPE_HAL, Window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                         Device.ReleaseAndGetAddressOf()),
                  D3D_OK);
        ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, BackBuffer.ReleaseAndGetAddressOf()), D3D_OK);
    }

    // Releases the back buffer, then the device, then Direct3D, and destroys the window last
    // because the device draws on it. It also runs when SetUp stopped early, hence the null check.
    void TearDown() override
    {
        BackBuffer.Reset();
        Device.Reset();
        Direct3D.Reset();
        if (Window != nullptr)
            SDL_DestroyWindow(Window);
    }

    // Render targets live in the default pool, so the tests fill them and read them through
    // surface copies.
    ComPtr<IDirect3DTexture9> RenderTarget(UINT w, UINT h)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(Device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                        texture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        return texture;
    }

    // The texels of any surface, read through a copy into a managed texture of its size.
    std::vector<D3DCOLOR> ReadBack(IDirect3DSurface9* surface)
    {
        D3DSURFACE_DESC desc;
        EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
        // The managed copy starts as zeros and has exactly the size of the surface, so nothing is
        // clipped or scaled. The read itself goes through D3DXLoadSurfaceFromSurface, so a fault
        // in that function can show in any test that uses this.
        ComPtr<IDirect3DTexture9> copy =
            Managed(Device.Get(), desc.Width, desc.Height, std::vector<D3DCOLOR>(size_t(desc.Width) * desc.Height));
        EXPECT_EQ(D3DXLoadSurfaceFromSurface(Level0(copy.Get()).Get(), nullptr, nullptr, surface, nullptr, nullptr,
                                             D3DX_FILTER_NONE, 0),
                  D3D_OK);
        return Texels(copy.Get(), 0);
    }

    SDL_Window* Window = nullptr;
    ComPtr<IDirect3D9> Direct3D;
    ComPtr<IDirect3DDevice9> Device;
    ComPtr<IDirect3DSurface9> BackBuffer;
    TestSupport::ScratchDir Scratch;
};

size_t CountOf(const std::vector<D3DCOLOR>& texels, D3DCOLOR value)
{
    return size_t(std::count(texels.begin(), texels.end(), value));
}
}

TEST_F(D3DXOnGL, BackBufferCopiesIntoRenderTargetsOfAnySize)
{
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    std::vector<D3DCOLOR> screen = ReadBack(BackBuffer.Get());
    ASSERT_EQ(screen.size(), 64u * 48u);
    // The back buffer has no alpha channel, so just the colour is compared. The later counts use
    // screen[0] as read, with whatever alpha the copy gives it.
    EXPECT_EQ(screen[0] & 0xFFFFFFu, 0x336699u);

    ComPtr<IDirect3DTexture9> same = RenderTarget(64, 48);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(same.Get()).Get(), nullptr, nullptr, BackBuffer.Get(), nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3D_OK);
    std::vector<D3DCOLOR> copied = ReadBack(Level0(same.Get()).Get());
    EXPECT_EQ(CountOf(copied, screen[0]), 64u * 48u);

    // Larger: the back buffer lands top left, the rest is transparent black.
    ComPtr<IDirect3DTexture9> large = RenderTarget(128, 64);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(large.Get()).Get(), nullptr, nullptr, BackBuffer.Get(), nullptr,
                                         nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    copied = ReadBack(Level0(large.Get()).Get());
    ASSERT_EQ(copied.size(), 128u * 64u);
    // (63, 47) is the last texel covered by the 64x48 picture. The next two checks are its
    // neighbour to the right and the first texel of the row below, which must both be cleared.
    EXPECT_EQ(copied[47 * 128 + 63], screen[0]);
    EXPECT_EQ(copied[47 * 128 + 64], 0u);
    EXPECT_EQ(copied[48 * 128 + 0], 0u);
    EXPECT_EQ(CountOf(copied, screen[0]), 64u * 48u);
    // 8192 texels less the 3072 covered leaves 5120, so with the count above every texel is
    // accounted for.
    EXPECT_EQ(CountOf(copied, 0), 128u * 64u - 64u * 48u);

    ComPtr<IDirect3DTexture9> small = RenderTarget(32, 16);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(Level0(small.Get()).Get(), nullptr, nullptr, BackBuffer.Get(), nullptr,
                                         nullptr, D3DX_FILTER_NONE, 0),
              D3D_OK);
    // The back buffer is one colour, so this shows that the small target is filled completely, not
    // which part of the picture it got.
    EXPECT_EQ(CountOf(ReadBack(Level0(small.Get()).Get()), screen[0]), 32u * 16u);
}

TEST_F(D3DXOnGL, ImagesLoadIntoRenderTargets)
{
    std::vector<uint8_t> rgba(8 * 4 * 4, 0);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 0x20;
        rgba[i + 1] = 0x40;
        rgba[i + 2] = 0x60;
        rgba[i + 3] = 0x80;
    }
    std::string png = Encode("png", 8, 4, rgba, 4);
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device.Get(), png.data(), UINT(png.size()), 0, 0, 1,
                                                  D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                  texture.ReleaseAndGetAddressOf()),
              D3D_OK);
    // All 8 * 4 = 32 texels carry the bytes 20, 40, 60 and alpha 80 in ARGB order, so neither the
    // channel order nor the alpha changed on the way to the GPU.
    EXPECT_EQ(CountOf(ReadBack(Level0(texture.Get()).Get()), 0x80204060u), 32u);

    // A render target cannot be DXT: the file's blocks arrive as 32-bit texels.
    std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::string dds = Dds(4, 4, 1, kDxt1Format, block);
    // With D3DFMT_UNKNOWN the file decides the format. DdsKeepsItsFormatAndLevels gets DXT1 from
    // such a file; the render target usage is what forces 32-bit texels here.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(Device.Get(), dds.data(), UINT(dds.size()), 0, 0, 1,
                                                  D3DUSAGE_RENDERTARGET, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT,
                                                  D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0, nullptr, nullptr,
                                                  texture.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(LevelDesc(texture.Get(), 0).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(CountOf(ReadBack(Level0(texture.Get()).Get()), 0xFFFF0000u), 16u);
}

TEST_F(D3DXOnGL, CubeFacesTakeTheirSourcesInFaceOrder)
{
    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(D3DXCreateCubeTexture(Device.Get(), 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                    cube.ReleaseAndGetAddressOf()),
              D3D_OK);
    // A different colour for every face, so a copy that lands on the wrong face is noticed.
    const D3DCOLOR colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (UINT face = 0; face < 6; ++face) {
        // Face 5 gets a smaller image: its top-left quarter only, the rest transparent black.
        UINT edge = face == 5 ? 2 : 4;
        ComPtr<IDirect3DTexture9> source =
            Managed(Device.Get(), edge, edge, std::vector<D3DCOLOR>(edge * edge, colours[face]));
        ComPtr<IDirect3DSurface9> surface;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, surface.ReleaseAndGetAddressOf()), D3D_OK);
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(surface.Get(), nullptr, nullptr, Level0(source.Get()).Get(), nullptr,
                                             nullptr, D3DX_FILTER_NONE, 0),
                  D3D_OK);
    }
    // Read in a second loop, after all six faces are written, so that a later copy overwriting an
    // earlier face would be caught.
    for (UINT face = 0; face < 6; ++face) {
        ComPtr<IDirect3DSurface9> surface;
        ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, surface.ReleaseAndGetAddressOf()), D3D_OK);
        std::vector<D3DCOLOR> texels = ReadBack(surface.Get());
        ASSERT_EQ(texels.size(), 16u) << face;
        // The 2x2 image covers 4 of the 16 texels of face 5; the other faces are covered whole.
        EXPECT_EQ(CountOf(texels, colours[face]), face == 5 ? 4u : 16u) << face;
        if (face == 5) {
            // In a row of 4, texel 1 is the last one under the small image, texel 2 is just beyond
            // it and texel 15 is the far corner.
            EXPECT_EQ(texels[1], colours[5]);
            EXPECT_EQ(texels[2], 0u);
            EXPECT_EQ(texels[15], 0u);
        }
    }
}

TEST_F(D3DXOnGL, ScreenshotsAreOpaque)
{
    // Cleared with alpha 0x80 on purpose: the saved picture must still have alpha 0xFF, or a
    // screenshot would look half transparent in a viewer.
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF8000u, 1.0f, 0), D3D_OK);
    std::string path = Scratch.Str() + "Screenshot.png";
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_PNG, BackBuffer.Get(), nullptr, nullptr), D3D_OK);
    std::string bytes = *Platform::ReadFile(path);
    D3DXImage::DecodedFile file;
    ASSERT_EQ(D3DXImage::DecodeFile(bytes.data(), bytes.size(), 1024, file), D3D_OK);
    ASSERT_EQ(file.Top.Width, 64u);
    ASSERT_EQ(file.Top.Height, 48u);
    EXPECT_EQ(CountOf(file.Top.Texels, 0xFFFF8000u), 64u * 48u);
}

namespace
{
// Adds drawing to the window device fixture, to show that loaded textures look right when sampled
// and not just when locked. The inherited TearDown closes the device.
class D3DXDrawn : public D3D9Device
{
protected:
    void SetUp() override
    {
        Create(16, 16);
        PlainStates();
    }

    // Leaves size and level count to the defaults, so the texture gets a mip chain. The filter
    // applies to fitting the picture, while the levels below use the default filter.
    ComPtr<IDirect3DTexture9> FromMemory(const std::string& bytes, DWORD filter, D3DCOLOR key)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(Dev.Get(), bytes.data(), UINT(bytes.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                      filter, D3DX_DEFAULT, key, nullptr, nullptr,
                                                      texture.ReleaseAndGetAddressOf()),
                  D3D_OK);
        return texture;
    }

    // Clears to blue and draws the texture over the whole target.
    std::vector<uint32_t> Draw(IDirect3DTexture9* texture)
    {
        // Blue is the background in these tests, so a texel that is transparent under blending
        // shows as blue.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        Dev->SetTexture(0, texture);
        // White vertices leave the texture's colour unchanged when the two are multiplied.
        DrawScreenQuad(0, 0, 16, 16, 0xFFFFFFFFu);
        return ReadBack();
    }
};
}

TEST_F(D3DXDrawn, MinifiedTexturesSampleTheirMipChain)
{
    std::vector<uint8_t> rgba(300 * 200 * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 0x33;
        rgba[i + 1] = 0x66;
        rgba[i + 2] = 0x99;
        rgba[i + 3] = 255;
    }
    // At least 300x200 texels fall on 16x16 pixels, so with the linear mip filter the colour comes
    // from the small levels. A level left empty or black would change it.
    ComPtr<IDirect3DTexture9> texture = FromMemory(Encode("jpg", 300, 200, rgba, 3), D3DX_DEFAULT, 0);
    Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // Blending lets the texture's alpha take part: a level whose alpha was not filled as opaque
    // would let the blue through.
    Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    std::vector<uint32_t> pixels = Draw(texture.Get());
    // The tolerance of 4 a channel allows for JPEG loss and for filtering.
    EXPECT_TRUE(ColorNear(Pixel(pixels, 8, 8), 0xFF336699u, 4));
    EXPECT_TRUE(ColorNear(Pixel(pixels, 0, 15), 0xFF336699u, 4));
}

TEST_F(D3DXDrawn, KeyedTexelsLetTheBackgroundThrough)
{
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255};
    // Red is keyed out and becomes transparent, green stays opaque. With D3DX_FILTER_NONE the 2x1
    // picture is not resampled, so the two colours do not mix before the key is applied.
    ComPtr<IDirect3DTexture9> texture = FromMemory(Encode("bmp", 2, 1, rgba, 3), D3DX_FILTER_NONE, 0xFFFF0000u);
    Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    std::vector<uint32_t> pixels = Draw(texture.Get());
    // The two texels are stretched over 16 pixels: pixel 3 lies in the left half, on the keyed
    // texel, and pixel 12 in the right half, on the green one.
    EXPECT_EQ(Pixel(pixels, 3, 8), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, 12, 8), 0xFF00FF00u);
}

TEST_F(D3DXDrawn, CompressedDdsDrawsItsTexels)
{
    std::vector<uint8_t> block = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00}; // all texels c0: red
    std::string dds = Dds(4, 4, 1, kDxt1Format, block);
    ComPtr<IDirect3DTexture9> texture = FromMemory(dds, D3DX_DEFAULT, 0);
    EXPECT_EQ(Pixel(Draw(texture.Get()), 8, 8), 0xFFFF0000u);
    Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // Level 2 becomes the most detailed level that may be sampled. In a 4x4 texture that is the
    // 1x1 level, which the file does not store, so this draws a level made at load and expects the
    // same red.
    Dev->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 2);
    EXPECT_EQ(Pixel(Draw(texture.Get()), 8, 8), 0xFFFF0000u);
}
