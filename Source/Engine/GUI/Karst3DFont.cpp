/*
 * Turns the characters of a charset into a square atlas texture with texture coordinates for each,
 * and draws strings from it as one textured quad per character. TKarst3D_FontList::Add picks a
 * rasteriser and has the font build itself: the atlas side and scale are chosen first, the cells
 * are packed into a coverage buffer in memory, and that buffer is then written to the texture and
 * its lower levels. Drawing goes through the list, which aligns the text by its measured width
 * before the font emits the quads. Both measuring and drawing rely on Glyphs, Clipped and CharMap
 * as the build left them, so the list needs its Textures before Add.
 */
#include "Karst3DFont.h"

#include "Karst3DLog.h"
#include "Karst3DRender.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr int32_t kScreenDpi = 96; // the system's LOGPIXELSY
constexpr size_t kMaxCharset = 255;
constexpr const char* kFallbackFace = "Data\\System\\Fonts\\Sans-Bold.ttf";

// Code points of the Windows-1252 bytes 0x80 to 0x9F; 0 where the code page has none.
constexpr uint16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// a * b / c rounded half away from zero, as the system's MulDiv does for positive values.
int32_t MulDiv(int64_t a, int64_t b, int64_t c)
{
    // A zero divisor gives -1 instead of a division fault. Otherwise half the divisor is added
    // before the truncating division: size 11 at 96 dpi is 1056, and (1056 + 36) / 72 gives 15
    // pixels, where plain division would give 14.
    if (c == 0)
        return -1;
    int64_t product = a * b;
    int64_t half = c / 2;
    return static_cast<int32_t>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// Both digits are checked before value is written, so a failed parse leaves the caller's value as
// it was.
bool HexByte(char high, char low, int32_t& value)
{
    int32_t h = Platform::HexDigit(high), l = Platform::HexDigit(low);
    if (h < 0 || l < 0)
        return false;
    value = h * 16 + l;
    return true;
}

// The length of the colour tag at the start of text, or 0 when there is none there.
size_t TagAt(std::string_view text, int32_t& red, int32_t& green, int32_t& blue)
{
    // Only the first '>' is tried as the end of the tag, so "<#FF8000>" gives 9. A '<' that opens
    // no valid tag gives 0, and the callers then treat it as an ordinary character.
    if (text.empty() || text[0] != '<')
        return 0;
    size_t close = text.find('>');
    if (close == std::string_view::npos)
        return 0;
    return TKarst3D_Font::ParseColourTag(text.substr(0, close + 1), red, green, blue) ? close + 1 : 0;
}

// A rasteriser that has no face: the font stays not ready.
class NoFaceRasterizer : public TKarst3D_GlyphRasterizer
{
public:
    // Refusing the face makes CreateTexture give up before it measures or draws anything, so the
    // two empty methods below need no real results.
    bool SelectFont(const std::string&, int32_t, int32_t) override { return false; }
    TKarst3D_GlyphExtent Measure(uint8_t) override { return {}; }
    void Draw(uint8_t, int32_t, int32_t, uint8_t*, int32_t) override {}
};

// Alpha keeps only 16 steps: full coverage 255 becomes 15 * 16 = 240, and coverage below 16
// becomes a wholly zero texel. Covered texels are pure white, so only alpha carries the shape.
uint32_t CoverageTexel(uint8_t coverage)
{
    uint32_t alpha = static_cast<uint32_t>(coverage >> 4) * 16;
    return alpha > 0 ? (alpha << 24) | 0x00FFFFFFu : 0;
}

// Each texel of a lower level: the mean alpha of the 2 x 2 texels above it, white where
// anything is covered, so shrunken text keeps its weight.
void FillLowerLevel(const D3DLOCKED_RECT& source, UINT sourceWidth, UINT sourceHeight, const D3DLOCKED_RECT& target,
                    UINT width, UINT height)
{
    // Rows are found by the pitch in bytes, since a locked level may have padding after its last
    // texel.
    auto at = [&source](UINT x, UINT y) {
        return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(source.pBits) +
                                                 size_t(y) * UINT(source.Pitch))[x];
    };
    for (UINT y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(target.pBits) + size_t(y) * UINT(target.Pitch));
        for (UINT x = 0; x < width; ++x) {
            uint32_t sum = 0;
            // The clamp repeats the last row or column where the upper level is only one texel
            // across, so no read leaves the locked level.
            for (UINT dy = 0; dy < 2; ++dy)
                for (UINT dx = 0; dx < 2; ++dx)
                    sum += at(std::min(2 * x + dx, sourceWidth - 1), std::min(2 * y + dy, sourceHeight - 1)) >> 24;
            // Alphas 240, 240, 0 and 0 average to 120, while the colour stays full white instead
            // of darkening towards the empty texels.
            uint32_t alpha = sum / 4;
            row[x] = alpha > 0 ? (alpha << 24) | 0x00FFFFFFu : 0;
        }
    }
}
}

