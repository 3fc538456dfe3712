// The window's own framebuffer as the back buffer: what a prepared window has, and a window
// without a stencil buffer, which serves until a stencil state is enabled and then hands its
// picture to a framebuffer of the device's own. These hold in a real X11 window too (run from
// D3D9X11.DeviceTestsHoldInAnX11Window).
#include "D3D9Internal.h"
#include "D3D9TestFixture.h"

#include <string>
#include <vector>

namespace
{
std::vector<std::string> LoggedLines;

void CollectLog(const char* line) { LoggedLines.emplace_back(line); }

GLint DefaultFramebufferBits(GLenum attachment, GLenum bits)
{
    while (glGetError() != GL_NO_ERROR) {}
    GLint value = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, attachment, bits, &value);
    return glGetError() == GL_NO_ERROR ? value : 0;
}

size_t LinesAbout(const char* word)
{
    size_t count = 0;
    for (const std::string& line : LoggedLines)
        count += line.find(word) != std::string::npos;
    return count;
}
}

class D3D9Window : public D3D9Device
{
protected:
    D3D9Impl::Device& Device() { return *static_cast<D3D9Impl::Device*>(Dev.Get()); }
};

// The device keeps the framebuffer the window was made with (depth 24, stencil 8, and alpha
// where asked): under X11 the context's configuration is the window's framebuffer.
TEST_F(D3D9Window, APreparedWindowHasDepth24AndStencil8AndIsTheBackBuffer)
{
    for (const bool alpha : {false, true}) {
        ASSERT_TRUE(OpenWindow({.Width = 32, .Height = 24, .Alpha = alpha})) << Error;
        EXPECT_EQ(DefaultFramebufferBits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24) << alpha;
        EXPECT_EQ(DefaultFramebufferBits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8) << alpha;
        if (alpha) {
            EXPECT_EQ(DefaultFramebufferBits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE), 8);
        }
        EXPECT_TRUE(Device().BackBufferIsWindow()) << alpha;
        Destroy();
    }
}

// A window without a stencil buffer is the back buffer until the first stencil state; then
// the back buffer moves into a framebuffer of the device's own, once, said once in the log,
// with the picture and the depth drawn so far and the stencil a whole clear gave it, and
// stays there through a reset.
TEST_F(D3D9Window, WithoutAStencilBufferItServesUntilAStencilStateIsEnabled)
{
    ASSERT_TRUE(OpenWindow({.Width = 16, .Height = 16, .Stencil = false})) << Error;
    EXPECT_EQ(DefaultFramebufferBits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 0);
    ASSERT_TRUE(Device().BackBufferIsWindow());
    PlainStates();
    Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF0000FF, 1.0f, 5);
    DrawScreenQuad(0, 0, 16, 4, 0xFFFF0000, 0.25f); // the top four rows red, near
    Dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    EXPECT_TRUE(Device().BackBufferIsWindow()) << "a stencil state turned off needs no stencil buffer";

    LoggedLines.clear();
    D3D9SetLogSink(CollectLog);
    Dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    EXPECT_FALSE(Device().BackBufferIsWindow());
    Dev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    Dev->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    D3D9SetLogSink(nullptr);
    EXPECT_EQ(LinesAbout("stencil"), 1u);
    EXPECT_EQ(LoggedLines.size(), 1u);

    // Farther than the red rows and nearer than the cleared depth, over the stencil of 5:
    // drawn below them only.
    Dev->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    Dev->SetRenderState(D3DRS_STENCILREF, 5);
    DrawScreenQuad(0, 0, 16, 16, 0xFF00FF00, 0.5f);
    EXPECT_EQ(Dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    const auto pixels = ReadBack();
    for (UINT y = 0; y < 16; ++y)
        EXPECT_EQ(Pixel(pixels, 8, y), y < 4 ? 0xFFFF0000u : 0xFF00FF00u) << "row " << y;
    ASSERT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const auto column = ShownColumn(8);
    ASSERT_EQ(column.size(), 16u);
    for (size_t y = 0; y < 16; ++y)
        EXPECT_EQ(column[y], y < 4 ? 0xFFFF0000u : 0xFF00FF00u) << "shown row " << y;

    LoggedLines.clear();
    D3D9SetLogSink(CollectLog);
    D3DPRESENT_PARAMETERS params = WindowParams(16, 16);
    EXPECT_EQ(Dev->Reset(&params), D3D_OK);
    D3D9SetLogSink(nullptr);
    EXPECT_FALSE(Device().BackBufferIsWindow());
    EXPECT_TRUE(LoggedLines.empty());
}
