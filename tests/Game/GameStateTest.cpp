/*
 * Drives the game and its GUI from outside and checks what a player would see: the camera's
 * framing, the window that ends a round, the menu screens and their reaction to the mouse. The
 * tests put players, enemies or a level in place, call Update, UpdateCamera or Menu->Show, and
 * then look windows up by name in the GUI. A button's click may replace the screen, so the next
 * window is looked up afresh after it. Game, menu and engine are all reached through the fixture's
 * Form and act on one GUI.
 */
#include "GameTestSupport.h"
#include "Karst3DCamera.h"
#include "Karst3DPostEffects.h"
#include "Karst3DTextures.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace
{
using GameTest::GameFixture;

class GameStateTest : public GameFixture
{
protected:
    TKarst3D_Camera& Camera() { return *EngineInstance->Camera; }
};

TEST_F(GameStateTest, CameraFramesTheActivePlayers)
{
    TPlayer& p0 = PlacePlayer(0, 100, 200);
    // The camera arrives in one call even with an argument of 0: x is the player's 100, y is 200 +
    // 64, and a lone player gives z = -500.
    Game().UpdateCamera(0);
    EXPECT_FLOAT_EQ(Camera().Position.x, 100);
    EXPECT_FLOAT_EQ(Camera().Position.y, 264);
    EXPECT_FLOAT_EQ(Camera().Position.z, -500);

    PlacePlayer(1, 900, 200);
    // A nonzero yaw is set first, so that the check below can tell an untouched value from one
    // reset to 0.
    Camera().Rotation.x = 0.25f;
    // The midpoint of 100 and 900 gives x = 500 and their distance gives z = -800. The expected
    // roll equals the depth before this call over 8000, -500 / 8000 = -0.0625; the next update's
    // roll matches -800 in the same way.
    Game().UpdateCamera(0);
    EXPECT_FLOAT_EQ(Camera().Position.x, 500);
    EXPECT_FLOAT_EQ(Camera().Position.z, -800);
    EXPECT_FLOAT_EQ(Camera().Rotation.z, -0.0625f);
    EXPECT_FLOAT_EQ(Camera().Rotation.x, 0.25f) << "yaw is left alone";

    // The roll keeps using player 1 after it is out.
    Game().Players[1]->Active = false;
    Game().UpdateCamera(0);
    EXPECT_FLOAT_EQ(Camera().Rotation.z, -800.0f / 8000);

    // With nobody active, x falls to 0 and y to the bare offset of 64. Floats near 3.4e8 lie 32
    // apart and the expected depth is written with five digits, hence the wide tolerance.
    p0.Active = false;
    Game().UpdateCamera(0);
    EXPECT_FLOAT_EQ(Camera().Position.x, 0);
    EXPECT_FLOAT_EQ(Camera().Position.y, 64);
    EXPECT_NEAR(Camera().Position.z, -3.4641e8, 1e4);
}

TEST_F(GameStateTest, StageCompleteWinsOverGameOver)
{
    // The test places neither a player nor an enemy, so the conditions for both endings hold in
    // the same update.
    Game().Running = true;
    Game().Update(0.0125f);
    EXPECT_FALSE(Game().Running);
    EXPECT_TRUE(Game().RoundOver);
    EXPECT_NE(GUI().FindWindow("StageCompleteWindow"), nullptr);
    EXPECT_EQ(GUI().FindWindow("GameOverWindow"), nullptr);
}

TEST_F(GameStateTest, GameOverWhenNoPlayerIsLeftAndTheCounterFollows)
{
    LoadFixtureLevel(WriteLevel("room", "", -512, -512, 1024, 1024, GameTest::Room));
    // The heads-up window has to be up before the update, which writes the enemy count into its
    // zombiecounter child.
    Form->Menu->Show(scHeadsUp);
    // Living enemies keep the stage from counting as complete, so the update after the hit ends
    // the game through the lost player.
    Game().Enemies->Add(std::make_unique<TZombieRook>(), 0, 0);
    Game().Enemies->Add(std::make_unique<TZombieRook>(), 100, 0);
    TPlayer& player = PlacePlayer(0, -300, 0);
    Game().Running = true;
    Game().Update(0.0125f);
    TKarst3D_GUIPanel* hud = GUI().FindWindow("HUDWindow");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ(hud->GetChildText("zombiecounter"), "Zombies left: 2");
    EXPECT_TRUE(Game().Running);

    player.TakeHit(player.Sprite->Pos.x, player.Sprite->Pos.y + 50, 200);
    Game().Update(0.0125f);
    EXPECT_FALSE(Game().Running);
    EXPECT_NE(GUI().FindWindow("GameOverWindow"), nullptr);
    // The HUD's absence is checked one update after the game ended; the test leaves open whether
    // it goes together with the arrival of GameOverWindow.
    Game().Update(0.0125f);
    EXPECT_EQ(GUI().FindWindow("HUDWindow"), nullptr);
}

TEST_F(GameStateTest, MenuScreensAndButtons)
{
    Form->Menu->Show(scMainMenu);
    TKarst3D_GUIPanel* menu = GUI().FindWindow("MainMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->ChildCount(), 4);
    // The 14 characters compared are exactly the prefix "Data\menu\menu"; the rest of the file
    // name is left open.
    EXPECT_EQ(menu->TextureNormal.substr(0, 14), "Data\\menu\\menu");
    menu->Child(menu->IndexOfChild("CREDITS"))->Click(0);
    TKarst3D_GUIPanel* credits = GUI().FindWindow("CreditsWindow");
    ASSERT_NE(credits, nullptr);
    EXPECT_EQ(credits->TextureNormal, "Data\\menu\\credits.tga");
    credits->Child(credits->IndexOfChild("Close"))->Click(0);
    ASSERT_NE(GUI().FindWindow("MainMenu"), nullptr);

    Form->Menu->Show(scOptions);
    TKarst3D_GUIPanel* options = GUI().FindWindow("OptionWindow");
    auto* box = dynamic_cast<TKarst3D_GUICheckbox*>(options->Child(options->IndexOfChild("FullScreenCB")));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->Checked);
    box->Click(0);
    // The child named FullScreenCB switches Bloom, and its Checked state follows along in both
    // directions.
    EXPECT_TRUE(Form->Menu->Bloom);
    EXPECT_TRUE(box->Checked);
    EXPECT_EQ(EngineInstance->PostEffects->Glow->PassCountA, 0);
    box->Click(0);
    EXPECT_FALSE(Form->Menu->Bloom);
    EXPECT_FALSE(EngineInstance->PostEffects->Glow->Enabled);

    // scNone opens nothing and clears nothing either: the very same panel object is still found.
    Form->Menu->Show(scNone);
    EXPECT_EQ(GUI().FindWindow("OptionWindow"), options);
}

// Every texture a component of a screen names is loaded, the options check box's five
// included, and the box is drawn over its rectangle in its state's texture.
TEST_F(GameStateTest, EveryScreenLoadsTheTexturesItsComponentsName)
{
    struct Named
    {
        // A reference into the component, so a Named must not outlive the component it describes.
        const std::string& Name;
        int32_t Index;
    };
    // A std::function rather than auto, because the lambda calls itself by name to descend into
    // child panels.
    std::function<void(const TKarst3D_GUIComponent&, uint8_t)> expectLoaded = [&](const TKarst3D_GUIComponent& c,
                                                                                  uint8_t screen) {
        std::vector<Named> textures = {
            {c.TextureNormal, c.IndexNormal}, {c.TextureHover, c.IndexHover}, {c.TextureDisabled, c.IndexDisabled}};
        if (const auto* box = dynamic_cast<const TKarst3D_GUICheckbox*>(&c)) {
            textures.push_back({box->TextureChecked, box->IndexChecked});
            textures.push_back({box->TextureCheckedHover, box->IndexCheckedHover});
        }
        // An index of -1 means no texture. Comparing the two conditions catches both a named
        // texture that was not loaded and an index without a name.
        for (const Named& texture : textures)
            EXPECT_EQ(texture.Index == -1, texture.Name.empty())
                << "screen " << int(screen) << ", " << c.Name << ": " << texture.Name;
        if (const auto* panel = dynamic_cast<const TKarst3D_GUIPanel*>(&c))
            for (int32_t i = 0; i < panel->ChildCount(); ++i)
                expectLoaded(*panel->Child(i), screen);
    };
    for (uint8_t screen : {scMainMenu, scCredits, scStageComplete, scOptions, scGameOver, scHeadsUp, scPlayerChoice}) {
        Form->Menu->Show(screen);
        expectLoaded(*GUI().Desktop, screen);
    }

    Form->Menu->Show(scOptions);
    TKarst3D_GUIPanel* options = GUI().FindWindow("OptionWindow");
    auto* box = dynamic_cast<TKarst3D_GUICheckbox*>(options->Child(options->IndexOfChild("FullScreenCB")));
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->IndexNormal, -1);
    EXPECT_NE(box->IndexChecked, -1);
    EXPECT_EQ(box->IndexDisabled, box->IndexNormal) << "the same file";
    struct Quads : TKarst3D_QuadTarget
    {
        void DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3&, const D3DXVECTOR3& scale) override
        {
            // The texture is not a parameter of the call, so the one current at this moment is
            // recorded with the quad.
            Drawn.push_back({Textures->GetCurrent(), position, scale});
        }
        void DrawQuadUV(const TKarst3D_UVQuad&, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
        struct Quad
        {
            int32_t Texture;
            D3DXVECTOR3 Position, Scale;
        };
        TKarst3D_Textures* Textures = nullptr;
        std::vector<Quad> Drawn;
    } quads;
    // Must be set before Render, since DrawQuad reads the current texture through it.
    quads.Textures = GUI().Textures;
    GUI().SetQuadTarget(&quads);
    GUI().Render();
    // The target is a local object, so the GUI has to let go of it before the test returns.
    GUI().SetQuadTarget(nullptr);
    const auto drawn = std::find_if(quads.Drawn.begin(), quads.Drawn.end(),
                                    [&](const Quads::Quad& q) { return q.Texture == box->IndexNormal; });
    ASSERT_NE(drawn, quads.Drawn.end());
    // The quad over (25, 30, 5, 5) percent: its centre and size in the GUI camera's units.
    EXPECT_NEAR(drawn->Position.x, (27.5f - 50) * kGUIAspect, 1e-3f);
    // The GUI counts y downwards from the top and the camera upwards from the middle: the centre
    // 30 + 2.5 becomes 50 - 32.5 = 17.5.
    EXPECT_NEAR(drawn->Position.y, 50 - 32.5f, 1e-3f);
    EXPECT_NEAR(drawn->Scale.x, 5 * kGUIAspect, 1e-3f);
    EXPECT_NEAR(drawn->Scale.y, 5, 1e-3f);
}

