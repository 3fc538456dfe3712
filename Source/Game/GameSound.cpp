/*
 * Hands a file name to the engine's sound module and does nothing when that is absent.
 */
#include "GameSound.h"

#include "D3DXMath.h"
#include "Karst3DEngine.h"
#include "Karst3DSound.h"

void PlayGameSound(const std::string& fileName)
{
    if (EngineInstance != nullptr && EngineInstance->Sound)
        EngineInstance->Sound->PlayFile(fileName, false, D3DXVECTOR3{0, 0, 0});
}
