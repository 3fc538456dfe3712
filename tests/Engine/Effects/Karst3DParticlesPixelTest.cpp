// Particle emitters drawn by the scene pass on a real device and read back.
#include "Karst3DCamera.h"
#include "Karst3DUtils.h"
#include "PlatformRandom.h"
#include "Karst3DParticles.h"
#include "Karst3DTexture.h"
#include "RenderPixelRig.h"

#include <cstdlib>
#include <vector>

namespace
{
// The clear colour. The drawn colours differ from it, so a pixel exactly equal to it counts as
// untouched.
constexpr D3DCOLOR kBlack = 0xFF000000u;

// The camera at the origin looks down +z with a 90 degree field: at z = 100 the screen
// spans -100..100 in both directions, 0.32 pixels per unit.
class ParticlePixels : public RenderPixelRig
{
protected:
    void SetUp() override
    {
        RenderPixelRig::SetUp();
        Render.UseLighting = false;
        // The picture is square, so at z = 100 a point lands at column 32 + 0.32x and row 32 -
        // 0.32y; x = -50 gives column 16. The pixel positions in the tests below follow from this.
        Camera.Width = Camera.Height = kSize;
    }

    TKarst3D_ParticleEmitter& AddEmitter(uint8_t type, int32_t slots)
    {
        TKarst3D_ParticleEmitter& e = *Particles.Get(Particles.Add("e"));
        e.ParticleType = type;
        // -1 stands for no texture; tests that need one set it afterwards.
        e.Texture = -1;
        // Place indexes Particles by slot, so the slots have to exist before it is called.
        e.SetMaxParticles(slots);
        return e;
    }
    static TKarst3D_Particle& Place(TKarst3D_ParticleEmitter& e, int32_t slot, const D3DXVECTOR3& at, float size,
                                    const D3DCOLORVALUE& colour)
    {
        // Spawn goes first, since the lines below overwrite what it chose. Velocity and Frame are
        // not overwritten here, so a test that depends on them sets them through the returned
        // reference.
        e.Spawn(slot);
        TKarst3D_Particle& p = e.Particles[static_cast<size_t>(slot)];
        p.Position = at;
        p.Rotation = D3DXVECTOR3{0, 0, 0};
        p.Scale = D3DXVECTOR3{size, size, 1};
        // Equal start and end colours, with life at its full value, leave no fading to reckon
        // with.
        p.Colour = p.EndColour = colour;
        p.Life = p.StartLife = 1;
        return p;
    }
    std::vector<uint32_t> Draw()
    {
        // Depth is cleared along with colour, so a second picture within one test does not depend
        // on the first.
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
            // ADD_FAILURE marks the test as failed but carries on; the -1 returned then means no
            // texture.
            ADD_FAILURE() << "no sheet texture";
            return -1;
        }
        const uint8_t cells[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Row of cells times 2 plus column: x = 5, y = 2 gives 0 x 2 + 1 = 1, green, and x
                // = 1, y = 6 gives 1 x 2 + 0 = 2, blue.
                const uint8_t* c = cells[(y / 4) * 2 + x / 4];
                SetTexturePixel(sheet->Texture.Get(), x, y, c[0], c[1], c[2], 255);
            }
        // Comes after the pixels are written, so that the smaller levels are made from the
        // finished cells.
        sheet->BuildMipChain();
        return index;
    }
};