// Close reaches past the credits window's bottom edge; it reacts wherever it is drawn.
TEST_F(GameStateTest, CreditsCloseReactsAtTheCentreOfItsImage)
{
    Form->Menu->Show(scCredits);
    TKarst3D_GUIPanel* credits = GUI().FindWindow("CreditsWindow");
    ASSERT_NE(credits, nullptr);
    TKarst3D_GUIComponent* close = credits->Child(credits->IndexOfChild("Close"));
    ASSERT_NE(close, nullptr);
    // A child's position is relative to its window but in the same percent of the screen, so the
    // two simply add up.
    const float cx = credits->X + close->X + close->Width / 2, cy = credits->Y + close->Y + close->Height / 2;
    // Guards the premise: if the layout changed so that the centre lay inside the window, the rest
    // would no longer test the overhang.
    ASSERT_GT(cy, credits->Y + credits->Height) << "the centre lies below the window";
    const float x = cx / 100 * 800, y = cy / 100 * 600;
    GUI().MouseEvent(mkMove, x, y, 800, 600);
    EXPECT_EQ(GUI().Hovered, close);
    GUI().MouseEvent(mkPress, x, y, 800, 600);
    // The click carries 0, 0 and still closes the window, so its target comes from the earlier
    // events and not from these coordinates.
    GUI().MouseEvent(mkClick, 0, 0, 800, 600);
    GUI().MouseEvent(mkRelease, x, y, 800, 600);
    EXPECT_EQ(GUI().FindWindow("CreditsWindow"), nullptr);
    EXPECT_NE(GUI().FindWindow("MainMenu"), nullptr);
}