uint32_t AnsiToCodePoint(uint8_t character)
{
    // Bytes the code page leaves undefined, such as 0x81, fall through and come back as their own
    // value.
    if (character >= 0x80 && character <= 0x9F && kCp1252High[character - 0x80] != 0)
        return kCp1252High[character - 0x80];
    return character;
}

int32_t CodePointToAnsi(uint32_t codePoint)
{
    // These ranges are the same in both encodings. Code points 0x80 to 0x9F are left out and end
    // in -1, so the byte 0x81, which AnsiToCodePoint passes through, does not convert back.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<int32_t>(codePoint);
    for (int32_t i = 0; i < 32; ++i)
        if (kCp1252High[i] != 0 && kCp1252High[i] == codePoint)
            return 0x80 + i;
    return -1;
}

void TKarst3D_RenderQuadTarget::DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                                         const D3DXVECTOR3& scale)
{
    if (Render != nullptr)
        Render->DrawQuad(position, rotation, scale);
}

void TKarst3D_RenderQuadTarget::DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position,
                                           const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale)
{
    if (Render != nullptr)
        Render->DrawQuadUV(quad, position, rotation, scale);
}

void TKarst3D_Font::Build(const std::string& face, const std::string& charset, uint32_t size, int32_t flags,
                          TKarst3D_GlyphRasterizer& rasterizer, TKarst3D_FontRaster* kept)
{
    Charset = charset.substr(0, kMaxCharset);
    TextureName = "Font\\" + face + "-" + std::to_string(size);
    TextureIndex = -1;
    if (Textures != nullptr) {
        // The slot is added and named before the texture is made, because CreateTexture passes the
        // slot's own name on to CreateEmpty.
        TextureIndex = Textures->Add(tkStatic);
        Textures->Get(TextureIndex)->Name = TextureName;
    }
    CreateTexture(face, Charset, size, flags, TextureIndex, rasterizer, kept);
    // The name is read back once the texture is made, so that TextureName agrees with the slot.
    if (TKarst3D_Texture* slot = Textures != nullptr ? Textures->Get(TextureIndex) : nullptr)
        TextureName = slot->Name;
    // The map is built from Charset, so this must follow the cut to kMaxCharset.
    BuildCharMap();
    Karst3DLogForm().Debug("Font created: " + TextureName);
}

