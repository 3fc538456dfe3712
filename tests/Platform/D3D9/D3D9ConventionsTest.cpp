// Direct3D's rasterisation conventions on the GL device, proven by reading pixels back.
// A back buffer of the window's size is the window's own framebuffer (the D3D9BackBuffer
// tests run with it and with one of the device's own); one of another size is a framebuffer
// of its own, blitted at Present. The back buffer's tests hold in a real X11 window too.
#include "D3D9Internal.h"
#include "D3D9BackBufferFixture.h"
#include "TestSupport.h"

#include <tuple>

// The empty prefix gives names such as D3D9BackBuffer.BackBufferRowZeroIsTheTop/Window. A prefix
// would come before the suite's name, and the D3D9* filter below would no longer match these
// tests. That filter leaves out D3D9X11 itself, which would otherwise start itself again.
INSTANTIATE_TEST_SUITE_P(, D3D9BackBuffer, ::testing::Values(bbWindow, bbOwnFramebuffer), BackBufferKindName);

// Every device test, the back buffer's above all, in a real X11 window.
TEST(D3D9X11, DeviceTestsHoldInAnX11Window) { TestSupport::PassOnXvfb("D3D9*:-D3D9X11.*"); }

// Direct3D's Clear ignores the write masks, while glClear obeys GL's colour and depth masks, so
// the device has to lift them for the clear.
TEST_P(D3D9BackBuffer, ClearFillsTheTargetWhateverTheWriteMasks)
{
    Create();
    Dev->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699, 1.0f, 0);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 0, 0), 0xFF336699u);
    EXPECT_EQ(Pixel(pixels, 15, 15), 0xFF336699u);
}

TEST_P(D3D9BackBuffer, PretransformedQuadsFollowDirect3DPixelCentres)
{
    Create();
    PlainStates();
    // Pixel centres sit on integers: (0,0)-(4,4) covers pixels 0..3, (0.5,0.5)-(4.5,4.5) pixels 1..4.
    const struct
    {
        // A pixel n is covered when From <= n < To, so 1.25 to 3.25 covers 2 and 3. GL puts its
        // centres at n + 0.5, and without a correction the same quad would cover 1 and 2.
        float From, To;
        UINT First, Last;
    } cases[] = {{0, 4, 0, 3}, {0.5f, 4.5f, 1, 4}, {1.25f, 3.25f, 2, 3}};
    for (const auto& c : cases) {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawScreenQuad(c.From, c.From, c.To, c.To, 0xFFFFFFFF);
        const auto pixels = ReadBack();
        // Seven pixels each way reach past the last covered one, 4, so a quad that is too large
        // shows as well.
        for (UINT y = 0; y < 7; ++y)
            for (UINT x = 0; x < 7; ++x) {
                const bool inside = x >= c.First && x <= c.Last && y >= c.First && y <= c.Last;
                EXPECT_EQ(Pixel(pixels, x, y), inside ? 0xFFFFFFFFu : 0xFF000000u)
                    << "quad from " << c.From << " at " << x << "," << y;
            }
    }
}

TEST_P(D3D9BackBuffer, BackBufferRowZeroIsTheTop)
{
    Create();
    PlainStates();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Only the top two rows are red. GL counts rows from the bottom, so a missing flip would swap
    // the two colours checked below.
    DrawScreenQuad(0, 0, 16, 2, 0xFFFF0000);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 8, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, 8, 15), 0xFF000000u);
}

