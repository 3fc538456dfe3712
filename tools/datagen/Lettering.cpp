// Lettering over FreeType: grey-level glyph bitmaps blended into a canvas.
#include "Lettering.h"

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace DataGen
{
namespace
{
// The header keeps its handles as void pointers, so files that include it need no FreeType
// headers; this casts the face back.
FT_Face AsFace(void* face) { return static_cast<FT_Face>(face); }
}

Lettering::Lettering(const std::string& fontFile)
{
    FT_Library library = nullptr;
    // If this or the face load fails, Face stays null: Ready() is false, Measure returns 0 and
    // Draw does nothing.
    if (FT_Init_FreeType(&library) != 0)
        return;
    // Stored before the face is opened, so the destructor frees the library even when the font
    // fails to load.
    Library = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, fontFile.c_str(), 0, &face) == 0)
        Face = face;
}

Lettering::~Lettering()
{
    // The face must go first, because FT_Done_FreeType also destroys the faces opened from its
    // library.
    if (Face)
        FT_Done_Face(AsFace(Face));
    if (Library)
        FT_Done_FreeType(static_cast<FT_Library>(Library));
}

float Lettering::Measure(const std::string& text, int pixelSize)
{
    if (!Face)
        return 0;
    FT_Face face = AsFace(Face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    float width = 0;
    FT_UInt previous = 0;
    for (unsigned char ch : text) {
        FT_UInt glyph = FT_Get_Char_Index(face, ch);
        // Glyph 0 means the font has no such character, so pairs that include it get no kerning.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            // FreeType counts in 1/64 pixel, so a kern.x of -96 moves the next glyph 1.5 pixels
            // left.
            width += kern.x / 64.0f;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0)
            width += face->glyph->advance.x / 64.0f;
        previous = glyph;
    }
    return width;
}

void Lettering::Draw(Canvas& target, const std::string& text, int pixelSize, float x, float baseline,
                     const Shader& shade)
{
    if (!Face)
        return;
    FT_Face face = AsFace(Face);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize));
    float penX = x;
    FT_UInt previous = 0;
    for (unsigned char ch : text) {
        FT_UInt glyph = FT_Get_Char_Index(face, ch);
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            penX += kern.x / 64.0f;
        }
        // Set before the load so that a failed glyph still counts for kerning, as it does in
        // Measure.
        previous = glyph;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
            continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        // Only the bitmap's place is rounded; penX keeps its fraction, so rounding errors don't
        // add up along the line.
        int left = static_cast<int>(std::lround(penX)) + slot->bitmap_left;
        // bitmap_top counts up from the baseline while canvas rows run down: baseline 40 and
        // bitmap_top 12 start at row 28.
        int top = static_cast<int>(std::lround(baseline)) - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned col = 0; col < bitmap.width; ++col) {
                float coverage = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + col] / 255.0f;
                if (coverage <= 0)
                    continue;
                int px = left + static_cast<int>(col), py = top + static_cast<int>(row);
                target.Blend(px, py, shade(px + 0.5f, py + 0.5f), coverage);
            }
        penX += slot->advance.x / 64.0f;
    }
}

void Lettering::DrawCentred(Canvas& target, const std::string& text, int pixelSize, float centreX, float baseline,
                            const Shader& shade)
{
    Draw(target, text, pixelSize, centreX - Measure(text, pixelSize) / 2, baseline, shade);
}
}
