/*
 * Drives the GUI with synthetic mouse and key input on a headless device and checks the component
 * state and the quads it draws, recorded instead of rasterized. Positions go in as percent of the
 * screen, while recorded quads are in camera units: x is (percent - 50) * k and y is 50 - percent,
 * so y points up. Mouse moves and presses choose the hovered component, clicks and keys act on the
 * hovered or focused one, and a render shows the result. The first fixture builds a bare GUI with
 * its texture cache; the second runs a whole engine to test the console window, whose content
 * comes from the process-wide log.
 */
#include "GUITestSupport.h"

#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DGUIComponents.h"
#include "Karst3DGUIConsole.h"
#include "Karst3DLog.h"
#include "Karst3DShader.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"
#include "TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace
{
using GUITest::RecordedQuad;
// Horizontal camera units per percent. The screen is 100 units high but 133.33 wide, so x
// positions and widths carry this factor and y values do not.
constexpr float k = 1.3333f;

// A GUI on the headless device with textures "a.bmp", "b.bmp", "c.bmp" and fonts with the
// fake's metrics (every character 10 x 20 pixels: half a cell height wide).
class GUIEvents : public ::testing::Test
{
protected:
    // The bitmaps are written first, so the names exist on disk by the time a component's Setup
    // looks them up. The fake rasterizer and the recording target are in place before Initialize,
    // so the GUI starts with them.
    void SetUp() override
    {
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
            Scratch.Write(name, GUITest::TinyBitmap());
        Textures.Initialize(&Headless.Screen, &Shaders);
        GUI.SetRasterizerFactory(GUITest::FakeFactory(GUITest::FakeRasterizer{}));
        GUI.SetQuadTarget(&Quads);
        GUI.Initialize(&Textures, &Headless.Screen, nullptr, nullptr);
    }
    // Mouse events on a 100 x 100 client area, so pixels are percent.
    void Move(float x, float y) { GUI.MouseEvent(mkMove, x, y, 100, 100); }
    // A press does its own hit test at (x, y), so it finds its target even when no move came
    // before it.
    void Press(float x, float y) { GUI.MouseEvent(mkPress, x, y, 100, 100); }
    void Release(float x, float y) { GUI.MouseEvent(mkRelease, x, y, 100, 100); }
    // The position is a dummy: a click goes to the component hovered since the last move or press.
    // With nothing hovered it does nothing, even if a window covers (0, 0).
    void Click() { GUI.MouseEvent(mkClick, 0, 0, 100, 100); }
    // A button made as the game makes them: Create, fields, Setup, Add.
    TKarst3D_GUIButton* AddButton(TKarst3D_GUIPanel* window, const std::string& name, float x, float y, float w,
                                  float h, const std::string& texture = "b.bmp")
    {
        // Setup turns the texture names into cache indices, so SetGUI and the names come before
        // it, and a name changed later needs another Setup. The raw pointer is taken before the
        // move because Add hands the ownership to the window; use it only while that window
        // exists.
        auto button = std::make_unique<TKarst3D_GUIButton>(name, x, y, w, h);
        button->SetGUI(&GUI);
        button->TextureNormal = texture;
        button->Setup();
        TKarst3D_GUIButton* result = button.get();
        window->Add(std::move(button));
        return result;
    }
    // Picks out the component backgrounds, in draw order, so a later entry lies over an earlier
    // one. Glyphs are drawn with texture coordinates and are left out.
    std::vector<RecordedQuad> Plain() const
    {
        std::vector<RecordedQuad> plain;
        for (const RecordedQuad& quad : Quads.Quads)
            if (!quad.UV)
                plain.push_back(quad);
        return plain;
    }
    // Clearing first makes the counts cover a single frame. The render also empties the GUI's
    // action queue, so check Actions and GetStatus before calling this.
    void Draw()
    {
        Quads.Quads.clear();
        GUI.Render();
    }

    // The declaration order matters, as members are built in it: the shader list, the textures and
    // the GUI take the path of Scratch, and Quads takes the texture cache and the headless device.
    TestSupport::ScratchDir Scratch;
    GUITest::HeadlessScreen Headless;
    TKarst3D_ShaderList Shaders{Scratch.Str()};
    TKarst3D_Textures Textures{Scratch.Str()};
    TKarst3D_GUI GUI{Scratch.Str()};
    GUITest::RecordingQuads Quads{&Textures, Headless.Dev.Get()};
};

TEST_F(GUIEvents, ChildrenArePlacedAndHitRelativeToTheirWindow)
{
    // A window without a texture adds no quad of its own, but it still places its child and is
    // still hit.
    for (const std::string windowTexture : {"a.bmp", ""}) {
        GUI.Reset();
        TKarst3D_GUIPanel* window = GUI.AddWindow("Menu", windowTexture, 16, 13, 80, 87, false);
        TKarst3D_GUIButton* button = AddButton(window, "Start", 67, 80, 10, 6);
        Draw();
        std::vector<RecordedQuad> quads = Plain();
        ASSERT_EQ(quads.size(), windowTexture.empty() ? 1u : 2u) << windowTexture;
        const RecordedQuad& quad = quads.back();
        EXPECT_EQ(quad.Texture, button->IndexNormal);
        // The child's offset adds to the window's corner: 16 + 67 = 83 and 13 + 80 = 93. A plain
        // quad is positioned by its centre, here (88, 96) percent, which gives x = 38 * k and y =
        // -46.
        EXPECT_FLOAT_EQ(quad.Position.x, (83 + 5 - 50) * k);
        EXPECT_FLOAT_EQ(quad.Position.y, 50 - 93 - 3);
        EXPECT_FLOAT_EQ(quad.Position.z, 50);
        EXPECT_FLOAT_EQ(quad.Scale.x, 10 * k);
        EXPECT_FLOAT_EQ(quad.Scale.y, 6);

        struct Hit
        {
            float X, Y;
            TKarst3D_GUIComponent* Expected;
        };
        // The edges belong to the button: its corners (83, 93) and (93, 99) both hit it, while
        // 93.01 already falls through to the window. (5, 5) lies left of and above the window, so
        // the desktop gets it.
        for (Hit hit : {Hit{83, 93, button}, Hit{93, 99, button}, Hit{88, 96, button}, Hit{93.01f, 96, window},
                        Hit{50, 50, window}, Hit{5, 5, GUI.Desktop.get()}}) {
            Move(hit.X, hit.Y);
            EXPECT_EQ(GUI.Hovered, hit.Expected) << hit.X << "," << hit.Y;
        }
    }
    // A window over the whole screen: the quad covers the camera's plane at depth 50.
    GUI.Reset();
    GUI.AddWindow("Full", "a.bmp", 0, 0, 100, 100, false);
    Draw();
    ASSERT_EQ(Plain().size(), 1u);
    EXPECT_FLOAT_EQ(Plain()[0].Position.x, 0);
    EXPECT_FLOAT_EQ(Plain()[0].Position.y, 0);
    EXPECT_FLOAT_EQ(Plain()[0].Scale.x, 100 * k);
    EXPECT_FLOAT_EQ(Plain()[0].Scale.y, 100);
}

// A child reaching past its window is hit over all of it; the window itself only inside.
TEST_F(GUIEvents, ChildrenAreHitWhereTheyAreDrawnBeyondTheirWindow)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "a.bmp", 10, 10, 40, 40, false);
    TKarst3D_GUIButton* button = AddButton(window, "Below", 10, 35, 20, 20);
    // A window of zero size can never be hit in its middle, yet its child at 70 to 80 percent must
    // still be found.
    TKarst3D_GUIPanel* inner = GUI.AddWindow("Inner", "", 0, 0, 0, 0, false);
    TKarst3D_GUIButton* far = AddButton(inner, "Far", 70, 70, 10, 10);
    struct Hit
    {
        float X, Y;
        TKarst3D_GUIComponent* Expected;
    };
    // "Below" covers x 20 to 40 and y 45 to 65, while its window ends at y 50. So (30, 55) hits
    // the button outside the window, (15, 55) misses both and falls to the desktop, and (45, 30)
    // is inside the window alone.
    for (Hit hit : {Hit{30, 55, button}, Hit{20, 64.9f, button}, Hit{30, 45, button}, Hit{15, 55, GUI.Desktop.get()},
                    Hit{45, 30, window}, Hit{75, 75, far}, Hit{60, 60, GUI.Desktop.get()}}) {
        Move(hit.X, hit.Y);
        EXPECT_EQ(GUI.Hovered, hit.Expected) << hit.X << "," << hit.Y;
    }
    int clicks = 0;
    // The handler counts each call whatever its value, so a total of 1 shows that the press and
    // the release did not call it as well.
    button->OnClick = [&clicks](TKarst3D_GUIComponent*, uint8_t) { ++clicks; };
    Move(30, 60);
    Press(30, 60);
    Click();
    Release(30, 60);
    EXPECT_EQ(clicks, 1);
}