uint32_t TKarst3D_Font::ChooseSide(const std::string& charset, uint32_t size, int32_t flags)
{
    uint32_t side = 0;
    // Square cells are sized by area, with twice the room the cells need, then raised to a power
    // of two. For 95 characters of size 16 the cell is 17, the root of 2 * 95 * 289 rounds to 234,
    // and the side becomes 256.
    if ((flags & kFontSquareCells) != 0) {
        double cell = static_cast<double>(size) + 1;
        double s = std::nearbyint(std::sqrt(2.0 * static_cast<double>(charset.size()) * cell * cell));
        side = 1;
        while (side < s && side < (1u << 30))
            side *= 2;
    } else {
        side = size <= 20 ? 256 : size <= 40 ? 512 : 1024;
    }
    Scale = 1;
    TVexelScreen* screen = Textures != nullptr ? Textures->Screen : nullptr;
    D3DCAPS9 caps;
    // When the device's widest texture is narrower than the chosen side, the glyphs shrink with
    // the atlas: a limit of 512 against 1024 gives a Scale of 0.5. Text keeps its drawn size,
    // because DrawText works from relative coordinates and aspects.
    if (screen != nullptr && screen->Device != nullptr && SUCCEEDED(screen->Device->GetDeviceCaps(&caps)) &&
        caps.MaxTextureWidth > 0 && caps.MaxTextureWidth < side) {
        Scale = static_cast<float>(caps.MaxTextureWidth) / static_cast<float>(side);
        side = caps.MaxTextureWidth;
    }
    AtlasWidth = AtlasHeight = side;
    return side;
}

void TKarst3D_Font::CreateTexture(const std::string& face, const std::string& charset, uint32_t size, int32_t flags,
                                  int32_t slot, TKarst3D_GlyphRasterizer& rasterizer, TKarst3D_FontRaster* kept)
{
    Charset = charset.substr(0, kMaxCharset);
    // This comes first because it also sets Scale, which the comparison with the kept raster and
    // the pixel height below both use.
    uint32_t side = ChooseSide(Charset, size, flags);
    auto* atlas = Textures != nullptr ? dynamic_cast<TKarst3D_StaticTexture*>(Textures->Get(slot)) : nullptr;
    if (atlas != nullptr)
        atlas->CreateEmpty(Textures->Screen, static_cast<int32_t>(side), static_cast<int32_t>(side), atlas->Name);
    // A kept raster is reused only when every input that shaped it matches, Scale included since
    // it follows the device's limit. The rasteriser is then not touched at all; the glyphs are
    // copied and the texture is filled from the kept coverage.
    if (kept != nullptr && kept->Side == side && kept->Scale == Scale && kept->Size == size && kept->Flags == flags &&
        kept->Face == face && kept->Charset == Charset) {
        Glyphs = kept->Glyphs;
        Clipped = kept->Clipped;
        ReportClipped(kept->ClippedCount);
        FillAtlas(slot, kept->Coverage, side);
        Ready = true;
        return;
    }

    // The reduced scale enters through the dpi: size 12 is 16 pixels high at 96 dpi, and 8 pixels
    // at the 48 dpi that a Scale of 0.5 gives.
    int32_t dpi = static_cast<int32_t>(std::nearbyint(kScreenDpi * Scale));
    int32_t pixelHeight = MulDiv(size, dpi, 72);
    // The order matters: a face must be selected before it can be measured. A 'W' without height
    // counts as no usable face, and the return below leaves Ready unset for a new font, so its
    // DrawText does nothing.
    bool made =
        pixelHeight > 0 && rasterizer.SelectFont(face, pixelHeight, flags) && rasterizer.Measure('W').Height > 0;
    if (!made) {
        Karst3DLogForm().Error("Unable to make font " + face + " with height " + std::to_string(size));
        return;
    }
    std::vector<uint8_t> coverage(size_t(side) * side, 0);
    const int32_t clipped = PackCells(rasterizer, flags, side, coverage);
    ReportClipped(clipped);
    FillAtlas(slot, coverage, side);
    Ready = true;
    // The kept raster is replaced only after a success, and only once FillAtlas has read the
    // coverage, since the buffer is moved away here.
    if (kept != nullptr)
        *kept =
            TKarst3D_FontRaster{face, Charset, size, side, flags, Scale, std::move(coverage), Glyphs, Clipped, clipped};
}

void TKarst3D_Font::ReportClipped(int32_t clipped) const
{
    if (clipped > 0)
        Karst3DLogForm().Error("Font " + TextureName + ": " + std::to_string(clipped) +
                               " characters do not fit in the atlas");
}

