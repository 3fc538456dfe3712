/*
 * Builds and combines 4x4 matrices, quaternions and 3-vectors under the row-vector convention: a
 * vector multiplies a matrix from the left, so translation sits in row 3 and a product a x b
 * applies a first, then b. Functions with an out parameter fill it and return it, which lets calls
 * nest; the inverse alone can return null instead. Products are largely summed in double and
 * rounded to float once at the end. No state is kept between calls.
 */
#include "D3DXMath.h"

#include <cmath>

namespace
{
// Takes the upper 3x3 part row by row. Besides that part only the corner [3][3] is written; the
// other six entries keep what default construction of D3DXMATRIX gives them.
D3DXMATRIX Rows(float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21, float a22)
{
    D3DXMATRIX m;
    m.m[0][0] = a00, m.m[0][1] = a01, m.m[0][2] = a02;
    m.m[1][0] = a10, m.m[1][1] = a11, m.m[1][2] = a12;
    m.m[2][0] = a20, m.m[2][1] = a21, m.m[2][2] = a22;
    m.m[3][3] = 1.0f;
    return m;
}

// The 3x3 minor of m without row r and column c, in double.
double Minor(const D3DXMATRIX& m, int r, int c)
{
    double v[3][3];
    for (int i = 0, ri = 0; i < 4; ++i) {
        if (i == r)
            continue;
        for (int j = 0, cj = 0; j < 4; ++j) {
            if (j == c)
                continue;
            v[ri][cj++] = m.m[i][j];
        }
        // Advances only for kept rows, so the three remaining rows close up: with r = 1, rows 0, 2
        // and 3 land in v[0], v[1] and v[2].
        ++ri;
    }
    return v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
           v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
}
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX{};
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // The result is gathered in a local because out may be a or b; the yaw-pitch-roll fallback
    // below passes the same matrix as both out and a.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += static_cast<double>(a->m[i][k]) * b->m[k][j];
            r.m[i][j] = static_cast<float>(sum);
        }
    *out = r;
    return out;
}

// Inverts by cofactors: the transposed cofactor matrix divided by the determinant. For a scaling
// by 2, 4 and 5, cof[0][0] is 20 and det is 40, so entry [0][0] becomes 0.5. out may be m, since
// it is written last.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    double cof[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            cof[i][j] = ((i + j) % 2 == 0 ? 1.0 : -1.0) * Minor(*m, i, j);
    double det = 0;
    // Expansion along row 0, reusing the cofactors already computed.
    for (int j = 0; j < 4; ++j)
        det += m->m[0][j] * cof[0][j];
    // Stored before the singularity test, so the caller gets the determinant even when no inverse
    // exists.
    if (determinant != nullptr)
        *determinant = static_cast<float>(det);
    // A zero, infinite or NaN determinant returns null and leaves out untouched.
    if (det == 0.0 || !std::isfinite(det))
        return nullptr;
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = static_cast<float>(cof[j][i] / det);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // Writing straight into out would overwrite entries still to be read when out is m.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    D3DXMatrixIdentity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    D3DXMatrixIdentity(out);
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    return out;
}

// Positive angles, in radians, turn +y towards +z: at a quarter turn row 1 becomes (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(1, 0, 0, 0, c, s, 0, -s, c);
    return out;
}

// Turns +z towards +x, hence the minus sign in row 0 rather than in row 2.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(c, 0, -s, 0, 1, 0, s, 0, c);
    return out;
}

// Turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(c, s, 0, -s, c, 0, 0, 0, 1);
    return out;
}

namespace
{
// A sum as D3DXMatrixMultiply makes it: in double, from +0, term by term.
float Summed(double a) { return static_cast<float>(0.0 + a); }
// Starting at +0 matters for signed zeros: -0.0 alone would stay negative, while 0.0 + -0.0 gives
// +0.0, as in the full product.
float Summed(double a, double b)
{
    double sum = 0.0;
    sum += a;
    sum += b;
    return static_cast<float>(sum);
}
}

// Roll x pitch x yaw. With finite sines and cosines the two products are written out: the
// terms with the rotations' zeros add nothing to a sum from +0, so each entry is the sum of the
// rest, in the products' order, and the matrix is theirs bit for bit. Otherwise the products.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    const float cr = std::cos(roll), sr = std::sin(roll);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // The shortcut drops terms multiplied by zero, which is valid only for finite factors: 0 times
    // NaN is NaN, and the full products would spread it to more entries.
    if (std::isfinite(cr) && std::isfinite(sr) && std::isfinite(cp) && std::isfinite(sp) && std::isfinite(cy) &&
        std::isfinite(sy)) {
        const double d = sp; // kept from promoting twice
        // Roll times pitch, rounded to float here because the full route also stores this
        // intermediate as floats; keeping doubles would change the last bits.
        const float a[3][3] = {{Summed(cr), Summed(double(sr) * cp), Summed(double(sr) * d)},
                               {Summed(-sr), Summed(double(cr) * cp), Summed(double(cr) * d)},
                               {0.0f, Summed(-sp), Summed(cp)}};
        D3DXMATRIX r;
        for (int i = 0; i < 3; ++i) {
            // Multiplies by the yaw matrix, whose middle row and column are those of the identity,
            // so column 1 passes through.
            r.m[i][0] = Summed(double(a[i][0]) * cy, double(a[i][2]) * sy);
            r.m[i][1] = Summed(a[i][1]);
            r.m[i][2] = Summed(double(a[i][0]) * -sy, double(a[i][2]) * cy);
        }
        r.m[3][3] = 1.0f;
        *out = r;
        return out;
    }
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    D3DXMatrixMultiply(out, &rz, &rx);
    return D3DXMatrixMultiply(out, out, &ry);
}

