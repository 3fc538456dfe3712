// The texture base, static textures (image files, empty textures, "{?TEXTURE" sections,
// blur) and video textures. Materials: Karst3DTexture_Material.cpp; render targets
// and cube maps: Karst3DTexture_Target.cpp.
#include "Karst3DTexture.h"

#include "D3DXTexture.h"
#include "Karst3DLog.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelMedia.h"
#include "VexelScreen.h"
#include "VexelVideo.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace
{

// The two hexadecimal digits at pos; a pair cut short by the end of the text or holding
// another character is a conversion error, as the framework's integer reader gives.
uint8_t HexPair(const std::string& text, size_t pos)
{
    // The start is clamped because substr throws its own out_of_range beyond the end; this way a
    // row cut short gives a short or empty pair and ends in the conversion error below.
    const std::string pair = text.substr(std::min(pos, text.size()), 2);
    const int high = pair.size() == 2 ? Platform::HexDigit(pair[0]) : -1;
    const int low = pair.size() == 2 ? Platform::HexDigit(pair[1]) : -1;
    if (high < 0 || low < 0)
        throw Platform::EConvertError("'$" + pair + "' is not a valid integer value");
    // "3F" gives 3 x 16 + 15 = 63; two digits reach at most 255, so the cast loses nothing.
    return static_cast<uint8_t>(high * 16 + low);
}

// Inline textures are hand-written rows of pixel codes; nothing larger is ever meant.
constexpr int32_t kMaxInlineSize = 1024;

// What the lines of a section have declared so far; Row is the y of the next "col" line.
struct InlineTexture
{
    std::string Name;
    bool AlphaChannel = false;
    int32_t Width = 0, Height = 0;
    int32_t Row = 0;
};

struct Texel
{
    uint8_t R = 0, G = 0, B = 0, A = 255;
};

// Reads the pixel code at pos and moves past it: "W" white, "Z" black, else RRGGBB or,
// with an alpha channel, RRGGBBAA.
Texel ReadPixelCode(const std::string& value, size_t& pos, bool alphaChannel)
{
    Texel texel;
    // The caller guarantees pos is inside the text. Only the capitals are short codes, and they
    // are opaque even with an alpha channel.
    if (value[pos] == 'W' || value[pos] == 'Z') {
        const uint8_t level = value[pos] == 'W' ? 255 : 0;
        texel = {level, level, level, 255};
        ++pos;
        return texel;
    }
    texel.R = HexPair(value, pos);
    texel.G = HexPair(value, pos + 2);
    texel.B = HexPair(value, pos + 4);
    texel.A = alphaChannel ? HexPair(value, pos + 6) : 255;
    // The step must match the digits read above, or the rest of the row would be misread. With
    // alpha, "W00FF0080" is one character of white, then eight digits giving 0, 255, 0, 128.
    pos += alphaChannel ? 8 : 6;
    return texel;
}

// On failure the outputs keep their values, so callers start them at 0 and then treat the level as
// empty.
bool LevelSize(IDirect3DTexture9* texture, UINT level, int32_t& width, int32_t& height)
{
    D3DSURFACE_DESC desc;
    if (texture == nullptr || FAILED(texture->GetLevelDesc(level, &desc)))
        return false;
    width = static_cast<int32_t>(desc.Width);
    height = static_cast<int32_t>(desc.Height);
    return true;
}

// One level from the one above it: each texel the average of up to 2x2 source texels.
void DownsampleLevel(const D3DLOCKED_RECT& source, int32_t sourceWidth, int32_t sourceHeight,
                     const D3DLOCKED_RECT& dest, int32_t destWidth, int32_t destHeight)
{
    const auto* src = static_cast<const uint8_t*>(source.pBits);
    auto* dst = static_cast<uint8_t*>(dest.pBits);
    for (int32_t y = 0; y < destHeight; ++y) {
        for (int32_t x = 0; x < destWidth; ++x) {
            // The clamp matters once a side has shrunk to 1: for a source width of 1 both columns
            // are 0, and the same texel is counted twice instead of reading past the row.
            const int32_t x0 = std::min(2 * x, sourceWidth - 1), x1 = std::min(2 * x + 1, sourceWidth - 1);
            const int32_t y0 = std::min(2 * y, sourceHeight - 1), y1 = std::min(2 * y + 1, sourceHeight - 1);
            for (int channel = 0; channel < 4; ++channel) {
                // Rows are reached through Pitch, since a locked row can be longer than its
                // texels. Each byte is averaged on its own, so the channel order does not matter.
                auto at = [&](int32_t sx, int32_t sy) { return src[sy * source.Pitch + sx * 4 + channel]; };
                const int sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                // Adding 2 rounds to nearest: 10 + 11 + 11 + 11 = 43 gives 45 / 4 = 11. Four times
                // 255 still gives 255.
                dst[y * dest.Pitch + x * 4 + channel] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
}
}

TKarst3D_Texture::TKarst3D_Texture(uint8_t kind, bool loaded, TKarst3D_Textures* cache)
    : Kind(kind), Loaded(loaded), Cache(cache)
{}

TKarst3D_Texture::~TKarst3D_Texture() = default;

TKarst3D_StaticTexture::TKarst3D_StaticTexture(TKarst3D_Textures* cache) : TKarst3D_Texture(tkStatic, false, cache) {}

bool TKarst3D_StaticTexture::LoadFromFile(const std::string& basePath, const std::string& fileName,
                                          TVexelScreen* screen)
{
    // Released before the attempt, so a failed load does not leave the previous image behind.
    Texture.Reset();
    IDirect3DDevice9* device = DeviceOf(screen);
    const std::string path = Platform::ResolveBelow(basePath, fileName);
    // A missing device is turned into a failed result, so it shares the failure branch with an
    // unreadable file.
    const HRESULT result = device != nullptr
                               ? D3DXCreateTextureFromFileA(device, path.c_str(), Texture.ReleaseAndGetAddressOf())
                               : D3DERR_INVALIDCALL;
    if (FAILED(result)) {
        Loaded = false;
        Name.clear();
        Karst3DLogForm().Debug("Unable to load texture " + fileName);
        return false;
    }
    Name = fileName;
    Loaded = true;
    Karst3DLogForm().Debug("Texture loaded " + fileName);
    return true;
}

// Name is kept; only the device texture and the Loaded flag go.
void TKarst3D_StaticTexture::Unload()
{
    Texture.Reset();
    Loaded = false;
}

bool TKarst3D_StaticTexture::CreateEmpty(TVexelScreen* screen, int32_t width, int32_t height, const std::string& name)
{
    Texture.Reset();
    IDirect3DDevice9* device = DeviceOf(screen);
    if (device == nullptr || width <= 0 || height <= 0)
        return false;
    // A level count of 0 asks for the full mip chain down to 1 x 1, which BuildMipChain fills. The
    // managed pool lets the levels be locked and survives a device reset.
    if (FAILED(device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 0, 0, D3DFMT_A8R8G8B8,
                                     D3DPOOL_MANAGED, Texture.ReleaseAndGetAddressOf(), nullptr)))
        return false;
    Name = name;
    Loaded = true;
    return true;
}

void TKarst3D_StaticTexture::LoadFromText(const std::string& sectionText)
{
    // Loaded must be false here, because the "col" test below uses it to tell whether this
    // section's "data" line has created a texture.
    if (Loaded)
        Unload();
    const std::vector<std::string> lines = Platform::SplitLines(sectionText);
    InlineTexture section;
    std::string key, value;
    // The first and last lines are the section's markers and are skipped. Writing the bound as i +
    // 1 keeps an empty text from wrapping the unsigned size.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        SplitKeyValue(lines[i], key, value);
        key = Platform::LowerCase(key);
        // Lines take effect in order: width, height and name must stand before "data", which
        // creates the texture from them, and the alpha setting before the first "col" row it
        // applies to.
        if (key == "name")
            section.Name = value;
        else if (key == "alphachannel")
            section.AlphaChannel = Platform::LowerCase(value) == "true";
        else if (key == "width")
            section.Width = Platform::StrToInt(value);
        else if (key == "height")
            section.Height = Platform::StrToInt(value);
        else if (key == "data")
            CreateInline(section.Width, section.Height, section.Name);
        else if (key == "col" && Loaded)
            WriteRow(value, section.Row++, section.AlphaChannel);
    }
    // Done once after the last row, since each rebuild goes through the whole chain.
    if (Loaded)
        BuildMipChain();
}

void TKarst3D_StaticTexture::CreateInline(int32_t width, int32_t height, const std::string& name)
{
    // Checked before anything is created. Sizes of 0 or less pass this test but are refused by
    // CreateEmpty, which leaves Loaded false, so the rows that follow are ignored.
    if (width > kMaxInlineSize || height > kMaxInlineSize)
        throw std::length_error("Inline texture " + name + " is " + std::to_string(width) + " x " +
                                std::to_string(height) + ", larger than 1024 x 1024");
    CreateEmpty(Cache != nullptr ? Cache->Screen : nullptr, width, height, name);
}

// Every code of the row is read, the last one included; texels beyond the texture's
// size are skipped.
void TKarst3D_StaticTexture::WriteRow(const std::string& value, int32_t y, bool alphaChannel)
{
    int32_t width = 0, height = 0;
    LevelSize(Texture.Get(), 0, width, height);
    size_t pos = 0;
    // ReadPixelCode moves pos, by a different amount for short and long codes, so x counts texels
    // and not characters.
    for (int32_t x = 0; pos < value.size(); ++x) {
        const Texel texel = ReadPixelCode(value, pos, alphaChannel);
        // The test comes after the read so that surplus codes are still checked for errors. In a
        // texture 2 wide, "WZFF0000" writes white and black, then reads the red texel and drops
        // it.
        if (x < width && y < height)
            SetTexturePixel(Texture.Get(), x, y, texel.R, texel.G, texel.B, texel.A);
    }
}

void BlurTexels(uint32_t* texels, int32_t width, int32_t height)
{
    static constexpr int kTaps[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    auto at = [texels, width](int32_t x, int32_t y) -> uint32_t& {
        return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    };
    // Leaving out the outermost rows and columns keeps all five taps inside the image; with a side
    // below 3 nothing changes.
    for (int32_t x = 1; x <= width - 2; ++x) {
        for (int32_t y = 1; y <= height - 2; ++y) {
            uint32_t sum[4] = {};
            for (const auto& tap : kTaps) {
                const uint32_t texel = at(x + tap[0], y + tap[1]);
                for (int channel = 0; channel < 4; ++channel)
                    sum[channel] += (texel >> (8 * channel)) & 0xFFu;
            }
            // Division truncates, and the result is seen by later texels. With a lone 100 at (1,
            // 1) among zeros, that texel becomes 100 / 5 = 20, and (2, 1) then gets 20 / 5 = 4.
            at(x, y) = sum[0] / 5 | (sum[1] / 5) << 8 | (sum[2] / 5) << 16 | (sum[3] / 5) << 24;
        }
    }
}

std::vector<uint32_t> TKarst3D_StaticTexture::ReadTexels() const
{
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    // The lock is the last condition, so no early return leaves the level locked.
    if (!Texture || FAILED(Texture->GetLevelDesc(0, &desc)) ||
        (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) ||
        FAILED(Texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return {};
    std::vector<uint32_t> texels(static_cast<size_t>(desc.Width) * desc.Height);
    // Copied row by row because the locked rows are Pitch bytes apart while the vector is packed
    // without gaps.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&texels[static_cast<size_t>(y) * desc.Width],
                    static_cast<const uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch,
                    static_cast<size_t>(desc.Width) * 4);
    Texture->UnlockRect(0);
    return texels;
}

bool TKarst3D_StaticTexture::WriteTexels(const std::vector<uint32_t>& texels)
{
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    // The count must match exactly, as the row copies below take their length from the texture and
    // not from the vector.
    if (!Texture || FAILED(Texture->GetLevelDesc(0, &desc)) ||
        (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) ||
        texels.size() != static_cast<size_t>(desc.Width) * desc.Height ||
        FAILED(Texture->LockRect(0, &locked, nullptr, 0)))
        return false;
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch,
                    &texels[static_cast<size_t>(y) * desc.Width], static_cast<size_t>(desc.Width) * 4);
    // Must come before the rebuild, which locks level 0 again to read it.
    Texture->UnlockRect(0);
    BuildMipChain();
    return true;
}

void TKarst3D_StaticTexture::Blur()
{
    D3DSURFACE_DESC desc;
    std::vector<uint32_t> texels = ReadTexels();
    // An empty result also stands for a missing texture, so this test has to come first: it keeps
    // the GetLevelDesc call from going through a null pointer.
    if (texels.empty() || FAILED(Texture->GetLevelDesc(0, &desc)))
        return;
    BlurTexels(texels.data(), static_cast<int32_t>(desc.Width), static_cast<int32_t>(desc.Height));
    WriteTexels(texels);
}

void TKarst3D_StaticTexture::BuildMipChain()
{
    D3DSURFACE_DESC desc;
    if (!Texture || FAILED(Texture->GetLevelDesc(0, &desc)))
        return;
    // DownsampleLevel assumes four bytes per texel, which holds for these two formats.
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8)
        return;
    // Levels go in ascending order because each is made from the one just finished: 8 x 4 gives 4
    // x 2, then 2 x 1, then 1 x 1.
    for (UINT level = 1; level < Texture->GetLevelCount(); ++level) {
        int32_t sourceWidth = 0, sourceHeight = 0, destWidth = 0, destHeight = 0;
        LevelSize(Texture.Get(), level - 1, sourceWidth, sourceHeight);
        LevelSize(Texture.Get(), level, destWidth, destHeight);
        D3DLOCKED_RECT source, dest;
        if (FAILED(Texture->LockRect(level - 1, &source, nullptr, D3DLOCK_READONLY)))
            return;
        if (FAILED(Texture->LockRect(level, &dest, nullptr, 0))) {
            // The source level is already locked at this point and must be released before
            // leaving.
            Texture->UnlockRect(level - 1);
            return;
        }
        DownsampleLevel(source, sourceWidth, sourceHeight, dest, destWidth, destHeight);
        Texture->UnlockRect(level);
        Texture->UnlockRect(level - 1);
    }
}

TKarst3D_VideoTexture::TKarst3D_VideoTexture(TKarst3D_Textures* cache, TVexelScreen* screen)
    : TKarst3D_Texture(tkVideo, false, cache), Screen(screen)
{
    // Without a screen Video stays null, and LoadFromFile then reports failure.
    if (screen == nullptr)
        return;
    Video = new TVexelVideo(screen->GetOwner());
    Video->SetVexelScreen(screen);
}

// After Unload the pointer is null and the delete does nothing.
TKarst3D_VideoTexture::~TKarst3D_VideoTexture() { delete Video; }

bool TKarst3D_VideoTexture::LoadFromFile(const std::string& basePath, const std::string& fileName,
                                         TVexelScreen* /*screen*/)
{
    Name = fileName;
    // Standard exceptions from opening or starting the video end in the handler below, so the
    // caller gets False; Loaded turns true only after Play has returned.
    try {
        if (Video == nullptr)
            throw EVexelMediaError("no screen");
        Video->Open(Platform::ResolveBelow(basePath, fileName));
        Video->Looped = true;
        Video->Play();
        Loaded = true;
        Karst3DLogForm().Debug("Video texture loaded: " + fileName);
    } catch (const std::exception&) {
        Loaded = false;
        Karst3DLogForm().Debug("Unable to load video texture " + fileName);
    }
    return Loaded;
}

void TKarst3D_VideoTexture::Unload()
{
    if (Video != nullptr)
        Video->Finalize();
    delete Video;
    // Clearing the pointer makes FlatTexture return null and Advance do nothing from here on. Only
    // the constructor creates a component, so the object cannot load again.
    Video = nullptr;
    Loaded = false;
}

IDirect3DTexture9* TKarst3D_VideoTexture::FlatTexture() const
{
    // The pointer is borrowed from the component; fetch it again after Advance or Unload instead
    // of keeping it.
    return Video != nullptr ? Video->Texture.Get() : nullptr;
}

void TKarst3D_VideoTexture::Advance()
{
    if (Video != nullptr)
        Video->Update();
}
