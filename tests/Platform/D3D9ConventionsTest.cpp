// Direct3D's rasterisation conventions on the GL device, proven by reading pixels back.
#include "D3D9TestFixture.h"

TEST_F(D3D9Device, ClearFillsTheTargetWhateverTheWriteMasks)
{
    Create();
    // GL applies its write masks to glClear while Direct3D's Clear ignores them, so a clear passed
    // straight through would leave both pixels unfilled here.
    Dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 0, 0), 0xFF336699u);
    EXPECT_EQ(Pixel(pixels, 15, 15), 0xFF336699u);
}

TEST_F(D3D9Device, PretransformedQuadCoversExactlyItsPixels)
{
    Create();
    PlainStates();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Dev->SetTexture(0, nullptr);
    DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
    const auto pixels = ReadBack();
    // Reads two pixels past the quad's right and bottom edges, so a half-pixel shift shows as a
    // gap at 0 or a spill at 4.
    for (UINT y = 0; y < 6; ++y)
        for (UINT x = 0; x < 6; ++x)
            EXPECT_EQ(Pixel(pixels, x, y), x < 4 && y < 4 ? 0xFFFFFFFFu : 0xFF000000u) << x << "," << y;
}

TEST_F(D3D9Device, BackBufferRowZeroIsTheTop)
{
    Create();
    PlainStates();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The band covers rows 0 and 1 only; since GL counts rows from the bottom, an unflipped result
    // would show it at row 15.
    DrawScreenQuad(0, 0, 16, 2, 0xFFFF0000);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 8, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, 8, 15), 0xFF000000u);
}
