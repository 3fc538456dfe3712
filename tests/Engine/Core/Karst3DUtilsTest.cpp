/*
 * Checks the engine's free helper functions against worked values: geometry, segment and ray
 * tests, random numbers, display modes, vertex layouts and the text form of item lines. The tests
 * are independent and share only two small helpers, one comparing a vector component by component
 * and one sending a point through a matrix. The two tests that draw random numbers seed the
 * generator first, so a failure repeats on the next run. The parsing tests pin down malformed
 * input as well: some of it leaves the outputs as they were, some of it throws.
 */
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "PlatformConvert.h"
#include "PlatformRandom.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// An eps of 0 demands exact equality, since EXPECT_NEAR passes when the difference is at most eps.
// The default leaves room for the rounding of sines and cosines of angles such as kPi / 2.
void ExpectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = 1e-5f)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

D3DXVECTOR3 Apply(const D3DXMATRIX& m, const D3DXVECTOR3& p)
{
    // The point counts as having w = 1, so the matrix's translation takes part in the result.
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &p, &m);
    return r;
}
}

TEST(Karst3DUtils, GeometryHelpers)
{
    ExpectVec(RotatePoint({4, 5, 6}, {1, 2, 3}, {0, 0, 0}), 1, 2, 3, 0);
    // RotatePoint's yaw turns (1, 0, 0) towards +z; the world matrix's yaw towards -z.
    ExpectVec(RotatePoint({0, 0, 0}, {1, 0, 0}, {kPi / 2, 0, 0}), 0, 0, 1);
    ExpectVec(Apply(MakeWorldMatrix({0, 0, 0}, {kPi / 2, 0, 0}, {1, 1, 1}), {1, 0, 0}), 0, 0, -1);
    // The pivot comes first: the offset (1, 0, 0) from (1, 1, 0) turns to (0, 1, 0), and adding
    // the pivot back gives (1, 2, 0).
    ExpectVec(RotatePoint({1, 1, 0}, {2, 1, 0}, {0, 0, kPi / 2}), 1, 2, 0);
    ExpectVec(Apply(MakeWorldMatrix({1, 2, 3}, {0, 0, 0}, {2, 2, 2}), {1, 1, 1}), 3, 4, 5);
    // Scale applies before the rotation, the rotation before the translation.
    ExpectVec(Apply(MakeWorldMatrix({10, 0, 0}, {0, 0, kPi / 2}, {2, 1, 1}), {1, 0, 0}), 10, 2, 0);
    // The sign is the opposite of the cross product of the two edges leaving the first corner,
    // which the next check shows to be +z.
    ExpectVec(TriangleNormal({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 0, 0, -1, 0);
    ExpectVec(Vec3Cross({1, 0, 0}, {0, 1, 0}), 0, 0, 1, 0);
    EXPECT_FLOAT_EQ(Vec3Distance({1, 2, 3}, {4, 6, 3}), 5.0f);
    EXPECT_FLOAT_EQ(PointDistance({1, 2, 3}, {4, 6, 3}), 5.0f);
    ExpectVec(Vec3Div({6, 8, 9}, {2, 4, 3}), 3, 2, 3, 0);
    // These helpers reinterpret the float's bits and do not convert its value: 1.0f has the bit
    // pattern 0x3F800000, not the integer 1.
    EXPECT_EQ(FloatAsDWord(1.0f), 0x3F800000u);
    EXPECT_EQ(SingleAsDWord(-2.0f), 0xC0000000u);
}

// The world matrix is the product scaling x rotation x translation bit for bit, signed zeros
// and values that are not finite included.
TEST(Utils, WorldMatrixIsTheProductOfItsParts)
{
    Platform::SetRandSeed(5);
    // Each row is position, rotation, scale. The fixed rows bring in negative zeros, very large
    // and very small numbers, infinities and a NaN, which the random rows below cannot yield.
    std::vector<std::array<D3DXVECTOR3, 3>> cases = {
        {{{0, -0.0f, 0}, {0, 0, 0}, {1, 1, 1}}},
        {{{-0.0f, 5, 1e30f}, {3.1415927f, -0.0f, 0}, {-0.0f, 128, 1e-30f}}},
        {{{1, 2, 3}, {0, 0, 0}, {INFINITY, 1, 1}}},
        {{{NAN, 2, 3}, {1, 2, 3}, {1, 1, 1}}},
        {{{1, 2, 3}, {INFINITY, 0, 0}, {1, 1, 1}}}};
    for (int i = 0; i < 200; ++i)
        cases.push_back({RandomVec3({-1000, -1000, -1000}, {1000, 1000, 1000}), RandomVec3({-7, -7, -7}, {7, 7, 7}),
                         RandomVec3({-50, -50, -50}, {50, 50, 50})});
    for (const auto& [position, rotation, scale] : cases) {
        D3DXMATRIX s, r, t, product;
        D3DXMatrixScaling(&s, scale.x, scale.y, scale.z);
        D3DXMatrixRotationYawPitchRoll(&r, rotation.x, rotation.y, rotation.z);
        D3DXMatrixTranslation(&t, position.x, position.y, position.z);
        // With row vectors the leftmost factor applies first, so scaling is multiplied on last,
        // from the left. Float products round, so this grouping is part of what the bitwise
        // comparison fixes.
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixMultiply(&product, &s, &r);
        const D3DXMATRIX made = MakeWorldMatrix(position, rotation, scale);
        // Comparing bytes tells -0 from 0, which == would not, and lets a NaN match a NaN of the
        // same bits, which == would refuse.
        EXPECT_EQ(std::memcmp(&made, &product, sizeof made), 0) << position.x << " " << rotation.x << " " << scale.x;
    }
}

TEST(Karst3DUtils, SegmentHitsPolygon)
{
    const D3DXVECTOR3 square[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The slanted second case crosses the plane halfway, at (0.35, 0.6, 0), and runs from +z to
    // -z, so the direction of travel makes no difference.
    struct Case
    {
        D3DXVECTOR3 From, To;
        bool Hit;
    } cases[] = {
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, true},  {{0.5f, 0.5f, 1}, {0.2f, 0.7f, -1}, true},
        {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 0}, false}, // ends on the plane
        {{1.5f, 0.5f, -1}, {1.5f, 0.5f, 1}, false}, // beside the square
        {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 2}, false},  // both ends on one side
    };
    for (const Case& c : cases) {
        const D3DXVECTOR3 segment[] = {c.From, c.To};
        EXPECT_EQ(SegmentHitsPolygon(square, segment, 4), c.Hit) << c.From.x << "," << c.From.z;
    }
    const D3DXVECTOR3 through[] = {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}};
    // Two corners enclose no area, so a segment that pierces the full square misses here.
    EXPECT_FALSE(SegmentHitsPolygon(square, through, 2));
    // Three points on one line have edges whose cross product is zero, so they define no plane to
    // hit.
    const D3DXVECTOR3 line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    EXPECT_FALSE(SegmentHitsPolygon(line, through, 3));
}

