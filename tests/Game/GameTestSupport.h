// The game rig for the game's tests: the game on the headless engine, whose data path is a
// scratch folder that links the game's Data/ and holds the test's own fixture files. Level
// and collision fixtures are written into the scratch folder; collision images are PNG data
// under a "_Col.jpg" name (the decoder goes by content), so their colours are exact.
#pragma once

#include "Game.h"
#include "GameRig.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DInput.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Main.h"
#include "Menu.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace GameTest
{
// The class a collision image gives at a world point.
using ClassAt = std::function<CollisionClass(float x, float y)>;

class GameFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TGame& Game() { return *Form->Game; }
    TKarst3D_GUI& GUI() { return *Form->Engine->GUI; }
    // Writes a level file "Fixture\<name>.zombie" with the given [Mapinfo] lines and one
    // play-plane world sprite over (x, y, w, h) whose collision image follows classAt.
    std::string WriteLevel(const std::string& name, const std::string& mapInfo, int32_t x, int32_t y, int32_t w,
                           int32_t h, const ClassAt& classAt, int32_t imageSize = 64);
    // A collision image of size x size pixels over the rectangle, below the data path.
    void WriteCollisionImage(const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h,
                             const ClassAt& classAt, int32_t size);
    // Loads a level as the game does (with S False so no player starts).
    void LoadFixtureLevel(const std::string& fileName);
    // Sets the action's Down flag (binds it when needed).
    static void Hold(const std::string& action, bool down);
    // Player i active, reset and placed at (x, y).
    TPlayer& PlacePlayer(int32_t index, float x, float y);
    // How many files the sound module has played by name so far (its log lines say).
    static int32_t SoundsPlayed();

    TestSupport::ScratchDir Scratch;
    std::unique_ptr<GameRig> Rig;
    TMainForm* Form = nullptr; // the rig's
};

// A floor below y = 0, walls beyond |x| = 400, free space elsewhere.
CollisionClass Room(float x, float y);
}
