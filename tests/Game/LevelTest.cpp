/*
 * Checks how a level turns into collision classes, from the text of a level file through its
 * sprites and their _Col.jpg images to the answer at a world point. The helpers for names, colours
 * and fields are called directly; the other tests write files into the scratch folder, load a
 * level or build a TLevelObject, and then examine the result. A missing, damaged or refused image
 * answers as free space, just like a free pixel, so tests also read CollisionWidth or the log to
 * tell them apart. The log outlives a single load, so tests that compare its lines case by case
 * clear it first.
 */
#include "AnimatedSprite.h"
#include "GameTestSupport.h"
#include "Level.h"
#include "LevelLoader.h"
#include "PlatformConvert.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace
{
using GameTest::GameFixture;

class LevelTest : public GameFixture
{};

TEST(CollisionNames, DropTheLastFourCharacters)
{
    EXPECT_EQ(CollisionImageName("Data\\Textures\\Cave01.jpg"), "Data\\Textures\\Cave01_Col.jpg");
    // A name shorter than four characters is kept whole instead of being cut.
    EXPECT_EQ(CollisionImageName("a.b"), "a.b_Col.jpg");
    // Four characters are cut wherever the dot is: "jpeg" goes and the dot stays.
    EXPECT_EQ(CollisionImageName("x.jpeg"), "x._Col.jpg");
}

TEST(CollisionColours, RulesAndUnnamedColours)
{
    // A class needs one strong channel with the other two low. A red of 120 is too weak, and white
    // fails because all its channels are strong; small impurities such as 10 or 31 are tolerated.
    EXPECT_EQ(ClassifyColour(0, 0, 0), ccFree);
    EXPECT_EQ(ClassifyColour(255, 10, 10), ccFloor);
    EXPECT_EQ(ClassifyColour(10, 201, 31), ccWall);
    EXPECT_EQ(ClassifyColour(0, 0, 255), ccCeiling);
    EXPECT_EQ(ClassifyColour(120, 10, 10), ccFree);
    EXPECT_EQ(ClassifyColour(255, 255, 255), ccFree);
}

// A 4 x 4 image with floor top-left, wall top-right, ceiling bottom-left and free bottom-right
// (image rows and columns) over the rectangle (100, 200) to (140, 240).
TEST_F(LevelTest, PixelsLieMirroredWithEdgesInside)
{
    // No such image exists; the object is built for its rectangle alone and gets its pixels by
    // hand below.
    TLevelObject object("Fixture\\none.jpg", 100, 200, 0, 40, 40);
    std::vector<uint8_t> rgb(4 * 4 * 3, 0);
    auto set = [&rgb](int column, int row, uint8_t r, uint8_t g, uint8_t b) {
        // Three bytes per pixel, row by row: column 3 of row 0 starts at byte 9, column 0 of row 3
        // at byte 36. Pixels that are not set stay black, which is free.
        size_t at = (static_cast<size_t>(row) * 4 + static_cast<size_t>(column)) * 3;
        rgb[at] = r;
        rgb[at + 1] = g;
        rgb[at + 2] = b;
    };
    set(0, 0, 255, 0, 0);
    set(3, 0, 0, 255, 0);
    set(0, 3, 0, 0, 255);
    object.SetCollisionPixels(4, 4, rgb);
    // Column 0 lies at x = X + W, the top row at y = Y + H.
    EXPECT_EQ(object.CollisionAt(140, 240), ccFloor);
    // The far edge belongs to the rectangle and must land on the last column, 3, although 40 / 40
    // of four columns would be 4, one past the end.
    EXPECT_EQ(object.CollisionAt(100, 240), ccWall);
    EXPECT_EQ(object.CollisionAt(140, 200), ccCeiling);
    EXPECT_EQ(object.CollisionAt(100, 200), ccFree);
    EXPECT_EQ(object.CollisionAt(99.9f, 240), ccFree);
    EXPECT_EQ(object.CollisionAt(140, 240.1f), ccFree);

    // Off the play plane the same point, a floor a moment ago, no longer collides.
    object.Z = 2;
    EXPECT_EQ(object.CollisionAt(140, 240), ccFree);
}

TEST_F(LevelTest, CollisionImagesLoadFromFilesAndMissingOnesAreFree)
{
    WriteCollisionImage("Fixture/room_Col.jpg", -512, -512, 1024, 1024, GameTest::Room, 64);
    TLevelObject room("Fixture\\room.jpg", -512, -512, 0, 1024, 1024);
    // Each pixel covers 1024 / 64 = 16 units, so the points below are chosen several pixels'
    // distance from the borders at y = 0 and |x| = 400 or, at 450, about three.
    EXPECT_EQ(room.CollisionWidth, 64);
    EXPECT_EQ(room.CollisionAt(0, -100), ccFloor);
    EXPECT_EQ(room.CollisionAt(0, 100), ccFree);
    EXPECT_EQ(room.CollisionAt(450, 100), ccWall);
    EXPECT_EQ(room.CollisionAt(-450, 100), ccWall);
    ASSERT_NE(room.Sprite, nullptr);
    EXPECT_EQ(room.Sprite->Scale.x, 1024);
    EXPECT_EQ(room.Sprite->Scale.z, 1);
    EXPECT_EQ(room.Sprite->Pos.x, -512);
    EXPECT_EQ(room.Sprite->Pos.y, -512);
    EXPECT_TRUE(room.Sprite->UseColour);

    // A CollisionWidth of 0 marks an object without a collision image.
    TLevelObject blank("Fixture\\missing.jpg", 0, 0, 0, 100, 100);
    EXPECT_EQ(blank.CollisionWidth, 0);
    EXPECT_EQ(blank.CollisionAt(50, 50), ccFree);
    // The image loads, but the rectangle has no width. x = 0 lies within the inclusive bounds 0 to
    // 0, so the bounds alone would not turn the point away.
    TLevelObject flat("Fixture\\room.jpg", 0, 0, 0, 0, 100);
    EXPECT_EQ(flat.CollisionAt(0, 50), ccFree);
}

// An uncompressed 24-bit TGA of one colour; header only when texels is false.
std::string SolidTga(int32_t width, int32_t height, bool texels)
{
    std::string tga(18, '\0');
    tga[2] = 2;
    // Width and height are stored low byte first: 4097 becomes 0x01, 0x10.
    tga[12] = char(width & 0xFF), tga[13] = char(width >> 8);
    tga[14] = char(height & 0xFF), tga[15] = char(height >> 8);
    tga[16] = 24;
    if (texels)
        tga.append(size_t(width) * size_t(height) * 3, char(0x10));
    return tga;
}

// Collision images go through the guarded decoder: a damaged table, a header that claims
// hundreds of megabytes, or a size beyond 4096 is refused as free space, like a missing image.
TEST_F(LevelTest, DamagedOrOversizedCollisionImagesAreFreeSpace)
{
    // The explicit length is needed because the data contains zero bytes, at the first of which a
    // plain C string would end.
    std::string huffman("\xFF\xD8\xFF\xC4\x00\x13\x00\xFF\xFF", 9);
    huffman.append(14, '\0');
    // The header claims 16384 x 4096 x 3 bytes, about 201 million, while the file is only 51 bytes
    // long.
    std::string header = SolidTga(16384, 4096, false);
    header.resize(51, '\0');
    // Width is the expected CollisionWidth, 0 for a refused image. The last two cases sit on
    // either side of the limit: 4097 is refused and 4096 still loads.
    const struct
    {
        const char* Name;
        std::string Bytes;
        int32_t Width;
    } cases[] = {{"huffman", huffman, 0},
                 {"header", header, 0},
                 {"wide", SolidTga(4097, 2, true), 0},
                 {"widest", SolidTga(4096, 2, true), 4096}};
    for (const auto& c : cases) {
        Karst3DLogForm().Clear();
        Scratch.Write(std::string("Fixture/") + c.Name + "_Col.jpg", c.Bytes);
        TLevelObject object(std::string("Fixture\\") + c.Name + ".jpg", 0, 0, 0, 100, 100);
        EXPECT_EQ(object.CollisionWidth, c.Width) << c.Name;
        // This holds for the accepted image too, whose dim grey names no class; the width and the
        // log line are what separate it from the refused ones.
        EXPECT_EQ(object.CollisionAt(50, 50), ccFree) << c.Name;
        const auto& lines = Karst3DLogForm().Lines();
        const bool refused = std::find(lines.begin(), lines.end(),
                                       std::string("ERROR> Level: cannot read the collision image Fixture\\") + c.Name +
                                           "_Col.jpg; the sprite is free space") != lines.end();
        EXPECT_EQ(refused, c.Width == 0) << c.Name;
    }
    Karst3DLogForm().Clear();
}

// What a level lacks is named in one Error line each: the level file itself, a world
// sprite's texture, its collision image.
TEST_F(LevelTest, EachMissingFileOfALevelLogsOneErrorLineNamingIt)
{
    // The helper serves for plain textures as well. "whole" gets both files, "lonely" lacks the
    // collision image, "broken" has a texture that is no picture, and "gone" has neither.
    WriteCollisionImage("Fixture/whole.jpg", 0, 0, 8, 8, GameTest::Room, 8);
    WriteCollisionImage("Fixture/whole_Col.jpg", 0, 0, 8, 8, GameTest::Room, 8);
    WriteCollisionImage("Fixture/lonely.jpg", 0, 0, 8, 8, GameTest::Room, 8);
    Scratch.Write("Fixture/broken.jpg", "no picture");
    WriteCollisionImage("Fixture/broken_Col.jpg", 0, 0, 8, 8, GameTest::Room, 8);
    const std::string noImage = "; the sprite is free space";
    const struct
    {
        const char* Texture; // nullptr: no level file
        std::vector<std::string> Errors;
    } cases[] = {
        {nullptr, {"ERROR> Unable to find file Fixture\\nosuch.zombie"}},
        {"whole", {}},
        {"broken", {"ERROR> Level: cannot load the texture Fixture\\broken.jpg"}},
        {"lonely", {"ERROR> Level: cannot read the collision image Fixture\\lonely_Col.jpg" + noImage}},
        {"gone",
         {"ERROR> Level: cannot load the texture Fixture\\gone.jpg",
          "ERROR> Level: cannot read the collision image Fixture\\gone_Col.jpg" + noImage}},
    };
    for (const auto& c : cases) {
        Karst3DLogForm().Clear();
        if (c.Texture != nullptr) {
            // The fields of an object are name, texture, x, y, z, width and height.
            Scratch.Write("Fixture/one.zombie", std::string("[Mapinfo]\nMapname=\n[Objects]\nObject0=a,Fixture\\") +
                                                    c.Texture + ".jpg,0,0,0,100,100\n");
            LoadFixtureLevel("Fixture\\one.zombie");
        } else {
            LoadFixtureLevel("Fixture\\nosuch.zombie");
        }
        // Searching backwards from position 0 can match only at the start of a line, so this keeps
        // the error lines and drops the others.
        std::vector<std::string> errors;
        for (const std::string& line : Karst3DLogForm().Lines())
            if (line.rfind("ERROR> ", 0) == 0)
                errors.push_back(line);
        // Comparing whole lists also fails on a repeated line, an extra one or a changed order.
        EXPECT_EQ(errors, c.Errors) << (c.Texture != nullptr ? c.Texture : "no level file");
    }
    Karst3DLogForm().Clear();
}

TEST_F(LevelTest, TheFirstSpriteDecidesUnlessItIsFreeThere)
{
    WriteCollisionImage(
        "Fixture/walls_Col.jpg", 0, 0, 100, 100, [](float, float) { return ccWall; }, 8);
    WriteCollisionImage(
        "Fixture/half_Col.jpg", 0, 0, 100, 100, [](float x, float) { return x < 50 ? ccFloor : ccFree; }, 8);
    TLevel level;
    // The order of adding matters. At x = 20 the floor hides the wall behind it; at x = 80 the
    // first sprite is free, so the second one answers; x = 200 is outside both.
    level.AddObject("Fixture\\half.jpg", 0, 0, 0, 100, 100);
    level.AddObject("Fixture\\walls.jpg", 0, 0, 0, 100, 100);
    EXPECT_EQ(level.CollisionAt(20, 50), ccFloor);
    EXPECT_EQ(level.CollisionAt(80, 50), ccWall);
    EXPECT_EQ(level.CollisionAt(200, 50), ccFree);
}

TEST_F(LevelTest, LoaderReadsKeysDefaultsAndBounds)
{
    WriteCollisionImage(
        "Fixture/a_Col.jpg", 0, 0, 16, 16, [](float, float) { return ccFree; }, 4);
    // Section and key names differ in case from the usual spelling and are still found. Object2 is
    // left out on purpose for the numbering: reading stops at the gap, so Object3 and its 5000
    // units count for nothing.
    Scratch.Write("Fixture/keys.zombie",
                  "[MAPINFO]\r\nMapname=\r\nzombiecount1=0x10\r\nZombieCount2=abc\r\nZombieCount3=$10\r\n"
                  "[Objects]\r\nObject0=a,Fixture\\a.jpg,0,0,0,1024,768\r\n"
                  "Object1=b,Fixture\\a.jpg,1000,-50,5,600,300,extra\r\nObject3=c,Fixture\\a.jpg,0,0,0,5000,5000\r\n");
    LoadFixtureLevel("Fixture\\keys.zombie");
    TLevel& level = *Game().Level;
    // A key that is present but empty stays empty, while the absent key for the next map gets its
    // default.
    EXPECT_EQ(level.MapName, "");
    EXPECT_EQ(level.NextMap, "Defaultzombielevel");
    EXPECT_EQ(level.ZombieCount1, 16);
    // Text that is no number falls back to the default of 20; 0x10 and $10 are both read as
    // hexadecimal 16.
    EXPECT_EQ(level.ZombieCount2, 20);
    EXPECT_EQ(level.ZombieCount3, 16);
    ASSERT_EQ(level.Objects.size(), 2u);
    EXPECT_EQ(level.Objects[1]->Z, 5.0f);
    // The right edge is the larger of 1024 and 1000 + 600; the upper one is the larger of 768 and
    // -50 + 300. The extra eighth field of Object1 is ignored.
    EXPECT_EQ(level.MaxX, 1600);
    EXPECT_EQ(level.MaxY, 768);

    // The same TLevel is filled again, so the reference stays usable and the sprites of the
    // earlier load must be gone.
    LoadFixtureLevel("Fixture\\nothing.zombie");
    EXPECT_EQ(level.MapName, "Defaultzombielevel");
    EXPECT_EQ(level.ZombieCount1, 30);
    EXPECT_EQ(level.ZombieCount3, 10);
    EXPECT_TRUE(level.Objects.empty());
    EXPECT_EQ(level.MaxX, -100000);
}

// A level file, its collision images and its animation lists are read only inside the game's
// folder: the same files outside it are refused as missing ones, each with a line naming it.
TEST_F(LevelTest, LevelFilesAndTheirImagesStayInsideTheGameFolder)
{
    TestSupport::ScratchDir outside;
    // Leads out of the data path into a neighbouring scratch folder, where the files really exist;
    // a failed load is therefore a refusal and not a missing file.
    const std::string out = "..\\" + outside.Path().filename().string() + "\\";
    const std::string level = "[Mapinfo]\nZombieCount1=7\n[Objects]\nObject0=a,Fixture\\a.jpg,0,0,0,16,16\n";
    const std::string frames = "100 Data\\Player\\run01.tga\n";
    auto floor = [](float, float) { return ccFloor; };
    outside.Write("evil.zombie", level);
    outside.Write("frames.txt", frames);
    WriteCollisionImage("../" + outside.Path().filename().string() + "/evil_Col.jpg", 0, 0, 16, 16, floor, 4);
    Scratch.Write("Fixture/good.zombie", level);
    Scratch.Write("Fixture/frames.txt", frames);
    WriteCollisionImage("Fixture/good_Col.jpg", 0, 0, 16, 16, floor, 4);
    auto refused = [](const std::string& name) {
        const auto& lines = Karst3DLogForm().Lines();
        return std::count(lines.begin(), lines.end(), "ERROR> Refused a file outside the data folder: " + name) > 0;
    };

    LoadFixtureLevel(out + "evil.zombie");
    // 30 is the default count and 7 the one in the file, so the number tells whether the file was
    // read.
    EXPECT_EQ(Game().Level->ZombieCount1, 30);
    EXPECT_TRUE(refused(out + "evil.zombie"));
    // A path may contain ".." as long as it ends up inside the folder again.
    LoadFixtureLevel("Fixture\\..\\Fixture\\good.zombie");
    EXPECT_EQ(Game().Level->ZombieCount1, 7);

    TLevelObject evil(out + "evil.jpg", 0, 0, 0, 16, 16);
    EXPECT_EQ(evil.CollisionWidth, 0);
    EXPECT_TRUE(refused(out + "evil_Col.jpg"));
    TLevelObject good("Fixture\\..\\Fixture\\good.jpg", 0, 0, 0, 16, 16);
    EXPECT_EQ(good.CollisionWidth, 4);

    // An animation has no default to fall back on, so a refused list raises an exception.
    EXPECT_THROW(TAnimation("x", out + "frames.txt"), EFileOpenError);
    EXPECT_TRUE(refused(out + "frames.txt"));
    EXPECT_EQ(TAnimation("x", "Fixture\\..\\Fixture\\frames.txt").Frames.size(), 1u);
}

TEST_F(LevelTest, MalformedSpriteRaisesAndKeepsEarlierSprites)
{
    WriteCollisionImage(
        "Fixture/a_Col.jpg", 0, 0, 16, 16, [](float, float) { return ccFree; }, 4);
    Scratch.Write("Fixture/bad.zombie", "[Objects]\nObject0=a,Fixture\\a.jpg,0,0,0,1024,768\n"
                                        "Object1=o,t,1,2,a,4,5\n");
    // The message has to name the file, the section, the key and the bad value, here the z field
    // of Object1.
    EXPECT_THAT([this] { LoadFixtureLevel("Fixture\\bad.zombie"); },
                testing::ThrowsMessage<Platform::EConvertError>(
                    testing::StrEq("Fixture\\bad.zombie, [Objects] Object1: 'a' is not a valid integer value")));
    EXPECT_EQ(Game().Level->Objects.size(), 1u);
    // Object0 alone would give 1024. The bounds are still at their starting value because the
    // exception came before they were worked out.
    EXPECT_EQ(Game().Level->MaxX, -100000);
    EXPECT_EQ(TLevelLoader::GetField(0, "a,b,c"), "a");
    // Fields count from 0 and keep their spaces; an index past the last field gives an empty
    // string.
    EXPECT_EQ(TLevelLoader::GetField(2, "a,b, c "), " c ");
    EXPECT_EQ(TLevelLoader::GetField(5, "a,b"), "");
}
}
