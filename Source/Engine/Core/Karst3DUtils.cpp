/*
 * Does the float vector, random, display-mode and item-text work for its callers, with no state of
 * its own; only the random calls depend on earlier ones, through the shared generator. Products
 * are summed in double and narrowed to float at the end. The hit tests share the local helpers for
 * dot product, unit vector and angle. Text goes through a chain: a corner reader hands its text to
 * the vector reader, which turns each run of digits into a number, and bad input leaves as an
 * exception.
 */
#include "Karst3DUtils.h"

#include "PlatformConvert.h"
#include "PlatformRandom.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>

namespace
{
double Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    // Widening before the multiplication keeps squares of large floats finite: 1e30 squared
    // overflows a float but fits a double.
    return static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 r;
    D3DXVec3Normalize(&r, &v);
    return r;
}

D3DXVECTOR3 Scaled(const D3DXVECTOR3& v, double s)
{
    return {static_cast<float>(v.x * s), static_cast<float>(v.y * s), static_cast<float>(v.z * s)};
}

// The angle between u and v; 0 where it is not a number.
double AngleBetween(const D3DXVECTOR3& u, const D3DXVECTOR3& v)
{
    // A side of zero length makes this 0, so the quotient below is 0/0 and the result falls back
    // to 0.
    double lengths = std::sqrt(Dot(u, u)) * std::sqrt(Dot(v, v));
    double angle = std::acos(Dot(u, v) / lengths);
    return std::isnan(angle) ? 0.0 : angle;
}

[[noreturn]] void ConvertError(std::string_view text)
{
    throw Platform::EConvertError("'" + std::string(text) + "' is not a valid integer value");
}
}

D3DXVECTOR3 Vec3(float x, float y, float z) { return {x, y, z}; }

void SplitVec3(float& x, float& y, float& z, const D3DXVECTOR3& v)
{
    x = v.x;
    y = v.y;
    z = v.z;
}

D3DCOLORVALUE MakeColorValue(float r, float g, float b, float a) { return {r, g, b, a}; }

D3DXVECTOR3 Vec3Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DXVECTOR3 Vec3Add(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3DXVECTOR3 Vec3Mul(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
D3DXVECTOR3 Vec3Div(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
float Vec3Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return static_cast<float>(Dot(a, b)); }

D3DXVECTOR3 Vec3Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

float Vec3Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d = Vec3Sub(a, b);
    return static_cast<float>(std::sqrt(Dot(d, d)));
}

float PointDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return Vec3Distance(a, b); }

D3DXVECTOR3 RotatePoint(const D3DXVECTOR3& centre, const D3DXVECTOR3& point, const D3DXVECTOR3& angles)
{
    double x = point.x - centre.x, y = point.y - centre.y, z = point.z - centre.z;
    // Each turn works on the result of the one before, so the order roll, pitch, yaw matters. With
    // only a yaw of 90 degrees the offset (1,0,0) becomes (0,0,1).
    double cz = std::cos(angles.z), sz = std::sin(angles.z);
    double x1 = cz * x - sz * y, y1 = sz * x + cz * y;
    double cx = std::cos(angles.y), sx = std::sin(angles.y);
    double y2 = cx * y1 - sx * z, z1 = sx * y1 + cx * z;
    double cy = std::cos(angles.x), sy = std::sin(angles.x);
    double x2 = cy * x1 - sy * z1, z2 = sy * x1 + cy * z1;
    return {static_cast<float>(centre.x + x2), static_cast<float>(centre.y + y2), static_cast<float>(centre.z + z2)};
}

// With finite values the products of the scaling and the translation add nothing but zeros
// to the rotation's rows, so they are made directly: the same matrix (a zero is +0 there, as
// the sums from +0 give it). Anything not finite takes the products, which spread it.
D3DXMATRIX MakeWorldMatrix(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale)
{
    const float values[9] = {position.x, position.y, position.z, rotation.x, rotation.y,
                             rotation.z, scale.x,    scale.y,    scale.z};
    if (std::all_of(std::begin(values), std::end(values), [](float v) { return std::isfinite(v); })) {
        D3DXMATRIX r, result;
        D3DXMatrixRotationYawPitchRoll(&r, rotation.x, rotation.y, rotation.z);
        const float rowScale[3] = {scale.x, scale.y, scale.z};
        // Vectors are rows here, so scaling first means multiplying whole rows of the rotation:
        // row 0 by scale.x, row 1 by scale.y, row 2 by scale.z. Adding 0.0f turns a -0 into +0.
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                result.m[i][j] = rowScale[i] * r.m[i][j] + 0.0f;
            result.m[i][3] = 0;
        }
        result.m[3][0] = position.x + 0.0f;
        result.m[3][1] = position.y + 0.0f;
        result.m[3][2] = position.z + 0.0f;
        result.m[3][3] = 1;
        return result;
    }
    D3DXMATRIX s, r, t, result;
    D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
    D3DXMatrixRotationYawPitchRoll(&r, rotation.x, rotation.y, rotation.z);
    D3DXMatrixTranslation(&t, position.x, position.y, position.z);
    // Rotation times translation first, then scaling in front: the order of the factors is the
    // order in which they act on a point.
    D3DXMatrixMultiply(&r, &r, &t);
    D3DXMatrixMultiply(&result, &s, &r);
    return result;
}