TEST_F(ParticlePixels, SpritesTakeTheirColourFromTheAmbientLight)
{
    TKarst3D_ParticleEmitter& e = AddEmitter(ptSprites, 2);
    // The two sprites land around columns 16 and 48 of row 32, leaving the middle column black
    // between them.
    Place(e, 0, {-50, 0, 100}, 40, {255, 0, 0, 255});
    Place(e, 1, {50, 0, 100}, 40, {0, 300, 0, 255}); // beyond 255: packed as 255
    std::vector<uint32_t> pixels = Draw();
    EXPECT_TRUE(ColorNear(Pixel(pixels, 16, 32), 0xFFFF0000u, 2));
    EXPECT_TRUE(ColorNear(Pixel(pixels, 48, 32), 0xFF00FF00u, 2));
    EXPECT_EQ(Pixel(pixels, 32, 32), kBlack);
    EXPECT_EQ(Pixel(pixels, 16, 4), kBlack);
    // The pass has to leave the ambient light white again, or the last sprite's colour would tint
    // what is lit after it.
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
        // The corner lands at pixel (32, 32), and 50 units are 16 pixels, so the quad reaches to
        // 48 and (40, 40) is its middle, away from the filtered cell edges.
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
    // Placing slot 1 links slot 0 to it. ASSERT stops the test here, since without the link there
    // is no band to look at.
    ASSERT_EQ(e.Particles[0].Next, 1);
    std::vector<uint32_t> pixels = Draw();
    // The band runs from about column 13 to 51. A scale of 20 reaches 6.4 pixels above and below
    // row 32, so row 20 stays black.
    EXPECT_TRUE(ColorNear(Pixel(pixels, 32, 32), 0xFFFFFF00u, 2)) << "the band takes the later particle's colour";
    EXPECT_EQ(Pixel(pixels, 32, 20), kBlack) << "as high as twice the x scale";

    // A dead end breaks the link, although the other particle still lives.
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
    // A line is so thin that rounding decides which row it falls in, so a few rows around the
    // middle are searched.
    auto redInColumn = [&](int x) {
        for (int y = 30; y <= 34; ++y)
            if (ColorNear(Pixel(pixels, UINT(x), UINT(y)), 0xFFFF0000u, 8))
                return true;
        return false;
    };
    // The line covers about columns 13 to 51, so 32 and 40 are on it and 60 is past its tail.
    EXPECT_TRUE(redInColumn(32));
    EXPECT_TRUE(redInColumn(40));
    EXPECT_FALSE(redInColumn(60));
}

// What the emitter drawing did before it drew in one batch: a draw with its own world
// matrix per particle, coloured through the ambient light (lines one by one).
void DrawOneByOne(TKarst3D_Render& render, TKarst3D_Textures& textures, IDirect3DDevice9* device,
                  const TKarst3D_ParticleEmitter& e, const D3DXVECTOR3& cameraAngles)
{
    device->SetFVF(kFVFLitVertex);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    // With a white material, the ambient light set for each particle below decides its colour.
    render.SetMaterialColours({1, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 1, 0});
    textures.SetTexture(-1);
    textures.SetTexture(e.Texture);
    textures.SetBlendMode(e.BlendMode);
    // Setting the blend mode can turn depth writes on again, so they are switched off a second
    // time, after it.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    const bool sheet = e.TextureColumns > 1 || e.TextureRows > 1;
    for (int32_t slot = 0; slot < e.ParticleCount(); ++slot) {
        const TKarst3D_Particle& p = e.Particles[size_t(slot)];
        if (e.ParticleType == ptRibbon) {
            // This check comes before Next is used as an index, and it also decides about dead
            // particles, so the ribbon branch needs no test of Alive.
            if (!RibbonLinked(e, slot))
                continue;
            const TKarst3D_Particle& b = e.Particles[size_t(p.Next)];
            device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(b.Colour));
            // The corners are already world positions, hence the zero position and angles and the
            // scale of 1 in the draw. Each end is as high as its own particle's x scale asks, so a
            // band can taper.
            TKarst3D_UVQuad band{{{p.Position.x, p.Position.y + p.Scale.x, p.Position.z},
                                  {p.Position.x, p.Position.y - p.Scale.x, p.Position.z},
                                  {b.Position.x, b.Position.y + b.Scale.x, b.Position.z},
                                  {b.Position.x, b.Position.y - b.Scale.x, b.Position.z}},
                                 {1, 1, 0, 0},
                                 {0, 1, 0, 1}};
            render.DrawQuadUV(band, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
            continue;
        }
        if (!p.Alive)
            continue;
        if (e.ParticleType == ptLines) {
            textures.SetTexture(-1); // blending off, so the mode below comes back with depth writes on
            textures.SetBlendMode(e.BlendMode);
            // The line carries its own colours at its two ends, so lighting, and with it the
            // ambient colour, is off.
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
            // The tail lies against the velocity, at a distance scaled by the x scale: x = -60,
            // scale 120 and velocity -1 give -60 + 120 = 60.
            const D3DXVECTOR3 tail{p.Position.x - p.Scale.x * p.Velocity.x, p.Position.y - p.Scale.x * p.Velocity.y,
                                   p.Position.z - p.Scale.x * p.Velocity.z};
            render.DrawLineColours(p.Position, tail, ParticleLineColour(p.Colour), ParticleLineColour(p.EndColour));
            continue;
        }
        device->SetRenderState(D3DRS_AMBIENT, ParticleAmbient(p.Colour));
        // Yaw and pitch come from the camera, so the sprite faces it; only the roll is the
        // particle's own.
        const D3DXVECTOR3 angles{cameraAngles.x, cameraAngles.y, p.Rotation.z};
        if (sheet) {
            const TKarst3D_FrameUV uv = e.GetFrameUV(slot);
            // The quad spans 0 to 1 in x and 0 to -1 in y, with the right-hand corners first, so
            // the frame's texture edges are listed in that same order.
            TKarst3D_UVQuad quad{{{1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {0, -1, 0}},
                                 {uv.Right, uv.Right, uv.Left, uv.Left},
                                 {uv.Top, uv.Bottom, uv.Top, uv.Bottom}};
            render.DrawQuadUV(quad, p.Position, angles, p.Scale);
        } else {
            render.DrawQuad(p.Position, angles, p.Scale);
        }
    }
    // Leaves no texture, white ambient light and lighting off behind for whatever is drawn next.
    textures.SetTexture(-1);
    device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}

// Pixels whose channels differ by more than the tolerance.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance)
{
    int count = 0;
    // Both pictures must have the same size, since the length of the first one drives the loop.
    // The shifts 0, 8 and 16 take the three colour channels; alpha is not compared.
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > tolerance) {
                ++count;
                // One channel is enough, so a pixel counts once even when several channels differ.
                break;
            }
    return count;
}

