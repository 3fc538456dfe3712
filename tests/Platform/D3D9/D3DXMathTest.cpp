/*
 * Checks the D3DX matrix, quaternion and vector functions against values worked out by hand and
 * against each other. The helpers at the top build inputs and compare results: RotationProduct
 * gives the slow reference that the yaw-pitch-roll functions must match, and SampleWorld gives an
 * invertible matrix with no special zeros to hide behind. Vectors are rows multiplied from the
 * left, so in a product the leftmost matrix acts first. The tests share no state and need no
 * device.
 */
#include "D3DXMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Returns by value and takes const references so that a test can pass a braced point.
// D3DXVec3TransformCoord divides by the resulting w, so after a perspective matrix the result is
// the projected position.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// An eps of 0 asks for equal elements, which the aliasing tests use. It still takes 0 and -0 as
// equal, unlike a memcmp.
void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "element " << i << "," << j;
}

// Roll x pitch x yaw as the product of the three rotations.
D3DXMATRIX RotationProduct(float yaw, float pitch, float roll)
{
    D3DXMATRIX rz, rx, ry, product;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    D3DXMatrixMultiply(&product, &rz, &rx);
    // The output is also the left input here, and the returned pointer is dereferenced so the
    // caller gets a copy, not the address of a local.
    return *D3DXMatrixMultiply(&product, &product, &ry);
}

// Scale, then rotate, then translate. The determinant is 2 * 3 * 4 = 24, since rotation and
// translation contribute a factor of 1; InverseUndoesAndReportsSingular relies on that number.
D3DXMATRIX SampleWorld()
{
    D3DXMATRIX s, r, t;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -0.7f, 1.1f);
    D3DXMatrixTranslation(&t, 5, -6, 7);
    D3DXMatrixMultiply(&s, &s, &r);
    D3DXMatrixMultiply(&s, &s, &t);
    return s;
}
}

// Left-handed row-vector conventions: a handedness slip flips these signs.
TEST(D3DXMath, RotationsFollowLeftHandedRowVectorConvention)
{
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, kPi / 2);
    ExpectVec(Transform({1, 0, 0}, m), 0, 0, -1);
    D3DXMatrixRotationX(&m, kPi / 2);
    ExpectVec(Transform({0, 1, 0}, m), 0, 0, 1);
    D3DXMatrixRotationZ(&m, kPi / 2);
    ExpectVec(Transform({1, 0, 0}, m), 0, 1, 0);
    D3DXMatrixTranslation(&m, 1, 2, 3);
    ExpectVec(Transform({1, 1, 1}, m), 2, 3, 4);
}

TEST(D3DXMath, YawPitchRollIsRollThenPitchThenYawAndMatchesTheQuaternion)
{
    const float angles[][3] = {{0.3f, -0.7f, 1.1f}, {kPi / 2, 0, 0}, {-2.5f, 1.2f, -0.4f}, {0, 0, 0}};
    for (const auto& a : angles) {
        D3DXMATRIX ypr, fromQuaternion;
        const D3DXMATRIX expected = RotationProduct(a[0], a[1], a[2]);
        D3DXMatrixRotationYawPitchRoll(&ypr, a[0], a[1], a[2]);
        ExpectMatrixNear(ypr, expected);
        D3DXQUATERNION q;
        D3DXQuaternionRotationYawPitchRoll(&q, a[0], a[1], a[2]);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        D3DXMatrixRotationQuaternion(&fromQuaternion, &q);
        ExpectMatrixNear(fromQuaternion, expected);
    }
}

// Bit for bit the product of the three rotations, for angles of every size and sign, signed
// zeros and angles that are not finite included.
TEST(D3DXMath, YawPitchRollIsExactlyTheProduct)
{
    std::vector<std::array<float, 3>> angles = {{0, -0.0f, 0},         {-0.0f, -0.0f, -0.0f}, {kPi, kPi / 2, -kPi},
                                                {1e6f, -3e7f, 1e-30f}, {INFINITY, 0, 0},      {0, NAN, 1},
                                                {1, 2, -INFINITY}};
    uint32_t seed = 9;
    for (int i = 0; i < 2000; ++i) {
        std::array<float, 3> a{};
        for (float& angle : a) {
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits of the seed fit a float exactly, so the quotient lies in [0, 1). Odd
            // rounds give angles in [-10, 10), even ones in [-1000, 1000).
            angle = (float(seed >> 8) / float(1 << 24) - 0.5f) * (i % 2 ? 20.0f : 2000.0f);
        }
        angles.push_back(a);
    }
    for (const auto& a : angles) {
        D3DXMATRIX ypr;
        const D3DXMATRIX product = RotationProduct(a[0], a[1], a[2]);
        D3DXMatrixRotationYawPitchRoll(&ypr, a[0], a[1], a[2]);
        // Compared as bytes because == would call a NaN unequal to itself and would let 0 pass for
        // -0.
        EXPECT_EQ(std::memcmp(&ypr, &product, sizeof ypr), 0) << a[0] << " " << a[1] << " " << a[2];
    }
}

