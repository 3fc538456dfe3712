// The stencil test and what a depth-only clear leaves of the stencil: a clear of the whole
// target writes the stencil along while it holds one value (D3D9Statistics counts those), and
// a stencil test after it sees what Direct3D keeps, on both kinds of back buffer and in render
// targets. These hold in a real X11 window too (run from D3D9X11.DeviceTestsHoldInAnX11Window).
#include "D3D9Internal.h"
#include "D3D9BackBufferFixture.h"

#include <functional>

namespace
{
constexpr D3DCOLOR kBlack = 0xFF000000, kGreen = 0xFF00FF00;
}

class D3D9Stencil : public D3D9BackBuffer
{
protected:
    void StencilTest(D3DCMPFUNC func, DWORD ref, D3DSTENCILOP pass = D3DSTENCILOP_KEEP)
    {
        Dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        Dev->SetRenderState(D3DRS_STENCILFUNC, func);
        Dev->SetRenderState(D3DRS_STENCILREF, ref);
        Dev->SetRenderState(D3DRS_STENCILPASS, pass);
    }

    // Green over black wherever the stencil holds value (and the depth lets z = 0.5 through).
    std::vector<uint32_t> WhereStencilIs(DWORD value)
    {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlack, 1.0f, 0);
        StencilTest(D3DCMP_EQUAL, value);
        DrawScreenQuad(0, 0, 16, 16, kGreen);
        Dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        return ReadBack();
    }

    uint64_t DepthClearsWithStencil()
    {
        D3D9Statistics statistics;
        Dev->GetStatistics(&statistics);
        return statistics.DepthClearsWithStencil;
    }
};

INSTANTIATE_TEST_SUITE_P(, D3D9Stencil, ::testing::Values(bbWindow, bbOwnFramebuffer), BackBufferKindName);

// Each operation in each of its three places, once over a stencil of 5 (or the edge values
// where an operation saturates or wraps), read back with a stencil test.
TEST_P(D3D9Stencil, OperationsAndMasksActAsDirect3DSays)
{
    Create();
    PlainStates();
    enum Place
    {
        plPass,
        plFail,  // the stencil test fails
        plZFail, // the stencil test passes, the depth test fails
    };
    const struct
    {
        const char* Name;
        Place Where;
        D3DSTENCILOP Op;
        DWORD Before, Ref, WriteMask, Expected;
    } cases[] = {
        {"keep", plPass, D3DSTENCILOP_KEEP, 5, 9, 0xFF, 5},
        {"zero", plPass, D3DSTENCILOP_ZERO, 5, 9, 0xFF, 0},
        {"replace", plPass, D3DSTENCILOP_REPLACE, 5, 9, 0xFF, 9},
        {"increment saturates", plPass, D3DSTENCILOP_INCRSAT, 255, 0, 0xFF, 255},
        {"decrement saturates", plPass, D3DSTENCILOP_DECRSAT, 0, 0, 0xFF, 0},
        {"invert", plPass, D3DSTENCILOP_INVERT, 5, 0, 0xFF, 250},
        {"increment wraps", plPass, D3DSTENCILOP_INCR, 255, 0, 0xFF, 0},
        {"decrement wraps", plPass, D3DSTENCILOP_DECR, 0, 0, 0xFF, 255},
        {"the write mask keeps bits", plPass, D3DSTENCILOP_REPLACE, 5, 0xF0, 0x0F, 0},
        {"on a failed stencil test", plFail, D3DSTENCILOP_INCR, 5, 0, 0xFF, 6},
        {"on a failed depth test", plZFail, D3DSTENCILOP_DECR, 5, 0, 0xFF, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 0.25f, c.Before);
        Dev->SetRenderState(D3DRS_ZENABLE, c.Where == plZFail ? D3DZB_TRUE : D3DZB_FALSE);
        Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        StencilTest(c.Where == plFail ? D3DCMP_NEVER : D3DCMP_ALWAYS, c.Ref);
        Dev->SetRenderState(D3DRS_STENCILWRITEMASK, c.WriteMask);
        const D3DRENDERSTATETYPE place[] = {D3DRS_STENCILPASS, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL};
        Dev->SetRenderState(place[c.Where], c.Op);
        DrawScreenQuad(0, 0, 16, 16, kGreen); // z 0.5: behind the cleared depth of 0.25
        Dev->SetRenderState(place[c.Where], D3DSTENCILOP_KEEP);
        Dev->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFF);
        Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        EXPECT_EQ(Pixel(WhereStencilIs(c.Expected), 8, 8), kGreen);
    }
    // The read mask applies to the reference and the stencil alike: 0x35 & 0x0F == 0x05.
    Dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0x35);
    Dev->SetRenderState(D3DRS_STENCILMASK, 0x0F);
    EXPECT_EQ(Pixel(WhereStencilIs(0xA5), 8, 8), kGreen);
    Dev->SetRenderState(D3DRS_STENCILMASK, 0xFF);
    EXPECT_EQ(Pixel(WhereStencilIs(0xA5), 8, 8), kBlack);
}

