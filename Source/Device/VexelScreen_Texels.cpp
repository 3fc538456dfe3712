// Texel helpers and rounding of the screen module.
#include "VexelScreen.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// 0 marks a format these helpers cannot store; callers test for it before touching memory. A
// format added here needs a case in both WriteTexel and ReadTexel.
int BytesPerTexel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 0;
    }
}

bool InsideLevel(const D3DSURFACE_DESC& desc, int x, int y)
{
    return x >= 0 && y >= 0 && static_cast<UINT>(x) < desc.Width && static_cast<UINT>(y) < desc.Height;
}

// Rows are Pitch bytes apart, which may be more than the width times bytesPerTexel. With a Pitch
// of 64 and 4-byte texels, x = 3, y = 2 lands at 128 + 12 = 140.
uint8_t* TexelAt(const D3DLOCKED_RECT& locked, int x, int y, int bytesPerTexel)
{
    return static_cast<uint8_t*>(locked.pBits) + static_cast<ptrdiff_t>(y) * locked.Pitch +
           static_cast<ptrdiff_t>(x) * bytesPerTexel;
}

// Low byte first, whatever the byte order of the host.
void Store16(uint8_t* texel, uint32_t value)
{
    texel[0] = static_cast<uint8_t>(value);
    texel[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t Load16(const uint8_t* texel)
{
    return static_cast<uint32_t>(texel[0]) | (static_cast<uint32_t>(texel[1]) << 8);
}

void WriteTexel(D3DFORMAT format, uint8_t* texel, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    switch (format) {
    case D3DFMT_R8G8B8: texel[0] = b, texel[1] = g, texel[2] = r; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: texel[0] = b, texel[1] = g, texel[2] = r, texel[3] = a; break;
    // Division drops the low bits: r 255, g 128, b 0 become 31, 32, 0, are stored as 0xFC00 and
    // read back as 248, 128, 0.
    case D3DFMT_R5G6B5: Store16(texel, ((r / 8u) << 11) | ((g / 4u) << 5) | (b / 8u)); break;
    case D3DFMT_A4R4G4B4: Store16(texel, ((a / 16u) << 12) | ((r / 16u) << 8) | ((g / 16u) << 4) | (b / 16u)); break;
    default: break;
    }
}

void ReadTexel(D3DFORMAT format, const uint8_t* texel, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    switch (format) {
    case D3DFMT_R8G8B8: b = texel[0], g = texel[1], r = texel[2]; break;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: // the X byte comes back as alpha
        b = texel[0], g = texel[1], r = texel[2], a = texel[3];
        break;
    case D3DFMT_R5G6B5: {
        const uint32_t v = Load16(texel);
        b = static_cast<uint8_t>((v & 0x1Fu) * 8);
        g = static_cast<uint8_t>(((v >> 5) & 0x3Fu) * 4);
        r = static_cast<uint8_t>(((v >> 11) & 0x1Fu) * 8);
        break;
    }
    case D3DFMT_A4R4G4B4: {
        const uint32_t v = Load16(texel);
        b = static_cast<uint8_t>((v & 0xFu) * 16);
        g = static_cast<uint8_t>(((v >> 4) & 0xFu) * 16);
        r = static_cast<uint8_t>(((v >> 8) & 0xFu) * 16);
        a = static_cast<uint8_t>(((v >> 12) & 0xFu) * 16);
        break;
    }
    default: break;
    }
}
}

void SetTexturePixel(IDirect3DTexture9* texture, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    D3DSURFACE_DESC desc;
    if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) || !InsideLevel(desc, x, y))
        return;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return;
    // After a successful lock every path must reach UnlockRect, so an unhandled format skips only
    // the write.
    const int size = BytesPerTexel(desc.Format);
    if (size > 0 && locked.pBits != nullptr)
        WriteTexel(desc.Format, TexelAt(locked, x, y, size), r, g, b, a);
    texture->UnlockRect(0);
}

void GetTexturePixel(IDirect3DTexture9* texture, int x, int y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    // A failed read gives black. The alpha is not cleared: it keeps the caller's value on failure
    // and for formats without alpha.
    r = g = b = 0;
    D3DSURFACE_DESC desc;
    if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) || !InsideLevel(desc, x, y))
        return;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return;
    const int size = BytesPerTexel(desc.Format);
    if (size > 0 && locked.pBits != nullptr)
        ReadTexel(desc.Format, TexelAt(locked, x, y, size), r, g, b, a);
    texture->UnlockRect(0);
}

int64_t RoundHalfAway(long double x)
{
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (std::isnan(x))
        return 0;
    const long double shifted = x >= 0 ? x + 0.5L : x - 0.5L;
    const long double k = std::nearbyint(shifted * 10000.0L); // ties to even
    const long double whole = std::trunc(k / 10000.0L);
    constexpr auto kLow = static_cast<long double>(std::numeric_limits<int64_t>::min());
    constexpr auto kHigh = static_cast<long double>(std::numeric_limits<int64_t>::max());
    // Clamps infinities too. The upper test needs >= because kHigh rounds up to 2^63 where long
    // double is no wider than double.
    if (whole <= kLow)
        return std::numeric_limits<int64_t>::min();
    if (whole >= kHigh)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(whole);
}
