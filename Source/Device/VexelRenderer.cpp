/*
 * Keeps a screen-space quad of four vertices and works out which texture coordinate pair goes to
 * which corner. The pairs are stored as given and the vertices receive a permuted copy, so a
 * change of orientation starts from the originals and never compounds an earlier swap.
 */
#include "VexelRenderer.h"

namespace
{
// The stored pair each vertex takes, by Flip (rows) and Mirror (columns).
constexpr int kPairOfVertex[2][2][4] = {
    {{0, 1, 2, 3}, {1, 0, 3, 2}},
    {{3, 2, 1, 0}, {2, 3, 0, 1}},
};
}

TVexelRenderer::TVexelRenderer()
{
    for (TVexelScreenVertex& vertex : Vertices) {
        vertex.Z = 0;
        vertex.RHW = 1.0f;
    }
}

void TVexelRenderer::Initialize()
{
    if (Screen == nullptr || Screen->Device == nullptr)
        return;
    Device = ComPtr<IDirect3DDevice9>::Share(Screen->Device);
    SetFlip(false);
    // This leaves the vertices alone; the SetTexCoords call below applies the cleared switch to
    // them.
    SetMirror(false);
    SetCorners(0, 0, 100, 0, 100, 100, 0, 100);
    SetTexCoords(0, 0, 1, 0, 1, 1, 0, 1);
    const uint32_t white = TColorToARGB(0xFFFFFFFFu);
    SetColors(white, white, white, white);
}

void TVexelRenderer::Finalize() { Device.Reset(); }

void TVexelRenderer::SetCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3)
{
    // The quad grows by half a unit on two sides: corners (0, 0)-(100, 100) put vertex 2 at
    // (100.5, 100.5) while vertex 0 stays at (0, 0).
    const float xs[4] = {x0, x1 + 0.5f, x2 + 0.5f, x3};
    const float ys[4] = {y0, y1, y2 + 0.5f, y3 + 0.5f};
    for (size_t k = 0; k < 4; ++k) {
        Vertices[k].X = xs[k];
        Vertices[k].Y = ys[k];
    }
}

void TVexelRenderer::SetTexCoords(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3)
{
    // With Flip set and Mirror clear the row is {3, 2, 1, 0}, so vertex 0 takes elements 6 and 7.
    StoredUV = {u0, v0, u1, v1, u2, v2, u3, v3};
    const int* pairs = kPairOfVertex[Flip ? 1 : 0][Mirror ? 1 : 0];
    for (size_t k = 0; k < 4; ++k) {
        const auto p = static_cast<size_t>(pairs[k]);
        Vertices[k].U = StoredUV[2 * p];
        Vertices[k].V = StoredUV[2 * p + 1];
    }
}

void TVexelRenderer::SetFlip(bool flip)
{
    Flip = flip;
    const std::array<float, 8> uv = StoredUV;
    SetTexCoords(uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7]);
}

void TVexelRenderer::SetMirror(bool mirror) { Mirror = mirror; }

void TVexelRenderer::SetColors(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3)
{
    const uint32_t colours[4] = {c0, c1, c2, c3};
    for (size_t k = 0; k < 4; ++k)
        Vertices[k].Color = colours[k];
}
