/*
 * Checks how fonts are turned into texture atlases and how text becomes textured quads. Most tests
 * add a font through a fake rasteriser with known cell sizes, then compare glyph coordinates,
 * atlas texels or the recorded quads with numbers worked out by hand. Others let FreeType draw a
 * real face and check proportions and coverage instead of exact cells. The fixture ties a headless
 * device, a texture cache, a font list and a quad recorder together, so one DrawText call can be
 * followed from the string to the device state at each quad. The last tests cover the fallback
 * font file and the Windows-1252 mapping.
 */
#include "GUITestSupport.h"

#include "Karst3DEngine.h"
#include "Karst3DFont.h"
#include "Karst3DGUI.h"
#include "Karst3DLog.h"
#include "Karst3DShader.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "PlatformFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using GUITest::FakeRasterizer;
using GUITest::RecordedQuad;

// Tests that need this real face skip themselves when the file is not on the machine.
const std::string kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The 95 characters from space (32) to tilde (126). The loop ends with c at 127, which still fits
// a signed char.
std::string Printable()
{
    std::string characters;
    for (char c = ' '; c <= '~'; ++c)
        characters += c;
    return characters;
}

// Exact comparison, meant for corners and rotations made of whole constants; computed positions
// are compared with EXPECT_FLOAT_EQ.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

class FontTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is shared between tests, so it is emptied before and after each one; otherwise
        // Logged could find a line from an earlier test.
        Karst3DLogForm().Clear();
        Textures.Initialize(&Headless.Screen, &Shaders);
        Fonts.SetTextures(&Textures);
        Fonts.SetQuadTarget(&Quads);
        // Direct3D 9 starts with lighting on. The colour tests tell tinted quads from plain ones
        // by this state, so it has to start off.
        Headless.Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override { Karst3DLogForm().Clear(); }

    // Font 0's shape with the fake's metrics; its index.
    int32_t AddFont(const std::string& charset = Printable(), uint32_t size = 24, int32_t flags = kFontBold)
    {
        // Tests set the fake's widths, height and coverage before calling this, because the cells
        // are built during Add.
        Fonts.SetRasterizerFactory(GUITest::FakeFactory(Fake));
        return Fonts.Add("Arial", charset, size, flags);
    }
    // The index must be one that Add returned; it is dereferenced without a check.
    TKarst3D_Font& Font(int32_t index) { return *Fonts.Font(index); }
    IDirect3DTexture9* Atlas(const TKarst3D_Font& font)
    {
        // Gives null when the slot is empty or holds another kind of texture, which is why tests
        // assert on it before reading texels.
        auto* slot = dynamic_cast<TKarst3D_StaticTexture*>(Textures.Get(font.TextureIndex));
        return slot != nullptr ? slot->Texture.Get() : nullptr;
    }
    // The texel of a level as packed ARGB.
    uint32_t Texel(const TKarst3D_Font& font, UINT level, UINT x, UINT y)
    {
        D3DLOCKED_RECT locked;
        IDirect3DTexture9* atlas = Atlas(font);
        // The marker returned on failure matches none of the texel values the tests expect. Its
        // alpha, 0xDE, also has low bits that an atlas texel never keeps.
        if (atlas == nullptr || FAILED(atlas->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        // Pitch is in bytes, so the row offset is added to a byte pointer before the cast; x then
        // counts whole 32-bit texels.
        uint32_t value = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                           size_t(y) * UINT(locked.Pitch))[x];
        atlas->UnlockRect(level);
        return value;
    }
    DWORD State(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        Headless.Dev->GetRenderState(state, &value);
        return value;
    }
    bool Logged(const std::string& line) const
    {
        // Matches a whole line, with its "ERROR> " prefix, not a part of one.
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The order of these members matters. Quads takes the address of Textures and the device
    // pointer when it is constructed, so both must come before it, and in the reverse order of
    // destruction the fonts and textures go before the device.
    GUITest::HeadlessScreen Headless;
    TKarst3D_ShaderList Shaders{""};
    TKarst3D_Textures Textures{""};
    TKarst3D_FontList Fonts{""};
    FakeRasterizer Fake;
    GUITest::RecordingQuads Quads{&Textures, Headless.Dev.Get()};
};

// Without square cells the side depends on the size, with limits that are inclusive: 20 still
// gives 256 and 21 gives 512, 40 still gives 512 and 41 gives 1024.
TEST_F(FontTest, AtlasSideFollowsSizeAndSquareCells)
{
    ASSERT_TRUE(Headless.Dev);
    struct Case
    {
        uint32_t Size;
        int32_t Flags;
        uint32_t Side;
    };
    for (Case c : {Case{20, 0, 256}, Case{21, 0, 512}, Case{40, 0, 512}, Case{41, 0, 1024},
                   Case{24, kFontSquareCells, 512}, Case{12, kFontSquareCells, 256}}) {
        TKarst3D_Font& font = Font(AddFont(Printable(), c.Size, c.Flags));
        EXPECT_EQ(font.AtlasWidth, c.Side) << c.Size << " flags " << c.Flags;
        EXPECT_EQ(font.AtlasHeight, c.Side);
        EXPECT_EQ(font.Scale, 1.0f);
        D3DSURFACE_DESC desc;
        ASSERT_NE(Atlas(font), nullptr);
        // Reads the size from the texture itself, so a font that records one side and creates
        // another is caught.
        Atlas(font)->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.Side);
    }
}

