/*
 * Builds the rig in order of need: the engine is held and initialised before the menu and game are
 * made, and seeding comes last, so numbers drawn during construction cannot shift the sequence.
 */
#include "GameRig.h"

#include "Game.h"
#include "Menu.h"
#include "PlatformRandom.h"

GameRig::GameRig(const std::string& dataPath, int width, int height, uint32_t seed)
    : Form(std::make_unique<TMainForm>())
{
    Form->Engine = std::make_unique<TKarst3D_Engine>(nullptr, dataPath);
    Scope.Hold(*Form->Engine);
    Form->Engine->Initialize(nullptr, width, height, 32);
    Form->Menu = std::make_unique<TMenu>();
    Form->Game = std::make_unique<TGame>();
    Platform::SetRandSeed(seed);
}
