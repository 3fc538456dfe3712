/*
 * Gives each test a fresh game on a scratch folder and writes the small levels it plays in. A test
 * usually calls WriteLevel, passes the returned name to LoadFixtureLevel, then places players and
 * holds actions. The collision image must be on disk before the load, because a sprite reads it
 * when it is created. The input actions and the log are global, so they are cleared both before
 * and after each test.
 */
#include "GameTestSupport.h"

#include "LevelLoader.h"

#include <stb_image_write.h>

#include <filesystem>
#include <vector>

namespace GameTest
{
void GameFixture::SetUp()
{
    Karst3DLogForm().Clear();
    InputActions.clear();
    std::string data = TestSupport::GameDataDir();
    // Cuts the last character, which has to be the trailing separator, so that the link points at
    // the folder itself.
    data.pop_back();
    std::filesystem::create_directory_symlink(data, Scratch.Path() / "Data");
    Rig = std::make_unique<GameRig>(Scratch.Path().string(), 128, 128, 12345);
    Form = Rig->Form.get();
}

void GameFixture::TearDown()
{
    // Form only points into the rig, so it is dropped before the rig is destroyed.
    Form = nullptr;
    Rig.reset();
    InputActions.clear();
    Karst3DLogForm().Clear();
}

void GameFixture::WriteCollisionImage(const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h,
                                      const ClassAt& classAt, int32_t size)
{
    // Indexed by the CollisionClass value, so the rows must keep the enum's order: free, floor,
    // wall, ceiling.
    static const uint8_t kColours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    std::vector<uint8_t> rgb(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
    for (int32_t row = 0; row < size; ++row)
        for (int32_t column = 0; column < size; ++column) {
            // The point the lookup rounds to this pixel: column 0 at the right edge, row 0 at the top.
            float px = static_cast<float>(x) + (1 - static_cast<float>(column) / static_cast<float>(size)) * w;
            // For 64 pixels over -512 to 512, row 0 stands for 512, row 32 for 0 and row 63 for
            // -496.
            float py = static_cast<float>(y) + (1 - static_cast<float>(row) / static_cast<float>(size)) * h;
            const uint8_t* colour = kColours[classAt(px, py)];
            size_t at = (static_cast<size_t>(row) * static_cast<size_t>(size) + static_cast<size_t>(column)) * 3;
            rgb[at] = colour[0];
            rgb[at + 1] = colour[1];
            rgb[at + 2] = colour[2];
        }
    std::filesystem::path path = Scratch.Path() / name;
    std::filesystem::create_directories(path.parent_path());
    // A failed assertion here returns only from this helper; the calling test runs on.
    ASSERT_NE(stbi_write_png(path.string().c_str(), size, size, 3, rgb.data(), size * 3), 0);
}

std::string GameFixture::WriteLevel(const std::string& name, const std::string& mapInfo, int32_t x, int32_t y,
                                    int32_t w, int32_t h, const ClassAt& classAt, int32_t imageSize)
{
    std::string texture = "Fixture/" + name + ".jpg";
    WriteCollisionImage("Fixture/" + name + "_Col.jpg", x, y, w, h, classAt, imageSize);
    // The 0 after the position is Z; a sprite off the play plane would not collide.
    std::string object = "Object0=play,Fixture\\" + name + ".jpg," + std::to_string(x) + "," + std::to_string(y) +
                         ",0," + std::to_string(w) + "," + std::to_string(h) + "\n";
    // mapInfo must end in a line break unless it is empty, or the [Objects] heading would join its
    // last line.
    Scratch.Write("Fixture/" + name + ".zombie", "[Mapinfo]\n" + mapInfo + "[Objects]\n" + object);
    return "Fixture\\" + name + ".zombie";
}

void GameFixture::LoadFixtureLevel(const std::string& fileName)
{
    Game().Level->Clear();
    TLevelLoader loader(Game().Level.get());
    loader.LoadFromFile(fileName);
}

void GameFixture::Hold(const std::string& action, bool down)
{
    int32_t index = EngineInstance->Input->IndexOfName(action);
    // An action has the same index in the input module and in InputActions, so a newly bound one
    // can be set at once.
    if (index < 0)
        index = EngineInstance->Input->Bind(action, 0);
    InputActions[static_cast<size_t>(index)].Down = down ? 1 : 0;
}

TPlayer& GameFixture::PlacePlayer(int32_t index, float x, float y)
{
    TPlayer& player = *Game().Players[static_cast<size_t>(index)];
    player.Active = true;
    player.Reset();
    // Set after Reset, so that the requested position is the one that stays.
    player.Sprite->Pos = {x, y, 0};
    return player;
}

int32_t GameFixture::SoundsPlayed()
{
    int32_t played = 0;
    // Counts by the log's wording, so a changed message or a cleared log changes the result.
    // Callers compare two counts.
    for (const std::string& line : Karst3DLogForm().Lines())
        if (line.rfind("LOG> Playing: ", 0) == 0 || line.rfind("LOG> Loaded and playing: ", 0) == 0)
            ++played;
    return played;
}

CollisionClass Room(float x, float y)
{
    // Walls are tested first, so they also reach below the floor. The floor includes y = 0, where
    // the tests stand their figures.
    if (x > 400 || x < -400)
        return ccWall;
    return y <= 0 ? ccFloor : ccFree;
}
}