TEST_P(D3D9BackBuffer, CullModesNameTheWindingAsSeenOnScreen)
{
    Create();
    PlainStates();
    // Top-left, top-right, bottom-left: clockwise on a screen whose y grows downwards.
    const ScreenVertex clockwise[3] = {
        {0, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {16, 0, 0.5f, 1, 0xFFFFFFFF, 0, 0}, {0, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    // The mode names the winding that is thrown away: D3DCULL_CCW keeps this clockwise triangle
    // and D3DCULL_CW drops it. A flip of y on the way to GL reverses the winding, so the device
    // must allow for it.
    const struct
    {
        DWORD Mode;
        bool Drawn;
    } cases[] = {{D3DCULL_NONE, true}, {D3DCULL_CCW, true}, {D3DCULL_CW, false}};
    for (const auto& c : cases) {
        // Cleared for each case, or the white of an earlier draw would hide a triangle that was
        // culled.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Dev->SetRenderState(D3DRS_CULLMODE, c.Mode);
        Dev->SetFVF(kScreenFVF);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
        EXPECT_EQ(Pixel(ReadBack(), 2, 2), c.Drawn ? 0xFFFFFFFFu : 0xFF000000u) << "cull mode " << c.Mode;
    }
}

TEST_P(D3D9BackBuffer, DepthRangeIsZeroToOneAndTheDefaultTestIsLessEqual)
{
    Create();
    Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // No transform is set, so the default identity matrices make these positions clip coordinates:
    // the quad fills the target and z is the depth tested.
    auto quad = [&](float z, D3DCOLOR color) {
        const ColorVertex v[4] = {
            {-1, 1, z, color, 0, 0}, {1, 1, z, color, 1, 0}, {-1, -1, z, color, 0, 1}, {1, -1, z, color, 1, 1}};
        Dev->SetFVF(kColorFVF);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
    };
    // GL's own depth range of -1 to 1 would keep this quad, so a black pixel shows that the range
    // starts at 0.
    quad(-0.25f, 0xFFFF0000); // in front of the near plane: clipped in Direct3D
    EXPECT_EQ(Pixel(ReadBack(), 8, 8), 0xFF000000u);
    quad(0.5f, 0xFF00FF00);
    quad(0.5f, 0xFF0000FF);  // equal depth passes LESSEQUAL
    quad(0.75f, 0xFFFF0000); // behind: fails
    // Blue proves two things at once: the second quad won the tie at 0.5, and the red one at 0.75
    // did not cover it.
    EXPECT_EQ(Pixel(ReadBack(), 8, 8), 0xFF0000FFu);
}

TEST_P(D3D9BackBuffer, TextureRowZeroAndRenderTargetsKeepTheTopAtTheTop)
{
    Create();
    PlainStates();
    ComPtr<IDirect3DTexture9> target;
    ComPtr<IDirect3DSurface9> level, backBuffer;
    DrawIntoNewTarget(8, target, level, backBuffer);
    // Setting a render target also sets the viewport to the whole of it, 8 by 8 here and 16 wide
    // again once the back buffer returns.
    D3DVIEWPORT9 viewport;
    Dev->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 8u);
    EXPECT_EQ(viewport.Height, 8u);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
    DrawScreenQuad(0, 0, 8, 4, 0xFFFF0000); // top half red
    const auto inTarget = ReadBack();
    EXPECT_EQ(Pixel(inTarget, 4, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(inTarget, 4, 6), 0xFF0000FFu);

    // The texture must stop being the render target before it is sampled, as reading a texture
    // while drawing into it gives undefined results.
    ASSERT_EQ(Dev->SetRenderTarget(0, backBuffer.Get()), D3D_OK);
    Dev->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 16u);
    Dev->SetTexture(0, target.Get());
    // Each texel covers two pixels each way, so red texel rows 0 to 3 become pixel rows 0 to 7,
    // and rows 2 and 13 lie clear of the border.
    DrawScreenQuad(0, 0, 16, 16, 0xFFFFFFFF);
    const auto drawn = ReadBack();
    EXPECT_EQ(Pixel(drawn, 8, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(drawn, 8, 13), 0xFF0000FFu);
}

TEST_F(D3D9Device, PretransformedVerticesSkipLightingAndFog)
{
    Create();
    Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    Dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    Dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Either effect would change the red: lighting with no light set gives black, and linear fog
    // over its default range of 0 to 1 would make depth 0.9 nine tenths green.
    DrawScreenQuad(0, 0, 16, 16, 0xFFFF0000, 0.9f);
    EXPECT_EQ(Pixel(ReadBack(), 8, 8), 0xFFFF0000u);
}

TEST_F(D3D9Device, DrawsWithoutAStreamDoNothingAndDrawsOutsideAScenesStillHappen)
{
    Create();
    PlainStates();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Dev->SetFVF(kScreenFVF);
    // With no vertex buffer bound the draw reports success and leaves the picture alone, which
    // differs from the refused draws below.
    EXPECT_EQ(Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    EXPECT_EQ(Pixel(ReadBack(), 1, 1), 0xFF000000u);

    ComPtr<IDirect3DVertexBuffer9> buffer;
    ASSERT_EQ(Dev->CreateVertexBuffer(6 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFVF, D3DPOOL_MANAGED,
                                      buffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    void* data = nullptr;
    // An offset and size of 0 lock the whole buffer.
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    const ScreenVertex v[6] = {{0, 0, 0.5f, 1, 0xFF00FF00, 0, 0},   {16, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                               {0, 16, 0.5f, 1, 0xFF00FF00, 0, 0},  {16, 0, 0.5f, 1, 0xFF00FF00, 0, 0},
                               {16, 16, 0.5f, 1, 0xFF00FF00, 0, 0}, {0, 16, 0.5f, 1, 0xFF00FF00, 0, 0}};
    std::memcpy(data, v, sizeof v);
    buffer->Unlock();
    Dev->SetStreamSource(0, buffer.Get(), 0, sizeof(ScreenVertex));
    // Two triangles from vertex 1 need vertices 1 to 6, but the buffer ends at 5.
    EXPECT_EQ(Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3DERR_INVALIDCALL);          // past the end
    // 0x55555556 * 3 is 0x100000002, which wraps to 2 in 32 bits and would pass a bounds check
    // made on the wrapped value.
    EXPECT_EQ(Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 0x55555556), D3DERR_INVALIDCALL); // count overflows
    // Direct3D 9's primitive types run from 1 to 6.
    EXPECT_EQ(Dev->DrawPrimitive(D3DPRIMITIVETYPE(9), 0, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK); // no BeginScene
    EXPECT_EQ(Pixel(ReadBack(), 1, 1), 0xFF00FF00u);
    EXPECT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Device, WireframeDrawsEdgesOnly)
{
    Create();
    PlainStates();
    Dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawScreenQuad(2, 2, 14, 14, 0xFFFFFFFF);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 8, 2), 0xFFFFFFFFu);
    // The quad's two triangles share a diagonal that is drawn too, so the empty pixel must lie off
    // it whichever way it runs: 5 + 10 is 15, not the 16 of one diagonal, and x differs from y for
    // the other.
    EXPECT_EQ(Pixel(pixels, 5, 10), 0xFF000000u);
    DWORD fill = 0;
    Dev->GetRenderState(D3DRS_FILLMODE, &fill);
    EXPECT_EQ(fill, DWORD(D3DFILL_WIREFRAME));
}

TEST_P(D3D9BackBuffer, ClearsStayInsideTheViewportAndTheirRectangles)
{
    Create();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Right and bottom are exclusive, so this covers columns 2 to 4 and rows 1 and 2. It is
    // cleared while the viewport is still the whole target; the later viewport does not overlap it
    // and would cut it away.
    const RECT rect{2, 1, 5, 3};
    Dev->Clear(1, &rect, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    D3DVIEWPORT9 viewport{8, 10, 4, 4, 0, 1};
    ASSERT_EQ(Dev->SetViewport(&viewport), D3D_OK);
    // Without rectangles a clear fills just the viewport, columns 8 to 11 and rows 10 to 13.
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    const auto pixels = ReadBack();
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            D3DCOLOR expected = 0xFF000000;
            if (x >= 2 && x < 5 && y >= 1 && y < 3)
                expected = 0xFFFF0000;
            if (x >= 8 && x < 12 && y >= 10 && y < 14)
                expected = 0xFF00FF00;
            EXPECT_EQ(Pixel(pixels, x, y), expected) << x << "," << y;
        }
    // 10 + 8 is 18, past the 16 pixels of the target, so the viewport is refused and not trimmed.
    const D3DVIEWPORT9 outside{10, 10, 8, 8, 0, 1};
    EXPECT_EQ(Dev->SetViewport(&outside), D3DERR_INVALIDCALL);
}

TEST_P(D3D9BackBuffer, ViewportsPlaceTransformedGeometryFromTheTopLeft)
{
    Create();
    Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Covers columns 8 to 13 and rows 2 to 5. Clip y = 0 lands at 2 + 4/2 = 4, so rows 2 and 3 are
    // red and rows 4 and 5 blue.
    const D3DVIEWPORT9 viewport{8, 2, 6, 4, 0, 1};
    ASSERT_EQ(Dev->SetViewport(&viewport), D3D_OK);
    // The upper half of clip space in red, the lower in blue.
    const ColorVertex v[8] = {{-1, 1, 0.5f, 0xFFFF0000, 0, 0},  {1, 1, 0.5f, 0xFFFF0000, 0, 0},
                              {-1, 0, 0.5f, 0xFFFF0000, 0, 0},  {1, 0, 0.5f, 0xFFFF0000, 0, 0},
                              {-1, 0, 0.5f, 0xFF0000FF, 0, 0},  {1, 0, 0.5f, 0xFF0000FF, 0, 0},
                              {-1, -1, 0.5f, 0xFF0000FF, 0, 0}, {1, -1, 0.5f, 0xFF0000FF, 0, 0}};
    Dev->SetFVF(kColorFVF);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ColorVertex));
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v + 4, sizeof(ColorVertex));
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 8, 2), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, 13, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, 8, 4), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, 13, 5), 0xFF0000FFu);
    // The last four probes lie one pixel outside the left, right, top and bottom edges.
    EXPECT_EQ(Pixel(pixels, 7, 3), 0xFF000000u);
    EXPECT_EQ(Pixel(pixels, 14, 3), 0xFF000000u);
    EXPECT_EQ(Pixel(pixels, 10, 1), 0xFF000000u);
    EXPECT_EQ(Pixel(pixels, 10, 6), 0xFF000000u);
}