// Lays the cells out left to right in rows and returns how many did not fit. The coverage must
// hold side * side bytes. A character listed twice is packed twice, and its last cell decides its
// glyph and clipped flag.
int32_t TKarst3D_Font::PackCells(TKarst3D_GlyphRasterizer& rasterizer, int32_t flags, uint32_t side,
                                 std::vector<uint8_t>& coverage)
{
    bool square = (flags & kFontSquareCells) != 0;
    bool italic = (flags & kFontItalic) != 0;
    TKarst3D_GlyphExtent cell = square ? rasterizer.Measure('W') : TKarst3D_GlyphExtent{};
    int64_t x = 0, y = 0, s = side;
    int32_t clipped = 0;
    for (char ch : Charset) {
        auto c = static_cast<uint8_t>(ch);
        if (!square) {
            cell = rasterizer.Measure(c);
            // The extra column and two rows give slanted glyphs room; the column is taken off
            // again when U1 is set.
            if (italic) {
                cell.Width += 1;
                cell.Height += 2;
            }
        }
        int64_t cx = std::max(cell.Width, 0), cy = std::max(cell.Height, 0);
        // With a side of 256 and cells 20 wide, each step is 22: the eleventh cell starts at 220
        // and still fits, while the twelfth would need 242 + 22 = 264 and starts a new row.
        if (x + cx + 2 > s) {
            x = 0;
            y += cy + 2;
        }
        // Cells beyond the atlas would sample wrapped texels: such characters are not drawn.
        Clipped[c] = y + cy + 1 > s || x + cx + 1 > s;
        if (Clipped[c]) {
            Glyphs[c] = {};
            ++clipped;
        } else {
            rasterizer.Draw(c, static_cast<int32_t>(x), static_cast<int32_t>(y), coverage.data(),
                            static_cast<int32_t>(side));
            float fs = static_cast<float>(s);
            TKarst3D_Glyph& glyph = Glyphs[c];
            glyph.U0 = static_cast<float>(x) / fs;
            glyph.V0 = static_cast<float>(y) / fs;
            // The quad reaches one texel past the cell, so a cell 20 wide at x 0 ends at 21 / 256.
            // An italic one was widened to 21 and ends at 20 / 256.
            glyph.U1 = static_cast<float>(italic && !square ? x + cx - 1 : x + cx + 1) / fs;
            glyph.V1 = static_cast<float>(y + cy + 1) / fs;
            glyph.Aspect = cy > 0 ? static_cast<float>(cx) / static_cast<float>(cy) : 0.0f;
        }
        // With the quad one texel wider than its cell, a gap of two leaves one texel column
        // between neighbouring quads. Clipped characters advance x too.
        x += cx + 2;
    }
    return clipped;
}

// Level 0 takes the coverage's upper four bits as alpha; the lower levels are built from it.
void TKarst3D_Font::FillAtlas(int32_t slot, const std::vector<uint8_t>& coverage, uint32_t side)
{
    auto* atlas = Textures != nullptr ? dynamic_cast<TKarst3D_StaticTexture*>(Textures->Get(slot)) : nullptr;
    IDirect3DTexture9* texture = atlas != nullptr ? atlas->Texture.Get() : nullptr;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT upper;
    // The level must be exactly side by side, because the coverage is indexed by that side. The
    // lock is tried last, so the early return leaves nothing locked.
    if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width != side || desc.Height != side ||
        FAILED(texture->LockRect(0, &upper, nullptr, 0)))
        return;
    for (UINT row = 0; row < side; ++row) {
        auto* to = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(upper.pBits) + size_t(row) * UINT(upper.Pitch));
        for (UINT x = 0; x < side; ++x)
            to[x] = CoverageTexel(coverage[size_t(row) * side + x]);
    }
    // Each level is made from the one above it while both are locked.
    UINT width = side, height = side, upperLevel = 0;
    for (UINT index = 1; index < texture->GetLevelCount(); ++index) {
        D3DSURFACE_DESC lower;
        D3DLOCKED_RECT locked;
        // Stopping here leaves the last finished level in upper, still locked, and the unlock
        // after the loop releases it.
        if (FAILED(texture->GetLevelDesc(index, &lower)) || FAILED(texture->LockRect(index, &locked, nullptr, 0)))
            break;
        FillLowerLevel(upper, width, height, locked, lower.Width, lower.Height);
        // The upper level is released only after the lower one has been read from it; the lower
        // one then becomes the source for the next, as in 256 to 128 to 64.
        texture->UnlockRect(upperLevel);
        upper = locked;
        upperLevel = index;
        width = lower.Width;
        height = lower.Height;
    }
    texture->UnlockRect(upperLevel);
}

