// The FreeType glyph rasteriser and the fontconfig face lookup of the font module.
//
// Metrics follow the system's text functions: the font is asked for a character height
// (the em) of the given pixels; a cell is the hinted advance wide and the face's Windows
// ascent plus descent high; glyphs stand on the baseline at the ascent. Bold and italic
// are synthesised when the face file lacks them; underline and strike-out are drawn from
// the face's own positions. Default quality (flag 16) renders without antialiasing.
// A face standing in for one the data names is narrowed to that face's widths where they
// are known, so captions keep the widths and centring the layouts were made with.
#include "Karst3DFont.h"

#include "PlatformConvert.h"
#include "PlatformFiles.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace
{
// The load LoadFontConfigAhead started; joined by the first lookup, or at exit.
struct FontConfigLoad
{
    ~FontConfigLoad() { Wait(); }
    void Wait()
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (Loader.joinable())
            Loader.join();
    }
    std::mutex Lock;
    std::thread Loader;
    bool Started = false;
};

FontConfigLoad& AheadLoad()
{
    static FontConfigLoad load;
    return load;
}

// Faces made to the metrics of a face the data names: a match with one of these counts
// as that face.
bool IsMetricSubstitute(const std::string& face, const std::string& family)
{
    struct Pair
    {
        const char* Face;
        const char* Family;
    };
    static constexpr Pair kPairs[] = {{"Arial", "Liberation Sans"},
                                      {"Arial", "Arimo"},
                                      {"Times New Roman", "Liberation Serif"},
                                      {"Times New Roman", "Tinos"},
                                      {"Courier New", "Liberation Mono"},
                                      {"Courier New", "Cousine"}};
    for (const Pair& pair : kPairs)
        if (Platform::SameText(face, pair.Face) && Platform::SameText(family, pair.Family))
            return true;
    return false;
}

// The file and family fontconfig gives as the best match; False when it gives none.
bool MatchFace(const std::string& face, int32_t flags, std::string& file, std::string& family)
{
    AheadLoad().Wait();
    if (FcInit() == FcFalse)
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (flags & kFontBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (flags & kFontItalic) != 0 ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr)
        return false;
    FcChar8* text = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch && text != nullptr;
    if (found)
        file = reinterpret_cast<const char*>(text);
    if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch && text != nullptr)
        family = reinterpret_cast<const char*>(text);
    FcPatternDestroy(match);
    return found;
}

// How much narrower a stand-in face is drawn for a named face: the shipped sans face sets
// its letters about an eighth wider than "Arial" for the same cell height.
double StandInWidth(const std::string& face) { return Platform::SameText(face, "Arial") ? 0.875 : 1.0; }

// The file for the face and whether it is the face itself (or one made to its metrics).
std::string ChooseFontFile(const std::string& face, int32_t flags, const std::string& fallbackFile, bool& standIn)
{
    std::string file, family;
    bool matched = MatchFace(face, flags, file, family);
    standIn = false;
    if (matched && (Platform::SameText(family, face) || IsMetricSubstitute(face, family)) && Platform::FileExists(file))
        return file;
    standIn = true;
    if (!fallbackFile.empty() && Platform::FileExists(fallbackFile))
        return fallbackFile;
    // Without the shipped face, whatever the machine offers is better than no text.
    return matched && Platform::FileExists(file) ? file : std::string();
}

int32_t FontUnitsToPixels(int64_t units, int32_t pixels, int32_t unitsPerEm)
{
    return unitsPerEm > 0 ? static_cast<int32_t>(std::lround(static_cast<double>(units) * pixels / unitsPerEm)) : 0;
}