// Forty overlapping, rolled, scaled and tinted particles of each kind, blended, under a
// turned camera: the batch gives the very picture the draws one by one gave.
TEST_F(ParticlePixels, OneBatchPerEmitterDrawsWhatOneDrawPerParticleDrew)
{
    const struct
    {
        const char* Name;
        uint8_t Type;
        bool Sheet;
        int32_t BlendMode;
    } cases[] = {{"sprites", ptSprites, false, 0},
                 {"sheet sprites", ptSprites, true, 1},
                 {"ribbon", ptRibbon, false, 0},
                 {"lines", ptLines, false, 1}};
    Camera.Rotation = D3DXVECTOR3{0.2f, -0.15f, 0};
    for (const auto& c : cases) {
        // The emitter of the previous kind would otherwise be drawn into this picture too.
        Particles.Clear();
        TKarst3D_ParticleEmitter& e = AddEmitter(c.Type, 40);
        e.Texture = SheetTexture();
        e.BlendMode = c.BlendMode;
        e.TextureColumns = e.TextureRows = c.Sheet ? 2 : 0;
        e.RandomFrame = true;
        // Seeded after the emitter is made, because making one reseeds the generator; the other
        // order would give different particles on each run.
        Platform::SetRandSeed(7);
        for (int32_t slot = 0; slot < 40; ++slot) {
            TKarst3D_Particle& p = Place(e, slot, RandomVec3({-60, -60, 110}, {60, 60, 160}), 10 + RandomFloat(30),
                                         {RandomFloat(300), RandomFloat(255), RandomFloat(255), 255});
            p.Rotation.z = RandomFloat(6.28f);
            // The factor lies between 0.5 and 1.5, so width and height differ and a mix-up of the
            // two axes would show.
            p.Scale.y *= 0.5f + RandomFloat(1);
            p.Velocity = RandomVec3({-1, -1, 0}, {1, 1, 0});
            p.EndColour = {RandomFloat(255), RandomFloat(255), RandomFloat(255), 255};
            p.Frame = Platform::Random(4);
        }
        e.Particles[13].Alive = false; // a gap: the ribbon breaks there
        const std::vector<uint32_t> batched = Draw();

        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
        Dev->BeginScene();
        // Runs the scene pass with its last two switches off, so that the particles can then be
        // drawn by hand, once, under the same camera.
        Render.RenderScene(&Camera, true, true, true, true, false, false);
        DrawOneByOne(Render, Textures, Dev.Get(), e, Camera.Rotation);
        Dev->EndScene();
        const std::vector<uint32_t> oneByOne = ReadBack();
        // The tolerance is 0: blending adds up over overlapping particles, so a change in their
        // order or colour can show in the picture.
        EXPECT_EQ(Differing(batched, oneByOne, 0), 0) << c.Name;
        // Two black pictures would match as well, so more than 100 pixels must differ clearly from
        // the clear colour.
        EXPECT_GT(Differing(batched, std::vector<uint32_t>(batched.size(), kBlack), 8), 100) << c.Name << " drew";
    }
}