// The atlas name is built from the face and the size asked for, not from the pixel height, which
// is 32 for size 24.
TEST_F(FontTest, BuildNamesTheAtlasAndAsksForTheCharacterHeight)
{
    int32_t index = AddFont();
    TKarst3D_Font& font = Font(index);
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(font.Ready);
    EXPECT_EQ(font.TextureName, "Font\\Arial-24");
    EXPECT_EQ(Textures.Get(font.TextureIndex)->Name, "Font\\Arial-24");
    // A second font appends a second atlas; clearing the list keeps both in the cache.
    AddFont();
    // Both fonts have the same face and size, yet the cache holds two entries: an atlas is not
    // shared by name.
    EXPECT_EQ(Textures.Count(), 2);
    Fonts.Clear();
    EXPECT_EQ(Fonts.Count(), 0);
    EXPECT_EQ(Textures.Count(), 2);
}

// A cell takes its width plus a gap of 2, and its coordinates run one texel past its width and
// height. The fake's cells are 20 high.
TEST_F(FontTest, PackingPlacesCellsRowsAndItalicAdjustments)
{
    Fake.Widths = {{'A', 10}, {'B', 30}, {'W', 100}};
    TKarst3D_Font& font = Font(AddFont("AB"));
    // Size 24 lies between the limits of 20 and 40, so the atlas is 512 wide.
    const float side = 512;
    const TKarst3D_Glyph& a = font.Glyphs['A'];
    EXPECT_FLOAT_EQ(a.U0, 0);
    EXPECT_FLOAT_EQ(a.V0, 0);
    // 0 + 10 + 1 across and, below, 0 + 20 + 1 down. The aspect is the bare cell, 10 / 20, without
    // the extra texel.
    EXPECT_FLOAT_EQ(a.U1, 11 / side);
    EXPECT_FLOAT_EQ(a.V1, 21 / side);
    EXPECT_FLOAT_EQ(a.Aspect, 0.5f);
    const TKarst3D_Glyph& b = font.Glyphs['B'];
    // "B" starts after "A" and the gap, 10 + 2 = 12, and ends at 12 + 30 + 1 = 43.
    EXPECT_FLOAT_EQ(b.U0, 12 / side);
    EXPECT_FLOAT_EQ(b.U1, 43 / side);
    EXPECT_FLOAT_EQ(b.Aspect, 1.5f);
    EXPECT_FLOAT_EQ(font.Glyphs['C'].Aspect, 0); // not in the set

    // Five 100-pixel cells fill a row (408 + 100 + 2 = 510); the sixth starts the next one.
    TKarst3D_Font& wide = Font(AddFont("WWWWWW"));
    // The sixth cell would need 510 + 100 + 2 = 612 of 512 texels, so it goes to column 0 of row
    // 20 + 2 = 22. The glyph shows that cell because a repeated character keeps its last one.
    EXPECT_FLOAT_EQ(wide.Glyphs['W'].U0, 0);
    EXPECT_FLOAT_EQ(wide.Glyphs['W'].V0, 22 / side);

    TKarst3D_Font& italic = Font(AddFont("A", 24, kFontItalic));
    EXPECT_FLOAT_EQ(italic.Glyphs['A'].U1, 10 / side); // (0 + 11 - 1)
    EXPECT_FLOAT_EQ(italic.Glyphs['A'].V1, 23 / side); // (0 + 22 + 1)
    EXPECT_FLOAT_EQ(italic.Glyphs['A'].Aspect, 0.5f);  // 11 / 22

    // Square cells: every cell is the cell of "W"; two characters at 24 need a 64 atlas.
    Fake.Widths['W'] = 20;
    // Square cells take precedence over the italic flag: "A" ends at 20 + 1 = 21, with no texel
    // taken off, and "B" starts at 20 + 2 = 22.
    TKarst3D_Font& square = Font(AddFont("AB", 24, kFontSquareCells | kFontItalic));
    EXPECT_EQ(square.AtlasWidth, 64u);
    EXPECT_FLOAT_EQ(square.Glyphs['A'].Aspect, 1.0f);
    EXPECT_FLOAT_EQ(square.Glyphs['B'].U0, 22 / 64.0f);
    EXPECT_FLOAT_EQ(square.Glyphs['A'].U1, 21 / 64.0f);
}

