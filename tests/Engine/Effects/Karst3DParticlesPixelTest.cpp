// Particle emitters drawn by the scene pass on a real device and read back.
#include "Karst3DParticles.h"
#include "Karst3DTexture.h"
#include "RenderPixelRig.h"

#include <vector>

namespace
{
constexpr D3DCOLOR kBlack = 0xFF000000u;

// The camera at the origin looks down +z with a 90 degree field: at z = 100 the screen
// spans -100..100 in both directions, 0.32 pixels per unit.
class ParticlePixels : public RenderPixelRig
{
protected:
    void SetUp() override
    {
        RenderPixelRig::SetUp();
        Textures.Initialize(&Screen, nullptr);
        Render.UseLighting = false;
        Camera.Width = Camera.Height = kSize;
    }

    TKarst3D_ParticleEmitter& AddEmitter(uint8_t type, int32_t slots)
    {
        TKarst3D_ParticleEmitter& e = *Particles.Get(Particles.Add("e"));
        e.ParticleType = type;
        e.Texture = -1;
        e.SetMaxParticles(slots);
        return e;
    }
    static TKarst3D_Particle& Place(TKarst3D_ParticleEmitter& e, int32_t slot, const D3DXVECTOR3& at, float size,
                                    const D3DCOLORVALUE& colour)
    {
        e.Spawn(slot);
        TKarst3D_Particle& p = e.Particles[static_cast<size_t>(slot)];
        p.Position = at;
        p.Rotation = D3DXVECTOR3{0, 0, 0};
        p.Scale = D3DXVECTOR3{size, size, 1};
        p.Colour = p.EndColour = colour;
        p.Life = p.StartLife = 1;
        return p;
    }
    std::vector<uint32_t> Draw()
    {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        Dev->BeginScene();
        Render.Render(&Camera);
        Dev->EndScene();
        return ReadBack();
    }
    // An 8 x 8 texture of four 4 x 4 cells: red, green (top row), blue, white.
    int32_t SheetTexture()
    {
        int32_t index = Textures.Add(tkStatic);
        auto* sheet = dynamic_cast<TKarst3D_StaticTexture*>(Textures.Get(index));
        if (sheet == nullptr || !sheet->CreateEmpty(&Screen, 8, 8, "sheet")) {
            ADD_FAILURE() << "no sheet texture";
            return -1;
        }
        const uint8_t cells[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* c = cells[(y / 4) * 2 + x / 4];
                SetTexturePixel(sheet->Texture.Get(), x, y, c[0], c[1], c[2], 255);
            }
        sheet->BuildMipChain();
        return index;
    }
};

TEST_F(ParticlePixels, SpritesTakeTheirColourFromTheAmbientLight)
{
    TKarst3D_ParticleEmitter& e = AddEmitter(ptSprites, 2);
    Place(e, 0, {-50, 0, 100}, 40, {255, 0, 0, 255});
    Place(e, 1, {50, 0, 100}, 40, {0, 300, 0, 255}); // beyond 255: packed as 255
    std::vector<uint32_t> pixels = Draw();
    EXPECT_TRUE(ColorNear(Pixel(pixels, 16, 32), 0xFFFF0000u, 2));
    EXPECT_TRUE(ColorNear(Pixel(pixels, 48, 32), 0xFF00FF00u, 2));
    EXPECT_EQ(Pixel(pixels, 32, 32), kBlack);
    EXPECT_EQ(Pixel(pixels, 16, 4), kBlack);
    DWORD ambient = 0;
    Dev->GetRenderState(D3DRS_AMBIENT, &ambient);
    EXPECT_EQ(ambient, 0xFFFFFFFFu);
}

// The sheet quad hangs from its corner: from the particle to +x and down.
TEST_F(ParticlePixels, SheetFramesPickTheirCell)
{
    TKarst3D_ParticleEmitter& e = AddEmitter(ptSprites, 1);
    e.Texture = SheetTexture();
    e.TextureColumns = e.TextureRows = 2;
    e.RandomFrame = true;
    const struct
    {
        int32_t Frame;
        D3DCOLOR Colour;
    } cases[] = {{0, 0xFFFF0000u}, {1, 0xFF00FF00u}, {2, 0xFF0000FFu}, {3, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        Place(e, 0, {0, 0, 100}, 50, {255, 255, 255, 255}).Frame = c.Frame;
        std::vector<uint32_t> pixels = Draw();
        EXPECT_TRUE(ColorNear(Pixel(pixels, 40, 40), c.Colour, 8)) << c.Frame;
        EXPECT_EQ(Pixel(pixels, 24, 24), kBlack) << "nothing up and left of the corner";
    }
}

TEST_F(ParticlePixels, RibbonJoinsLiveNeighbours)
{
    TKarst3D_ParticleEmitter& e = AddEmitter(ptRibbon, 2);
    Place(e, 0, {-60, 0, 100}, 20, {0, 0, 255, 255});
    Place(e, 1, {60, 0, 100}, 20, {255, 255, 0, 255});
    ASSERT_EQ(e.Particles[0].Next, 1);
    std::vector<uint32_t> pixels = Draw();
    EXPECT_TRUE(ColorNear(Pixel(pixels, 32, 32), 0xFFFFFF00u, 2)) << "the band takes the later particle's colour";
    EXPECT_EQ(Pixel(pixels, 32, 20), kBlack) << "as high as twice the x scale";

    e.Particles[1].Alive = false;
    pixels = Draw();
    EXPECT_EQ(Pixel(pixels, 32, 32), kBlack);
}

TEST_F(ParticlePixels, LinesTrailBehindTheVelocity)
{
    TKarst3D_ParticleEmitter& e = AddEmitter(ptLines, 1);
    TKarst3D_Particle& p = Place(e, 0, {-60, 0, 100}, 120, {255, 0, 0, 255});
    p.Velocity = D3DXVECTOR3{-1, 0, 0}; // tail at -60 + 120 = 60
    std::vector<uint32_t> pixels = Draw();
    auto redInColumn = [&](int x) {
        for (int y = 30; y <= 34; ++y)
            if (ColorNear(Pixel(pixels, UINT(x), UINT(y)), 0xFFFF0000u, 8))
                return true;
        return false;
    };
    EXPECT_TRUE(redInColumn(32));
    EXPECT_TRUE(redInColumn(40));
    EXPECT_FALSE(redInColumn(60));
}
}