TEST_F(GUIEvents, LaterChildWinsAndHiddenChildrenAreStillHit)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "", 0, 0, 50, 50, false);
    TKarst3D_GUIButton* under = AddButton(window, "Under", 10, 10, 20, 20, "a.bmp");
    // "Under" covers 10 to 30 and "Over" 15 to 35 on both axes. They share (20, 20), where the one
    // added last wins, as it is also drawn last; (12, 12) belongs to "Under" alone.
    TKarst3D_GUIButton* over = AddButton(window, "Over", 15, 15, 20, 20, "c.bmp");
    Draw();
    ASSERT_EQ(Plain().size(), 2u);
    EXPECT_EQ(Plain()[0].Texture, under->IndexNormal);
    EXPECT_EQ(Plain()[1].Texture, over->IndexNormal);
    Move(20, 20);
    EXPECT_EQ(GUI.Hovered, over);
    Move(12, 12);
    EXPECT_EQ(GUI.Hovered, under);

    // Hidden: not drawn, but hovered and clicked where it stands.
    int clicks = 0;
    // Adds up the value handed to the handler. The total of 3 below is one click with the value 3,
    // the same number GetStatus reports for a clicked component, and not three clicks.
    over->OnClick = [&clicks](TKarst3D_GUIComponent*, uint8_t value) { clicks += value; };
    over->Visible = false;
    Move(30, 30);
    EXPECT_EQ(GUI.Hovered, over);
    Draw();
    EXPECT_EQ(Plain().size(), 1u);
    Click();
    EXPECT_EQ(clicks, 3);
}

