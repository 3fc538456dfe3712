// Loss and reset, window resizes and presented frames, the state cache proven against the
// uncached path, and the headless device.
#include "D3D9Internal.h"
#include "D3D9TestFixture.h"

#include <string>
#include <vector>

namespace
{
// Namespace scope, because the sink is a plain function with no argument for context. The list
// outlives each test, so a test that counts lines clears it first.
std::vector<std::string> LoggedLines;

// Copies the text into a string of its own, so the pointer need not stay valid after the call.
void CollectLog(const char* line) { LoggedLines.emplace_back(line); }
}

// Takes the device through loss, the two cooperative-level answers, a reset to another size and a
// reset to the window's size. Everything made before the loss is kept: the managed texture and
// buffer have to draw afterwards without being filled again, while the default-pool target is
// there to provoke the log line.
TEST_F(D3D9Device, SimulatedLossThenResetAtANewSizeKeepsManagedTexturesDrawing)
{
    Create(16, 16);
    PlainStates();
    auto texture = SolidTexture(0xFFFF8000);
    Dev->SetTexture(0, texture.Get());
    ComPtr<IDirect3DVertexBuffer9> quad;
    ASSERT_EQ(Dev->CreateVertexBuffer(4 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFVF, D3DPOOL_MANAGED,
                                      quad.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(quad->Lock(0, 0, &data, 0), D3D_OK);
    // The quad covers x 24 to 32 and y 16 to 24, wholly outside the 16 x 16 back buffer but
    // exactly the bottom right corner of the 32 x 24 one. It can show only if the viewport and the
    // screen-to-clip mapping follow the new size.
    const ScreenVertex corner[4] = {{24, 16, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                    {32, 16, 0.5f, 1, 0xFFFFFFFF, 1, 0},
                                    {24, 24, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                                    {32, 24, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    std::memcpy(data, corner, sizeof corner);
    quad->Unlock();
    // Held until the end of the test so that one default-pool resource is alive when Reset runs.
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(Dev->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 target.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);

    // The answers come in order: lost first, from the query and from Present, then ready for a
    // reset. The repeated query shows that asking again does not bring the device back; that takes
    // Reset.
    Dev->SimulateLoss();
    EXPECT_EQ(Dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(Dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(Dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

    // A render target still alive at the reset is logged, not fatal.
    LoggedLines.clear();
    // The sink is in place for the Reset alone and is taken out before the first assertion, since
    // a failed ASSERT returns at once and would leave it installed for later tests. Exactly one
    // line is expected, for the one target.
    D3D9SetLogSink(CollectLog);
    D3DPRESENT_PARAMETERS params = WindowParams(32, 24);
    const HRESULT reset = Dev->Reset(&params);
    D3D9SetLogSink(nullptr);
    ASSERT_EQ(reset, D3D_OK);
    ASSERT_EQ(LoggedLines.size(), 1u);
    EXPECT_NE(LoggedLines[0].find("default-pool"), std::string::npos);
    EXPECT_EQ(Dev->TestCooperativeLevel(), D3D_OK);

    ComPtr<IDirect3DSurface9> backBuffer;
    Dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf());
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 24u);
    D3DVIEWPORT9 viewport;
    Dev->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 24u);
    // Starts as TRUE, which is also Direct3D's default, so neither a getter that writes nothing
    // nor a reset to defaults can pass for the kept FALSE.
    DWORD lighting = TRUE;
    Dev->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, DWORD(FALSE)) << "state survives the reset";

    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
    const auto cleared = ReadBack();
    EXPECT_EQ(cleared[0], 0xFF000000u) << "an X8R8G8B8 back buffer reads alpha 1";
    Dev->SetFVF(kScreenFVF);
    // The texture is not bound again: stage 0 has to keep it across the reset. The white vertices
    // let its colour through, so 0xFFFF8000 in the corner covers the binding, the texels and the
    // buffer's contents together.
    Dev->SetStreamSource(0, quad.Get(), 0, sizeof(ScreenVertex));
    Dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2); // a managed buffer made before the reset
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 31, 23), 0xFFFF8000u);
    EXPECT_EQ(Pixel(pixels, 0, 0), 0xFF000000u);
    EXPECT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Reset writes the size it chose back into the parameters. That is 16 x 16 because the earlier
    // reset to 32 x 24 changed the back buffer and not the window.
    params.BackBufferWidth = params.BackBufferHeight = 0; // the drawable's size
    ASSERT_EQ(Dev->Reset(&params), D3D_OK);
    EXPECT_EQ(params.BackBufferWidth, 16u);
    EXPECT_EQ(params.BackBufferHeight, 16u);
}

namespace
{
// A frame that touches blending, depth, stencil, culling, several stages, lights and fog.
void DrawBusyFrame(IDirect3DDevice9* dev, IDirect3DTexture9* a, IDirect3DTexture9* b)
{
    // Clearing colour, depth and stencil together makes the picture independent of the previous
    // call's pixels, which a comparison of repeated frames needs.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030, 1.0f, 0);
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetTexture(0, a);
    dev->SetFVF(kScreenFVF);
    // The quads start 5 pixels apart and are 12 wide, so neighbours overlap by 7 and a wrong
    // blend, depth or stencil state changes pixels. The periods of 2 and 3 mix the settings: quad
    // 3 blends ONE with ONE, quad 5 blends by source alpha, and quad 0 sets factors with blending
    // off.
    for (int i = 0; i < 6; ++i) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, i % 2);
        dev->SetRenderState(D3DRS_SRCBLEND, i % 3 ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_DESTBLEND, i % 3 ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, i % 2 == 0);
        // Every other quad marks the stencil; the rest draw only where one was marked before.
        dev->SetRenderState(D3DRS_STENCILENABLE, i > 0);
        // Quad 1 spans x 5 to 17 and replaces the stencil with 1 where it passes. Quad 2 spans x
        // 10 to 22 and needs a stencil equal to 1, so it can show at most between 10 and 17.
        dev->SetRenderState(D3DRS_STENCILFUNC, i % 2 ? D3DCMP_ALWAYS : D3DCMP_EQUAL);
        dev->SetRenderState(D3DRS_STENCILREF, 1);
        dev->SetRenderState(D3DRS_STENCILPASS, i % 2 ? D3DSTENCILOP_REPLACE : D3DSTENCILOP_KEEP);
        dev->SetTexture(1, i % 2 ? b : nullptr);
        // Stage 1 takes part from quad 3 on. Quad 4 runs it with no texture bound, quads 3 and 5
        // with b, so both cases have to come out alike in the compared frames.
        dev->SetTextureStageState(1, D3DTSS_COLOROP, i > 2 ? D3DTOP_MODULATE2X : D3DTOP_DISABLE);
        const float x = float(i * 5);
        const ScreenVertex v[4] = {{x, 0, 0.1f * float(i), 1, 0x80FF8040, 0, 0},
                                   {x + 12, 0, 0.1f * float(i), 1, 0xC040FF80, 1, 0},
                                   {x, 32, 0.5f, 1, 0xFF8040FF, 0, 1},
                                   {x + 12, 32, 0.5f, 1, 0x40FFFFFF, 1, 1}};
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    }
    dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    dev->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // The fog's start and end are left at Direct3D's defaults, 0 and 1, so the lit quad at depth
    // 0.5 comes out half fog colour.
    dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 0.5f, 0.25f, 1};
    light.Position = {0, 0, -1};
    light.Range = 10;
    light.Attenuation0 = 1;
    dev->SetLight(0, &light);
    dev->LightEnable(0, TRUE);
    D3DMATERIAL9 material;
    material.Diffuse = {1, 1, 1, 1};
    dev->SetMaterial(&material);
    // The loop leaves b bound and MODULATE2X set on stage 1 after quad 5; without this the lit
    // quad would be modulated by it as well.
    dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    const LitVertex lit[4] = {{-0.5f, 0.5f, 0.5f, 0, 0, -1},
                              {0.5f, 0.5f, 0.5f, 0, 0, -1},
                              {-0.5f, -0.5f, 0.5f, 0, 0, -1},
                              {0.5f, -0.5f, 0.5f, 0, 0, -1}};
    dev->SetFVF(kLitFVF);
    dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, lit, sizeof(LitVertex));
    // Fog goes off again so that a second call starts its screen quads as the first did. The other
    // states that matter to them are set anew at the top or in the loop.
    dev->SetRenderState(D3DRS_FOGENABLE, FALSE);
}
}