// Runs of emitters of one kind, texture and blend mode, turned to the camera or freely, with
// runs of other kinds, textures and blend modes between them, and two line emitters without
// a texture (the first draws with depth writes, the second without): the scene pass gives the
// picture that drawing each emitter on its own gives.
TEST_F(ParticlePixels, RunsOfEmittersDrawWhatEachEmitterDrewOnItsOwn)
{
    const int32_t sheet = SheetTexture();
    // The order of the rows matters, since neighbours that agree form a run. The first three
    // differ only in how they turn, rows four and five agree in full, and so do the two ribbons
    // and the two line emitters.
    const struct
    {
        uint8_t Type;
        int32_t Texture, BlendMode, Columns;
        uint8_t Mode;
    } kinds[] = {{ptSprites, sheet, 1, 2, roFaceCamera}, {ptSprites, sheet, 1, 2, roFree},
                 {ptSprites, sheet, 1, 2, roFaceCamera}, {ptSprites, sheet, 0, 0, roFaceCamera},
                 {ptSprites, sheet, 0, 0, roFaceCamera}, {ptRibbon, sheet, 1, 0, roFaceCamera},
                 {ptRibbon, sheet, 1, 0, roFaceCamera},  {ptLines, -1, 1, 0, roFaceCamera},
                 {ptLines, -1, 1, 0, roFaceCamera},      {ptSprites, -1, 1, 0, roFaceCamera},
                 {ptSprites, sheet, 1, 0, roFree}};
    Camera.Rotation = D3DXVECTOR3{-0.1f, 0.2f, 0};
    for (const auto& kind : kinds) {
        TKarst3D_ParticleEmitter& e = AddEmitter(kind.Type, 12);
        // The count has already grown by the new emitter, so the seeds run 12, 13 and so on, and
        // equal rows still get different particles.
        Platform::SetRandSeed(11 + Particles.Count()); // a new emitter reseeds from the clock
        e.Texture = kind.Texture;
        e.BlendMode = kind.BlendMode;
        e.TextureColumns = e.TextureRows = kind.Columns;
        e.RandomFrame = true;
        e.RotationMode = kind.Mode;
        for (int32_t slot = 0; slot < 12; ++slot) {
            TKarst3D_Particle& p = Place(e, slot, RandomVec3({-70, -70, 110}, {70, 70, 170}), 8 + RandomFloat(25),
                                         {RandomFloat(300), RandomFloat(255), RandomFloat(255), 255});
            p.Rotation = RandomVec3({-3, -3, -3}, {3, 3, 3});
            p.Scale.y *= 0.5f + RandomFloat(1);
            p.Velocity = RandomVec3({-1, -1, -0.2f}, {1, 1, 0.2f});
            p.EndColour = {RandomFloat(255), RandomFloat(255), RandomFloat(255), 255};
            p.Frame = Platform::Random(4);
        }
        // A gap in the middle of each emitter, so dead slots have to be skipped within a run as
        // well.
        e.Particles[5].Alive = false;
    }
    const std::vector<uint32_t> together = Draw();

    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    Dev->BeginScene();
    Render.RenderScene(&Camera, true, true, true, true, false, false);
    // The emitters are drawn here outside the pass that would choose the vertex format, so it is
    // set by hand first.
    Dev->SetFVF(kFVFLitVertex);
    // The order of creation is kept: with blending, another order could change the picture.
    for (int32_t i = 0; i < Particles.Count(); ++i)
        Render.DrawEmitter(i);
    Dev->EndScene();
    const std::vector<uint32_t> apart = ReadBack();
    EXPECT_EQ(Differing(together, apart, 0), 0);
    // Guards against two empty pictures passing as equal.
    EXPECT_GT(Differing(together, std::vector<uint32_t>(together.size(), kBlack), 8), 400) << "drew";
}

