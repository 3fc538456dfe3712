// The game's sound effects: every shot, hit and groan plays once, not looped, at the
// origin through the engine's sound module. Nothing without an engine.
#pragma once

#include <string>

void PlayGameSound(const std::string& fileName);