TEST_F(GUIEvents, HoverAndDisabledTexturesOfButtonsAndCheckBoxes)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "", 0, 0, 100, 100, false);
    TKarst3D_GUIButton* button = AddButton(window, "B", 0, 0, 10, 10, "a.bmp");
    button->TextureHover = "b.bmp";
    button->TextureDisabled = "c.bmp";
    // AddButton already ran Setup with just the normal texture, so the hover and disabled names
    // get their indices from this second call.
    button->Setup();
    EXPECT_EQ(button->IndexHover, Textures.IndexOfName("b.bmp"));
    auto box = std::make_unique<TKarst3D_GUICheckbox>("Box", 50, 50, 10, 10);
    box->SetGUI(&GUI);
    box->TextureNormal = "a.bmp";
    box->TextureHover = "b.bmp";
    box->TextureChecked = "c.bmp";
    box->TextureCheckedHover = "d.bmp"; // missing: -1, draws nothing
    box->AutoToggle = true;
    box->Setup();
    TKarst3D_GUICheckbox* checkbox = box.get();
    window->Add(std::move(box));
    EXPECT_EQ(checkbox->IndexCheckedHover, -1);

    // Draws a frame and lists the textures bound, the button's first and the check box's second. A
    // component whose current index is -1 draws no quad, so the list gets shorter instead of
    // holding a -1.
    auto textures = [this] {
        Draw();
        std::vector<int32_t> bound;
        for (const RecordedQuad& quad : Plain())
            bound.push_back(quad.Texture);
        return bound;
    };
    const int32_t a = Textures.IndexOfName("a.bmp"), b = Textures.IndexOfName("b.bmp"),
                  c = Textures.IndexOfName("c.bmp");
    EXPECT_EQ(textures(), (std::vector<int32_t>{a, a}));
    Move(5, 5);
    EXPECT_EQ(textures(), (std::vector<int32_t>{b, a}));
    // The pointer still rests on the button at (5, 5), so this shows that the disabled texture
    // takes precedence over the hover texture.
    button->Enabled = false;
    EXPECT_EQ(textures(), (std::vector<int32_t>{c, a}));
    Move(55, 55);
    EXPECT_EQ(textures(), (std::vector<int32_t>{c, b}));
    // With AutoToggle set, the click itself flips Checked. The box is then both checked and
    // hovered, which selects the missing texture, so the button's quad is the one left.
    Click();
    EXPECT_TRUE(checkbox->Checked);
    EXPECT_EQ(textures(), (std::vector<int32_t>{c})); // checked and hovered: no texture
    Move(90, 90);
    EXPECT_EQ(textures(), (std::vector<int32_t>{c, c}));
    Move(55, 55);
    Click();
    EXPECT_FALSE(checkbox->Checked);
}

TEST_F(GUIEvents, DraggingAWindowByItsEmptyPart)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "", 10, 10, 50, 50, true);
    AddButton(window, "B", 0, 0, 10, 10);
    // The button covers 10 to 20 percent, so (40, 40) is bare window. The press captures the
    // window and starts the drag, because its last AddWindow argument allows dragging.
    Press(40, 40);
    EXPECT_EQ(GUI.Captured, window);
    EXPECT_TRUE(window->Dragging);
    // The window follows the pointer by the distance moved: 5 percent to the right takes X from 10
    // to 15, and Y stays at 10.
    Move(45, 40);
    EXPECT_FLOAT_EQ(window->X, 15);
    EXPECT_FLOAT_EQ(window->Y, 10);
    EXPECT_EQ(GUI.Hovered, window);
    Release(45, 40);
    EXPECT_FALSE(window->Dragging);
    EXPECT_EQ(GUI.Captured, nullptr);
    // After the release a move must leave the window where it is.
    Move(50, 50);
    EXPECT_FLOAT_EQ(window->X, 15);

    // Pressing on its button does not drag it.
    Press(17, 12);
    EXPECT_NE(GUI.Captured, window);
    Move(30, 30);
    EXPECT_FLOAT_EQ(window->X, 15);
    EXPECT_FLOAT_EQ(window->Y, 10);
}