void TKarst3D_Font::BuildCharMap()
{
    CharMap.fill(-1);
    // Going backwards lets the first occurrence win: in "ABA" the 'A' is set to 2 and then to 0.
    for (size_t i = Charset.size(); i-- > 0;)
        CharMap[static_cast<uint8_t>(Charset[i])] = static_cast<int32_t>(i);
}

bool TKarst3D_Font::ParseColourTag(std::string_view candidate, int32_t& red, int32_t& green, int32_t& blue)
{
    if (candidate.size() != 9 || candidate[0] != '<' || candidate[1] != '#' || candidate[8] != '>')
        return false;
    int32_t r = 0, g = 0, b = 0;
    // The three channels are parsed into locals, so a bad digit in the last one leaves all the
    // outputs unchanged. "<#FF8000>" gives 255, 128 and 0.
    if (!HexByte(candidate[2], candidate[3], r) || !HexByte(candidate[4], candidate[5], g) ||
        !HexByte(candidate[6], candidate[7], b))
        return false;
    red = r;
    green = g;
    blue = b;
    return true;
}

void TKarst3D_Font::SetTagColour(bool tagged, int32_t red, int32_t green, int32_t blue)
{
    TVexelScreen* screen = Textures != nullptr ? Textures->Screen : nullptr;
    IDirect3DDevice9* device = DeviceOf(screen);
    if (device == nullptr)
        return;
    // The tag colour is applied as ambient light, which needs lighting on. These are device states
    // and affect whatever is drawn next, so DrawText puts the untagged values back when it is
    // done.
    device->SetRenderState(D3DRS_LIGHTING, tagged ? TRUE : FALSE);
    device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, tagged ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
    device->SetRenderState(D3DRS_AMBIENT, tagged ? D3DCOLOR_ARGB(255, red, green, blue) : 0x00FFFFFFu);
}

void TKarst3D_Font::DrawText(std::string_view text, float x, float y, float size, float k, TKarst3D_QuadTarget& target)
{
    if (text.empty() || !Ready)
        return;
    if (Textures != nullptr)
        Textures->SetTexture(TextureIndex);
    bool tagged = false;
    const D3DXVECTOR3 noRotation{0, 0, 0};
    for (size_t i = 0; i < text.size();) {
        int32_t red = 0, green = 0, blue = 0;
        // A tag draws nothing and takes no width; its colour holds until the next tag or the end
        // of the text.
        if (size_t tag = TagAt(text.substr(i), red, green, blue)) {
            SetTagColour(true, red, green, blue);
            tagged = true;
            i += tag;
            continue;
        }
        auto c = static_cast<uint8_t>(text[i++]);
        // Characters outside the charset or the atlas are skipped without moving x, just as
        // TextWidth leaves them out, so centred text stays centred.
        if (CharMap[c] == -1 || Clipped[c])
            continue;
        const TKarst3D_Glyph& glyph = Glyphs[c];
        TKarst3D_UVQuad quad;
        // The corners run top right, bottom right, top left, bottom left. V0, the upper edge in
        // the atlas, goes with height 1, because y points up here while atlas rows run down.
        quad.Corners[0] = D3DXVECTOR3{1, 1, 0};
        quad.Corners[1] = D3DXVECTOR3{1, 0, 0};
        quad.Corners[2] = D3DXVECTOR3{0, 1, 0};
        quad.Corners[3] = D3DXVECTOR3{0, 0, 0};
        const float u[4] = {glyph.U1, glyph.U1, glyph.U0, glyph.U0};
        const float v[4] = {glyph.V0, glyph.V1, glyph.V0, glyph.V1};
        std::copy(u, u + 4, quad.U);
        std::copy(v, v + 4, quad.V);
        // Percent coordinates from the top left become offsets from the centre. At x 50, y 50 and
        // size 4 the quad's lower left is at (0, -4), so the text hangs down from y.
        target.DrawQuadUV(quad, D3DXVECTOR3{(x - 50) * k, 50 - y - size, 50}, noRotation,
                          D3DXVECTOR3{glyph.Aspect * size, size, 1});
        x += glyph.Aspect * size;
    }
    // Text without tags leaves the device's lighting states untouched.
    if (tagged)
        SetTagColour(false, 0, 0, 0);
}

