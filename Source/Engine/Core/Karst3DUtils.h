// Vector helpers, random reals, the world-matrix builder, two intersection tests, the
// display-mode check, and the item-line text helpers every section reader uses.
// Arithmetic is on 32-bit floats with double intermediates. Random numbers come from the
// process-wide generator (PlatformRandom.h). Conversion failures raise EConvertError.
#pragma once

#include "D3DXMath.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

D3DXVECTOR3 Vec3(float x, float y, float z);
void SplitVec3(float& x, float& y, float& z, const D3DXVECTOR3& v);
D3DCOLORVALUE MakeColorValue(float r, float g, float b, float a);
D3DXVECTOR3 Vec3Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
D3DXVECTOR3 Vec3Add(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
D3DXVECTOR3 Vec3Mul(const D3DXVECTOR3& a, const D3DXVECTOR3& b); // component-wise
D3DXVECTOR3 Vec3Div(const D3DXVECTOR3& a, const D3DXVECTOR3& b); // component-wise
float Vec3Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
D3DXVECTOR3 Vec3Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
float Vec3Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
float PointDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b);

// The point turned about the centre by angles (yaw, pitch, roll): roll about z, pitch about
// x, then yaw about y. Its yaw turns the other way from the utility library's yaw (kept so:
// attachments rely on it).
D3DXVECTOR3 RotatePoint(const D3DXVECTOR3& centre, const D3DXVECTOR3& point, const D3DXVECTOR3& angles);
// Scale, then yaw-pitch-roll rotation (yaw rotation.x, pitch .y, roll .z), then translation.
D3DXMATRIX MakeWorldMatrix(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale);
// (c - a) x (b - a), not normalised.
D3DXVECTOR3 TriangleNormal(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
// Whether the segment segment[0]..segment[1] crosses the convex polygon of cornerCount
// corners; False for fewer than three corners or an end on the plane.
bool SegmentHitsPolygon(const D3DXVECTOR3* polygon, const D3DXVECTOR3* segment, int cornerCount);
// Whether the whole line through origin along direction passes strictly inside the sphere.
bool RayHitsSphere(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& centre, float radius);

// A multiple of 0.00001 in [0, max); for a negative max the negative of RandomFloat(-max).
float RandomFloat(float max);
// low when equal; (low, high] when both are negative; [low, high) otherwise.
float RandomRange(float low, float high);
D3DXVECTOR3 RandomVec3(const D3DXVECTOR3& low, const D3DXVECTOR3& high);

struct TKarst3D_DisplayMode
{
    int32_t Width = 0, Height = 0, BitsPerPixel = 0;
};
// Whether the primary display offers exactly that mode (False before the video system starts).
bool DisplayModeExists(int32_t width, int32_t height, int32_t bitsPerPixel);
// The same test on a given list of modes.
bool DisplayModeExistsIn(const std::vector<TKarst3D_DisplayMode>& modes, int32_t width, int32_t height,
                         int32_t bitsPerPixel);

uint32_t FloatAsDWord(float f);
uint32_t SingleAsDWord(float f);

// Item lines: "key=value;" pieces. Key before the first "=", value after it; a piece
// without "=" gives an empty key and the whole piece as value. Always True.
bool SplitKeyValue(std::string_view text, std::string& key, std::string& value);
// Calls handler(lower-case key, value) for every piece ended by ";", in order; text after
// the last ";" is never looked at.
void ForEachItemPiece(std::string_view line,
                      const std::function<void(const std::string& key, const std::string& value)>& handler);
// round(x * 100000), halves to even, as a decimal integer.
std::string FixedToStr(float x);
// The text as a 64-bit integer divided by 100000; EConvertError on bad text.
float StrToFixed(std::string_view text);
// "(" x "," y "," z ")" of fixed-point numbers.
std::string Vec3ToStr(float x, float y, float z);
// Reads "(x,y,z)": only digits and "-" count, "," or ")" ends a component; components that
// never arrive leave their target unchanged. EConvertError on an empty component.
void StrToVec3(std::string_view text, float& x, float& y, float& z);
// Reads "V<index>(u,v)". EConvertError when a "V" has no digit or a component is empty.
void StrToCorner(std::string_view text, int32_t& index, float& u, float& v);
// An item-line Boolean: a number (True when not zero) or "True"/"False" in any case.
bool StrToItemBool(std::string_view text);