// Draws the same frame with and without the state cache and compares every pixel, then the number
// of GL state changes. Equal pictures show that no needed change was skipped, and the lower count
// shows that the cache skipped some at all.
TEST_F(D3D9Device, CachedAndUncachedStateGiveTheSameFrame)
{
    Create(32, 32);
    auto a = SolidTexture(0xC0FFFFFF);
    auto b = SolidTexture(0xFF808040);
    DrawBusyFrame(Dev.Get(), a.Get(), b.Get());
    // The first frame only warms up. With the counters cleared after it, the counted frame starts
    // from the states a whole frame leaves behind, just as the uncached one will.
    Dev->ResetStatistics();
    DrawBusyFrame(Dev.Get(), a.Get(), b.Get());
    const auto cached = ReadBack();
    D3D9Statistics cachedStats;
    Dev->GetStatistics(&cachedStats);

    Dev->SetStateCaching(false);
    Dev->ResetStatistics();
    DrawBusyFrame(Dev.Get(), a.Get(), b.Get());
    const auto uncached = ReadBack();
    D3D9Statistics uncachedStats;
    Dev->GetStatistics(&uncachedStats);
    EXPECT_EQ(cached, uncached);
    EXPECT_LT(cachedStats.GLStateChanges, uncachedStats.GLStateChanges);
    // Two frames that drew nothing would also be equal. Pixel (2, 2) lies under quad 0 alone,
    // since quad 1 starts at x 5 and the lit quad at x 8.
    EXPECT_NE(Pixel(cached, 2, 2), 0xFF102030u) << "the frame drew something";
}

