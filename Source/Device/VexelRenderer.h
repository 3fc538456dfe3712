// One screen-space textured quad: four pre-transformed vertices (0 top left, 1 top right,
// 2 bottom right, 3 bottom left) with colours and texture coordinates, and flip and mirror
// switches that permute the coordinates. Each video component owns one; nothing draws it.
//
// Holds a reference to its screen's device from Initialize to Finalize.
#pragma once

#include "D3D9.h"
#include "VexelScreen.h"

#include <array>
#include <cstdint>

class TVexelRenderer
{
public:
    // z 0 and rhw 1 in all four vertices.
    TVexelRenderer();

    void SetScreen(TVexelScreen* screen) { Screen = screen; }
    // Only with a screen that has a device: takes the device, no flip or mirror, corners
    // (0, 0)-(100, 100), the whole texture, opaque white.
    void Initialize();
    // Lets go of the device (before the screen releases or resets it).
    void Finalize();
    // Vertex k at (xk, yk), with 0.5 added to x1, x2, y2 and y3 (the right and bottom edges).
    void SetCorners(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);
    // Stores the pairs and gives each vertex the pair that Flip and Mirror choose for it.
    void SetTexCoords(float u0, float v0, float u1, float v1, float u2, float v2, float u3, float v3);
    // Sets Flip and applies the stored pairs again.
    void SetFlip(bool flip);
    // Sets Mirror only; it takes effect at the next SetTexCoords or SetFlip.
    void SetMirror(bool mirror);
    // Packed ARGB colours of vertices 0 to 3.
    void SetColors(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3);

    std::array<float, 8> StoredUV{}; // (U0, V0) to (U3, V3) as last given to SetTexCoords
    bool Flip = false;
    bool Mirror = false;
    ComPtr<IDirect3DDevice9> Device;
    TVexelScreen* Screen = nullptr;
    std::array<TVexelScreenVertex, 4> Vertices{};
};
