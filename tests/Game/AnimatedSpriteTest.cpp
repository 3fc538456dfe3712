/*
 * Checks sprite animations from their text files to the texture shown at a given time, and the
 * sprite meshes in the engine's mesh list. The tests write frame and index files into the scratch
 * folder, load them through TAnimation or TAnimatedSprite, and step time by hand through Update,
 * so nothing depends on the clock. Durations are in milliseconds in the files and in seconds once
 * loaded.
 */
#include "AnimatedSprite.h"
#include "GameTestSupport.h"
#include "Karst3DGeometry.h"
#include "Karst3DMeshList.h"
#include "PlatformConvert.h"

#include <gmock/gmock.h>

namespace
{
using GameTest::GameFixture;

class AnimatedSpriteTest : public GameFixture
{
protected:
    // Frames a.tga, b.tga, c.tga ... with the given durations; textures exist for a and b only.
    std::string WriteFrames(const std::string& name, const std::vector<int>& durations)
    {
        std::string text;
        // A frame is a duration, a space and a texture path. The empty line after each one makes
        // the reader skip blank lines, and CRLF ends must not become part of the path.
        for (size_t i = 0; i < durations.size(); ++i)
            text += std::to_string(durations[i]) + " Data\\Player\\run0" + std::to_string(i + 1) + ".tga\r\n\r\n";
        Scratch.Write("Fixture/" + name, text);
        return "Fixture\\" + name;
    }
};

TEST_F(AnimatedSpriteTest, FramesShowForTheirSpansAndWrap)
{
    TAnimation three("Walk", WriteFrames("three.txt", {100, 100, 100}));
    ASSERT_EQ(three.Frames.size(), 3u);
    EXPECT_FLOAT_EQ(three.Total, 0.3f);
    int32_t first = three.Frames[0].Texture, second = three.Frames[1].Texture, third = three.Frames[2].Texture;
    EXPECT_NE(first, second);
    struct Case
    {
        float Step;
        int32_t Texture;
    };
    // Time after each step: 0.05, 0.1, 0.2, 0.3 (exactly Total shows frame 0 again).
    for (Case c : {Case{0.05f, first}, Case{0.05f, second}, Case{0.1f, third}, Case{0.1f, first}})
        EXPECT_EQ(three.Update(c.Step), c.Texture) << "time " << three.Time;

    three.Reset();
    EXPECT_EQ(three.CurrentTexture, 0);
    // 1.05 s is three cycles of 0.3 s plus 0.15 s, which falls in the second frame's span from 0.1
    // to 0.2.
    EXPECT_EQ(three.Update(1.05f), second);
    EXPECT_NEAR(three.Time, 0.15f, 1e-5f);

    // The cycle is 0.4 s with the change at 0.1. The steps reach 0.09, 0.39 and 0.41, and the last
    // wraps to 0.01.
    TAnimation uneven("Run", WriteFrames("uneven.txt", {100, 300}));
    EXPECT_EQ(uneven.Update(0.09f), uneven.Frames[0].Texture);
    EXPECT_EQ(uneven.Update(0.3f), uneven.Frames[1].Texture);
    EXPECT_EQ(uneven.Update(0.02f), uneven.Frames[0].Texture);
}

TEST_F(AnimatedSpriteTest, EmptyOrZeroCyclesShowTextureZero)
{
    TAnimation empty("Stand", WriteFrames("empty.txt", {}));
    EXPECT_EQ(empty.Update(0.5f), 0);
    // The cycle has no length, so there is nothing to wrap by and Update has to answer before
    // trying.
    TAnimation zero("Stand", WriteFrames("zero.txt", {0, 0}));
    EXPECT_EQ(zero.Total, 0.0f);
    EXPECT_EQ(zero.Update(0.5f), 0);
    // A step of a billion cycles. At 1e6 a float's neighbours are 0.0625 apart, so taking off
    // 0.001 at a time would never change it.
    TAnimation tiny("Stand", WriteFrames("tiny.txt", {1}));
    tiny.Update(1e6f);
    EXPECT_LE(tiny.Time, tiny.Total) << "a long step wraps without stalling";
    TAnimation negative("Stand", WriteFrames("negative.txt", {-100}));
    EXPECT_EQ(negative.Update(0.5f), 0);
}

TEST_F(AnimatedSpriteTest, IndexFilesAndLookups)
{
    WriteFrames("one.txt", {100});
    // Mixes line ends, a blank line, several spaces and trailing spaces, all of which the reader
    // has to accept.
    Scratch.Write("Fixture/Index.txt",
                  "Stand Fixture\\one.txt\r\n\r\nWalk   Fixture\\one.txt  \nSTAND Fixture\\one.txt\n");
    TAnimatedSprite sprite;
    sprite.LoadAnimations("Fixture\\Index.txt");
    ASSERT_EQ(sprite.Animations.size(), 3u);
    // Names match regardless of case and the first match wins, so the later "STAND" is not
    // reached.
    EXPECT_EQ(sprite.FindAnimation("stand", nullptr), sprite.Animations[0].get());
    EXPECT_EQ(sprite.FindAnimation("walk", nullptr), sprite.Animations[1].get());
    EXPECT_EQ(sprite.FindAnimation("Jump", nullptr), nullptr);
    sprite.LoadAnimations("Fixture\\Index.txt");
    // Loading again replaces the list; appending would give 6.
    EXPECT_EQ(sprite.Animations.size(), 3u);
}

TEST_F(AnimatedSpriteTest, BrokenFilesRaiseAndKeepWhatWasRead)
{
    Scratch.Write("Fixture/bad.txt", "abc Data\\Player\\run01.tga\n");
    // The duration is the text before the space. With no space that text is empty, hence the '' in
    // the message below.
    Scratch.Write("Fixture/nospace.txt", "100\n");
    using testing::StrEq, testing::ThrowsMessage;
    EXPECT_THAT(
        [] { TAnimation("x", "Fixture\\bad.txt"); },
        ThrowsMessage<Platform::EConvertError>(StrEq("Fixture\\bad.txt, line 1: 'abc' is not a valid integer value")));
    EXPECT_THAT(
        [] { TAnimation("x", "Fixture\\nospace.txt"); },
        ThrowsMessage<Platform::EConvertError>(StrEq("Fixture\\nospace.txt, line 1: '' is not a valid integer value")));
    EXPECT_THROW(TAnimation("x", "Fixture\\missing.txt"), EFileOpenError);

    WriteFrames("one.txt", {100});
    Scratch.Write("Fixture/Index.txt", "Stand Fixture\\one.txt\nWalk Fixture\\missing.txt\n");
    TAnimatedSprite sprite;
    EXPECT_THROW(sprite.LoadAnimations("Fixture\\Index.txt"), EFileOpenError);
    // Loading stops at the missing file, and the animation read before it stays.
    EXPECT_EQ(sprite.Animations.size(), 1u);
}

TEST_F(AnimatedSpriteTest, SpriteMeshesAreRemovedById)
{
    TKarst3D_MeshInfo* a = AddSpriteMesh("Data\\Meshes\\Sprite.mesh", "A", "Data\\WhiteGray.jpg");
    TKarst3D_MeshInfo* b = AddSpriteMesh("Data\\Meshes\\Sprite.mesh", "B", "Data\\WhiteGray.jpg");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // The IDs are copied out first because the mesh info must not be read once it has been
    // removed.
    int32_t idA = a->ID, idB = b->ID;
    TKarst3D_MeshList& list = *EngineInstance->Geometry->GetMeshList();
    int32_t before = list.MeshInfoCount();
    RemoveSpriteMesh(idA);
    // Removing an unknown ID does nothing: the count falls by one, not two, and B stays although
    // it shares A's mesh and texture.
    RemoveSpriteMesh(idA);
    EXPECT_EQ(list.MeshInfoCount(), before - 1);
    EXPECT_EQ(list.IndexOfMeshInfoID(idA), -1);
    EXPECT_GE(list.IndexOfMeshInfoID(idB), 0);
}
}