TEST_F(GUIEvents, ClicksQueueActionsUntilTheNextRender)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("Main", "", 0, 0, 100, 100, false);
    GUI.AddComponent(ckButton, "Main", 10, 10, 20, 10, "Go", "a.bmp", "b.bmp");
    GUI.AddComponent(ckImage, "Main", 50, 50, 20, 10, "Picture", "c.bmp", "");
    // Neither this kind nor a window name that is not found adds anything, so the window ends up
    // with two children.
    GUI.AddComponent(2, "Main", 50, 50, 20, 10, "Nothing", "", "");
    GUI.AddComponent(ckButton, "NoSuchWindow", 50, 50, 20, 10, "Lost", "", "");
    ASSERT_EQ(window->ChildCount(), 2);
    TKarst3D_GUIComponent* go = window->Child(0);
    EXPECT_EQ(go->Text, "Go");
    EXPECT_EQ(go->FontIndex, 0);
    EXPECT_EQ(go->FontSize, 4.0f);

    // No move since the reset: nothing is hovered, so a click does nothing.
    Click();
    EXPECT_TRUE(GUI.Actions.empty());
    EXPECT_EQ(GUI.GetStatus("Go"), -1);

    // The caption: 4 percent high, centred on the button.
    Draw();
    std::vector<RecordedQuad> caption;
    for (const RecordedQuad& quad : Quads.Quads)
        if (quad.UV)
            caption.push_back(quad);
    ASSERT_EQ(caption.size(), 2u);
    // Each fake character is half as wide as it is high, so two characters at size 4 are 2 * 2 = 4
    // percent wide.
    float width = GUI.FontList->Font(0)->TextWidth("Go", 4);
    EXPECT_FLOAT_EQ(width, 4);
    // Glyph quads are positioned by their lower left corner, unlike plain quads. The button's
    // centre is (20, 15), so the text starts at x = 18 and spans y 13 to 17; the expected y is 50
    // - 17 = 33.
    EXPECT_FLOAT_EQ(caption[0].Position.x, (20 - width / 2 - 50) * k);
    EXPECT_FLOAT_EQ(caption[0].Position.y, 50 - (15 - 2) - 4);
    EXPECT_FLOAT_EQ(caption[0].Scale.y, 4);

    Move(15, 12);
    Click();
    EXPECT_EQ(GUI.GetStatus("Go"), 3);
    EXPECT_EQ(GUI.Actions.size(), 2u); // the click and the button's own handler
    Move(55, 55);
    Click();
    // The image queues a single entry, as it has no handler of its own, which takes the queue from
    // 2 to 3.
    EXPECT_EQ(GUI.GetStatus("Picture"), 3);
    EXPECT_EQ(GUI.Actions.size(), 3u);
    // The render uses up the queue, so a status can be read between the click and the next render
    // and is -1 after it.
    GUI.Render();
    EXPECT_EQ(GUI.GetStatus("Go"), -1);
    EXPECT_TRUE(GUI.Actions.empty());
}

// A screen built anew under a resting pointer: the press finds the button there and the
// click lands on it, screen after screen, with no move in between.
TEST_F(GUIEvents, PressAndClickWhereThePointerRestsLandWithoutAMove)
{
    int clicks = 0;
    // A named std::function, so that the click handler can call it again to build the following
    // screen. The handler raises the count first, since showScreen resets the GUI that holds the
    // running handler.
    std::function<void()> showScreen = [&] {
        GUI.Reset();
        TKarst3D_GUIButton* next = AddButton(GUI.AddWindow("Stage", "", 0, 0, 100, 100, false), "Next", 40, 80, 20, 20);
        next->OnClick = [&](TKarst3D_GUIComponent*, uint8_t) {
            ++clicks;
            showScreen(); // the next screen, as the end of a level shows it
        };
    };
    showScreen();
    Move(50, 90);
    for (int expected = 1; expected <= 3; ++expected) {
        // Reset leaves nothing hovered, so it is the hit test of this press that gives the click
        // its target. The release then falls on the button of the next screen and must not count
        // as a click on it.
        Press(50, 90);
        Click();
        Release(50, 90);
        EXPECT_EQ(clicks, expected);
    }

    // Pressed where the button is not, the click goes to what is there instead.
    Press(10, 10);
    EXPECT_EQ(GUI.Hovered, GUI.FindWindow("Stage"));
    Click();
    EXPECT_EQ(clicks, 3);
}

TEST_F(GUIEvents, EditKeysAndTheCaret)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "", 0, 0, 100, 100, false);
    auto owned = std::make_unique<TKarst3D_GUIEdit>("Name", 10, 10, 50, 5);
    owned->SetGUI(&GUI);
    owned->TextureNormal = "a.bmp";
    owned->Setup();
    TKarst3D_GUIEdit* edit = owned.get();
    window->Add(std::move(owned));
    EXPECT_TRUE(edit->Focusable);
    EXPECT_EQ(edit->Align, taCentreY);
    edit->Text = "abc";

    // Clicking the edit gives it the focus and puts the caret behind the last character, at 3 for
    // "abc".
    Move(20, 12);
    Click();
    EXPECT_EQ(GUI.FocusedEdit, edit);
    EXPECT_EQ(edit->Caret, 3);
    // KeyPress takes a character and a key code, with 0 for the one not used. Character 8 deletes
    // before the caret; code 36 moves the caret to the start and 46 deletes the character at the
    // caret, here the "a" of "ab".
    GUI.KeyPress(8, 0);
    EXPECT_EQ(edit->Text, "ab");
    EXPECT_EQ(edit->Caret, 2);
    GUI.KeyPress(0, 36);
    GUI.KeyPress(0, 46);
    EXPECT_EQ(edit->Text, "b");
    EXPECT_EQ(edit->Caret, 0);

    struct Key
    {
        char Character;
        int32_t Code;
        const char* Text;
        int32_t Caret;
    };
    // From "b" with the caret at 0.
    for (Key key : {Key{8, 0, "b", -1}, Key{'x', 0, "xb", 0}, Key{0, 35, "xb", 2}, Key{0, 39, "xb", 3},
                    Key{8, 0, "xb", 2}, Key{0, 46, "xb", 2}, Key{13, 0, "xb\r", 3}, Key{0, 37, "xb\r", 2},
                    Key{0, 46, "xb", 2}, Key{0, 99, "xb", 2}}) {
        GUI.KeyPress(key.Character, key.Code);
        EXPECT_EQ(edit->Text, key.Text) << int(key.Character) << "/" << key.Code;
        EXPECT_EQ(edit->Caret, key.Caret) << int(key.Character) << "/" << key.Code;
    }

    // The caret comes back into range at the next draw and blinks every quarter second.
    edit->Caret = 10;
    // 0.2 seconds is short of the quarter second, so the caret stays hidden. The next 0.1 makes
    // 0.3 and flips it, and the time starts again from 0 without carrying over the 0.05.
    GUI.Update(0.2f);
    EXPECT_FALSE(GUI.CaretVisible);
    Draw();
    EXPECT_EQ(edit->Caret, 2);
    // Counted while the caret is hidden, so the next frame may differ by the caret's glyph alone.
    size_t textQuads = Quads.Count(true);
    GUI.Update(0.1f);
    EXPECT_TRUE(GUI.CaretVisible);
    EXPECT_EQ(GUI.CaretTime, 0.0f);
    Draw();
    ASSERT_EQ(Quads.Count(true), textQuads + 1); // the "|"
    const RecordedQuad& caret = Quads.Quads.back();
    // "xb" at size 3 is 2 * 1.5 = 3 percent wide, which puts the caret at x = 13. The text line is
    // centred on the edit's Y of 10, so it spans 8.5 to 11.5 and the expected y is 38.5.
    float before = GUI.FontList->Font(0)->TextWidth("xb", 3);
    EXPECT_FLOAT_EQ(caret.Position.x, (10 + before - 50) * k);
    EXPECT_FLOAT_EQ(caret.Position.y, 50 - (10 - 1.5f) - 3);
}