TEST(D3DXMath, MultiplyMayAliasEitherInput)
{
    D3DXMATRIX a = SampleWorld(), b, expected;
    D3DXMatrixRotationX(&b, 0.5f);
    D3DXMatrixMultiply(&expected, &a, &b);
    D3DXMATRIX out = a;
    D3DXMatrixMultiply(&out, &out, &b);
    ExpectMatrixNear(out, expected, 0);
    out = b;
    D3DXMatrixMultiply(&out, &a, &out);
    ExpectMatrixNear(out, expected, 0);
    out = a;
    D3DXMatrixMultiply(&expected, &a, &a);
    D3DXMatrixMultiply(&out, &out, &out);
    ExpectMatrixNear(out, expected, 0);
}

TEST(D3DXMath, InverseUndoesAndReportsSingular)
{
    D3DXMATRIX m = SampleWorld(), inverse, product, identity;
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    EXPECT_NEAR(determinant, 24.0f, 1e-3f);
    D3DXMatrixMultiply(&product, &m, &inverse);
    ExpectMatrixNear(product, *D3DXMatrixIdentity(&identity), 1e-5f);

    D3DXMATRIX singular;
    D3DXMatrixScaling(&singular, 1, 0, 1);
    // A zero scale on y makes the determinant 0. The failed call must still report that
    // determinant but leave its output matrix as it was.
    D3DXMATRIX untouched = m;
    EXPECT_EQ(D3DXMatrixInverse(&untouched, &determinant, &singular), nullptr);
    EXPECT_EQ(determinant, 0.0f);
    ExpectMatrixNear(untouched, m, 0);

    D3DXMATRIX aliased = m;
    D3DXMatrixInverse(&aliased, nullptr, &aliased);
    ExpectMatrixNear(aliased, inverse, 0);
}

TEST(D3DXMath, PerspectiveMapsNearAndFarToZeroAndOne)
{
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 4.0f / 3.0f, 5, 50000);
    EXPECT_NEAR(Transform({0, 0, 5}, p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Transform({0, 0, 50000}, p).z, 1.0f, 1e-6f);
    // The top edge of a 90 degree view at distance 10 is y = 10.
    EXPECT_NEAR(Transform({0, 10, 10}, p).y, 1.0f, 1e-5f);
    // At distance 10 the half height is 10 and the half width 10 * 4/3 = 13.33, so x = 10 lands at
    // 10 / 13.33 = 0.75.
    EXPECT_NEAR(Transform({10, 0, 10}, p).x, 0.75f, 1e-5f);
}

TEST(D3DXMath, LookAtPlacesTheTargetAheadOnZ)
{
    D3DXVECTOR3 eye{0, 0, -10}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    ExpectVec(Transform(at, view), 0, 0, 10);
    ExpectVec(Transform({1, 0, -10}, view), 1, 0, 0);
}

TEST(D3DXMath, VectorHelpers)
{
    D3DXVECTOR3 zero{}, v{3, 0, 4}, out{9, 9, 9};
    // A zero vector has no direction and must come out as zero, not NaN; out starts at 9s so that
    // an unwritten result fails.
    D3DXVec3Normalize(&out, &zero);
    ExpectVec(out, 0, 0, 0, 0);
    D3DXVec3Normalize(&out, &v);
    ExpectVec(out, 0.6f, 0, 0.8f);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), 5.0f);
    D3DXVECTOR3 x{1, 0, 0}, y{0, 1, 0};
    D3DXVec3Cross(&out, &x, &y);
    ExpectVec(out, 0, 0, 1, 0);
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 5, 5, 5);
    D3DXVec3TransformNormal(&out, &x, &t);
    ExpectVec(out, 1, 0, 0, 0);
}
