// Lettering: text rendered with FreeType into canvases, for buttons, titles and panels.
// Owns one FreeType library and face for its lifetime.
#pragma once

#include "Canvas.h"

#include <string>

namespace DataGen
{
class Lettering
{
public:
    explicit Lettering(const std::string& fontFile);
    ~Lettering();
    Lettering(const Lettering&) = delete;
    Lettering& operator=(const Lettering&) = delete;

    bool Ready() const { return Face != nullptr; }
    // Width in pixels of the text at the given pixel height (em size).
    float Measure(const std::string& text, int pixelSize);
    // Draws the text with its baseline starting at (x, baseline); shade colours each pixel.
    void Draw(Canvas& target, const std::string& text, int pixelSize, float x, float baseline, const Shader& shade);
    // Draws the text centred on x.
    void DrawCentred(Canvas& target, const std::string& text, int pixelSize, float centreX, float baseline,
                     const Shader& shade);

private:
    void* Library = nullptr;
    void* Face = nullptr;
};
}