D3DXVECTOR3 TriangleNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    // The order of the corners sets the side: (0,0,0), (1,0,0), (0,1,0) gives (0,0,-1). The length
    // is twice the triangle's area.
    return Vec3Cross(Vec3Sub(c, a), Vec3Sub(b, a));
}

bool SegmentHitsPolygon(const D3DXVECTOR3* polygon, const D3DXVECTOR3* segment, int cornerCount)
{
    if (cornerCount < 3 || polygon == nullptr || segment == nullptr)
        return false;
    const D3DXVECTOR3& v0 = polygon[0];
    // The first three corners alone define the plane. Which way the normal points does not matter,
    // as only the signs of the two ends are compared.
    D3DXVECTOR3 normal = Normalized(Vec3Cross(Vec3Sub(polygon[2], v0), Vec3Sub(polygon[1], v0)));
    double offset = -Dot(normal, v0);
    double a = Dot(normal, segment[0]) + offset;
    double b = Dot(normal, segment[1]) + offset;
    // a and b are signed distances from the plane. Ends at 2 and -3 give -6 and go on; two ends on
    // one side give a positive product.
    if (a * b >= 0)
        return false;
    D3DXVECTOR3 direction = Normalized(Vec3Sub(segment[1], segment[0]));
    // The change in distance from the plane per unit travelled. Starting 2 above it and heading
    // straight down, l is -1 and the crossing lies -(2)/-1 = 2 units along.
    double l = Dot(normal, direction);
    D3DXVECTOR3 crossing = segment[0];
    if (l != 0)
        crossing = Vec3Add(segment[0], Scaled(direction, -(Dot(normal, segment[0]) + offset) / l));
    // Seen from inside, the edges of a convex polygon span a full turn (four times 90 degrees from
    // a square's centre); from outside they span less. The factor 0.99995 leaves room for
    // rounding.
    double sum = 0;
    for (int i = 0; i < cornerCount; ++i)
        sum += AngleBetween(Vec3Sub(polygon[i], crossing), Vec3Sub(polygon[(i + 1) % cornerCount], crossing));
    return sum >= 0.99995 * 2 * std::numbers::pi;
}

bool RayHitsSphere(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& centre, float radius)
{
    D3DXVECTOR3 d = Normalized(direction);
    D3DXVECTOR3 l = Vec3Sub(centre, origin);
    // k is how far along the line the point nearest the centre lies; squaring it loses the sign,
    // so a sphere behind the origin counts too. With l = (3,0,10), direction z and radius 5, k is
    // 10 and c is 109 - 25 = 84, a hit; with radius 3, c is 100 and the line only touches, which
    // is no hit.
    double k = Dot(l, d);
    double c = Dot(l, l) - static_cast<double>(radius) * radius;
    return k * k - c > 0;
}

float RandomFloat(float max)
{
    if (max < 0)
        return -RandomFloat(-max);
    // The number of steps of 0.00001: a max of 0.5 gives 50000, so the largest result is 0.49999.
    double n = std::nearbyint(static_cast<double>(max) * 100000.0);
    // Written as a negation so that NaN ends here too. Nothing is drawn from the generator in this
    // case.
    if (!(n >= 1))
        return 0.0f;
    // Converting a double beyond the 64-bit range is undefined, and a large float times 100000 can
    // exceed it, so the count is capped first.
    int64_t range = n >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(n);
    return static_cast<float>(static_cast<double>(Platform::Random64(range)) * 0.00001);
}

float RandomRange(float low, float high)
{
    if (low == high)
        return low;
    // Counting down from high: -5 and -2 give -2 minus a value in [0, 3), so -2 can come up and -5
    // cannot.
    if (low < 0 && high < 0)
        return high - RandomFloat(high - low);
    return low + RandomFloat(high - low);
}

D3DXVECTOR3 RandomVec3(const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    // Separate statements fix the order of the draws as x, y, z, so the same generator state gives
    // the same vector.
    float x = RandomRange(low.x, high.x);
    float y = RandomRange(low.y, high.y);
    float z = RandomRange(low.z, high.z);
    return {x, y, z};
}