TEST_F(GUIEvents, ChildLookupsFallBackOnTheWindow)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("Hud", "", 0, 0, 100, 100, false);
    window->Text = "own";
    GUI.AddLabel("Hud", "Count", "5", 0, 1, 1, 3, taNone);
    GUI.AddLabel("Hud", "Count", "7", 0, 1, 1, 3, taNone);
    // Two children share the name and the last one added is found; the names are case-sensitive.
    EXPECT_EQ(window->IndexOfChild("Count"), 1);
    EXPECT_EQ(window->IndexOfChild("count"), -1);
    EXPECT_EQ(window->GetChildText("Count"), "7");
    window->SetChildText("Count", "12");
    EXPECT_EQ(window->Child(1)->Text, "12");
    EXPECT_EQ(window->Child(0)->Text, "5");
    // With no child of that name, the text goes to the window itself. Visibility works the same
    // way, so hiding "Missing" below hides the whole window, and asking about "Other" reports the
    // window's own state.
    window->SetChildText("Missing", "title");
    EXPECT_EQ(window->Text, "title");
    EXPECT_EQ(window->GetChildText("Missing"), "title");
    window->SetChildVisible("Missing", false);
    EXPECT_FALSE(window->Visible);
    EXPECT_FALSE(window->GetChildVisible("Other"));
    EXPECT_TRUE(window->GetChildVisible("Count"));

    // Windows are found by exact name, the last one first; a label with font -1 draws nothing.
    TKarst3D_GUIPanel* second = GUI.AddWindow("Hud", "", 0, 0, 10, 10, false);
    EXPECT_EQ(GUI.FindWindow("Hud"), second);
    EXPECT_EQ(GUI.IndexOfWindow("hud"), -1);
    GUI.AddLabel("Hud", "Quiet", "x", -1, 1, 1, 3, taNone);
    Draw();
    EXPECT_EQ(Quads.Quads.size(), 0u); // the first window is hidden, the label has no font
}

TEST_F(GUIEvents, DeleteWindowForgetsWhatPointedIntoIt)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "", 0, 0, 50, 50, true);
    TKarst3D_GUIButton* button = AddButton(window, "B", 0, 0, 10, 10);
    auto edit = std::make_unique<TKarst3D_GUIEdit>("E", 20, 20, 10, 10);
    edit->SetGUI(&GUI);
    edit->Setup();
    window->Add(std::move(edit));
    Move(25, 25);
    // The click puts the focus on the edit, and the press then makes the button both hovered and
    // captured. All three of the GUI's pointers now lead into the window about to be deleted.
    Click();
    ASSERT_NE(GUI.FocusedEdit, nullptr);
    Press(5, 5);
    EXPECT_EQ(GUI.Captured, button);
    // An unknown name must leave the desktop's children alone.
    GUI.DeleteWindow("Nope");
    EXPECT_EQ(GUI.Desktop->ChildCount(), 1);
    GUI.DeleteWindow("W");
    EXPECT_EQ(GUI.Desktop->ChildCount(), 0);
    EXPECT_EQ(GUI.Hovered, nullptr);
    EXPECT_EQ(GUI.Captured, nullptr);
    EXPECT_EQ(GUI.FocusedEdit, nullptr);
    // Input that arrives after the deletion has no captured, hovered or focused component left and
    // must do nothing.
    Release(5, 5);
    Click();
    GUI.KeyPress('a', 0);
}