float TKarst3D_Font::TextWidth(std::string_view text, float size) const
{
    float aspects = 0;
    for (size_t i = 0; i < text.size();) {
        int32_t red = 0, green = 0, blue = 0;
        if (size_t tag = TagAt(text.substr(i), red, green, blue)) {
            i += tag;
            continue;
        }
        auto c = static_cast<uint8_t>(text[i++]);
        if (CharMap[c] != -1 && !Clipped[c])
            aspects += Glyphs[c].Aspect;
    }
    // Aspects of 0.5 and 0.25 at size 4 give a width of 3, the same distance DrawText moves x.
    return aspects * size;
}

TKarst3D_FontList::TKarst3D_FontList(const std::string& dataPath)
    : FallbackFontFile(Platform::ResolvePath(dataPath + kFallbackFace))
{}

TKarst3D_FontList::~TKarst3D_FontList() = default;

int32_t TKarst3D_FontList::Add(const std::string& face, const std::string& charset, uint32_t size, int32_t flags)
{
    auto font = std::make_unique<TKarst3D_Font>();
    font->SetTextures(Textures);
    std::unique_ptr<TKarst3D_GlyphRasterizer> rasterizer =
        RasterizerFactory ? RasterizerFactory() : CreateFreeTypeRasterizer(FallbackFontFile);
    if (!rasterizer)
        rasterizer = std::make_unique<NoFaceRasterizer>();
    // Only FreeType's rasters are kept, each with the fallback face it was made with.
    TKarst3D_FontRaster* kept = RasterizerFactory ? nullptr : &Kept;
    // The fallback face is not among the inputs CreateTexture compares, so a change of it has to
    // drop the kept raster here.
    if (kept != nullptr && KeptFallback != FallbackFontFile) {
        Kept = TKarst3D_FontRaster{};
        KeptFallback = FallbackFontFile;
    }
    // The font is stored and gets an index even if no face could be made; drawing with that index
    // then shows nothing.
    font->Build(face, charset, size, flags, *rasterizer, kept);
    Fonts.push_back(std::move(font));
    return Count() - 1;
}

TKarst3D_Font* TKarst3D_FontList::Font(int32_t index) const
{
    return index >= 0 && index < Count() ? Fonts[static_cast<size_t>(index)].get() : nullptr;
}

void TKarst3D_FontList::DrawText(int32_t index, std::string_view text, float x, float y, float size, uint8_t align)
{
    TKarst3D_Font* font = Font(index);
    if (font == nullptr || QuadTarget == nullptr)
        return;
    // Text 10 wide centred on x 50 starts at 45. The same halving applies to y by the text size,
    // and taCentre does both.
    if (align == taCentreX || align == taCentre)
        x -= font->TextWidth(text, size) * 0.5f;
    if (align == taCentreY || align == taCentre)
        y -= size * 0.5f;
    font->DrawText(text, x, y, size, kGUIAspect, *QuadTarget);
}
