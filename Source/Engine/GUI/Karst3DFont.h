// Texture-atlas fonts for the GUI. A font is rasterised once into a static texture of the
// texture cache: every character of its character set gets a cell (a texture rectangle and
// a width-to-height ratio); text is then drawn as one textured quad per character at depth
// 50 of the GUI camera, in GUI percent coordinates. "<#RRGGBB>" inside a text colours the
// rest of it through the device's ambient light.
//
// Owns: the glyph tables. The atlas textures belong to the texture cache (a font appends
// one slot and never removes it). Calls: the texture cache (Add, SetTexture), the static
// texture's CreateEmpty, the device (capabilities; lighting and ambient states for colour
// tags), a glyph rasteriser (FreeType by default) and a quad target (the renderer's
// DrawQuadUV by default). Reads: the face file that fontconfig names for the face, else
// the shipped "Data\System\Fonts\Sans-Bold.ttf" below the data path.
//
// Units: X, Y are percent of the screen (top-left of the text); size is the cell height in
// percent of the screen height; widths and advances are percent of the screen width.
#pragma once

#include "D3DXMath.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TKarst3D_Textures;
class TKarst3D_Render;
struct TKarst3D_UVQuad;

// Font flags; bits combine.
enum : int32_t
{
    kFontBold = 1,
    kFontItalic = 2,
    kFontUnderline = 4,
    kFontStrikeOut = 8,
    kFontDefaultQuality = 16, // no antialiasing (coverage 0 or full)
    kFontSquareCells = 32,    // every character gets the cell of "W"
};

// How TKarst3D_FontList::DrawText places text about its point (a component's Align).
enum TKarst3D_TextAlign : uint8_t
{
    taNone = 0,    // the text starts at the point
    taCentreX = 1, // centred on X
    taCentreY = 2, // centred on Y
    taCentre = 3   // centred on both
};

// Where fonts and the GUI send their quads (world placement as MakeWorldMatrix takes it).
class TKarst3D_QuadTarget
{
public:
    virtual ~TKarst3D_QuadTarget() = default;
    // The renderer's unit quad centred on its origin.
    virtual void DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale) = 0;
    virtual void DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                            const D3DXVECTOR3& scale) = 0;
};

// The renderer's quad drawing; draws nothing without a renderer.
class TKarst3D_RenderQuadTarget : public TKarst3D_QuadTarget
{
public:
    explicit TKarst3D_RenderQuadTarget(TKarst3D_Render* render = nullptr) : Render(render) {}
    void DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale) override;
    void DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                    const D3DXVECTOR3& scale) override;

    TKarst3D_Render* Render;
};

// A character cell as the system's text extent gives it: the advance width and the line
// height (ascent + descent), in pixels.
struct TKarst3D_GlyphExtent
{
    int32_t Width = 0, Height = 0;
};

// Turns characters of one face into 8-bit coverage. Tests inject fakes with fixed metrics.
class TKarst3D_GlyphRasterizer
{
public:
    virtual ~TKarst3D_GlyphRasterizer() = default;
    // Chooses the face for a character height in pixels and the style flags; False when
    // no face can be had.
    virtual bool SelectFont(const std::string& face, int32_t pixelHeight, int32_t flags) = 0;
    virtual TKarst3D_GlyphExtent Measure(uint8_t character) = 0;
    // Draws the character with its cell's top-left corner at (x, y) into a side x side
    // coverage bitmap (row 0 at the top), keeping the larger coverage where glyphs meet;
    // whatever falls outside the bitmap is clipped.
    virtual void Draw(uint8_t character, int32_t x, int32_t y, uint8_t* coverage, int32_t side) = 0;
};

using TKarst3D_RasterizerFactory = std::function<std::unique_ptr<TKarst3D_GlyphRasterizer>()>;

// The FreeType rasteriser: the face file that fontconfig gives for the face name when it is
// that face (or a face made to its metrics), else fallbackFile. Bytes 128-255 are read as
// Windows-1252. Cells follow the system's metrics: the hinted advance and the face's
// Windows ascent plus descent. A stand-in for "Arial" is drawn 7/8 as wide, which brings
// its widths close to Arial's.
std::unique_ptr<TKarst3D_GlyphRasterizer> CreateFreeTypeRasterizer(const std::string& fallbackFile);
// The Unicode code point of a Windows-1252 byte; bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for themselves.
uint32_t AnsiToCodePoint(uint8_t character);
// The Windows-1252 byte of a code point, or -1 when the code page has none.
int32_t CodePointToAnsi(uint32_t codePoint);
// The face file for a face name and style flags by the rule above; "" when there is none.
std::string FindFontFile(const std::string& face, int32_t flags, const std::string& fallbackFile);
// Starts loading fontconfig's configuration and font list on a thread of their own, for a
// program that looks up a face soon: the first lookup waits for that load in place of making
// it. Nothing when a load has been started.
void LoadFontConfigAhead();

struct TKarst3D_Glyph
{
    float U0 = 0, V0 = 0, U1 = 0, V1 = 0; // the cell's texture rectangle, V growing downwards
    float Aspect = 0;                     // cell width / cell height in pixels
};