// CharMap keeps the first position of a repeated character while Glyphs keeps the last cell. With
// cells 10 wide, "A", "x" and "A" start at 0, 12 and 24, so "A" maps to 0 but is drawn from 24.
TEST_F(FontTest, RepeatedCharacterDrawsFromItsLaterCell)
{
    TKarst3D_Font& font = Font(AddFont("AxA"));
    EXPECT_EQ(font.CharMap['A'], 0);
    EXPECT_EQ(font.CharMap['x'], 1);
    EXPECT_EQ(font.CharMap['y'], -1);
    EXPECT_FLOAT_EQ(font.Glyphs['A'].U0, 24 / 512.0f);
    Fonts.DrawText(0, "A", 0, 0, 10, 0);
    ASSERT_EQ(Quads.Quads.size(), 1u);
    // Corner 2 is on the left edge of the quad, so its U is the glyph's U0.
    EXPECT_FLOAT_EQ(Quads.Quads[0].Quad.U[2], 24 / 512.0f);
}

TEST_F(FontTest, FontAsksTheRasteriserForPointsAtNinetySixDots)
{
    FakeRasterizer probe;
    // The list takes ownership of the rasteriser it is given, so the test hands out a forwarder
    // and keeps the probe on its own stack to read afterwards. AddFont is not used, as it would
    // install the fixture's fake instead.
    Fonts.SetRasterizerFactory([&probe] {
        struct Forward : FakeRasterizer
        {
            explicit Forward(FakeRasterizer& to) : To(to) {}
            bool SelectFont(const std::string& face, int32_t height, int32_t flags) override
            {
                return To.SelectFont(face, height, flags);
            }
            FakeRasterizer& To;
        };
        return std::make_unique<Forward>(probe);
    });
    Fonts.Add("Courier", "a", 24, kFontItalic);
    EXPECT_EQ(probe.Face, "Courier");
    // 24 points at 96 dots per inch are 24 * 96 / 72 = 32 pixels.
    EXPECT_EQ(probe.PixelHeight, 32);
    EXPECT_EQ(probe.Flags, kFontItalic);
}

// A tag draws nothing itself. The characters after it are drawn with lighting on and the tag's
// colour as opaque ambient light, read from the vertex colour; when the text ends, lighting is off
// again, so the next text starts plain.
TEST_F(FontTest, ColourTagsSetAndRestoreTheAmbientLight)
{
    AddFont();
    Fonts.DrawText(0, "<#FF0000>Hi", 0, 0, 5, 0);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    for (const RecordedQuad& quad : Quads.Quads) {
        EXPECT_EQ(quad.Lighting, DWORD(TRUE));
        EXPECT_EQ(quad.AmbientSource, DWORD(D3DMCS_COLOR1));
        EXPECT_EQ(quad.Ambient, 0xFFFF0000u);
        EXPECT_EQ(quad.Texture, Font(0).TextureIndex);
    }
    EXPECT_EQ(State(D3DRS_LIGHTING), DWORD(FALSE));
    EXPECT_EQ(State(D3DRS_AMBIENTMATERIALSOURCE), DWORD(D3DMCS_MATERIAL));
    EXPECT_EQ(State(D3DRS_AMBIENT), 0x00FFFFFFu);

    Quads.Quads.clear();
    // Lower-case hex digits work too, and characters before the tag stay unlit.
    Fonts.DrawText(0, "a<#00ff00>b", 0, 0, 5, 0);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    EXPECT_EQ(Quads.Quads[0].Lighting, DWORD(FALSE));
    EXPECT_EQ(Quads.Quads[1].Lighting, DWORD(TRUE));
    EXPECT_EQ(Quads.Quads[1].Ambient, 0xFF00FF00u);
    // Tags must not count towards the width, or centred text would shift when it is coloured.
    EXPECT_FLOAT_EQ(Font(0).TextWidth("a<#00FF00>b", 5), Font(0).TextWidth("ab", 5));

    Quads.Quads.clear();
    // The first "<" is not followed by "#", so it is drawn as a character, and the scan goes on at
    // the very next one, which does open a tag.
    Fonts.DrawText(0, "<<#FF0000>x", 0, 0, 5, 0);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    EXPECT_EQ(Quads.Quads[0].Lighting, DWORD(FALSE));
    EXPECT_EQ(Quads.Quads[1].Ambient, 0xFFFF0000u);

    // A tag at the very end changes nothing that shows.
    Quads.Quads.clear();
    Fonts.DrawText(0, "Hi<#FF0000>", 0, 0, 5, 0);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    EXPECT_EQ(Quads.Quads[1].Lighting, DWORD(FALSE));
    EXPECT_EQ(State(D3DRS_LIGHTING), DWORD(FALSE));
}