class FreeTypeRasterizer : public TKarst3D_GlyphRasterizer
{
public:
    explicit FreeTypeRasterizer(std::string fallbackFile) : FallbackFile(std::move(fallbackFile)) {}
    ~FreeTypeRasterizer() override
    {
        if (Face != nullptr)
            FT_Done_Face(Face);
        if (Library != nullptr)
            FT_Done_FreeType(Library);
    }
    FreeTypeRasterizer(const FreeTypeRasterizer&) = delete;
    FreeTypeRasterizer& operator=(const FreeTypeRasterizer&) = delete;

    bool SelectFont(const std::string& face, int32_t pixelHeight, int32_t flags) override;
    TKarst3D_GlyphExtent Measure(uint8_t character) override;
    void Draw(uint8_t character, int32_t x, int32_t y, uint8_t* coverage, int32_t side) override;

private:
    bool LoadGlyph(uint8_t character);
    void ReadMetrics(int32_t pixelHeight);
    void BlitGlyph(int32_t x, int32_t y, uint8_t* coverage, int32_t side) const;
    static void FillRows(int32_t x, int32_t width, int32_t top, int32_t rows, uint8_t* coverage, int32_t side);

    std::string FallbackFile;
    FT_Library Library = nullptr;
    FT_Face Face = nullptr;
    int32_t Flags = 0;
    bool SynthBold = false, SynthItalic = false;
    int32_t Ascent = 0, Descent = 0;
    int32_t UnderlineTop = 0, UnderlineRows = 0; // below the baseline, in pixels
    int32_t StrikeTop = 0, StrikeRows = 0;       // above the baseline, in pixels
};

bool FreeTypeRasterizer::SelectFont(const std::string& face, int32_t pixelHeight, int32_t flags)
{
    bool standIn = false;
    std::string file = ChooseFontFile(face, flags, FallbackFile, standIn);
    if (file.empty() || pixelHeight <= 0 || FT_Init_FreeType(&Library) != 0)
        return false;
    if (FT_New_Face(Library, file.c_str(), 0, &Face) != 0) {
        Face = nullptr;
        return false;
    }
    if (FT_Set_Pixel_Sizes(Face, 0, static_cast<FT_UInt>(pixelHeight)) != 0)
        return false;
    if (standIn && StandInWidth(face) != 1.0) {
        FT_Matrix narrow{static_cast<FT_Fixed>(std::lround(StandInWidth(face) * 0x10000)), 0, 0, 0x10000};
        FT_Set_Transform(Face, &narrow, nullptr);
    }
    Flags = flags;
    SynthBold = (flags & kFontBold) != 0 && (Face->style_flags & FT_STYLE_FLAG_BOLD) == 0;
    SynthItalic = (flags & kFontItalic) != 0 && (Face->style_flags & FT_STYLE_FLAG_ITALIC) == 0;
    ReadMetrics(pixelHeight);
    return Ascent + Descent > 0;
}

void FreeTypeRasterizer::ReadMetrics(int32_t pixelHeight)
{
    const int32_t em = Face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(Face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
        Ascent = FontUnitsToPixels(os2->usWinAscent, pixelHeight, em);
        Descent = FontUnitsToPixels(os2->usWinDescent, pixelHeight, em);
    } else {
        Ascent = static_cast<int32_t>((Face->size->metrics.ascender + 32) >> 6);
        Descent = static_cast<int32_t>((-Face->size->metrics.descender + 32) >> 6);
    }
    UnderlineTop = std::max(1, FontUnitsToPixels(-Face->underline_position, pixelHeight, em));
    UnderlineRows = std::max(1, FontUnitsToPixels(Face->underline_thickness, pixelHeight, em));
    if (os2 != nullptr && os2->yStrikeoutSize > 0) {
        StrikeTop = FontUnitsToPixels(os2->yStrikeoutPosition, pixelHeight, em);
        StrikeRows = std::max(1, FontUnitsToPixels(os2->yStrikeoutSize, pixelHeight, em));
    } else {
        StrikeTop = Ascent / 3;
        StrikeRows = UnderlineRows;
    }
}

