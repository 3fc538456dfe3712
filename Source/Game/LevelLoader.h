// The level loader: reads one level file (an INI file named relative to the current
// folder, falling back to the data path) into a TLevel: map name, next level, base
// zombie counts and the world sprites "Object0", "Object1", ... up to the first missing
// key. A missing file reads as all defaults, with an Error line naming it ("Unable to find
// file " + name). A world-sprite field that is not an integer raises EConvertError naming
// the file and the key; the sprites read before it stay and the bounds keep -100000.
#pragma once

#include <cstdint>
#include <string>

class TLevel;

class TLevelLoader
{
public:
    explicit TLevelLoader(TLevel* level) : Level(level) {}
    void LoadFromFile(const std::string& fileName);
    // Splits one "Object" value (seven comma-separated fields) and adds the world sprite.
    void ParseObject(const std::string& value);
    // Field k of the value: the text after the k-th comma up to the next one.
    static std::string GetField(int32_t k, const std::string& value);

    TLevel* Level; // not owned
};