// A tag is "<#", six hex digits and ">" with nothing in between. Bad digits, too few digits, a
// missing ">" or one that comes a place late leave the whole text as plain characters, which also
// count in the width.
TEST_F(FontTest, TextThatIsNoTagIsDrawnCharacterByCharacter)
{
    AddFont();
    for (const std::string text : {"<#GG0000>x", "<#FF00>", "<b>", "x<", "<#FF0000", "<#FF0000x>"}) {
        Quads.Quads.clear();
        Fonts.DrawText(0, text, 0, 0, 5, 0);
        EXPECT_EQ(Quads.Quads.size(), text.size()) << text;
        EXPECT_TRUE(std::none_of(Quads.Quads.begin(), Quads.Quads.end(), [](const RecordedQuad& q) {
            return q.Lighting == TRUE;
        })) << text;
        // Cells of aspect 0.5 at size 2 advance by 1 each, so "<#GG0000>x" with its ten characters
        // is 10 wide.
        EXPECT_FLOAT_EQ(Font(0).TextWidth(text, 2), 0.5f * 2 * float(text.size())) << text;
    }
    int32_t red = 0, green = 0, blue = 0;
    EXPECT_TRUE(TKarst3D_Font::ParseColourTag("<#0aB1fF>", red, green, blue));
    EXPECT_EQ(red, 0x0A);
    EXPECT_EQ(green, 0xB1);
    EXPECT_EQ(blue, 0xFF);
}

TEST_F(FontTest, PlacementAndAlignment)
{
    Fake.Widths = {{'A', 10}, {'B', 30}};
    AddFont("AB");
    // Screen positions are percentages; the horizontal ones are stretched by this factor once they
    // are centred on 50.
    const float k = 1.3333f;
    Fonts.DrawText(0, "AB", 20, 30, 4, 0);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    const RecordedQuad& a = Quads.Quads[0];
    // 20 percent lies 30 left of the middle, which gives -30 * 1.3333, about -40.
    EXPECT_FLOAT_EQ(a.Position.x, (20 - 50) * k);
    // Text counts y downwards from the top while the quad's y grows upwards from its lower edge,
    // so the size is taken off as well: 50 - 30 - 4 = 16.
    EXPECT_FLOAT_EQ(a.Position.y, 50 - 30 - 4);
    EXPECT_FLOAT_EQ(a.Position.z, 50);
    // The width of the quad is aspect times size, 0.5 * 4 = 2, without the horizontal factor.
    EXPECT_FLOAT_EQ(a.Scale.x, 0.5f * 4);
    EXPECT_FLOAT_EQ(a.Scale.y, 4);
    EXPECT_FLOAT_EQ(a.Scale.z, 1);
    EXPECT_TRUE(Same(a.Rotation, D3DXVECTOR3{0, 0, 0}));
    // Corners (1,1), (1,0), (0,1), (0,0) carry (U1,V0), (U1,V1), (U0,V0), (U0,V1).
    const TKarst3D_Glyph& glyph = Font(0).Glyphs['A'];
    EXPECT_TRUE(Same(a.Quad.Corners[0], D3DXVECTOR3{1, 1, 0}));
    EXPECT_TRUE(Same(a.Quad.Corners[1], D3DXVECTOR3{1, 0, 0}));
    EXPECT_TRUE(Same(a.Quad.Corners[3], D3DXVECTOR3{0, 0, 0}));
    EXPECT_FLOAT_EQ(a.Quad.U[0], glyph.U1);
    EXPECT_FLOAT_EQ(a.Quad.V[0], glyph.V0);
    EXPECT_FLOAT_EQ(a.Quad.U[1], glyph.U1);
    EXPECT_FLOAT_EQ(a.Quad.V[1], glyph.V1);
    EXPECT_FLOAT_EQ(a.Quad.U[3], glyph.U0);
    EXPECT_FLOAT_EQ(a.Quad.V[3], glyph.V1);
    // The pen advances Aspect x size percent of the width, a third more than the cell.
    EXPECT_FLOAT_EQ(Quads.Quads[1].Position.x, (20 + 2 - 50) * k);

    float width = Font(0).TextWidth("AB", 4);
    // Aspects 0.5 and 1.5 at size 4 add up to 2 + 6 = 8.
    EXPECT_FLOAT_EQ(width, 8);
    struct Case
    {
        uint8_t Align;
        float X, Y;
    };
    // Align 1 moves the text left by half its width, 50 - 4 = 46; 2 moves it up by half its size,
    // 30 - 2 = 28; 3 does both. 7 leaves it in place although its two low bits are set, so the
    // value is compared as a whole and not as flags.
    for (Case c : {Case{1, 50 - width / 2, 30}, Case{2, 50, 28}, Case{3, 50 - width / 2, 28}, Case{7, 50, 30}}) {
        Quads.Quads.clear();
        Fonts.DrawText(0, "AB", 50, 30, 4, c.Align);
        ASSERT_FALSE(Quads.Quads.empty());
        EXPECT_FLOAT_EQ(Quads.Quads[0].Position.x, (c.X - 50) * k) << int(c.Align);
        EXPECT_FLOAT_EQ(Quads.Quads[0].Position.y, 50 - c.Y - 4) << int(c.Align);
    }
}

