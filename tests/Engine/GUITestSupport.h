// Shared pieces of the font and GUI tests: a headless device behind a screen, a glyph
// rasteriser with fixed metrics, and a quad target that records every quad with the
// texture bound and the lighting states at the time.
#pragma once

#include "D3D9.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DFont.h"
#include "Karst3DRender.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace GUITest
{
// The headless screen at 64 x 48 (4:3).
class HeadlessScreen : public ::HeadlessScreen
{
public:
    HeadlessScreen() : ::HeadlessScreen(64, 48) {}
};

// Every character's cell is Widths[c] (default 10) x 20 pixels, or Height when set; Draw
// fills the cell with Coverage[c] (default 255) and remembers where it drew.
class FakeRasterizer : public TKarst3D_GlyphRasterizer
{
public:
    bool SelectFont(const std::string& face, int32_t pixelHeight, int32_t flags) override
    {
        Face = face;
        PixelHeight = pixelHeight;
        Flags = flags;
        return Makeable;
    }
    TKarst3D_GlyphExtent Measure(uint8_t character) override
    {
        auto width = Widths.find(character);
        return {width != Widths.end() ? width->second : 10, Height};
    }
    void Draw(uint8_t character, int32_t x, int32_t y, uint8_t* coverage, int32_t side) override
    {
        Drawn.push_back({character, x, y});
        auto value = Coverage.find(character);
        uint8_t fill = value != Coverage.end() ? value->second : 255;
        TKarst3D_GlyphExtent cell = Measure(character);
        for (int32_t ty = y; ty < y + cell.Height && ty < side; ++ty)
            for (int32_t tx = x; tx < x + FilledWidth(cell.Width) && tx < side; ++tx)
                coverage[size_t(ty) * size_t(side) + size_t(tx)] = fill;
    }
    int32_t FilledWidth(int32_t width) const { return FillLeftHalf ? width / 2 : width; }

    struct Cell
    {
        uint8_t Character;
        int32_t X, Y;
    };
    bool Makeable = true;
    bool FillLeftHalf = false;
    int32_t Height = 20;
    std::map<uint8_t, int32_t> Widths;
    std::map<uint8_t, uint8_t> Coverage;
    std::vector<Cell> Drawn;
    std::string Face;
    int32_t PixelHeight = 0, Flags = 0;
};

// A factory that hands out a copy of the given fake's settings.
inline TKarst3D_RasterizerFactory FakeFactory(const FakeRasterizer& settings)
{
    return [settings] { return std::make_unique<FakeRasterizer>(settings); };
}

struct RecordedQuad
{
    bool UV = false;
    TKarst3D_UVQuad Quad;
    D3DXVECTOR3 Position, Rotation, Scale;
    int32_t Texture = -1;
    DWORD Lighting = 0, Ambient = 0, AmbientSource = 0;
};

class RecordingQuads : public TKarst3D_QuadTarget
{
public:
    RecordingQuads(TKarst3D_Textures* textures = nullptr, IDirect3DDevice9* device = nullptr)
        : Textures(textures), Device(device)
    {}
    void DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale) override
    {
        Record(false, TKarst3D_UVQuad{}, position, rotation, scale);
    }
    void DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                    const D3DXVECTOR3& scale) override
    {
        Record(true, quad, position, rotation, scale);
    }
    size_t Count(bool uv) const
    {
        size_t n = 0;
        for (const RecordedQuad& quad : Quads)
            n += quad.UV == uv ? 1 : 0;
        return n;
    }

    std::vector<RecordedQuad> Quads;
    TKarst3D_Textures* Textures;
    IDirect3DDevice9* Device;

private:
    void Record(bool uv, const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                const D3DXVECTOR3& scale)
    {
        RecordedQuad recorded{uv, quad, position, rotation, scale};
        if (Textures != nullptr)
            recorded.Texture = Textures->GetCurrent();
        if (Device != nullptr) {
            Device->GetRenderState(D3DRS_LIGHTING, &recorded.Lighting);
            Device->GetRenderState(D3DRS_AMBIENT, &recorded.Ambient);
            Device->GetRenderState(D3DRS_AMBIENTMATERIALSOURCE, &recorded.AmbientSource);
        }
        Quads.push_back(recorded);
    }
};

// A 1 x 1 uncompressed 24-bit BMP, so any image loader can read it.
inline std::string TinyBitmap()
{
    const unsigned char bytes[] = {'B', 'M', 58,   0,    0, 0, 0, 0, 0,  0, 54, 0, 0, 0, 40,  0,   0,   0, 1,    0,
                                   0,   0,   1,    0,    0, 0, 1, 0, 24, 0, 0,  0, 0, 0, 4,   0,   0,   0, 0x13, 0x0B,
                                   0,   0,   0x13, 0x0B, 0, 0, 0, 0, 0,  0, 0,  0, 0, 0, 255, 255, 255, 0};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}
}
