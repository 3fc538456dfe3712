// The game's own scripts, as its maps carry them: a level's title card, and the night
// clock main script that the first level loads once and that lives across levels.
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DGUIComponents.h"
#include "Karst3DLog.h"
#include "Karst3DScripts.h"
#include "Karst3DSound.h"
#include "Karst3DSoundEngine.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class GameScriptsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Engine->Initialize(nullptr, 800, 600, 32);
        Engine->ScriptsOnLoad = true;
    }
    // What the game does around a map load: the GUI emptied, then its heads-up display.
    void LoadLevel(const std::string& map)
    {
        Engine->ClearMap();
        ASSERT_TRUE(Engine->LoadMap(map));
        Engine->GUI->AddWindow("HUDWindow", "", 0, 0, 100, 100, false);
        Engine->GUI->AddLabel("HUDWindow", "zombiecounter", "Zombies left: ", 0, 2, 2, 4, taNone);
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Engine->Scripts->Update(0.0125f);
    }
    std::string Text(const std::string& window, const std::string& component) const
    {
        TKarst3D_GUIPanel* panel = Engine->GUI->FindWindow(window);
        return panel != nullptr ? panel->GetChildText(component) : "(none)";
    }
    int MainScripts() const
    {
        int count = 0;
        for (const auto& script : Engine->Scripts->Scripts)
            count += script->Kind == skMain && script->GetState() == ssRunning;
        return count;
    }

    EngineScope Engine{std::string(MORVALE_SOURCE_DIR) + "/"};
};
}

TEST_F(GameScriptsTest, TitleCardAndNightClock)
{
    LoadLevel("Data\\Maps\\level02.map");
    EXPECT_EQ(Text("LevelTitle", "Title"), "Level 02: Saint Morva's Yard");
    EXPECT_EQ(Text("LevelTitle", "Motto"), "Put the restless of the yard back to rest.");
    EXPECT_EQ(MainScripts(), 1);
    // The yard's chapel bell tolls as the card shows.
    TKarst3D_Sound& sound = *Engine->Sound;
    const int32_t bell = sound.IndexOfName("chapelbell");
    ASSERT_GE(bell, 0);
    const int32_t buffer = sound.Infos[static_cast<size_t>(bell)]->BufferIndex;
    ASSERT_GE(buffer, 0);
    EXPECT_TRUE(sound.Buffers[static_cast<size_t>(buffer)]->Active);
    Frames(1);
    EXPECT_EQ(Text("NightClock", "Time"), "00:00");
    Frames(100); // 1.25 s
    EXPECT_EQ(Text("NightClock", "Time"), "00:01");
    Frames(300); // past 4.5 s the title card goes
    EXPECT_EQ(Text("LevelTitle", "Title"), "(none)");
    EXPECT_EQ(Text("NightClock", "Time"), "00:05");

    // The next level: a new title and a clock from zero, and still one night clock.
    LoadLevel("Data\\Maps\\level00.map");
    EXPECT_EQ(Text("LevelTitle", "Title"), "Level 00: Ash Street");
    Frames(2);
    EXPECT_EQ(Text("NightClock", "Time"), "00:00");
    EXPECT_EQ(MainScripts(), 1);
    for (const std::string& line : Karst3DLogForm().Lines())
        EXPECT_EQ(line.find("ERROR>"), std::string::npos) << line;
}