TEST_F(FontTest, DegenerateTextsAndFonts)
{
    AddFont();
    Fonts.DrawText(0, "", 10, 10, 3, 0);
    EXPECT_TRUE(Quads.Quads.empty());
    EXPECT_EQ(Font(0).TextWidth("", 3), 0.0f);
    // Characters outside the set are skipped without an advance.
    EXPECT_EQ(Font(0).TextWidth("\t\x7F\x80\xFF", 3), 0.0f);
    Fonts.DrawText(0, "a\tb\x80", 10, 10, 3, 0);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    // "b" follows "a" directly: 10 + 0.5 * 3 = 11.5, with nothing added for the tab.
    EXPECT_FLOAT_EQ(Quads.Quads[1].Position.x, (10 + 1.5f - 50) * 1.3333f);

    Quads.Quads.clear();
    // One index below the list and one just past its end: both draw nothing.
    Fonts.DrawText(-1, "a", 0, 0, 3, 0);
    Fonts.DrawText(1, "a", 0, 0, 3, 0);
    EXPECT_TRUE(Quads.Quads.empty());

    // A face that cannot be had, or one whose cells have no height: in the list, not ready.
    Fake.Makeable = false;
    // The fake refuses during Add, so it can be set back to working straight afterwards without
    // helping this font.
    int32_t failed = AddFont();
    Fake.Makeable = true;
    // The aspect is width over height, so a height of zero leaves nothing to divide by.
    Fake.Height = 0;
    int32_t flat = AddFont();
    // A font that failed still takes a place in the list, so the caller gets an index it can go on
    // using: drawing with it does nothing and its width is 0.
    EXPECT_EQ(Fonts.Count(), 3);
    EXPECT_TRUE(Logged("ERROR> Unable to make font Arial with height 24"));
    for (int32_t index : {failed, flat}) {
        EXPECT_FALSE(Font(index).Ready);
        Fonts.DrawText(index, "abc", 0, 0, 3, 0);
        EXPECT_EQ(Font(index).TextWidth("abc", 3), 0.0f);
    }
    EXPECT_TRUE(Quads.Quads.empty());
}

// A character that does not fit is dropped, logged in the count and treated like one outside the
// set, while the font stays ready for the rest.
TEST_F(FontTest, CellsBelowTheAtlasAreNotDrawn)
{
    Fake.Height = 200;
    Fake.Widths = {{'a', 200}, {'b', 200}};
    Fake.Widths['c'] = 300;
    // "b" would end its row at 202 + 200 + 2 = 404 of 256, so it moves down to row 202, where 200
    // more rows do not fit either.
    TKarst3D_Font& font = Font(AddFont("abc", 12)); // 256 atlas: "b" would start at row 202
    EXPECT_TRUE(font.Ready);
    EXPECT_GT(font.TextWidth("a", 1), 0.0f);
    EXPECT_EQ(font.TextWidth("b", 1), 0.0f);
    EXPECT_EQ(font.TextWidth("c", 1), 0.0f); // wider than the atlas
    Fonts.DrawText(0, "abc", 0, 0, 3, 0);
    EXPECT_EQ(Quads.Quads.size(), 1u);
    EXPECT_TRUE(Logged("ERROR> Font Font\\Arial-12: 2 characters do not fit in the atlas"));
}