TEST_F(GameStateTest, PlayerChoiceStartsRoundOneAndTheHeadsUpAddsToTheGUI)
{
    Form->Menu->Show(scPlayerChoice);
    TKarst3D_GUIPanel* choice = GUI().FindWindow("Player");
    ASSERT_NE(choice, nullptr);
    TKarst3D_GUIComponent* p2 = choice->Child(choice->IndexOfChild("P2"));
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->TextureNormal, "Data\\menu\\p2_.tga");
    EXPECT_EQ(p2->TextureHover, "Data\\menu\\p2.tga");
    // Any value other than 0 would do; it shows that the round is reset and not merely raised.
    Game().Round = 5;
    // Pointed at and clicked through the GUI, which lets go of the button only after the click.
    GUI().MouseEvent(mkMove, 33, 83, 100, 100);
    GUI().MouseEvent(mkClick, 0, 0, 100, 100);
    EXPECT_EQ(Game().Round, 1) << "reset to 0, then raised by the first level's load";
    EXPECT_EQ(Form->PlayerCount, 2);
    EXPECT_TRUE(Game().Players[1]->Active);
    EXPECT_FALSE(Game().Players[2]->Active);
    // The heads-up display is added beside what the load left, not over a reset GUI.
    GUI().AddWindow("Other", "", 0, 0, 10, 10, false);
    Form->Menu->Show(scHeadsUp);
    EXPECT_NE(GUI().FindWindow("Other"), nullptr);
    // The label has no number yet, because no update has run since the display was shown.
    EXPECT_EQ(GUI().FindWindow("HUDWindow")->GetChildText("zombiecounter"), "Zombies left: ");
}
}