bool FreeTypeRasterizer::LoadGlyph(uint8_t character)
{
    if (Face == nullptr || FT_Load_Char(Face, AnsiToCodePoint(character), FT_LOAD_DEFAULT) != 0)
        return false;
    if (SynthItalic)
        FT_GlyphSlot_Oblique(Face->glyph);
    if (SynthBold)
        FT_GlyphSlot_Embolden(Face->glyph);
    return true;
}

TKarst3D_GlyphExtent FreeTypeRasterizer::Measure(uint8_t character)
{
    TKarst3D_GlyphExtent extent;
    extent.Height = Ascent + Descent;
    if (LoadGlyph(character))
        extent.Width = static_cast<int32_t>((Face->glyph->advance.x + 32) >> 6);
    return extent;
}

void FreeTypeRasterizer::BlitGlyph(int32_t x, int32_t y, uint8_t* coverage, int32_t side) const
{
    const FT_Bitmap& bitmap = Face->glyph->bitmap;
    const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
    const int32_t left = x + Face->glyph->bitmap_left;
    const int32_t top = y + Ascent - Face->glyph->bitmap_top;
    for (int32_t row = 0; row < static_cast<int32_t>(bitmap.rows); ++row) {
        int32_t ty = top + row;
        if (ty < 0 || ty >= side)
            continue;
        const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        for (int32_t col = 0; col < static_cast<int32_t>(bitmap.width); ++col) {
            int32_t tx = left + col;
            if (tx < 0 || tx >= side)
                continue;
            uint8_t value = mono ? ((source[col >> 3] & (0x80 >> (col & 7))) != 0 ? 255 : 0) : source[col];
            uint8_t& target = coverage[static_cast<size_t>(ty) * static_cast<size_t>(side) + static_cast<size_t>(tx)];
            target = std::max(target, value);
        }
    }
}

void FreeTypeRasterizer::FillRows(int32_t x, int32_t width, int32_t top, int32_t rows, uint8_t* coverage, int32_t side)
{
    for (int32_t ty = std::max(top, 0); ty < std::min(top + rows, side); ++ty)
        for (int32_t tx = std::max(x, 0); tx < std::min(x + width, side); ++tx)
            coverage[static_cast<size_t>(ty) * static_cast<size_t>(side) + static_cast<size_t>(tx)] = 255;
}

void FreeTypeRasterizer::Draw(uint8_t character, int32_t x, int32_t y, uint8_t* coverage, int32_t side)
{
    if (!LoadGlyph(character))
        return;
    int32_t advance = static_cast<int32_t>((Face->glyph->advance.x + 32) >> 6);
    FT_Render_Mode mode = (Flags & kFontDefaultQuality) != 0 ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    if (FT_Render_Glyph(Face->glyph, mode) == 0)
        BlitGlyph(x, y, coverage, side);
    const int32_t baseline = y + Ascent;
    if ((Flags & kFontUnderline) != 0)
        FillRows(x, advance, baseline + UnderlineTop - UnderlineRows / 2, UnderlineRows, coverage, side);
    if ((Flags & kFontStrikeOut) != 0)
        FillRows(x, advance, baseline - StrikeTop, StrikeRows, coverage, side);
}
}

std::string FindFontFile(const std::string& face, int32_t flags, const std::string& fallbackFile)
{
    bool standIn = false;
    return ChooseFontFile(face, flags, fallbackFile, standIn);
}

std::unique_ptr<TKarst3D_GlyphRasterizer> CreateFreeTypeRasterizer(const std::string& fallbackFile)
{
    return std::make_unique<FreeTypeRasterizer>(fallbackFile);
}

void LoadFontConfigAhead()
{
    FontConfigLoad& load = AheadLoad();
    std::lock_guard<std::mutex> hold(load.Lock);
    if (std::exchange(load.Started, true))
        return;
    try {
        load.Loader = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // no thread: the first lookup loads it
    }
}