// Sprites strewn over three times the view, many wholly outside it and some across its edges
// (the camera turned, the sprites rolled and of any size, sheet frames too): the scene pass
// sends only those that can reach the view, and the picture and the count of triangles are
// those of drawing every sprite.
TEST_F(ParticlePixels, SpritesOutsideTheViewAreLeftOutUnseen)
{
    const int32_t sheet = SheetTexture();
    Camera.Rotation = D3DXVECTOR3{0.15f, -0.1f, 0};
    // Whole-texture sprites first, then sheet frames, which hang from a corner instead of lying
    // around their position. Both emitters stay, so 600 sprites are drawn together.
    for (int32_t columns : {0, 2}) {
        TKarst3D_ParticleEmitter& e = AddEmitter(ptSprites, 300);
        Platform::SetRandSeed(21 + columns);
        e.Texture = sheet;
        e.BlendMode = 1;
        e.TextureColumns = e.TextureRows = columns;
        e.RandomFrame = true;
        for (int32_t slot = 0; slot < 300; ++slot) {
            // With the 90 degree field the view reaches about as far sideways as it is deep, 105
            // to 160 here, while positions go out to 330. Sizes up to 62 let some sprites cross
            // the edges.
            TKarst3D_Particle& p = Place(e, slot, RandomVec3({-330, -330, 105}, {330, 330, 160}), 2 + RandomFloat(60),
                                         {RandomFloat(255), RandomFloat(255), RandomFloat(255), 255});
            p.Rotation.z = RandomFloat(6.28f);
            p.Scale.y *= 0.3f + RandomFloat(1.4f);
            p.Frame = Platform::Random(4);
        }
    }
    D3D9Statistics sent{}, all{};
    // Both counters start from zero right before the pass: PolyCount is kept by the renderer, and
    // the statistics by the device.
    Render.PolyCount = 0;
    Dev->ResetStatistics();
    const std::vector<uint32_t> culled = Draw();
    Dev->GetStatistics(&sent);
    // Saved now, because the counter is reset for the second picture.
    const int32_t culledPolygons = Render.PolyCount;

    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    Dev->BeginScene();
    Render.RenderScene(&Camera, true, true, true, true, false, false);
    // Reset after the scene pass, so that only the emitters drawn below are counted.
    Render.PolyCount = 0;
    Dev->ResetStatistics();
    Dev->SetFVF(kFVFLitVertex);
    for (int32_t i = 0; i < Particles.Count(); ++i)
        Render.DrawEmitter(i);
    Dev->GetStatistics(&all);
    Dev->EndScene();
    const std::vector<uint32_t> everything = ReadBack();
    EXPECT_EQ(Differing(culled, everything, 0), 0);
    EXPECT_GT(Differing(culled, std::vector<uint32_t>(culled.size(), kBlack), 8), 400) << "drew";
    // The renderer's own count includes the sprites it left out, so it does not depend on where
    // the camera looks; only the device's count shows the saving.
    EXPECT_EQ(culledPolygons, Render.PolyCount);
    // Two triangles for each of the 2 x 300 sprites, 1200 in total: drawing an emitter by itself
    // leaves none out.
    EXPECT_EQ(all.Primitives, 2u * 600);
    // Fewer than 600 triangles may reach the device in the scene pass, so a pass that stopped
    // leaving sprites out would fail here though its picture stayed right.
    EXPECT_LT(sent.Primitives, all.Primitives / 2) << "most lie outside";
}
}