// The screen resets the device to the window's new size after each resize. Whatever the size,
// the back buffer has it and the whole picture reaches the window's framebuffer the right way
// up, drawn straight into it where that framebuffer has the size (SDL's offscreen driver keeps
// its first size), else stretched from a framebuffer of the back buffer's own.
TEST_F(D3D9Device, ResizedWindowsOfAnySizeGetTheWholePicture)
{
    // The first size is also the last in the list. Where the window's framebuffer keeps its first
    // size, the four sizes between are stretched and the last goes back to drawing straight into
    // the window, so both paths and the switch between them run.
    Create(787, 566);
    // The cast reaches members of the implementation class, which tell how big the window's
    // framebuffer is and which path is in use.
    auto* device = static_cast<D3D9Impl::Device*>(Dev.Get());
    const struct
    {
        int Width, Height;
    } sizes[] = {{1123, 418}, {995, 375}, {577, 866}, {1152, 353}, {787, 566}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.Width << " x " << size.Height);
        SDL_SetWindowSize(Window, size.Width, size.Height);
        int width = 0, height = 0;
        SDL_GetWindowSize(Window, &width, &height);
        ASSERT_EQ(width, size.Width);
        D3DPRESENT_PARAMETERS params = WindowParams(UINT(width), UINT(height), D3DFMT_A8R8G8B8);
        ASSERT_EQ(Dev->Reset(&params), D3D_OK);
        ComPtr<IDirect3DSurface9> backBuffer;
        Dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf());
        D3DSURFACE_DESC desc;
        backBuffer->GetDesc(&desc);
        EXPECT_EQ(desc.Width, UINT(width));
        EXPECT_EQ(desc.Height, UINT(height));
        int windowWidth = 0, windowHeight = 0;
        device->WindowFramebufferSize(windowWidth, windowHeight);
        // The direct path is taken exactly when both dimensions agree; one matching side is not
        // enough.
        EXPECT_EQ(device->BackBufferIsWindow(), windowWidth == width && windowHeight == height);

        // Blue, with the top quarter red and the right quarter below it green.
        PlainStates();
        Dev->BeginScene();
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FF, 1.0f, 0);
        const float w = float(width), h = float(height);
        DrawScreenQuad(0, 0, w, h / 4, 0xFFFF0000);
        // One region is drawn and the other cleared by rectangle, so both have to agree on which
        // way is up. The clear comes second and owns the shared row where the height does not
        // divide by 4: at 418 the quad ends at 104.5 and the rectangle starts at 104.
        const RECT right{LONG(width * 3 / 4), LONG(height / 4), LONG(width), LONG(height)};
        Dev->Clear(1, &right, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        Dev->EndScene();
        const auto pixels = ReadBack();
        // Three corners with three colours tell a vertical flip from a horizontal one; a single
        // colour or a symmetric picture would hide either.
        EXPECT_EQ(Pixel(pixels, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(Pixel(pixels, UINT(width - 1), UINT(height - 1)), 0xFF00FF00u);
        EXPECT_EQ(Pixel(pixels, 0, UINT(height - 1)), 0xFF0000FFu);
        ASSERT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

        // The window's corners and the middles of its quarters.
        std::vector<uint32_t> shown;
        int shownWidth = 0, shownHeight = 0;
        ASSERT_TRUE(ReadPresented(Window, shown, shownWidth, shownHeight));
        // Both sizes are asserted before the lambda below indexes the pixels, because it has no
        // bounds check of its own and the points are worked out from the window's size. Rows run
        // from the top down.
        ASSERT_EQ(shownWidth, windowWidth);
        ASSERT_EQ(shownHeight, windowHeight);
        auto at = [&](int x, int y) { return shown[size_t(y) * size_t(shownWidth) + size_t(x)]; };
        const int wx = windowWidth - 1, wy = windowHeight - 1;
        EXPECT_EQ(at(0, 0), 0xFFFF0000u);
        EXPECT_EQ(at(wx, 0), 0xFFFF0000u);
        EXPECT_EQ(at(0, wy), 0xFF0000FFu);
        EXPECT_EQ(at(wx, wy), 0xFF00FF00u);
        // Points are fractions of the window, which may differ in size from the back buffer, and
        // sit mid-region so that filtering in a stretch cannot mix in a neighbour. The middle of
        // the lower three quarters is (1/4 + 1) / 2 = 5/8. At 787 x 566 the blue point is (295,
        // 353), well left of the green that starts at 590.
        EXPECT_EQ(at(windowWidth / 2, windowHeight / 8), 0xFFFF0000u);
        EXPECT_EQ(at(windowWidth * 3 / 8, windowHeight * 5 / 8), 0xFF0000FFu);
        EXPECT_EQ(at(windowWidth * 7 / 8, windowHeight * 5 / 8), 0xFF00FF00u);
    }
}

// Present holds at most two frames that the driver has yet to draw, also on a surface whose
// swap waits for nothing; else a software rasteriser falls ever further behind, keeping them.
TEST_F(D3D9Device, PresentKeepsAtMostTwoFramesWaitingToBeDrawn)
{
    Create(512, 384);
    // A precondition: the frames must go straight into the window's framebuffer.
    ASSERT_TRUE(static_cast<D3D9Impl::Device*>(Dev.Get())->BackBufferIsWindow());
    PlainStates();
    Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Each frame blends 150 full-size quads, about 29 million pixels at 512 x 384, so a software
    // rasteriser takes far longer to draw it than the calls take to issue.
    auto frame = [this] {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        for (int i = 0; i < 150; ++i)
            DrawScreenQuad(0, 0, 512, 384, 0x10FFFFFF);
        return Dev->Present(nullptr, nullptr, nullptr, nullptr);
    };
    ASSERT_EQ(frame(), D3D_OK);
    frame();
    // The fence follows frame 2 and precedes frame 3. Once frame 5 is presented only frames 4 and
    // 5 may still be waiting, so frame 3 is done and the fence ahead of it must have signalled.
    GLsync marker = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0); // inside the next frame
    frame();
    frame();
    frame();
    GLint status = 0;
    // This query does not wait, so a signalled fence means that the waiting was done inside
    // Present. The status starts at 0, which is not GL_SIGNALED, so a query that writes nothing
    // fails the test.
    glGetSynciv(marker, GL_SYNC_STATUS, 1, nullptr, &status);
    glDeleteSync(marker);
    EXPECT_EQ(status, GL_SIGNALED) << "the frame two before the last is drawn";
}