bool DisplayModeExistsIn(const std::vector<TKarst3D_DisplayMode>& modes, int32_t width, int32_t height,
                         int32_t bitsPerPixel)
{
    for (const TKarst3D_DisplayMode& mode : modes)
        if (mode.Width == width && mode.Height == height && mode.BitsPerPixel == bitsPerPixel)
            return true;
    return false;
}

// Colour depth as the framework reports it: bytes per pixel times 8, so XRGB8888 is 32.
bool DisplayModeExists(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (width < 0 || height < 0 || bitsPerPixel < 0 || SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return false;
    std::vector<TKarst3D_DisplayMode> modes;
    // A failure gives a negative count, which skips the loop and ends in false. Refresh rates are
    // not kept, so modes differing only in that become equal entries.
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode{};
        if (SDL_GetDisplayMode(0, i, &mode) == 0)
            modes.push_back({mode.w, mode.h, static_cast<int32_t>(SDL_BYTESPERPIXEL(mode.format)) * 8});
    }
    return DisplayModeExistsIn(modes, width, height, bitsPerPixel);
}

// Copies the bits instead of converting the value: 1.0f gives 0x3F800000. Direct3D render states
// take their float settings in this form.
uint32_t FloatAsDWord(float f) { return std::bit_cast<uint32_t>(f); }
uint32_t SingleAsDWord(float f) { return std::bit_cast<uint32_t>(f); }

bool SplitKeyValue(std::string_view text, std::string& key, std::string& value)
{
    // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c". The key is written
    // before the value is read from text, so text must not view the key's own storage.
    size_t eq = text.find('=');
    key = eq == std::string_view::npos ? std::string() : std::string(text.substr(0, eq));
    value = eq == std::string_view::npos ? std::string(text) : std::string(text.substr(eq + 1));
    return true;
}

void ForEachItemPiece(std::string_view line,
                      const std::function<void(const std::string& key, const std::string& value)>& handler)
{
    std::string key, value;
    size_t start = 0;
    // "Name=Box;Size=2" makes one call, with "name" and "Box". An empty piece, as in ";;", still
    // calls the handler with two empty strings. The value is overwritten by the next piece, so a
    // handler must copy what it keeps.
    for (size_t end = line.find(';'); end != std::string_view::npos; end = line.find(';', start)) {
        SplitKeyValue(line.substr(start, end - start), key, value);
        handler(Platform::LowerCase(key), value);
        start = end + 1;
    }
}

std::string FixedToStr(float x)
{
    // Adding 0.0 turns -0 into +0, so a tiny negative such as -0.000001 is written "0" and not
    // "-0".
    double rounded = std::nearbyint(static_cast<double>(x) * 100000.0) + 0.0;
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    return buffer;
}

float StrToFixed(std::string_view text)
{
    return static_cast<float>(static_cast<long double>(Platform::StrToInt64(text)) / 100000.0L);
}

std::string Vec3ToStr(float x, float y, float z)
{
    std::string text = "(";
    text.append(FixedToStr(x)).append(",").append(FixedToStr(y)).append(",").append(FixedToStr(z)).append(")");
    return text;
}

void StrToVec3(std::string_view text, float& x, float& y, float& z)
{
    float* targets[3] = {&x, &y, &z};
    bool open = false;
    int component = 0;
    std::string digits;
    for (char c : text) {
        // Everything before "(" is skipped, which lets StrToCorner pass its whole text, index
        // included.
        if (!open) {
            open = c == '(';
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            digits += c;
            continue;
        }
        // Other characters are passed over without ending the number, so "1 000" reads as 1000.
        if (c != ',' && c != ')')
            continue;
        if (digits.empty())
            ConvertError(digits);
        // Converted even past the third component, so bad digits there still raise. Targets
        // already written keep their new values when a later component fails.
        float value = StrToFixed(digits);
        if (component < 3)
            *targets[component] = value;
        digits.clear();
        ++component;
        open = c != ')';
    }
}

void StrToCorner(std::string_view text, int32_t& index, float& u, float& v)
{
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'V')
            continue;
        size_t j = i + 1;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9')
            digits += text[j++];
        index = Platform::StrToInt(digits);
        // The loop's own increment then lands on the first character after the digits. Without any
        // "V" the index stays as the caller left it.
        i = j - 1;
    }
    // StrToVec3 needs three targets; a corner has two coordinates, so a third one would be read
    // and discarded.
    float ignored = 0;
    StrToVec3(text, u, v, ignored);
}

bool StrToItemBool(std::string_view text) { return Platform::StrToBool(text); }