// The menu's pattern: a handler that resets the GUI and builds the next screen, on a
// component that would take the focus. Runs clean under the address sanitizer.
TEST_F(GUIEvents, HandlersMayResetTheGUIOrRemoveTheirOwnWindow)
{
    TKarst3D_GUIPanel* menu = GUI.AddWindow("Menu", "", 0, 0, 100, 100, false);
    auto edit = std::make_unique<TKarst3D_GUIEdit>("Play", 10, 10, 20, 10);
    edit->SetGUI(&GUI);
    edit->Setup();
    int calls = 0;
    edit->OnClick = [this, &calls](TKarst3D_GUIComponent* sender, uint8_t) {
        ++calls;
        GUI.Reset();
        // The sender is written to after the Reset, so the component has to outlive its own
        // handler. The lambda also uses its captured this on the next line, so emptying the slot
        // must not destroy the closure that is running.
        sender->OnClick = nullptr; // the handler's own slot, while it runs
        GUI.AddWindow("Hud", "", 0, 0, 10, 10, false);
    };
    menu->Add(std::move(edit));
    Move(15, 15);
    Click();
    EXPECT_EQ(calls, 1);
    // An edit takes the focus when clicked, but this one left the GUI during its handler, so the
    // focus must not be set to it afterwards.
    EXPECT_EQ(GUI.FocusedEdit, nullptr);
    EXPECT_EQ(GUI.Hovered, nullptr);
    EXPECT_EQ(GUI.IndexOfWindow("Menu"), -1);
    EXPECT_EQ(GUI.IndexOfWindow("Hud"), 0);
    Click(); // nothing hovered any more
    EXPECT_EQ(calls, 1);

    TKarst3D_GUIPanel* dialog = GUI.AddWindow("Dialog", "", 50, 50, 20, 20, false);
    TKarst3D_GUIButton* close = AddButton(dialog, "Close", 0, 0, 10, 10);
    // The handler deletes the window that owns the clicked button, so the click must not go on to
    // use either one through the GUI. The draw at the end walks what remains.
    close->OnClick = [this](TKarst3D_GUIComponent*, uint8_t) { GUI.DeleteWindow("Dialog"); };
    Move(55, 55);
    Click();
    EXPECT_EQ(GUI.FindWindow("Dialog"), nullptr);
    Draw();
}

TEST_F(GUIEvents, ImagesOverRectanglesAndEventsOfAnEmptyClientArea)
{
    // The corner (20, 10) with width 20 and height 30 puts the centre at (30, 25), so x is -20 * k
    // and y is 25. Nothing clears the recorder in this test, so the next draw is entry 1.
    GUI.DrawImage(10, 5, 20, 30); // top-left (20, 10)
    ASSERT_EQ(Quads.Quads.size(), 1u);
    EXPECT_FLOAT_EQ(Quads.Quads[0].Position.x, (20 + 10 - 50) * k);
    EXPECT_FLOAT_EQ(Quads.Quads[0].Position.y, 50 - 10 - 15);
    EXPECT_FLOAT_EQ(Quads.Quads[0].Scale.x, 20 * k);
    int32_t texture = Textures.Load("a.bmp");
    GUI.DrawFullScreen(texture);
    ASSERT_EQ(Quads.Quads.size(), 2u);
    EXPECT_EQ(Quads.Quads[1].Texture, texture);
    // The full-screen quad is slightly larger than the screen, 100.02 units high, and its centre
    // is slightly off zero, hence the tolerance.
    EXPECT_NEAR(Quads.Quads[1].Position.x, 0.03f * k, 1e-4f);
    EXPECT_FLOAT_EQ(Quads.Quads[1].Scale.y, 100.02f);

    GUI.AddWindow("W", "", 0, 0, 100, 100, false);
    // A client area without width or height cannot be turned into percent, so such an event is
    // dropped and nothing becomes hovered. The move after them maps (400, 300) of 800 x 600 to 50
    // percent.
    GUI.MouseEvent(mkMove, 10, 10, 0, 600);
    GUI.MouseEvent(mkMove, 10, 10, 800, 0);
    EXPECT_EQ(GUI.Hovered, nullptr);
    GUI.MouseEvent(mkMove, 400, 300, 800, 600);
    EXPECT_NE(GUI.Hovered, nullptr);
    EXPECT_FLOAT_EQ(GUI.MouseCursor->X, 50);
    EXPECT_FALSE(GUI.MouseCursor->Visible);
}