// What a stencil draw wrote survives a depth-only clear of the whole target, which cannot
// write the stencil along: the draw left it holding more than one value.
TEST_P(D3D9Stencil, ADepthOnlyClearKeepsTheStencilADrawWrote)
{
    Create();
    PlainStates();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kBlack, 1.0f, 0);
    Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    StencilTest(D3DCMP_ALWAYS, 7, D3DSTENCILOP_REPLACE);
    DrawScreenQuad(0, 0, 8, 16, kGreen); // the left half
    Dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);

    Dev->ResetStatistics();
    Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(DepthClearsWithStencil(), 0u);
    const auto pixels = WhereStencilIs(7);
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            ASSERT_EQ(Pixel(pixels, x, y), x < 8 ? kGreen : kBlack) << x << "," << y;
}

// However the stencil came to hold 3 and however the depth is cleared, the stencil still
// holds 3 and the depth is 1.0 where the clear reached: a quad at z 0.5 tested against both
// draws exactly there. Only a whole clear over a stencil known to hold one value writes the
// stencil along, and not with the path masked.
TEST_P(D3D9Stencil, AWholeDepthClearWritesTheOneValueTheStencilHolds)
{
    using Step = std::function<void(IDirect3DDevice9*)>;
    const RECT left{0, 0, 8, 16}, right{8, 0, 16, 16}, all{-4, -4, 20, 20};
    const Step wholeStencil = [](IDirect3DDevice9* dev) { dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 3); };
    const Step halves = [&](IDirect3DDevice9* dev) {
        dev->Clear(1, &left, D3DCLEAR_STENCIL, 0, 1.0f, 3);
        dev->Clear(1, &right, D3DCLEAR_STENCIL, 0, 1.0f, 3);
    };
    const Step wholeDepth = [](IDirect3DDevice9* dev) { dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0); };
    const struct
    {
        const char* Name;
        Step SetStencil, ClearDepth;
        uint32_t Mask;
        uint64_t Written; // depth clears that wrote the stencil along
        RECT Cleared;     // where the depth clear reached
    } cases[] = {
        {"a whole stencil clear", wholeStencil, wholeDepth, 0, 1, right},
        {"the path masked", wholeStencil, wholeDepth, dcWholeStencilClear, 0, right},
        {"a stencil cleared in halves", halves, wholeDepth, 0, 0, right},
        {"a rectangle over all of it", wholeStencil,
         [&](IDirect3DDevice9* dev) { dev->Clear(1, &all, D3DCLEAR_ZBUFFER, 0, 1.0f, 0); }, 0, 1, right},
        {"depth and colour together", wholeStencil,
         [](IDirect3DDevice9* dev) { dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0); }, 0,
         1, right},
        {"a rectangle", wholeStencil,
         [](IDirect3DDevice9* dev) {
             const RECT part{8, 4, 16, 16};
             dev->Clear(1, &part, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
         },
         0, 0, RECT{8, 4, 16, 16}},
        {"a smaller viewport", wholeStencil,
         [](IDirect3DDevice9* dev) {
             const D3DVIEWPORT9 part{8, 0, 8, 8, 0, 1}, full{0, 0, 16, 16, 0, 1};
             dev->SetViewport(&part);
             dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
             dev->SetViewport(&full);
         },
         0, 0, RECT{8, 0, 16, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        D3D9Device::Create(16, 16, c.Mask | (GetParam() == bbWindow ? 0u : uint32_t(dcWindowBackBuffer)));
        ASSERT_EQ(static_cast<D3D9Impl::Device*>(Dev.Get())->BackBufferIsWindow(), GetParam() == bbWindow);
        PlainStates();
        c.SetStencil(Dev.Get());
        // Near depth on the right half, drawn with the stencil test off.
        Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
        DrawScreenQuad(8, 0, 16, 16, kGreen, 0.25f);
        Dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        Dev->ResetStatistics();
        c.ClearDepth(Dev.Get());
        EXPECT_EQ(DepthClearsWithStencil(), c.Written);

        const auto pixels = WhereStencilIs(3);
        for (UINT y = 0; y < 16; ++y)
            for (UINT x = 0; x < 16; ++x) {
                const bool reached = LONG(x) >= c.Cleared.left && LONG(x) < c.Cleared.right &&
                                     LONG(y) >= c.Cleared.top && LONG(y) < c.Cleared.bottom;
                ASSERT_EQ(Pixel(pixels, x, y), x < 8 || reached ? kGreen : kBlack) << x << "," << y;
            }
        Destroy();
    }
}

// A render target's depth-stencil buffer starts cleared, and a reset clears the back buffer's:
// the first depth clear of either writes the stencil along, and the stencil holds 0. Each
// buffer's stencil is known or not on its own.
TEST_P(D3D9Stencil, NewRenderTargetsAndResetBackBuffersStartWithAKnownStencil)
{
    Create();
    PlainStates();
    StencilTest(D3DCMP_ALWAYS, 9, D3DSTENCILOP_REPLACE);
    DrawScreenQuad(0, 0, 16, 16, kGreen);
    Dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    D3DPRESENT_PARAMETERS params = WindowParams(16, 16, D3DFMT_A8R8G8B8);
    ASSERT_EQ(Dev->Reset(&params), D3D_OK);
    ASSERT_EQ(static_cast<D3D9Impl::Device*>(Dev.Get())->BackBufferIsWindow(), GetParam() == bbWindow);
    PlainStates();
    Dev->ResetStatistics();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    EXPECT_EQ(DepthClearsWithStencil(), 1u);
    EXPECT_EQ(Pixel(WhereStencilIs(0), 8, 8), kGreen);
    Dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 2); // known again after the stencil test above

    ComPtr<IDirect3DTexture9> target;
    ComPtr<IDirect3DSurface9> level, backBuffer;
    DrawIntoNewTarget(16, target, level, backBuffer);
    Dev->ResetStatistics();
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
    EXPECT_EQ(DepthClearsWithStencil(), 1u);
    EXPECT_EQ(Pixel(WhereStencilIs(0), 8, 8), kGreen);

    // A stencil draw into the target leaves the back buffer's stencil known.
    StencilTest(D3DCMP_ALWAYS, 4, D3DSTENCILOP_REPLACE);
    DrawScreenQuad(0, 0, 16, 16, kGreen);
    Dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    Dev->ResetStatistics();
    Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(DepthClearsWithStencil(), 0u);
    EXPECT_EQ(Pixel(WhereStencilIs(4), 8, 8), kGreen);
    ASSERT_EQ(Dev->SetRenderTarget(0, backBuffer.Get()), D3D_OK);
    Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    EXPECT_EQ(DepthClearsWithStencil(), 1u);
    EXPECT_EQ(Pixel(WhereStencilIs(2), 8, 8), kGreen);
}
