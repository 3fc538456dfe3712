// Test support for modules that read the map's lights: a light placed with its range and
// colour in one call.
#pragma once

#include "Karst3DLight.h"

// A new light of the list at the position, with the range and the colour (0..255 channels).
inline TKarst3D_Light& AddColouredLight(TKarst3D_Lights& lights, const D3DXVECTOR3& pos, float radius, float red,
                                        float green = 0, float blue = 0)
{
    TKarst3D_Light& light = *lights.GetLight(lights.Add("l", false));
    light.Pos = pos;
    light.Radius = radius;
    light.Red = red, light.Green = green, light.Blue = blue;
    return light;
}
