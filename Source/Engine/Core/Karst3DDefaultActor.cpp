#include "Karst3DDefaultActor.h"

#include "Karst3DUtils.h"
#include "PlatformFiles.h"

bool TKarst3D_DefaultActor::ReadPlacementKey(const std::string& key, const std::string& value)
{
    D3DXVECTOR3* target = key == "pos" ? &Pos : key == "rot" ? &Rot : key == "scale" ? &Scale : nullptr;
    if (target == nullptr)
        return false;
    StrToVec3(value, target->x, target->y, target->z);
    return true;
}

// The section always ends with "END}", so the result is True even when a line cut the
// reading short; the map reader decides what a False result would mean.
bool ReadItemSection(const std::string& text, const char* header,
                     const std::function<void(const std::string& line)>& readItem)
{
    bool result = false;
    bool reading = false;
    for (const std::string& line : Platform::SplitLines(text)) {
        if (reading && !line.empty()) {
            if (line.find('=') != std::string::npos) {
                readItem(line);
            } else {
                result = false;
                reading = false;
            }
        }
        if (line == header) {
            reading = true;
        } else if (line == "END}") {
            reading = false;
            result = true;
        }
    }
    return result;
}