TEST(Karst3DUtils, RayHitsSphereTestsTheWholeLineStrictly)
{
    // The line passes exactly 1 from the centre, equal to the radius, which counts as a miss; at
    // 0.5 in the next check it is a hit.
    EXPECT_FALSE(RayHitsSphere({0, 0, 0}, {1, 0, 0}, {5, 1, 0}, 1)); // touching
    EXPECT_TRUE(RayHitsSphere({0, 0, 0}, {1, 0, 0}, {5, 0.5f, 0}, 1));
    EXPECT_TRUE(RayHitsSphere({0, 0, 0}, {3, 0, 0}, {-5, 0, 0}, 1)); // behind the origin
    EXPECT_FALSE(RayHitsSphere({0, 0, 0}, {0, 1, 0}, {5, 0, 0}, 1));
}

TEST(Karst3DUtils, RandomReals)
{
    Platform::SetRandSeed(1234);
    for (int i = 0; i < 2000; ++i) {
        float r = RandomFloat(1);
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 0.99999f);
        // Draws lie on a grid of 0.00001. A float just below 1 is off by at most about 0.00000003,
        // or 0.003 after scaling, well inside the 0.01 allowed.
        double steps = static_cast<double>(r) * 100000.0;
        EXPECT_NEAR(steps, std::round(steps), 1e-2);
        float negative = RandomFloat(-1);
        EXPECT_LE(negative, 0.0f);
        EXPECT_GT(negative, -1.0f);
        // Which end can be returned depends on the range: -1 but not -5 here, the first argument
        // but not the second for (-1, 3) and (3, 1).
        float both = RandomRange(-5, -1);
        EXPECT_GT(both, -5.0f);
        EXPECT_LE(both, -1.0f);
        float mixed = RandomRange(-1, 3);
        EXPECT_GE(mixed, -1.0f);
        EXPECT_LT(mixed, 3.0f);
        float reversed = RandomRange(3, 1);
        EXPECT_LE(reversed, 3.0f);
        EXPECT_GT(reversed, 1.0f);
    }
    EXPECT_EQ(RandomFloat(0), 0.0f);
    // The limit is smaller than one step of 0.00001, so 0 is the only value left.
    EXPECT_EQ(RandomFloat(0.000001f), 0.0f);
    EXPECT_EQ(RandomRange(2, 2), 2.0f);
    D3DXVECTOR3 v = RandomVec3({0, 5, -2}, {1, 5, -1});
    EXPECT_EQ(v.y, 5.0f);
    EXPECT_GT(v.z, -2.0f);
    // Ranges beyond 32 bits of steps draw too.
    EXPECT_LT(RandomFloat(1e6f), 1e6f);
}