TEST_P(D3D9BackBuffer, PresentPutsTheTopRowAtTheTopOfTheWindow)
{
    Create(16, 16);
    PlainStates();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    DrawScreenQuad(0, 0, 16, 4, 0xFFFF0000); // the top four rows red
    ASSERT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The check is on what Present has shown, since a flip could also come in while the back
    // buffer is carried to the window.
    const auto column = ShownColumn(8);
    ASSERT_EQ(column.size(), 16u);
    for (size_t y = 0; y < 16; ++y)
        EXPECT_EQ(column[y], y < 4 ? 0xFFFF0000u : 0xFF0000FFu) << "row " << y;
}

// Rows, clear rectangles, winding and present agree whether the back buffer is the window
// or a framebuffer of its own.
TEST_F(D3D9Device, BothKindsOfBackBufferKeepTheConventions)
{
    // A window of the back buffer's own 16 pixels is drawn into directly; one of 32 makes the
    // device keep a framebuffer and scale it up at Present.
    const struct
    {
        int WindowSide;
        bool IsWindow;
    } cases[] = {{16, true}, {32, false}};
    for (const auto& c : cases) {
        Create(16, 16, 0, c.WindowSide);
        ASSERT_EQ(static_cast<D3D9Impl::Device*>(Dev.Get())->BackBufferIsWindow(), c.IsWindow) << c.WindowSide;
        PlainStates();
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        const RECT topRows{0, 0, 16, 4};
        Dev->Clear(1, &topRows, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
        // Clockwise on screen, in the lower right quarter: culled by CW, drawn by CCW.
        const ScreenVertex clockwise[3] = {
            {8, 8, 0.5f, 1, 0xFF00FF00, 0, 0}, {16, 8, 0.5f, 1, 0xFF00FF00, 0, 0}, {8, 16, 0.5f, 1, 0xFF00FF00, 0, 0}};
        Dev->SetFVF(kScreenFVF);
        // The culled draw comes first, so that (9,9) must still be blue before the drawn one turns
        // it green.
        Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
        EXPECT_EQ(Pixel(ReadBack(), 9, 9), 0xFF0000FFu) << c.WindowSide;
        Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
        const auto pixels = ReadBack();
        EXPECT_EQ(Pixel(pixels, 8, 0), 0xFFFF0000u) << c.WindowSide;
        EXPECT_EQ(Pixel(pixels, 8, 4), 0xFF0000FFu) << c.WindowSide;
        EXPECT_EQ(Pixel(pixels, 9, 9), 0xFF00FF00u) << c.WindowSide;
        ASSERT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        std::vector<uint32_t> shown;
        int width = 0, height = 0;
        ASSERT_TRUE(ReadPresented(Window, shown, width, height));
        ASSERT_EQ(width, c.WindowSide);
        EXPECT_EQ(shown[size_t(c.WindowSide) / 2], 0xFFFF0000u) << c.WindowSide;
        // Column 2 of the last row, index 15*16+2 = 242 or 31*32+2 = 994, keeps clear of the green
        // triangle on the right.
        EXPECT_EQ(shown[size_t(c.WindowSide - 1) * size_t(width) + 2], 0xFF0000FFu) << c.WindowSide;
        // The next case creates its device and window afresh with another size.
        Destroy();
    }
}

// A back buffer presented into a window of another size shows, texel for texel, what the
// driver's own scaling blit of it shows (the present draws it with a program of its own), the
// window larger or smaller, the back buffer's rows at the window's top.
TEST_F(D3D9Device, AScaledPresentShowsWhatTheDriversBlitShows)
{
    // None of these sides is a simple fraction or multiple of 256, so the linear filter's weights
    // change from pixel to pixel.
    for (int side : {251, 197, 301}) {
        Create(256, 256, 0, side);
        auto* device = static_cast<D3D9Impl::Device*>(Dev.Get());
        ASSERT_FALSE(device->BackBufferIsWindow());
        PlainStates();
        // Texels of their own, each far from its neighbours, so that every sampling weight shows.
        ComPtr<IDirect3DTexture9> noise;
        ASSERT_EQ(Dev->CreateTexture(256, 256, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, noise.ReleaseAndGetAddressOf(),
                                     nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(noise->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // A fixed seed gives the same noise on every run. The shift drops the generator's low
        // bits, which repeat after short cycles, and leaves 24 bits for red, green and blue.
        uint32_t state = 12345;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                state = state * 1103515245u + 12345u;
                // Rows are Pitch bytes apart, which may be more than 256 * 4, so the row is found
                // in bytes before the pointer is treated as texels.
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = state >> 8;
            }
        noise->UnlockRect(0);
        Dev->SetTexture(0, noise.Get());
        // At one texel to a pixel, point sampling brings the noise into the back buffer unblended.
        Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        DrawScreenQuad(0, 0, 256, 256, 0xFFFFFFFF);
        Dev->SetTexture(0, nullptr);
        // A plain red band over the top quarter makes the picture's top recognisable in the
        // window.
        DrawScreenQuad(0, 0, 256, 64, 0xFFFF0000);
        ASSERT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        std::vector<uint32_t> shown, blitted;
        int width = 0, height = 0;
        ASSERT_TRUE(ReadPresented(Window, shown, width, height));
        ASSERT_EQ(width, side);
        EXPECT_EQ(shown[0], 0xFFFF0000u) << side; // the top rows at the top

        // The blit overwrites the window, so it has to follow the reading of what Present showed.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, device->BackBufferFramebuffer());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The target's y runs from height down to 0: row 0 of the back buffer's framebuffer is its
        // top, while GL's window row 0 is at the bottom.
        glBlitFramebuffer(0, 0, 256, 256, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        ASSERT_TRUE(ReadPresented(Window, blitted, width, height));
        EXPECT_EQ(shown, blitted) << side;
        Destroy();
    }
}

// The first vertex is red and the last blue. GL's default takes a flat colour from the last
// vertex, which would show blue here.
TEST_F(D3D9Device, FlatShadingTakesTheFirstVertexColour)
{
    Create();
    PlainStates();
    const ScreenVertex v[3] = {
        {0, 0, 0.5f, 1, 0xFFFF0000, 0, 0}, {16, 0, 0.5f, 1, 0xFF00FF00, 0, 0}, {0, 16, 0.5f, 1, 0xFF0000FF, 0, 0}};
    Dev->SetFVF(kScreenFVF);
    Dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
    EXPECT_EQ(Pixel(ReadBack(), 6, 6), 0xFFFF0000u);
    Dev->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex));
    // Gouraud shading blends the three corners at (6,6), so the pixel can't stay pure red.
    EXPECT_NE(Pixel(ReadBack(), 6, 6), 0xFFFF0000u);
}

// The scissor rectangle holds draws (not clears) from the top left, in the back buffer and in a
// texture target; a new target sets it to the whole target.
TEST_P(D3D9BackBuffer, ScissorRectanglesHoldDrawsFromTheTopLeft)
{
    Create();
    PlainStates();
    RECT rect{};
    ASSERT_EQ(Dev->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.right, 16);
    EXPECT_EQ(rect.bottom, 16);
    // Refused in turn for having no width, for starting left of the target, and for ending at 17
    // in a target of 16.
    for (const RECT& bad : {RECT{4, 4, 4, 8}, RECT{-1, 0, 4, 4}, RECT{0, 0, 17, 4}})
        EXPECT_EQ(Dev->SetScissorRect(&bad), D3DERR_INVALIDCALL);
    const RECT held{2, 1, 6, 4};
    ASSERT_EQ(Dev->SetScissorRect(&held), D3D_OK);
    Dev->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    // Cleared with the scissor test already on, because GL's scissor would confine glClear to the
    // rectangle and Direct3D's does not confine Clear.
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawScreenQuad(0, 0, 16, 16, 0xFFFF0000);
    const auto pixels = ReadBack();
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
            EXPECT_EQ(Pixel(pixels, x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
        }
    ComPtr<IDirect3DTexture9> texture;
    ComPtr<IDirect3DSurface9> surface, back;
    DrawIntoNewTarget(8, texture, surface, back);
    ASSERT_EQ(Dev->GetScissorRect(&rect), D3D_OK);
    EXPECT_EQ(rect.right, 8) << "the whole new target";
    // The lower right corner tells the directions apart: with y flipped, the green would turn up
    // at (7,0) instead of (7,7).
    const RECT corner{6, 6, 8, 8};
    Dev->SetScissorRect(&corner);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawScreenQuad(0, 0, 8, 8, 0xFF00FF00);
    const auto texels = ReadBack();
    EXPECT_EQ(Pixel(texels, 7, 7), 0xFF00FF00u);
    EXPECT_EQ(Pixel(texels, 5, 7), 0xFF000000u);
    EXPECT_EQ(Pixel(texels, 7, 0), 0xFF000000u);
    Dev->SetRenderTarget(0, back.Get());
    Dev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    DrawScreenQuad(0, 0, 16, 16, 0xFF0000FF);
    EXPECT_EQ(Pixel(ReadBack(), 15, 15), 0xFF0000FFu) << "off again";
}

// A copy through memory gives the texture the back buffer's picture, top row at the top, and
// hands out its texels as red, green, blue, alpha, top row first; surfaces it cannot copy
// between are refused.
TEST_P(D3D9BackBuffer, CopiesThroughMemoryKeepThePictureAndItsTopRow)
{
    Create();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    // The top band and a single dot at (5,9) make the picture uneven both ways, so a flipped or
    // mirrored copy can't pass.
    const RECT top{0, 0, 16, 2}, dot{5, 9, 6, 10};
    Dev->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF8000, 1.0f, 0);
    Dev->Clear(1, &dot, D3DCLEAR_TARGET, 0xFF00FF7F, 1.0f, 0);
    const std::vector<uint32_t> picture = ReadBack();
    ComPtr<IDirect3DTexture9> texture, small, managed;
    ComPtr<IDirect3DSurface9> level, smallLevel, managedLevel, back;
    ASSERT_EQ(Dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 texture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    Dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, small.ReleaseAndGetAddressOf(),
                       nullptr);
    Dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed.ReleaseAndGetAddressOf(), nullptr);
    texture->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf());
    small->GetSurfaceLevel(0, smallLevel.ReleaseAndGetAddressOf());
    managed->GetSurfaceLevel(0, managedLevel.ReleaseAndGetAddressOf());
    Dev->GetRenderTarget(0, back.ReleaseAndGetAddressOf());
    D3D9Texels texels;
    // Refused in turn: a target of another size, a managed texture that is no render target, and a
    // surface copied onto itself.
    EXPECT_EQ(Dev->CopyThroughMemory(back.Get(), smallLevel.Get(), &texels), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->CopyThroughMemory(back.Get(), managedLevel.Get(), &texels), D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->CopyThroughMemory(back.Get(), back.Get(), &texels), D3DERR_INVALIDCALL);
    ASSERT_EQ(Dev->CopyThroughMemory(back.Get(), level.Get(), &texels), D3D_OK);
    ASSERT_EQ(texels.Width, 16u);
    ASSERT_EQ(texels.Height, 16u);
    for (auto [x, y, rgb] : {std::tuple{3u, 0u, 0xFF8000u}, {5u, 9u, 0x00FF7Fu}, {12u, 14u, 0x102030u}}) {
        const uint8_t* t = texels.Bytes + size_t(y) * texels.Pitch + size_t(x) * 4;
        // The bytes are joined red first, so FF, 80, 00 gives 0xFF8000. An A8R8G8B8 texel lies in
        // memory blue first on a little-endian machine and would give 0x0080FF.
        EXPECT_EQ(uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2], rgb) << x << "," << y;
    }
    // ReadBack follows the current render target, so the copy is made the target to be read.
    Dev->SetRenderTarget(0, level.Get());
    const std::vector<uint32_t> copied = ReadBack();
    ASSERT_EQ(copied.size(), picture.size());
    for (size_t i = 0; i < picture.size(); ++i)
        ASSERT_EQ(copied[i] | 0xFF000000u, picture[i] | 0xFF000000u) << "texel " << i;
    // The back buffer becomes the target again before the texture's references are released.
    Dev->SetRenderTarget(0, back.Get());
}