TEST_F(GUIEvents, WindowEventsBecomeFormEvents)
{
    TKarst3D_GUIPanel* window = GUI.AddWindow("W", "", 0, 0, 100, 100, false);
    TKarst3D_GUIButton* button = AddButton(window, "B", 0, 0, 50, 50);
    int clicks = 0;
    button->OnClick = [&clicks, this](TKarst3D_GUIComponent*, uint8_t) {
        ++clicks;
        EXPECT_NE(GUI.Captured, nullptr); // the click comes before the release
    };
    TKarst3D_GUIFormEvents events;
    // Fills in the motion or the button member according to the type, since SDL_Event is a union,
    // and sends it for a 200 x 200 client area. Pixel 20 is therefore 10 percent, and the button
    // covers pixels 0 to 100.
    auto mouse = [&](uint32_t type, uint8_t buttonNumber, int x, int y, uint8_t count = 1) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = x;
            event.motion.y = y;
        } else {
            event.button.button = buttonNumber;
            event.button.clicks = count;
            event.button.x = x;
            event.button.y = y;
        }
        EXPECT_TRUE(events.Handle(GUI, event, 200, 200));
    };
    mouse(SDL_MOUSEMOTION, 0, 20, 20);
    EXPECT_EQ(GUI.Hovered, button); // 10 percent
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 20);
    // Letting go of the left button inside the client area makes a click and then a release: the
    // handler still sees the capture, which is gone once Handle returns.
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 20);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(GUI.Captured, nullptr);
    // None of the next three pairs may add a click: the second press of a double click, the right
    // button, and a left release at x 250, beyond the 200 pixels of the client area.
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 20, 2); // the second press of a double click
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 20, 20);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 20, 20);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 20, 20);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 20);
    mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 250, 20); // released outside the window
    EXPECT_EQ(clicks, 1);

    auto owned = std::make_unique<TKarst3D_GUIEdit>("E", 0, 60, 50, 10);
    owned->SetGUI(&GUI);
    owned->Setup();
    TKarst3D_GUIEdit* edit = owned.get();
    window->Add(std::move(owned));
    // The focus is set directly, so the text input below does not depend on a click.
    GUI.FocusedEdit = edit;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // UTF-8 of one, three, two and three bytes. The edit holds one byte per character in the
    // Windows-1252 code page, where the euro sign is 0x80 and e acute 0xE9, so the Backspace below
    // removes a whole character.
    std::snprintf(text.text.text, sizeof text.text.text, "%s", "a\xE2\x82\xAC\xC3\xA9\xE2\x9C\x93");
    EXPECT_TRUE(events.Handle(GUI, text, 200, 200));
    EXPECT_EQ(edit->Text, "a\x80\xE9"); // the euro sign and e acute; the check mark has no byte
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_BACKSPACE;
    EXPECT_TRUE(events.Handle(GUI, key, 200, 200));
    EXPECT_EQ(edit->Text, "a\x80");
    key.key.keysym.sym = SDLK_RETURN;
    EXPECT_TRUE(events.Handle(GUI, key, 200, 200));
    EXPECT_EQ(edit->Text, "a\x80\r");
    key.key.keysym.sym = SDLK_a; // arrives as text input
    // The false return tells the caller that the key was not used, and the text stays as it was.
    EXPECT_FALSE(events.Handle(GUI, key, 200, 200));
    EXPECT_EQ(edit->Text, "a\x80\r");
}

// The console window through a whole engine (option 21, the log, the command console).
class ConsoleWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The log is shared by the whole process, so lines from earlier tests are removed before
        // the engine starts.
        Karst3DLogForm().Clear();
        Engine = std::make_unique<TKarst3D_Engine>(nullptr, Scratch.Str());
        Engine->Initialize(nullptr, 800, 600, 32);
        // Here the fakes go into the GUI the engine already owns, and the Reset comes after both
        // of them.
        Engine->GUI->SetRasterizerFactory(GUITest::FakeFactory(GUITest::FakeRasterizer{}));
        Engine->GUI->SetQuadTarget(&Quads);
        Engine->GUI->Reset();
    }
    void TearDown() override
    {
        // The engine goes first, while the Quads its GUI draws into still exists; clearing the log
        // afterwards also removes lines written during the shutdown.
        Engine.reset();
        Karst3DLogForm().Clear();
    }
    // Sends the text one character at a time with no key code. A backquote or tilde toggles the
    // console even when no edit has the focus, and "\r" is Enter.
    void Type(const std::string& text)
    {
        for (char c : text)
            Engine->GUI->KeyPress(c, 0);
    }
    // Drawing fills the console's lines from the log and gives its edit the focus, so tests call
    // this before they type a command. A failed ASSERT leaves this helper but not the test that
    // called it.
    void DrawConsole()
    {
        ASSERT_NE(Engine->Console, nullptr);
        Engine->Console->Draw(Engine->GUI->DesktopRect());
    }

    TestSupport::ScratchDir Scratch;
    std::unique_ptr<TKarst3D_Engine> Engine;
    GUITest::RecordingQuads Quads;
};

