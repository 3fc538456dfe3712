/*
 * Reads a level's INI file into a TLevel: the map settings, then the numbered world sprites, then
 * the bounds worked out from their rectangles. LoadFromFile passes each object value to
 * ParseObject, which picks its fields with GetField and has the level build the sprite. Sprites
 * are appended, so the level must be emptied before a load.
 */
#include "LevelLoader.h"

#include "AnimatedSprite.h"
#include "Karst3DLog.h"
#include "Level.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformIni.h"

void TLevelLoader::LoadFromFile(const std::string& fileName)
{
    Level->MaxX = -100000;
    Level->MaxY = -100000;
    {
        const std::string path = ResolveGameFile(fileName);
        if (!path.empty() && !Platform::FileExists(path)) // a refused name is reported as it is refused
            Karst3DLogForm().Error("Unable to find file " + fileName);
        Platform::IniFile ini(path);
        Level->MapName = ini.ReadString("Mapinfo", "Mapname", "Defaultzombielevel");
        Level->NextMap = ini.ReadString("Mapinfo", "NextMap", "Defaultzombielevel");
        Level->ZombieCount1 = ini.ReadInteger("Mapinfo", "ZombieCount1", 30);
        Level->ZombieCount2 = ini.ReadInteger("Mapinfo", "ZombieCount2", 20);
        Level->ZombieCount3 = ini.ReadInteger("Mapinfo", "ZombieCount3", 10);
        for (int32_t n = 0;; ++n) {
            const std::string key = "Object" + std::to_string(n);
            std::string value = ini.ReadString("Objects", key, "");
            // Numbering has to be unbroken: with Object0, Object1 and Object3, the last is never
            // read. An empty value ends the list too.
            if (value.empty())
                break;
            try {
                ParseObject(value);
            } catch (const Platform::EConvertError& error) {
                Platform::RaiseConvertErrorAt(fileName + ", [Objects] " + key, error);
            }
        }
    }
    for (const auto& object : Level->Objects) {
        // Summed in 64 bits, since X plus W can pass the int32 range: 2147483000 + 1000 is stored
        // as 2147483647.
        int64_t right = static_cast<int64_t>(object->X) + object->W;
        int64_t top = static_cast<int64_t>(object->Y) + object->H;
        if (right > Level->MaxX)
            Level->MaxX = static_cast<int32_t>(std::min<int64_t>(right, INT32_MAX));
        if (top > Level->MaxY)
            Level->MaxY = static_cast<int32_t>(std::min<int64_t>(top, INT32_MAX));
    }
}

void TLevelLoader::ParseObject(const std::string& value)
{
    // Field 0 is not read. The numbers are all converted before AddObject, so a bad one adds no
    // sprite.
    std::string texture = GetField(1, value);
    int32_t x = Platform::StrToInt(GetField(2, value));
    int32_t y = Platform::StrToInt(GetField(3, value));
    int32_t z = Platform::StrToInt(GetField(4, value));
    int32_t w = Platform::StrToInt(GetField(5, value));
    int32_t h = Platform::StrToInt(GetField(6, value));
    Level->AddObject(texture, x, y, z, w, h);
}

std::string TLevelLoader::GetField(int32_t k, const std::string& value)
{
    // For k = 2, "a,b,c,d" gives "c": the loop steps past k commas. Too few commas give an empty
    // string.
    size_t start = 0;
    for (int32_t i = 0; i < k; ++i) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos)
            return std::string();
        start = comma + 1;
    }
    size_t end = value.find(',', start);
    return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
