// Canvas: a float RGBA picture with the drawing operations the generator's art is made of.
// Colours are straight (not premultiplied) 0..1; every draw composites "over" with a
// coverage value, so shapes drawn on a supersampled canvas come out antialiased after Resample.
// Owns only its pixel array; writes files through stb_image_write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DataGen
{
struct Rgba
{
    float R = 0, G = 0, B = 0, A = 1;
};

Rgba Mix(const Rgba& a, const Rgba& b, float t);
Rgba Scaled(const Rgba& c, float k);        // RGB times k, alpha kept
Rgba Hex(uint32_t rgb, float alpha = 1.0f); // 0xRRGGBB

struct Vec2
{
    float X = 0, Y = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.X + b.X, a.Y + b.Y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.X - b.X, a.Y - b.Y}; }
inline Vec2 operator*(Vec2 a, float k) { return {a.X * k, a.Y * k}; }

// Deterministic pseudo-random numbers (a fixed-seed xorshift); same seed, same art.
class Random
{
public:
    explicit Random(uint32_t seed) : State(seed ? seed : 0x9e3779b9u) {}
    uint32_t Next();
    float Unit();                    // [0, 1)
    float Range(float lo, float hi); // [lo, hi)
    int Int(int lo, int hi);         // [lo, hi]

private:
    uint32_t State;
};

// Smooth value noise in [0, 1]: Noise is one octave, Fbm several.
float Noise(float x, float y, uint32_t seed);
float Fbm(float x, float y, int octaves, uint32_t seed);

// A shading rule for filled shapes: gets the pixel position, returns the colour.
using Shader = std::function<Rgba(float x, float y)>;

class Canvas
{
public:
    Canvas(int width, int height, Rgba fill = {0, 0, 0, 0});

    int Width() const { return W; }
    int Height() const { return H; }
    Rgba& At(int x, int y) { return Pixels[static_cast<size_t>(y) * W + x]; }
    const Rgba& At(int x, int y) const { return Pixels[static_cast<size_t>(y) * W + x]; }

    // Composites c over the pixel with the given coverage; out-of-range pixels are ignored.
    void Blend(int x, int y, const Rgba& c, float coverage = 1.0f);
    void Add(int x, int y, const Rgba& c, float amount = 1.0f); // additive light
    void Clear(Rgba fill);

    void FillRect(float x0, float y0, float x1, float y1, const Rgba& c);
    void FillRect(float x0, float y0, float x1, float y1, const Shader& shade);
    void VerticalGradient(float y0, float y1, const Rgba& top, const Rgba& bottom);
    void FillCircle(Vec2 centre, float radius, const Rgba& c);
    void FillEllipse(Vec2 centre, float rx, float ry, const Shader& shade);
    // A tapered capsule from a (radius ra) to b (radius rb); shade gets the pixel position.
    void FillCapsule(Vec2 a, Vec2 b, float ra, float rb, const Shader& shade);
    void FillCapsule(Vec2 a, Vec2 b, float ra, float rb, const Rgba& c);
    void FillPolygon(const std::vector<Vec2>& points, const Shader& shade);
    void FillPolygon(const std::vector<Vec2>& points, const Rgba& c);
    void Glow(Vec2 centre, float radius, const Rgba& c, float strength); // additive soft disc

    // Draws other over this canvas with its top-left corner at (x, y), scaled by opacity.
    void Draw(const Canvas& other, int x, int y, float opacity = 1.0f);
    // Area-averaged resampling to a new size (alpha-weighted, so edges keep their colour).
    Canvas Resample(int width, int height) const;
    Canvas FlippedHorizontally() const;
    // Box blur of every channel, three passes (close to a Gaussian of the given radius).
    void Blur(int radius);
    // Blurred alpha of this canvas, painted in one colour: a soft shadow or glow layer.
    Canvas Halo(int radius, const Rgba& c, float strength) const;
    // Every transparent pixel next to the shape gets the colour: a one-pixel outline, n times.
    void Outline(const Rgba& c, int passes);

    bool WriteJpg(const std::string& path, int quality) const;
    bool WriteTga(const std::string& path) const; // 32-bit with alpha, run-length coded
    bool WritePng(const std::string& path) const;

    std::vector<uint8_t> Bytes(bool withAlpha) const; // rounded 8-bit RGBA or RGB rows

private:
    int W, H;
    std::vector<Rgba> Pixels;
};
}