// Expects a unit quaternion; nothing is normalised here. For z = w = 0.7071, entry [0][0] is 1 - 2
// * 0.5 = 0 and [0][1] is 2 * 0.5 = 1, the same quarter turn as D3DXMatrixRotationZ gives.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = Rows(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), //
                2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), //
                2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y));
    return out;
}

// fovY is the full vertical angle in radians. aspect must not be zero and zn must differ from zf,
// as both are divided by.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf)
{
    float yScale = 1.0f / std::tan(fovY / 2);
    float xScale = yScale / aspect;
    *out = D3DXMATRIX{};
    out->m[0][0] = xScale;
    out->m[1][1] = yScale;
    // Together with [3][2] this maps depth zn to 0 and zf to 1 after the divide by w. With zn = 1
    // and zf = 101 the entries are 1.01 and -1.01: z = 101 gives 102.01 - 1.01 = 101, over w =
    // 101, which is 1.
    out->m[2][2] = zf / (zf - zn);
    // Copies view-space z into w; [3][3] stays 0, so w is exactly that depth.
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zn * zf / (zf - zn);
    return out;
}

// The axes become the columns of the rotation part, which makes it the inverse of the camera's
// orientation. If eye equals at, or up cross zAxis is zero, normalising yields a zero vector and
// the matrix has zero columns, with no error reported.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    D3DXVECTOR3 zAxis{at->x - eye->x, at->y - eye->y, at->z - eye->z};
    D3DXVec3Normalize(&zAxis, &zAxis);
    D3DXVECTOR3 xAxis;
    D3DXVec3Cross(&xAxis, up, &zAxis);
    D3DXVec3Normalize(&xAxis, &xAxis);
    D3DXVECTOR3 yAxis;
    // Needs no normalising: zAxis and xAxis are already unit length and perpendicular.
    D3DXVec3Cross(&yAxis, &zAxis, &xAxis);
    *out = Rows(xAxis.x, yAxis.x, zAxis.x, xAxis.y, yAxis.y, zAxis.y, xAxis.z, yAxis.z, zAxis.z);
    // Moves the eye to the origin, measured along the new axes. An eye at (0, 0, -5) looking at
    // the origin gives 5 in [3][2], so the origin lies at depth 5.
    out->m[3][0] = -D3DXVec3Dot(&xAxis, eye);
    out->m[3][1] = -D3DXVec3Dot(&yAxis, eye);
    out->m[3][2] = -D3DXVec3Dot(&zAxis, eye);
    return out;
}

// Works on half angles and composes roll, then pitch, then yaw, the order of
// D3DXMatrixRotationYawPitchRoll.
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll)
{
    double sy = std::sin(yaw / 2.0), cy = std::cos(yaw / 2.0);
    double sp = std::sin(pitch / 2.0), cp = std::cos(pitch / 2.0);
    double sr = std::sin(roll / 2.0), cr = std::cos(roll / 2.0);
    out->x = static_cast<float>(cy * sp * cr + sy * cp * sr);
    out->y = static_cast<float>(sy * cp * cr - cy * sp * sr);
    out->z = static_cast<float>(cy * cp * sr - sy * sp * cr);
    out->w = static_cast<float>(cy * cp * cr + sy * sp * sr);
    return out;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    // Squares in double cannot overflow for finite floats: 1e30 squared exceeds the float range
    // but fits here.
    double length = std::sqrt(static_cast<double>(v->x) * v->x + static_cast<double>(v->y) * v->y +
                              static_cast<double>(v->z) * v->z);
    // A zero vector comes back as zero instead of dividing by zero.
    if (length == 0.0) {
        *out = D3DXVECTOR3{};
        return out;
    }
    *out = D3DXVECTOR3{static_cast<float>(v->x / length), static_cast<float>(v->y / length),
                       static_cast<float>(v->z / length)};
    return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v)
{
    return static_cast<float>(std::sqrt(static_cast<double>(v->x) * v->x + static_cast<double>(v->y) * v->y +
                                        static_cast<double>(v->z) * v->z));
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    return static_cast<float>(static_cast<double>(a->x) * b->x + static_cast<double>(a->y) * b->y +
                              static_cast<double>(a->z) * b->z);
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    // Computed in full before the store, so out may be a or b.
    D3DXVECTOR3 r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
    return out;
}

// Treats v as a point with w = 1, so translation applies, then divides by the resulting w to undo
// perspective.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    double r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = static_cast<double>(v->x) * m->m[0][j] + static_cast<double>(v->y) * m->m[1][j] +
               static_cast<double>(v->z) * m->m[2][j] + m->m[3][j];
    // A w of exactly zero is replaced by 1, leaving the coordinates undivided.
    double w = r[3] != 0.0 ? r[3] : 1.0;
    *out = D3DXVECTOR3{static_cast<float>(r[0] / w), static_cast<float>(r[1] / w), static_cast<float>(r[2] / w)};
    return out;
}

// Treats v as a direction: row 3 is ignored, so translation has no effect. The length is not
// restored; a scaling by 2 doubles it.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    double r[3];
    for (int j = 0; j < 3; ++j)
        r[j] = static_cast<double>(v->x) * m->m[0][j] + static_cast<double>(v->y) * m->m[1][j] +
               static_cast<double>(v->z) * m->m[2][j];
    *out = D3DXVECTOR3{static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
    return out;
}