// Coverage goes into alpha with its low four bits cut off: 0xFF becomes 0xF0, 0x10 stays 0x10 and
// 0x0F becomes 0, which leaves the texel wholly empty. The colour of covered texels is white.
TEST_F(FontTest, TexelsKeepTheUpperFourBitsOfCoverageAndEveryLevelHoldsTheGlyphs)
{
    Fake.Coverage = {{'a', 0xFF}, {'b', 0x0F}, {'c', 0x10}};
    TKarst3D_Font& font = Font(AddFont("abc"));
    ASSERT_NE(Atlas(font), nullptr);
    EXPECT_EQ(Texel(font, 0, 1, 1), 0xF0FFFFFFu);  // "a" at 0
    EXPECT_EQ(Texel(font, 0, 13, 1), 0x00000000u); // "b" at 12
    EXPECT_EQ(Texel(font, 0, 25, 1), 0x10FFFFFFu); // "c" at 24
    EXPECT_EQ(Texel(font, 0, 11, 1), 0x00000000u); // the gap
    EXPECT_EQ(Texel(font, 0, 1, 21), 0x00000000u); // below the cell
    // Lower levels are filled too, white where the glyph is.
    ASSERT_GT(Atlas(font)->GetLevelCount(), 3u);
    // Texel (2, 2) of level 1 stands for texels 4 to 5 of level 0, well inside the cell of "a".
    EXPECT_EQ(Texel(font, 1, 2, 2), 0xF0FFFFFFu);
    EXPECT_EQ(Texel(font, 2, 1, 1) & 0x00FFFFFFu, 0x00FFFFFFu);
    EXPECT_GT(Texel(font, 2, 1, 1) >> 24, 0u);
    // In level 2 this is about texel 240 of the full atlas, far from the three cells.
    EXPECT_EQ(Texel(font, 2, 60, 60), 0x00000000u);
}

TEST(FontConfig, ALookupAfterTheLoadStartedAheadWaitsForIt)
{
    // Called before the check for the file, so starting the load twice is exercised on machines
    // without the face too.
    LoadFontConfigAhead();
    LoadFontConfigAhead(); // started once: the second does nothing
    if (!Platform::FileExists(kDejaVuBold))
        GTEST_SKIP() << "no DejaVu Sans Bold";
    EXPECT_EQ(FindFontFile("NoSuchFace", kFontBold, kDejaVuBold), kDejaVuBold);
}

