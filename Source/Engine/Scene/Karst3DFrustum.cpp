/*
 * Culls spheres against planes taken from the combined view and projection matrix. D3DX treats
 * points as row vectors, so clip coordinates are dot products with the matrix columns, and each
 * plane is column 3 plus or minus another column.
 */
#include "Karst3DFrustum.h"

#include <cmath>

namespace
{
// Column c (0-based) of m, with the sign given, added to column 3.
TKarst3D_Plane ColumnPlane(const D3DXMATRIX& m, int column, float sign)
{
    TKarst3D_Plane plane{m.m[0][3] + sign * m.m[0][column], m.m[1][3] + sign * m.m[1][column],
                         m.m[2][3] + sign * m.m[2][column], m.m[3][3] + sign * m.m[3][column]};
    // Unit normals make the distances comparable with a sphere's radius; a normal of zero length
    // is left undivided.
    float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
    if (length > 0) {
        plane.a /= length;
        plane.b /= length;
        plane.c /= length;
        plane.d /= length;
    }
    return plane;
}
}

void TKarst3D_Frustum::Update(const D3DXMATRIX& view, const D3DXMATRIX& projection)
{
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view, &projection);
    Planes = {ColumnPlane(m, 0, 1),  ColumnPlane(m, 0, -1), ColumnPlane(m, 1, 1),
              ColumnPlane(m, 1, -1), ColumnPlane(m, 2, 1),  ColumnPlane(m, 2, -1)};
}

int32_t TKarst3D_Frustum::ClassifySphere(const D3DXVECTOR3& centre, float radius) const
{
    for (const TKarst3D_Plane& plane : Planes) {
        float distance = plane.a * centre.x + plane.b * centre.y + plane.c * centre.z + plane.d;
        // With radius 5, a distance of -6 is outside, 3 intersects, and 8 goes on to the next
        // plane.
        if (distance < -radius)
            return fcOutside;
        if (std::fabs(distance) < radius)
            return fcIntersecting;
    }
    return fcInside;
}

bool TKarst3D_Frustum::SphereVisible(const D3DXVECTOR3& centre, float radius) const
{
    return ClassifySphere(centre, radius) != fcOutside;
}
