#include "Karst3DDefaultActor.h"

#include "Karst3DUtils.h"

bool TKarst3D_DefaultActor::ReadPlacementKey(const std::string& key, const std::string& value)
{
    D3DXVECTOR3* target = key == "pos" ? &Pos : key == "rot" ? &Rot : key == "scale" ? &Scale : nullptr;
    if (target == nullptr)
        return false;
    StrToVec3(value, target->x, target->y, target->z);
    return true;
}
