/*
 * Builds the play state once and then advances it in fixed steps. Within a step the players move
 * first, then projectiles, zombies and gibs, so the camera and the end-of-stage test see what the
 * step has just produced. Running gates the whole step, and RoundOver stops the end menu from
 * being shown twice for one stage. Both are set afresh when a level loads.
 */
#include "Game.h"

#include "Karst3DCamera.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DUtils.h"
#include "Main.h"
#include "Menu.h"

#include <cstdio>

TGame::TGame()
{
    RoundOver = false;
    Level = std::make_unique<TLevel>();
    Enemies = std::make_unique<TEnemyManager>();
    Guts = std::make_unique<TGutsManager>();
    Round = 0;
    Running = false;
    for (int32_t i = 0; i < 3; ++i) {
        Players[static_cast<size_t>(i)] = std::make_unique<TPlayer>();
        Players[static_cast<size_t>(i)]->SetIndex(i);
    }
    Projectiles = std::make_unique<TProjectileManager>();
}

void TGame::Clear()
{
    Level->Clear();
    Projectiles->Clear();
    Players[0]->Reset();
    Players[1]->Reset();
    Enemies->Clear();
    Guts->Clear();
}

void TGame::StartPlayers()
{
    Running = true;
    // Activates all three, whatever the player count; LoadLevelSteps switches the surplus ones off
    // afterwards.
    for (auto& player : Players) {
        player->Active = true;
        player->Reset();
    }
}

void TGame::DropSprites()
{
    // Zombies and gibs are not visited: Clear has already freed them by the time the loader calls
    // this.
    Level->DropSprites();
    for (auto& player : Players)
        player->DropSprite();
}

void TGame::Update(float dt)
{
    if (!Running)
        return;
    for (auto& player : Players)
        if (player->Active)
            player->Update(dt);
    Projectiles->Update(dt);
    Enemies->Update(dt);
    Guts->Update(dt);
    UpdateCamera(dt);
    CheckStageEnd();
    UpdateCounter();
}

void TGame::CheckStageEnd()
{
    if (Enemies->List.empty()) {
        Running = false;
        if (!RoundOver) {
            MainForm->Menu->Show(scStageComplete);
            RoundOver = true;
        }
    }
    bool anyActive = false;
    for (auto& player : Players)
        anyActive = anyActive || player->Active;
    // If the last zombie and the last active player go in one step, RoundOver is already true here
    // and the second menu is skipped.
    if (!anyActive) {
        Running = false;
        if (!RoundOver) {
            MainForm->Menu->Show(scGameOver);
            RoundOver = true;
        }
    }
}

void TGame::UpdateCounter()
{
    if (EngineInstance == nullptr || !EngineInstance->GUI)
        return;
    TKarst3D_GUIPanel* hud = EngineInstance->GUI->FindWindow("HUDWindow");
    if (hud == nullptr)
        return;
    // The label takes 14 characters, an int32_t at most 11 and the null one: 26 bytes, so nothing
    // is cut.
    char text[48];
    std::snprintf(text, sizeof text, "Zombies left: %d", Enemies->Count());
    // Rewritten only when it changes, so the step allocates nothing for it.
    TKarst3D_GUIComponent* label = hud->Child(hud->IndexOfChild("zombiecounter"));
    if (label != nullptr && label->Text == text)
        return;
    hud->SetChildText("zombiecounter", text);
}

void TGame::UpdateCamera(float /*dt*/)
{
    // The corners start crossed, so the first active player sets both. Players at x 100 and 900,
    // otherwise level, give centre 500 and distance 800.
    D3DXVECTOR3 low{1e8f, 1e8f, 1e8f};
    D3DXVECTOR3 high{-1e8f, -1e8f, -1e8f};
    for (auto& player : Players) {
        if (!player->Active)
            continue;
        D3DXVECTOR3 p;
        player->GetPosition(p);
        if (p.x > high.x)
            high.x = p.x;
        if (p.x < low.x)
            low.x = p.x;
        if (p.y > high.y)
            high.y = p.y;
        if (p.y < low.y)
            low.y = p.y;
        if (p.z > high.z)
            high.z = p.z;
        if (p.z < low.z)
            low.z = p.z;
    }
    D3DXVECTOR3 centre = Vec3Div(Vec3Add(low, high), D3DXVECTOR3{2, 2, 2});
    float distance = Vec3Distance(low, high);
    // A lone active player gives distance 0; the floor keeps the camera back and the roll's
    // divisor above zero.
    if (distance < 500)
        distance = 500;
    if (EngineInstance == nullptr || !EngineInstance->Camera)
        return;
    TKarst3D_Camera& camera = *EngineInstance->Camera;
    camera.Position = {centre.x, centre.y + 64, -distance};
    // Kept as designed: the roll uses players 0 and 1 whether they are active or not.
    D3DXVECTOR3 p0, p1;
    Players[0]->GetPosition(p0);
    Players[1]->GetPosition(p1);
    // With player 0 at x 100, player 1 at 900 and distance 800, the roll is -800 / 12800 =
    // -0.0625.
    camera.Rotation.z = (p0.x - p1.x) / (distance * 16);
}