// What the FreeType rasteriser gave for one atlas, kept by the font list: a font built again
// the same way (every GUI reset builds its font anew) takes it in place of rasterising again.
struct TKarst3D_FontRaster
{
    std::string Face, Charset;
    uint32_t Size = 0, Side = 0; // Side 0: nothing kept
    int32_t Flags = 0;
    float Scale = 1;
    std::vector<uint8_t> Coverage;
    std::array<TKarst3D_Glyph, 256> Glyphs{};
    std::array<bool, 256> Clipped{};
    int32_t ClippedCount = 0;
};

class TKarst3D_Font
{
public:
    TKarst3D_Font() = default;
    void SetTextures(TKarst3D_Textures* textures) { Textures = textures; }
    // Appends the atlas slot "Font\<face>-<size>", rasterises into it and fills CharMap.
    void Build(const std::string& face, const std::string& charset, uint32_t size, int32_t flags,
               TKarst3D_GlyphRasterizer& rasterizer, TKarst3D_FontRaster* kept = nullptr);
    // Fills the slot's atlas. A face that cannot be had logs "Unable to make font ..." and
    // leaves the font not ready. With kept, a raster kept for the same face, characters, size,
    // flags and atlas serves in place of the rasteriser, and one made is kept there.
    void CreateTexture(const std::string& face, const std::string& charset, uint32_t size, int32_t flags, int32_t slot,
                       TKarst3D_GlyphRasterizer& rasterizer, TKarst3D_FontRaster* kept = nullptr);
    // CharMap[c] := first position of c in Charset, or -1.
    void BuildCharMap();
    // True for exactly "<#RRGGBB>" (hex digits in either case).
    static bool ParseColourTag(std::string_view candidate, int32_t& red, int32_t& green, int32_t& blue);
    // One quad per drawable character; k is the horizontal factor of the GUI camera.
    void DrawText(std::string_view text, float x, float y, float size, float k, TKarst3D_QuadTarget& target);
    // Width in percent of the screen width; tags and undrawable characters take none.
    float TextWidth(std::string_view text, float size) const;

    TKarst3D_Textures* Textures = nullptr;
    std::array<TKarst3D_Glyph, 256> Glyphs{};
    std::array<int32_t, 256> CharMap{};
    std::string Charset;
    uint32_t AtlasWidth = 0, AtlasHeight = 0;
    float Scale = 1;
    bool Ready = false;
    std::string TextureName;
    int32_t TextureIndex = -1;

private:
    uint32_t ChooseSide(const std::string& charset, uint32_t size, int32_t flags);
    // The number of characters that did not fit.
    int32_t PackCells(TKarst3D_GlyphRasterizer& rasterizer, int32_t flags, uint32_t side,
                      std::vector<uint8_t>& coverage);
    void ReportClipped(int32_t clipped) const;
    void FillAtlas(int32_t slot, const std::vector<uint8_t>& coverage, uint32_t side);
    void SetTagColour(bool tagged, int32_t red, int32_t green, int32_t blue);

    std::array<bool, 256> Clipped{}; // cells that did not fit the atlas: never drawn
};

class TKarst3D_FontList
{
public:
    // Fonts are rasterised with FreeType and the shipped face below dataPath (the engine's
    // data path, with its trailing delimiter) as the fallback.
    explicit TKarst3D_FontList(const std::string& dataPath);
    ~TKarst3D_FontList();
    void SetTextures(TKarst3D_Textures* textures) { Textures = textures; }
    // Where text quads go (not owned; nullptr draws through no renderer).
    void SetQuadTarget(TKarst3D_QuadTarget* target) { QuadTarget = target; }
    void SetRasterizerFactory(TKarst3D_RasterizerFactory factory) { RasterizerFactory = std::move(factory); }
    // Builds and appends a font (also one that could not be made); its index.
    int32_t Add(const std::string& face, const std::string& charset, uint32_t size, int32_t flags);
    // Frees the fonts; their atlases stay in the texture cache.
    void Clear() { Fonts.clear(); }
    // Aligns (a TKarst3D_TextAlign; other numbers as taNone) and draws; an index outside the
    // list draws nothing.
    void DrawText(int32_t index, std::string_view text, float x, float y, float size, uint8_t align);
    int32_t Count() const { return static_cast<int32_t>(Fonts.size()); }
    // nullptr for an index outside the list.
    TKarst3D_Font* Font(int32_t index) const;

    TKarst3D_Textures* Textures = nullptr;
    std::vector<std::unique_ptr<TKarst3D_Font>> Fonts;
    std::string FallbackFontFile; // the shipped face; set from the data path at creation

private:
    TKarst3D_QuadTarget* QuadTarget = nullptr;
    TKarst3D_RasterizerFactory RasterizerFactory;
    TKarst3D_FontRaster Kept; // the last FreeType raster
    std::string KeptFallback; // the fallback face it was made with
};

// The horizontal factor of the GUI camera: percent of the screen width to camera units.
constexpr float kGUIAspect = 1.3333f;