// Runs a NULLREF device with no window through defaults, state, resources and a draw, then
// releases it and goes on using a texture. Calls have to validate and answer as on a real device
// though nothing is rendered.
TEST(D3D9Headless, KeepsStateAndResourcesWithoutAWindow)
{
    // Attach takes over the reference that the create call returns; adding another would leak the
    // object.
    auto d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    ASSERT_TRUE(d3d);
    D3DPRESENT_PARAMETERS params;
    // In Direct3D 9 this also decides the default of D3DRS_ZENABLE, which is TRUE only with an
    // automatic depth buffer, as the table below expects.
    params.EnableAutoDepthStencil = TRUE;
    ComPtr<IDirect3DDevice9> dev;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &params, dev.ReleaseAndGetAddressOf()), D3D_OK);
    EXPECT_TRUE(dev->IsHeadless());

    // Direct3D 9's defaults, not GL's.
    const struct
    {
        D3DRENDERSTATETYPE State;
        DWORD Value;
    } defaults[] = {{D3DRS_ZENABLE, D3DZB_TRUE},
                    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
                    {D3DRS_CULLMODE, D3DCULL_CCW},
                    {D3DRS_LIGHTING, TRUE},
                    {D3DRS_SRCBLEND, D3DBLEND_ONE},
                    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
                    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
                    {D3DRS_COLORVERTEX, TRUE},
                    {D3DRS_LOCALVIEWER, TRUE},
                    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
                    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
                    {D3DRS_FOGEND, 0x3F800000}};
    for (const auto& d : defaults) {
        DWORD value = 0xDEADBEEF;
        dev->GetRenderState(d.State, &value);
        EXPECT_EQ(value, d.Value) << "render state " << d.State;
    }
    DWORD value = 0;
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_MODULATE));
    dev->GetTextureStageState(3, D3DTSS_ALPHAOP, &value);
    EXPECT_EQ(value, DWORD(D3DTOP_DISABLE));
    dev->GetTextureStageState(3, D3DTSS_TEXCOORDINDEX, &value);
    EXPECT_EQ(value, 3u);
    dev->GetSamplerState(2, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, DWORD(D3DTEXF_NONE));
    dev->GetSamplerState(2, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, DWORD(D3DTADDRESS_WRAP));

    // State lasts until set again; transforms read back as set.
    dev->SetRenderState(D3DRS_AMBIENT, 0xFF102030);
    dev->GetRenderState(D3DRS_AMBIENT, &value);
    EXPECT_EQ(value, 0xFF102030u);
    D3DMATRIX world;
    world.m[3][0] = 7;
    world.m[0][0] = world.m[1][1] = world.m[2][2] = world.m[3][3] = 2;
    dev->SetTransform(D3DTS_WORLD, &world);
    D3DMATRIX back;
    dev->GetTransform(D3DTS_WORLD, &back);
    EXPECT_EQ(std::memcmp(&back, &world, sizeof world), 0);
    EXPECT_EQ(dev->SetRenderState(D3DRENDERSTATETYPE(5000), 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);

    // Managed resources keep their CPU copies; render targets stay unlockable.
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    EXPECT_EQ(locked.Pitch, 8);
    static_cast<uint16_t*>(locked.pBits)[3] = 0xF800;
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint16_t*>(locked.pBits)[3], 0xF800);
    texture->UnlockRect(0);
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 target.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DCubeTexture9> huge;
    EXPECT_EQ(
        dev->CreateCubeTexture(8192, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, huge.ReleaseAndGetAddressOf(), nullptr),
        D3DERR_OUTOFVIDEOMEMORY);
    ComPtr<IDirect3DTexture9> empty;
    EXPECT_EQ(dev->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, empty.ReleaseAndGetAddressOf(), nullptr),
              D3DERR_INVALIDCALL);
    ComPtr<IDirect3DSurface9> level;
    target->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf());
    ASSERT_EQ(dev->SetRenderTarget(0, level.Get()), D3D_OK);
    D3DVIEWPORT9 viewport;
    dev->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 8u);

    dev->SetTexture(0, texture.Get());
    dev->SetFVF(kScreenFVF);
    const ScreenVertex v[3] = {};
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // The device goes before its resources: they keep working on the CPU.
    dev.Reset();
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint16_t*>(locked.pBits)[3], 0xF800);
    texture->UnlockRect(0);
    ComPtr<IDirect3DDevice9> gone;
    EXPECT_EQ(texture->GetDevice(gone.ReleaseAndGetAddressOf()), D3DERR_INVALIDCALL);
}

