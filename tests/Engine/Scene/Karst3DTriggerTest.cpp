// Triggers: the item line, unique names on Add, and the section reader.
#include "EngineScope.h"
#include "Karst3DLog.h"
#include "Karst3DTrigger.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformMessageBox.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

// Loads trigger sections from text and checks the lists they leave, then lets one bad number fail
// a whole map. Item lines carry numbers as integers scaled by 100000, so Radius=250000 reads as
// 2.5 and is saved as 250000 again. Names are compared with case, and a line without a name gets a
// random placeholder, drawn again while it is taken. The random generator, the application and the
// log are shared, so the tests seed or reset them.
TEST(Karst3DTrigger, ItemLineAndUniqueNames)
{
    TKarst3D_TriggerList list;
    EXPECT_TRUE(list.LoadFromText(
        "{?TRIGGERS\nTrigger=Door;Pos=(100000,0,0);ScriptEnter=OpenDoor;TriggerOnce=-1;Radius=250000;\nEND}\n"));
    ASSERT_EQ(list.Count(), 1);
    const TKarst3D_Trigger& door = *list.Get(0);
    EXPECT_EQ(door.Name, "Door");
    EXPECT_EQ(door.Pos.x, 1.0f);
    EXPECT_EQ(door.ScriptEnter, "OpenDoor");
    EXPECT_EQ(door.ScriptLeave, "");
    EXPECT_TRUE(door.TriggerOnce);
    EXPECT_EQ(door.Radius, 2.5f);
    EXPECT_EQ(door.Scale.y, 1.0f);
    EXPECT_EQ(door.ID, 0);
    EXPECT_EQ(door.SaveToString(), "Trigger=Door;Pos=(100000,0,0);Rot=(0,0,0);Scale=(100000,100000,100000);"
                                   "ScriptEnter=OpenDoor;ScriptLeave=;TriggerOnce=-1;Radius=250000;");

    EXPECT_EQ(list.Add("Door"), -1);
    EXPECT_EQ(list.Add("door"), 1);
    EXPECT_TRUE(list.NameExists("Door"));
    EXPECT_FALSE(list.NameExists("DOOR"));
    list.Delete(0);
    EXPECT_FALSE(list.NameExists("Door"));
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);

    TKarst3D_Trigger fixed;
    EXPECT_THROW(fixed.LoadFromString("Radius=2.5;"), Platform::EConvertError);
    EXPECT_THROW(fixed.LoadFromString("TriggerOnce=maybe;"), Platform::EConvertError);
    // A vector drops the point instead of refusing it: 1.5 reads as 15, and 15 / 100000 is
    // 0.00015. Keys match whatever their case.
    fixed.LoadFromString("Pos=(1.5,0,0);triggeronce=TRUE;");
    EXPECT_FLOAT_EQ(fixed.Pos.x, 0.00015f);
    EXPECT_TRUE(fixed.TriggerOnce);
}

TEST(Karst3DTrigger, PlaceholderNamesAreDrawnUntilFree)
{
    // Seeding twice replays the draws: the list draws taken first, finds it in use and must settle
    // on next.
    Platform::SetRandSeed(5);
    const std::string taken = "$TriggerCreateFromFile" + std::to_string(Platform::Random(99999));
    const std::string next = "$TriggerCreateFromFile" + std::to_string(Platform::Random(99999));
    Platform::SetRandSeed(5);
    TKarst3D_TriggerList list;
    list.Add(taken);
    // Only the pos line makes a trigger; nothing after the blank line is loaded.
    EXPECT_TRUE(list.LoadFromText("{?TRIGGERS\npos=(0,0,0);\n\nbroken line\nTrigger=Never;\nEND}\n"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1)->Name, next);
    // Without END} the load reports failure, yet the trigger already read stays in the list.
    EXPECT_FALSE(list.LoadFromText("{?TRIGGERS\nTrigger=Open;\n"));
    EXPECT_EQ(list.Count(), 3);
}

TEST(Karst3DTriggerMap, AConversionErrorFailsTheMap)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    Karst3DLogForm().Clear();
    {
        TestSupport::ScratchDir scratch;
        EngineScope engine(scratch.Str());
        EXPECT_FALSE(
            engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?TRIGGERS\nTrigger=A;Radius=2.5;\nEND}\n", "bad.map"));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Error in map file!");
    }
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
}
