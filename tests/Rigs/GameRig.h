// The game on the headless engine, for the game's tests and benchmarks: a main window without
// a window, its engine on a data path (held in EngineInstance while the rig lives, initialised
// on the headless device), a menu, a game, and the random numbers seeded. Knows no test framework.
#pragma once

#include "EngineScope.h"
#include "Main.h"

#include <cstdint>
#include <memory>
#include <string>

class GameRig
{
public:
    // The data path holds the game's "Data" folder; the screen is width x height.
    GameRig(const std::string& dataPath, int width, int height, uint32_t seed);
    GameRig(const GameRig&) = delete;
    GameRig& operator=(const GameRig&) = delete;

    std::unique_ptr<TMainForm> Form; // frees the game, the menu and the engine

private:
    EngineScope Scope; // goes first: the engine leaves EngineInstance before the form frees it
};