TEST(D3D9Adapter, IdentifierAndDisplayModeBeforeAnyDevice)
{
    auto d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(0x80000020));
    ASSERT_TRUE(d3d);
    D3DADAPTER_IDENTIFIER9 identifier;
    ASSERT_EQ(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &identifier), D3D_OK);
    EXPECT_NE(std::string(identifier.Description), ""); // GL_RENDERER of the software rasteriser here
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);

    D3DPRESENT_PARAMETERS params;
    ComPtr<IDirect3DDevice9> dev;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, dev.ReleaseAndGetAddressOf()),
              D3DERR_INVALIDCALL);
    // A window made without GL cannot carry a context: the screen's fall-back dispatches on this.
    SDL_Window* plain = SDL_CreateWindow("no gl", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    params.hDeviceWindow = plain;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, plain, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                dev.ReleaseAndGetAddressOf()),
              D3DERR_NOTAVAILABLE);
    SDL_DestroyWindow(plain);

    // The software-vertex-processing retry asks for no version and still gets a device.
    SDL_Window* window = SDL_CreateWindow("retry", 0, 0, 8, 8, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    params.hDeviceWindow = window;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                dev.ReleaseAndGetAddressOf()),
              D3D_OK);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                                dev.ReleaseAndGetAddressOf()),
              D3DERR_NOTAVAILABLE);
    dev.Reset();
    SDL_DestroyWindow(window);
}

