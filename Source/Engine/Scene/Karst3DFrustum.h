// The six planes of a camera's view frustum, taken from its view and projection, and the
// sphere test the scene pass culls with. Pure maths: no device calls.
#pragma once

#include "D3DXMath.h"

#include <array>
#include <cstdint>

// a x + b y + c z + d is the signed distance of a point, positive on the inner side.
struct TKarst3D_Plane
{
    float a = 0, b = 0, c = 0, d = 0;
};

// ClassifySphere results.
enum : int32_t
{
    fcInside = 0,
    fcIntersecting = 1,
    fcOutside = 2
};

class TKarst3D_Frustum
{
public:
    // Left, right, bottom, top, near, far; (a, b, c) of unit length.
    std::array<TKarst3D_Plane, 6> Planes{};

    // Recomputes the planes from view x projection.
    void Update(const D3DXMATRIX& view, const D3DXMATRIX& projection);
    // fcInside, fcIntersecting or fcOutside. The planes are tested in order and the first
    // one the sphere straddles decides "intersecting" without looking at the later ones
    // (kept so: it only ever draws more).
    int32_t ClassifySphere(const D3DXVECTOR3& centre, float radius) const;
    // ClassifySphere is not fcOutside.
    bool SphereVisible(const D3DXVECTOR3& centre, float radius) const;
};