TEST(Karst3DUtils, DisplayModes)
{
    // Width, height and depth must match within one entry: 800 x 600 is listed, yet asking for it
    // at 24 bits fails.
    const std::vector<TKarst3D_DisplayMode> modes = {{800, 600, 16}, {800, 600, 32}, {1024, 768, 32}};
    EXPECT_TRUE(DisplayModeExistsIn(modes, 800, 600, 32));
    EXPECT_FALSE(DisplayModeExistsIn(modes, 800, 600, 24));
    EXPECT_FALSE(DisplayModeExistsIn(modes, 640, 480, 32));
    EXPECT_FALSE(DisplayModeExists(-800, 600, 32));
}

TEST(Karst3DVertexDefs, FillRoutinesAndTable)
{
    // Fills the shared VertexFormats table that the checks below read.
    InitVertexFormats();
    EXPECT_EQ(VertexFormats.LitFVF, 0x152u);
    EXPECT_EQ(VertexFormats.LightmapFVF, 0x242u);
    EXPECT_EQ(VertexFormats.ThreePairColourFVF, 0x342u);
    EXPECT_EQ(VertexFormats.ThreePairFVF, 0x302u);
    // Position 12, normal 12, colour 4 and one texture pair 8 bytes make 36. A lightmap vertex has
    // no normal but two pairs: 12 + 4 + 16 = 32.
    EXPECT_EQ(VertexFormats.LitSize, 36u);
    EXPECT_EQ(VertexFormats.LightmapSize, 32u);
    EXPECT_EQ(VertexFormats.ThreePairColourSize, 40u);

    TKarst3D_ScreenVertex screen{};
    MakeScreenVertex(0xFF102030u, screen, 3, 4, 0.3f, 0.5f, 0.25f);
    // The caller passes neither z nor rhw; the routine sets both to 1 itself.
    EXPECT_EQ(screen.z, 1.0f);
    EXPECT_EQ(screen.rhw, 1.0f);
    EXPECT_EQ(screen.Color, 0xFF102030u);
    EXPECT_EQ(screen.v, 0.25f);

    TKarst3D_LitVertex lit{};
    // A marker: the fill routine leaves the normal alone, so whoever needs one must set it
    // separately.
    lit.nx = 7;
    MakeLitVertex(1, lit, 1, 2, 3, 4, 5);
    EXPECT_EQ(lit.nx, 7.0f);
    EXPECT_EQ(lit.z, 3.0f);
    EXPECT_EQ(lit.v, 5.0f);

    TKarst3D_LightmapVertex lightmapped{};
    MakeLightmapVertex(2, lightmapped, 1, 2, 3, 4, 5, 6, 7);
    EXPECT_EQ(lightmapped.Color, 2u);
    EXPECT_EQ(lightmapped.lv, 7.0f);

    // Three vertices per triangle: 100000 x 3 x 36 = 10800000. The next result is beyond 32 bits,
    // so the arithmetic must be done in a wider type.
    EXPECT_EQ(VertexBufferBytes(100000, 36), 10800000);
    EXPECT_EQ(VertexBufferBytes(1'000'000'000, 40), 120'000'000'000);
    int thing = 0;
    // The last pointer may be null, while a null second one makes the check fail.
    EXPECT_TRUE(CheckMeshInfo(&thing, &thing, &thing, nullptr));
    EXPECT_FALSE(CheckMeshInfo(&thing, nullptr, &thing, &thing));
}

TEST(ItemLines, PiecesKeysAndVectors)
{
    struct Case
    {
        const char* Line;
        D3DXVECTOR3 Expected;
    } cases[] = {
        {"Pos=(150000,-200000,0);", {1.5f, -2, 0}},
        {"POS=(150000,-200000,0);", {1.5f, -2, 0}},
        {" Pos=(150000,-200000,0);", {9, 9, 9}},           // a blank before the key
        {"Pos=(150000,-200000,0)", {9, 9, 9}},             // no final ";"
        {"Pos=(100000,200000);", {1, 2, 9}},               // two components
        {"Pos=(100000,200000,300000,400000);", {1, 2, 3}}, // four
        {"Pos=(1.5,0,0);", {0.00015f, 0, 0}},              // a decimal point is skipped
        {"Pos=(100000,0,0);Pos=(200000,0,0);", {2, 0, 0}}, // the later wins
        {"Pos=(1 00000,x2,0);", {1, 0.00002f, 0}},
        {"Pos(100000,0,0);", {9, 9, 9}},             // no "=": empty key
        {"Pos=(100000)(200000,300000);", {1, 2, 3}}, // the count goes on after ")("
    };
    for (const Case& c : cases) {
        // A 9 left in the result marks a component that the line did not set.
        D3DXVECTOR3 pos{9, 9, 9};
        // Keys arrive in lower case, which is why "POS=" matches too. The numbers are
        // hundred-thousandths: 150000 becomes 1.5.
        ForEachItemPiece(c.Line, [&pos](const std::string& key, const std::string& value) {
            if (key == "pos")
                StrToVec3(value, pos.x, pos.y, pos.z);
        });
        EXPECT_FLOAT_EQ(pos.x, c.Expected.x) << c.Line;
        EXPECT_FLOAT_EQ(pos.y, c.Expected.y) << c.Line;
        EXPECT_FLOAT_EQ(pos.z, c.Expected.z) << c.Line;
    }
    std::string key, value;
    // Only the first "=" splits, so the value may contain more of them, and the key keeps its case
    // here.
    EXPECT_TRUE(SplitKeyValue("Trigger=a=b", key, value));
    EXPECT_EQ(key, "Trigger");
    EXPECT_EQ(value, "a=b");
    SplitKeyValue("novalue", key, value);
    EXPECT_EQ(key, "");
    EXPECT_EQ(value, "novalue");
    float x = 0, y = 0, z = 0;
    // An empty component throws, unlike a missing one, which keeps its old value.
    EXPECT_THROW(StrToVec3("(,1,2)", x, y, z), Platform::EConvertError);
}

TEST(ItemLines, NumberConversions)
{
    // A leading blank or sign is accepted, and "$", "0x" and "x" introduce hexadecimal: "$10" is
    // 16, giving 0.00016.
    struct Good
    {
        const char* Text;
        float Value;
    } good[] = {{"150000", 1.5f},  {" 5", 0.00005f},   {"-200000", -2},   {"+100000", 1},
                {"$10", 0.00016f}, {"0x10", 0.00016f}, {"x10", 0.00016f}, {"0", 0}};
    for (const Good& g : good)
        EXPECT_FLOAT_EQ(StrToFixed(g.Text), g.Value) << g.Text;
    // Stricter than the vector parser: a decimal point or a trailing blank throws here, as does a
    // number too large for the integer type.
    for (const char* bad : {"", "1.5", "5 ", "abc", "99999999999999999999", "0x", "--1"})
        EXPECT_THROW(StrToFixed(bad), Platform::EConvertError) << bad;

    // A nonzero number counts as true whatever its sign or fraction; the words are matched without
    // regard to case.
    for (const char* yes : {"1", "-1", "2.5", "TRUE", "True"})
        EXPECT_TRUE(StrToItemBool(yes)) << yes;
    for (const char* no : {"0", "0.0", "false", "FALSE"})
        EXPECT_FALSE(StrToItemBool(no)) << no;
    EXPECT_THROW(StrToItemBool("yes"), Platform::EConvertError);
    EXPECT_THROW(StrToItemBool(""), Platform::EConvertError);
}

TEST(ItemLines, WritersAndCorners)
{
    EXPECT_EQ(FixedToStr(1.5f), "150000");
    EXPECT_EQ(FixedToStr(-2), "-200000");
    // 0.015625 and 0.046875 are exact in binary, so 1562.5 and 4687.5 are true halves and go to
    // the even neighbours 1562 and 4688.
    EXPECT_EQ(FixedToStr(0.015625f), "1562"); // halves to even
    EXPECT_EQ(FixedToStr(0.046875f), "4688");
    EXPECT_EQ(FixedToStr(-0.0f), "0");
    EXPECT_EQ(Vec3ToStr(1.5f, -2, 0), "(150000,-200000,0)");
    float x = 0, y = 0, z = 0;
    StrToVec3(Vec3ToStr(0.25f, -7.5f, 123.0f), x, y, z);
    EXPECT_FLOAT_EQ(x, 0.25f);
    EXPECT_FLOAT_EQ(y, -7.5f);
    EXPECT_FLOAT_EQ(z, 123.0f);

    int32_t index = -1;
    float u = 0, v = 0;
    StrToCorner("V12(50000,100000)", index, u, v);
    EXPECT_EQ(index, 12);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 1.0f);
    StrToCorner("V1V2(0,0)", index, u, v); // the digits are not cleared between "V"s
    EXPECT_EQ(index, 12);
    // A corner without digits has no index and throws; so does the next one, whose index does not
    // fit in 32 bits.
    EXPECT_THROW(StrToCorner("V(1,2)", index, u, v), Platform::EConvertError);
    EXPECT_THROW(StrToCorner("V99999999999(1,2)", index, u, v), Platform::EConvertError);
}