TEST_F(FontTest, FreeTypeRastersTheFallbackFace)
{
    if (!Platform::FileExists(kDejaVuBold))
        GTEST_SKIP() << "no DejaVu Sans Bold";
    EXPECT_EQ(FindFontFile("NoSuchFace", kFontBold, kDejaVuBold), kDejaVuBold);
    Fonts.FallbackFontFile = kDejaVuBold;
    // A null factory makes the list use FreeType instead of a rasteriser supplied by the test.
    Fonts.SetRasterizerFactory(nullptr);
    TKarst3D_Font& font = Font(Fonts.Add("NoSuchFace", Printable(), 24, kFontBold));
    ASSERT_TRUE(font.Ready);
    EXPECT_EQ(font.AtlasWidth, 512u);
    // DejaVu Sans Bold at 32 pixels: cells a little higher; "W" about as wide as high; "i" narrow.
    float cellHeight = (font.Glyphs['W'].V1 - font.Glyphs['W'].V0) * 512 - 1;
    // The bounds are loose because the exact height comes from the face's metrics. The 1 taken off
    // above is the extra texel that V1 includes.
    EXPECT_GE(cellHeight, 35);
    EXPECT_LE(cellHeight, 40);
    EXPECT_GT(font.Glyphs['W'].Aspect, 0.8f);
    EXPECT_LT(font.Glyphs['W'].Aspect, 1.3f);
    EXPECT_LT(font.Glyphs['i'].Aspect, 0.35f);
    EXPECT_EQ(font.Glyphs[' '].Aspect > 0, true);
    // Inside the "W" cell some texels are fully covered, its corners are empty.
    const TKarst3D_Glyph& w = font.Glyphs['W'];
    // The coordinates are whole texels divided by 512, a power of two, so multiplying back is
    // exact and the casts cut nothing off.
    UINT x0 = UINT(w.U0 * 512), y0 = UINT(w.V0 * 512), x1 = UINT(w.U1 * 512), y1 = UINT(w.V1 * 512);
    int full = 0;
    for (UINT y = y0; y < y1; ++y)
        for (UINT x = x0; x < x1; ++x)
            full += Texel(font, 0, x, y) == 0xF0FFFFFFu ? 1 : 0;
    // 0xF0 is the highest alpha an atlas texel can hold, so these are the fully covered ones.
    EXPECT_GT(full, 50);
    EXPECT_EQ(Texel(font, 0, x0, y1 - 1), 0u);

    // Standing in for "Arial", the same face is drawn 7/8 as wide.
    if (FindFontFile("Arial", kFontBold, kDejaVuBold) != kDejaVuBold)
        return; // the machine has Arial or a face made to its metrics
    TKarst3D_Font& arial = Font(Fonts.Add("Arial", Printable(), 24, kFontBold));
    // The first font is still used after another Add, so this relies on the list not moving its
    // fonts when it grows. Comparing the same text at the same size leaves only the cell widths to
    // differ.
    float wide = font.TextWidth("New Game", 1), narrow = arial.TextWidth("New Game", 1);
    EXPECT_NEAR(narrow / wide, 0.875f, 0.03f);
}

