// Map text the map-reading benchmarks generate.
#pragma once

#include "Karst3DUtils.h"

#include <string>

// The line every map opens with.
constexpr const char* kMapVersionLine = "Karst3D v0.9 (DX9.2006)\n";

// A geometry block over a cells x cells grid in the x-z plane: the opening lines, the corners
// as "vector" lines (a row of corners a line, or one corner a line), two faces a cell as
// "vertex" lines, then "END}".
inline std::string GridBlock(const std::string& opening, int cells, float spacing, bool cornerPerLine = false)
{
    std::string text = opening + "\n";
    const int row = cells + 1;
    for (int y = 0; y < row; ++y) {
        if (!cornerPerLine)
            text += "vector=";
        for (int x = 0; x < row; ++x) {
            const std::string corner = Vec3ToStr(float(x) * spacing, 0, float(y) * spacing) + ";";
            text += cornerPerLine ? "vector=" + corner + "\n" : corner;
        }
        if (!cornerPerLine)
            text += "\n";
    }
    for (int y = 0; y < cells; ++y)
        for (int x = 0; x < cells; ++x) {
            const int a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            text += "vertex=V" + std::to_string(a) + "(0,0);V" + std::to_string(b) + "(100000,0);V" +
                    std::to_string(c) + "(0,100000);\n";
            text += "vertex=V" + std::to_string(b) + "(100000,0);V" + std::to_string(d) + "(100000,100000);V" +
                    std::to_string(c) + "(0,100000);\n";
        }
    return text + "END}\n";
}