TEST_F(ConsoleWindowTest, OpensWithTheBackquoteAndClosesFromItsOwnEdit)
{
    Type("`");
    ASSERT_NE(Engine->Console, nullptr);
    EXPECT_EQ(Engine->GetOption(eoConsole, -1), 1);
    TKarst3D_GUIConsole& console = *Engine->Console;
    EXPECT_EQ(console.Name, "Karst3D_Console");
    EXPECT_EQ(console.FontSize, 2.0f);
    EXPECT_EQ(console.Lines[5]->Y, 11.0f);
    EXPECT_EQ(console.Edit->Y, 49.0f);
    EXPECT_EQ(console.Edit->Width, 98.0f);
    int32_t background = Engine->Textures->IndexOfName("$ConsoleTexture");
    EXPECT_EQ(console.IndexNormal, background);
    ASSERT_GE(background, 0);
    auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(Engine->Textures->Get(background));
    ASSERT_NE(texture, nullptr);
    struct Texel
    {
        int X, Y;
        uint8_t R, G, B, A;
    };
    for (Texel t : {Texel{0, 0, 0, 0, 0, 192}, Texel{1, 0, 64, 0, 0, 192}, Texel{0, 1, 0, 0, 0, 128},
                    Texel{1, 1, 64, 64, 128, 128}}) {
        // Starts from 1, a value no expected texel contains, so a read that leaves the outputs
        // untouched fails the comparison.
        uint8_t r = 1, g = 1, b = 1, a = 1;
        GetTexturePixel(texture->Texture.Get(), t.X, t.Y, r, g, b, a);
        EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{t.R, t.G, t.B, t.A})) << t.X << "," << t.Y;
    }
    DrawConsole();
    EXPECT_EQ(Engine->GUI->FocusedEdit, console.Edit.get());

    Type("ab");
    EXPECT_EQ(console.Edit->Text, "ab");
    // The reference taken above must not be used after this; the checks go through the engine
    // again.
    Type("`"); // the console's edit closes its own window
    EXPECT_EQ(Engine->Console, nullptr);
    EXPECT_EQ(Engine->GetOption(eoConsole, -1), 0);
    EXPECT_EQ(Engine->GUI->FocusedEdit, nullptr);
    // With the console closed and no edit focused, an ordinary character has nowhere to go and
    // must be ignored.
    Type("x");

    Type("~");
    ASSERT_NE(Engine->Console, nullptr);
    EXPECT_EQ(Engine->Textures->IndexOfName("$ConsoleTexture"), background); // made once
    DrawConsole();
    Type("~");
    EXPECT_EQ(Engine->Console, nullptr);
}

TEST_F(ConsoleWindowTest, EnterRunsTheCommandAndItsLinesShow)
{
    // A command that closes the console while the edit is handling Enter.
    Karst3DLogForm().GetConsole()->AddCommand(
        "hide", "hide - closes the console",
        [this](const std::string&, const std::string&) { Engine->SetOption(eoConsole, 0); });
    // More lines than the 24 the console shows, so the window has to pick the end of the log.
    for (int i = 0; i < 30; ++i)
        WriteLog("line " + std::to_string(i));
    Type("`");
    DrawConsole();
    Type("help\r");
    ASSERT_NE(Engine->Console, nullptr);
    EXPECT_EQ(Engine->Console->Edit->Text, "");
    DrawConsole();
    const auto& log = Karst3DLogForm().Lines();
    ASSERT_GE(log.size(), 24u);
    EXPECT_EQ(Engine->Console->Lines[23]->Text, log.back());
    EXPECT_EQ(Engine->Console->Lines[0]->Text, log[log.size() - 24]);
    EXPECT_NE(std::find(log.begin(), log.end(), "LOG> -- Karst3D Console help --"), log.end());

    Type("hide\r");
    EXPECT_EQ(Engine->Console, nullptr);
}

// A command that clears the map from the console's own edit: the map clear closes the
// console and opens a new one while the old edit is still handling Enter.
TEST_F(ConsoleWindowTest, CommandThatClearsTheMapFromTheConsole)
{
    Karst3DLogForm().GetConsole()->AddCommand("wipe", "wipe - clears the map",
                                              [this](const std::string&, const std::string&) { Engine->ClearMap(); });
    Type("`");
    DrawConsole();
    // Kept for comparing addresses and not to be dereferenced after the command. The two differ
    // because the old console still exists while the new one is made.
    TKarst3D_GUIConsole* before = Engine->Console.get();
    Type("wipe\r");
    ASSERT_NE(Engine->Console, nullptr);
    EXPECT_NE(Engine->Console.get(), before);
    // The new console takes the focus at its first draw and not when it opens, so the text typed
    // below needs the DrawConsole before it.
    EXPECT_EQ(Engine->GUI->FocusedEdit, nullptr);
    DrawConsole();
    EXPECT_EQ(Engine->GUI->FocusedEdit, Engine->Console->Edit.get());
    Type("ok");
    EXPECT_EQ(Engine->Console->Edit->Text, "ok");
    Engine->GUI->Render();
}

TEST_F(ConsoleWindowTest, FewerLogLinesLeaveTheTopLinesEmpty)
{
    // The console is opened before the log is cleared, so anything logged on opening is gone and
    // the log holds exactly the three lines below.
    Engine->SetOption(eoConsole, 1);
    Karst3DLogForm().Clear();
    WriteLog("one");
    WriteLog("two");
    WriteLog("three");
    Quads.Quads.clear();
    DrawConsole();
    const TKarst3D_GUIConsole& console = *Engine->Console;
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(console.Lines[size_t(i)]->Text, "") << i;
    EXPECT_EQ(console.Lines[21]->Text, "LOG> one");
    EXPECT_EQ(console.Lines[23]->Text, "LOG> three");
    // The background, then "LOG> one" (8), "LOG> two" (8), "LOG> three" (10) as glyph quads,
    // 2 percent high and centred on their line.
    EXPECT_EQ(Quads.Count(false), 1u);
    // Spaces count as glyphs too: "LOG> one" is eight characters with its space, and 8 + 8 + 10 =
    // 26.
    EXPECT_EQ(Quads.Count(true), 26u);
    EXPECT_FLOAT_EQ(Quads.Quads[1].Position.y, 50 - (2 * 21 + 1 - 1) - 2);
}
}