// A GUI reset builds its font again: the same face, characters and size give the same cells
// and texels in an atlas of their own; any other size, or a rasteriser of the tests', its own.
TEST_F(FontTest, AFontBuiltAgainTheSameWayIsTheSame)
{
    if (!Platform::FileExists(kDejaVuBold))
        GTEST_SKIP() << "no DejaVu Sans Bold";
    Fonts.FallbackFontFile = kDejaVuBold;
    Fonts.SetRasterizerFactory(nullptr);
    const int32_t first = Fonts.Add("NoSuchFace", Printable(), 24, kFontBold);
    const int32_t again = Fonts.Add("NoSuchFace", Printable(), 24, kFontBold);
    const int32_t smaller = Fonts.Add("NoSuchFace", Printable(), 20, kFontBold);
    ASSERT_TRUE(Font(again).Ready);
    EXPECT_NE(Font(again).TextureIndex, Font(first).TextureIndex);
    // Equal contents must not mean a shared texture: the two fonts have separate slots and
    // separate textures.
    EXPECT_NE(Atlas(Font(again)), Atlas(Font(first)));
    for (char c : Printable()) {
        const TKarst3D_Glyph &a = Font(first).Glyphs[uint8_t(c)], &b = Font(again).Glyphs[uint8_t(c)];
        // Compared exactly, without a tolerance, since the second build should repeat the same
        // numbers. The index is cast to uint8_t so that it can't be negative.
        EXPECT_TRUE(a.U0 == b.U0 && a.V0 == b.V0 && a.U1 == b.U1 && a.V1 == b.V1 && a.Aspect == b.Aspect) << c;
    }
    // The full atlas and a small level of 512 >> 3 = 64 texels a side, so the lower levels are
    // known to be repeated as well.
    for (UINT level : {0u, 3u}) {
        int differing = 0;
        const UINT side = 512 >> level;
        for (UINT y = 0; y < side; ++y)
            for (UINT x = 0; x < side; ++x)
                differing += Texel(Font(first), level, x, y) != Texel(Font(again), level, x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << "level " << level;
    }
    // Size 20 falls in the 256 atlas, so cells kept from size 24 would show at once.
    EXPECT_EQ(Font(smaller).AtlasWidth, 256u);
    EXPECT_NE(Font(smaller).Glyphs['W'].V1, Font(first).Glyphs['W'].V1);
    // The tests' rasteriser draws its own cells after FreeType's were kept.
    TKarst3D_Font& fake = Font(AddFont(Printable(), 24, kFontBold));
    // The same characters, size and flags as the first font, but a different rasteriser: reusing
    // the earlier cells would give the same U1.
    EXPECT_NE(fake.Glyphs['W'].U1, Font(first).Glyphs['W'].U1);
}

TEST_F(FontTest, FreeTypeStyleFlags)
{
    if (!Platform::FileExists(kDejaVuBold))
        GTEST_SKIP() << "no DejaVu Sans Bold";
    Fonts.FallbackFontFile = kDejaVuBold;
    Fonts.SetRasterizerFactory(nullptr);
    // Default quality: no antialiasing, so every covered texel is fully covered.
    TKarst3D_Font& mono = Font(Fonts.Add("NoSuchFace", "Oo", 24, kFontBold | kFontDefaultQuality));
    ASSERT_TRUE(mono.Ready);
    int covered = 0, partial = 0;
    for (UINT y = 0; y < 40; ++y)
        for (UINT x = 0; x < 60; ++x) {
            // 240 is 0xF0, full coverage once the low bits are cut. Any other non-zero alpha would
            // be a softened edge.
            uint32_t alpha = Texel(mono, 0, x, y) >> 24;
            covered += alpha == 240 ? 1 : 0;
            partial += alpha != 0 && alpha != 240 ? 1 : 0;
        }
    EXPECT_GT(covered, 100);
    EXPECT_EQ(partial, 0);
    // Underline and strike-out draw lines across a space's cell, which has no glyph.
    for (int32_t flag : {kFontUnderline, kFontStrikeOut}) {
        TKarst3D_Font& lined = Font(Fonts.Add("NoSuchFace", " ", 24, kFontBold | flag));
        ASSERT_TRUE(lined.Ready);
        // The space is the first cell, so it starts at 0 and U1 is its width plus one texel. The
        // column in its middle is then searched for the line.
        UINT width = UINT(lined.Glyphs[' '].U1 * 512) - 1;
        std::vector<UINT> rows;
        for (UINT y = 0; y < 40; ++y)
            if (Texel(lined, 0, width / 2, y) != 0)
                rows.push_back(y);
        // Without this check an atlas with no line at all would make the next test read from an
        // empty vector.
        ASSERT_FALSE(rows.empty()) << flag;
        // Underline below the baseline (row 30 of a 38-row cell), strike-out above it.
        EXPECT_EQ(rows.front() > 30, flag == kFontUnderline) << rows.front();
    }
}

// The game's own face below the engine's data path is the fallback of its GUI's fonts, so no
// machine goes without it.
TEST(FontFallback, TheShippedFaceBelowTheDataPath)
{
    TKarst3D_Engine engine(nullptr, MORVALE_SOURCE_DIR);
    // The engine's GUI and its font list are read after this call; a 64 by 64 screen is enough, as
    // nothing is drawn.
    engine.Initialize(nullptr, 64, 64, 32);
    const TKarst3D_FontList& fonts = *engine.GUI->FontList;
    EXPECT_EQ(fonts.FallbackFontFile, TestSupport::GameDataDir() + "System/Fonts/Sans-Bold.ttf");
    EXPECT_TRUE(Platform::FileExists(fonts.FallbackFontFile));
    EXPECT_EQ(FindFontFile("NoSuchFace", kFontBold, fonts.FallbackFontFile), fonts.FallbackFontFile);
}
}

// Windows-1252 agrees with Unicode outside 0x80 to 0x9F. Inside it, 0x80 is the euro sign, U+20AC,
// while a byte the code page leaves undefined, such as 0x81, comes out as its own value.
TEST(FontCodePage, Windows1252BytesAndCodePointsRoundTrip)
{
    struct Case
    {
        uint8_t Byte;
        uint32_t CodePoint;
    } cases[] = {{'A', 'A'}, {0x80, 0x20AC}, {0x9F, 0x0178}, {0xE9, 0xE9}, {0x81, 0x81}};
    for (const Case& c : cases)
        EXPECT_EQ(AnsiToCodePoint(c.Byte), c.CodePoint) << int(c.Byte);
    for (int byte = 0; byte < 256; ++byte) {
        uint32_t codePoint = AnsiToCodePoint(static_cast<uint8_t>(byte));
        // Leaves out the bytes from 0x80 to 0x9F that map to themselves. Those are the undefined
        // ones, and they have no way back: CodePointToAnsi gives -1 for them.
        if (byte < 0x80 || byte >= 0xA0 || codePoint != uint32_t(byte)) {
            EXPECT_EQ(CodePointToAnsi(codePoint), byte) << byte;
        }
    }
    EXPECT_EQ(CodePointToAnsi(0x81), -1) << "undefined in the code page";
    // A code point with no byte in the code page gives -1, which can't be mistaken for a byte.
    EXPECT_EQ(CodePointToAnsi(0x2713), -1);
}