// The identifier's probe context goes to the first device, whose windows are made as the probe's
// was, and it draws with it; a device after it makes its own, and both draw into their own windows.
TEST(D3D9Adapter, TheFirstDeviceTakesTheProbesContextAndDraws)
{
    auto d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(0x80000020));
    ASSERT_TRUE(d3d);
    D3D9PrepareWindow(false); // as the windows below are made
    D3DADAPTER_IDENTIFIER9 identifier;
    ASSERT_EQ(d3d->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &identifier), D3D_OK);
    SDL_Window* windows[2] = {SDL_CreateWindow("first", 0, 0, 8, 8, RigWindowFlags()),
                              SDL_CreateWindow("second", 0, 0, 8, 8, RigWindowFlags())};
    ASSERT_NE(windows[0], nullptr);
    ASSERT_NE(windows[1], nullptr);
    ComPtr<IDirect3DDevice9> devices[2];
    for (int i = 0; i < 2; ++i) {
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = params.BackBufferHeight = 8;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = windows[i];
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, windows[i], D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                    devices[i].ReleaseAndGetAddressOf()),
                  D3D_OK)
            << i;
        EXPECT_EQ(devices[i]->GetCapabilityRecord().Renderer, identifier.Description) << i;
    }
    for (int i = 0; i < 2; ++i) {
        const D3DCOLOR colour = i == 0 ? 0xFFFF0000u : 0xFF0000FFu;
        devices[i]->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
        UINT width = 0;
        const std::vector<uint32_t> pixels = BackBufferPixels(devices[i].Get(), width);
        ASSERT_EQ(pixels.size(), 64u) << i;
        EXPECT_EQ(pixels[27] | 0xFF000000u, colour) << i;
    }
    for (ComPtr<IDirect3DDevice9>& device : devices)
        device.Reset();
    for (SDL_Window* window : windows)
        SDL_DestroyWindow(window);
}
