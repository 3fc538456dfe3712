// Canvas drawing, resampling and file writing.
#include "Canvas.h"

#include <algorithm>
#include <cmath>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace DataGen
{
namespace
{
float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Clamps before scaling, so colour that Add pushed past 1 saturates at 255 instead of wrapping. It
// rounds to nearest: 0.5 gives 127.5, stored as 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f)); }

// Scatters a lattice point and a seed over 32 bits. The arithmetic is unsigned and wraps, so
// negative coordinates work too, and equal input gives equal output, which Noise relies on.
uint32_t Hash(int x, int y, uint32_t seed)
{
    uint32_t h = seed * 0x27d4eb2du ^ static_cast<uint32_t>(x) * 0x85ebca6bu ^ static_cast<uint32_t>(y) * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

float Smooth(float t) { return t * t * (3 - 2 * t); }
}

// t is not clamped here, so a caller that may leave 0..1 has to clamp it first, as
// VerticalGradient does.
Rgba Mix(const Rgba& a, const Rgba& b, float t)
{
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t, a.A + (b.A - a.A) * t};
}

Rgba Scaled(const Rgba& c, float k) { return {c.R * k, c.G * k, c.B * k, c.A}; }

Rgba Hex(uint32_t rgb, float alpha)
{
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

uint32_t Random::Next()
{
    // A zero state would stay zero for good, which is why the constructor swaps a zero seed for a
    // constant. From any other state these steps never reach zero.
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
}

// Keeps the top 24 bits, as many as a float holds exactly, so the largest result is just under 1
// and never rounds up to it.
float Random::Unit() { return static_cast<float>(Next() >> 8) / 16777216.0f; }

float Random::Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }

// Both ends are included: for Int(1, 6) a Next() of 20 gives 1 + 20 % 6 = 3. hi must not be below
// lo; at lo - 1 the modulus would be zero.
int Random::Int(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }

float Noise(float x, float y, uint32_t seed)
{
    // floor, not a plain cast, puts negative positions in the right cell: -0.25 belongs to cell -1
    // with fraction 0.75, where a cast would give cell 0.
    int xi = static_cast<int>(std::floor(x));
    int yi = static_cast<int>(std::floor(y));
    float fx = Smooth(x - xi);
    float fy = Smooth(y - yi);
    // Each lattice point has one fixed value, so two cells sharing an edge agree along it and the
    // noise is continuous.
    auto corner = [&](int dx, int dy) { return (Hash(xi + dx, yi + dy, seed) >> 8) / 16777216.0f; };
    float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * fx;
    float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * fx;
    return top + (bottom - top) * fy;
}

float Fbm(float x, float y, int octaves, uint32_t seed)
{
    // Each octave has half the weight and about twice the detail of the one before, with its own
    // seed. Dividing by the total weight keeps the result in 0..1: three octaves weigh 0.5 + 0.25
    // + 0.125 = 0.875. octaves must be at least 1, or this divides zero by zero.
    float sum = 0, weight = 0.5f, total = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += Noise(x, y, seed + static_cast<uint32_t>(i) * 101u) * weight;
        total += weight;
        x *= 2.03f;
        y *= 2.03f;
        weight *= 0.5f;
    }
    return sum / total;
}

Canvas::Canvas(int width, int height, Rgba fill)
    : W(width), H(height), Pixels(static_cast<size_t>(width) * height, fill)
{}

void Canvas::Clear(Rgba fill) { std::fill(Pixels.begin(), Pixels.end(), fill); }

void Canvas::Blend(int x, int y, const Rgba& c, float coverage)
{
    if (x < 0 || y < 0 || x >= W || y >= H)
        return;
    float a = Clamp01(c.A * coverage);
    if (a <= 0)
        return;
    Rgba& d = At(x, y);
    // Colours are stored straight, so each is weighted by its alpha and then divided by the
    // combined alpha. Opaque red at coverage 0.5 over opaque blue gives R 0.5, B 0.5, A 1; over an
    // empty pixel it gives pure red with A 0.5.
    float outA = a + d.A * (1 - a);
    if (outA <= 0)
        return;
    d.R = (c.R * a + d.R * d.A * (1 - a)) / outA;
    d.G = (c.G * a + d.G * d.A * (1 - a)) / outA;
    d.B = (c.B * a + d.B * d.A * (1 - a)) / outA;
    d.A = outA;
}

void Canvas::Add(int x, int y, const Rgba& c, float amount)
{
    if (x < 0 || y < 0 || x >= W || y >= H)
        return;
    // Colour may pass 1 and stays so in the canvas until ToByte clamps it. c.A scales only the
    // alpha gain, not the light added.
    Rgba& d = At(x, y);
    d.R += c.R * amount;
    d.G += c.G * amount;
    d.B += c.B * amount;
    d.A = std::min(1.0f, d.A + amount * c.A);
}

void Canvas::FillRect(float x0, float y0, float x1, float y1, const Rgba& c)
{
    FillRect(x0, y0, x1, y1, [&](float, float) { return c; });
}

void Canvas::FillRect(float x0, float y0, float x1, float y1, const Shader& shade)
{
    int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    int ix1 = std::min(W, static_cast<int>(std::ceil(x1)));
    int iy1 = std::min(H, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        // The share of this pixel row inside the rectangle: with y0 = 2.25, row 2 gets 0.75.
        // Multiplied by the column's share it is the covered area, so fractional edges come out
        // soft.
        float cy = Clamp01(std::min(y + 1.0f, y1) - std::max(static_cast<float>(y), y0));
        for (int x = ix0; x < ix1; ++x) {
            float cx = Clamp01(std::min(x + 1.0f, x1) - std::max(static_cast<float>(x), x0));
            Blend(x, y, shade(x + 0.5f, y + 0.5f), cx * cy);
        }
    }
}

void Canvas::VerticalGradient(float y0, float y1, const Rgba& top, const Rgba& bottom)
{
    // The clamp matters on edge rows: with y0 = 2.75, row 2 is partly covered but its centre, 2.5,
    // lies above the gradient's start.
    FillRect(0, y0, static_cast<float>(W), y1,
             [&](float, float y) { return Mix(top, bottom, Clamp01((y - y0) / (y1 - y0))); });
}

void Canvas::FillCircle(Vec2 centre, float radius, const Rgba& c)
{
    FillEllipse(centre, radius, radius, [&](float, float) { return c; });
}

void Canvas::FillEllipse(Vec2 centre, float rx, float ry, const Shader& shade)
{
    // The extra pixel leaves room for the soft edge. x1 and y1 are inclusive here, hence W - 1 and
    // H - 1, unlike in FillRect.
    int x0 = std::max(0, static_cast<int>(centre.X - rx - 1));
    int x1 = std::min(W - 1, static_cast<int>(centre.X + rx + 1));
    int y0 = std::max(0, static_cast<int>(centre.Y - ry - 1));
    int y1 = std::min(H - 1, static_cast<int>(centre.Y + ry + 1));
    float r = std::min(rx, ry);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float dx = (x + 0.5f - centre.X) / rx, dy = (y + 0.5f - centre.Y) / ry;
            float d = std::sqrt(dx * dx + dy * dy);
            // d is 1 on the outline, and scaling by the smaller radius turns the difference into
            // roughly pixels. For a circle of radius 10, d = 1.02 gives -0.2 + 0.5 = 0.3. Along
            // the longer axis of an ellipse the soft edge is wider. Both radii must be above zero
            // because they divide.
            float coverage = Clamp01((1 - d) * r + 0.5f);
            if (coverage > 0)
                Blend(x, y, shade(x + 0.5f, y + 0.5f), coverage);
        }
}

void Canvas::FillCapsule(Vec2 a, Vec2 b, float ra, float rb, const Rgba& c)
{
    FillCapsule(a, b, ra, rb, [&](float, float) { return c; });
}

void Canvas::FillCapsule(Vec2 a, Vec2 b, float ra, float rb, const Shader& shade)
{
    float rmax = std::max(ra, rb);
    int x0 = std::max(0, static_cast<int>(std::min(a.X, b.X) - rmax - 1));
    int x1 = std::min(W - 1, static_cast<int>(std::max(a.X, b.X) + rmax + 1));
    int y0 = std::max(0, static_cast<int>(std::min(a.Y, b.Y) - rmax - 1));
    int y1 = std::min(H - 1, static_cast<int>(std::max(a.Y, b.Y) + rmax + 1));
    Vec2 ab = b - a;
    float len2 = ab.X * ab.X + ab.Y * ab.Y;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            Vec2 p{x + 0.5f, y + 0.5f};
            Vec2 ap = p - a;
            // The nearest point on the segment, as a fraction from a to b; clamping it makes the
            // round ends. When a equals b, t stays 0 and the shape is a circle of radius ra.
            float t = len2 > 0 ? Clamp01((ap.X * ab.X + ap.Y * ab.Y) / len2) : 0;
            Vec2 q = a + ab * t;
            float dx = p.X - q.X, dy = p.Y - q.Y;
            float d = std::sqrt(dx * dx + dy * dy);
            // The radius follows t: with ra = 4 and rb = 2, halfway along it is 3, so a pixel
            // centre 3.2 from the axis gets coverage 0.3.
            float r = ra + (rb - ra) * t;
            float coverage = Clamp01(r - d + 0.5f);
            if (coverage > 0)
                Blend(x, y, shade(p.X, p.Y), coverage);
        }
}

void Canvas::FillPolygon(const std::vector<Vec2>& points, const Rgba& c)
{
    FillPolygon(points, [&](float, float) { return c; });
}

void Canvas::FillPolygon(const std::vector<Vec2>& points, const Shader& shade)
{
    if (points.size() < 3)
        return;
    float minY = points[0].Y, maxY = points[0].Y;
    for (const Vec2& p : points) {
        minY = std::min(minY, p.Y);
        maxY = std::max(maxY, p.Y);
    }
    int y0 = std::max(0, static_cast<int>(std::floor(minY)));
    int y1 = std::min(H - 1, static_cast<int>(std::ceil(maxY)));
    std::vector<std::pair<float, int>> crossings;
    for (int y = y0; y <= y1; ++y) {
        float sy = y + 0.5f;
        crossings.clear();
        for (size_t i = 0; i < points.size(); ++i) {
            Vec2 p = points[i], q = points[(i + 1) % points.size()];
            // An end exactly on the scanline counts as above it, so a vertex shared by two edges
            // is not counted twice. Horizontal edges are skipped too, which keeps the division
            // below away from zero.
            if ((p.Y <= sy) == (q.Y <= sy))
                continue;
            float x = p.X + (sy - p.Y) / (q.Y - p.Y) * (q.X - p.X);
            crossings.push_back({x, q.Y > p.Y ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            // Non-zero winding: overlapping parts that run the same way stay filled, and a hole
            // needs its points in the opposite direction. Crossings at 2 and 5 going down and at 7
            // and 9 going up give windings 1, 2, 1, so all three spans are filled.
            winding += crossings[i].second;
            if (winding == 0)
                continue;
            // Rounding picks the pixels whose centres lie in the span: 2.4 starts at pixel 2, 2.6
            // at pixel 3. Adjoining spans round their shared crossing alike, so no pixel is
            // blended twice. Coverage is full, so these edges are hard until Resample averages
            // them.
            int xs = std::max(0, static_cast<int>(std::lround(crossings[i].first)));
            int xe = std::min(W, static_cast<int>(std::lround(crossings[i + 1].first)));
            for (int x = xs; x < xe; ++x)
                Blend(x, y, shade(x + 0.5f, sy));
        }
    }
}

void Canvas::Glow(Vec2 centre, float radius, const Rgba& c, float strength)
{
    int x0 = std::max(0, static_cast<int>(centre.X - radius));
    int x1 = std::min(W - 1, static_cast<int>(centre.X + radius));
    int y0 = std::max(0, static_cast<int>(centre.Y - radius));
    int y1 = std::min(H - 1, static_cast<int>(centre.Y + radius));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float dx = x + 0.5f - centre.X, dy = y + 0.5f - centre.Y;
            float d = std::sqrt(dx * dx + dy * dy) / radius;
            if (d < 1) {
                // The squared falloff fades to zero at the rim without a visible edge; halfway
                // out, a strength of 0.8 adds 0.2.
                float k = (1 - d) * (1 - d) * strength;
                Add(x, y, c, k);
            }
        }
}

void Canvas::Draw(const Canvas& other, int x, int y, float opacity)
{
    // x and y may be negative, since Blend drops the pixels that fall outside this canvas.
    for (int sy = 0; sy < other.H; ++sy)
        for (int sx = 0; sx < other.W; ++sx)
            Blend(x + sx, y + sy, other.At(sx, sy), opacity);
}

Canvas Canvas::Resample(int width, int height) const
{
    Canvas out(width, height);
    // Source pixels per output pixel. Going from 4 to 2 wide gives 2, so output pixel 1 averages
    // source columns 2 and 3.
    float sx = static_cast<float>(W) / width, sy = static_cast<float>(H) / height;
    for (int y = 0; y < height; ++y) {
        float fy0 = y * sy, fy1 = (y + 1) * sy;
        if (sy < 1) { // upsampling: sample one source row band of one pixel
            // A window one source pixel wide around the mapped centre makes this a linear blend.
            // From 2 to 4 pixels, output pixel 1 gets the window 0.25..1.25 and so weights 0.75
            // and 0.25.
            fy0 = std::max(0.0f, (y + 0.5f) * sy - 0.5f);
            fy1 = fy0 + 1;
        }
        for (int x = 0; x < width; ++x) {
            float fx0 = x * sx, fx1 = (x + 1) * sx;
            if (sx < 1) {
                fx0 = std::max(0.0f, (x + 0.5f) * sx - 0.5f);
                fx1 = fx0 + 1;
            }
            double r = 0, g = 0, b = 0, a = 0, wsum = 0;
            for (int iy = static_cast<int>(fy0); iy < std::min(H, static_cast<int>(std::ceil(fy1))); ++iy) {
                float wy = std::min(fy1, iy + 1.0f) - std::max(fy0, static_cast<float>(iy));
                for (int ix = static_cast<int>(fx0); ix < std::min(W, static_cast<int>(std::ceil(fx1))); ++ix) {
                    float wx = std::min(fx1, ix + 1.0f) - std::max(fx0, static_cast<float>(ix));
                    float w = wx * wy;
                    if (w <= 0)
                        continue;
                    const Rgba& p = At(ix, iy);
                    // Weighting by alpha keeps the hidden colour of transparent pixels out of the
                    // result. Opaque red averaged with an equal area of transparent black stays
                    // pure red, with alpha 0.5.
                    r += p.R * p.A * w;
                    g += p.G * p.A * w;
                    b += p.B * p.A * w;
                    a += p.A * w;
                    // Counts only the area inside the source, so a window reaching past the right
                    // or bottom border does not darken or fade the edge.
                    wsum += w;
                }
            }
            Rgba& o = out.At(x, y);
            if (a > 0) {
                o = {static_cast<float>(r / a), static_cast<float>(g / a), static_cast<float>(b / a),
                     static_cast<float>(a / wsum)};
            } else {
                o = {0, 0, 0, 0};
            }
        }
    }
    return out;
}

Canvas Canvas::FlippedHorizontally() const
{
    Canvas out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.At(W - 1 - x, y) = At(x, y);
    return out;
}

void Canvas::Blur(int radius)
{
    if (radius <= 0)
        return;
    std::vector<Rgba> line;
    // Running-sum box filter along every row, then every column; edges repeat the border.
    auto pass = [&](bool horizontal) {
        int n = horizontal ? W : H, lines = horizontal ? H : W;
        line.resize(static_cast<size_t>(n));
        for (int l = 0; l < lines; ++l) {
            auto px = [&](int i) -> Rgba& { return horizontal ? At(i, l) : At(l, i); };
            // The line is copied first because px overwrites the canvas while the running sum
            // still needs the old values.
            for (int i = 0; i < n; ++i)
                line[static_cast<size_t>(i)] = px(i);
            auto sample = [&](int i) -> const Rgba& { return line[static_cast<size_t>(std::clamp(i, 0, n - 1))]; };
            Rgba sum{0, 0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const Rgba& p = sample(k);
                sum.R += p.R;
                sum.G += p.G;
                sum.B += p.B;
                sum.A += p.A;
            }
            float inv = 1.0f / (2 * radius + 1);
            for (int i = 0; i < n; ++i) {
                px(i) = {sum.R * inv, sum.G * inv, sum.B * inv, sum.A * inv};
                const Rgba& in = sample(i + radius + 1);
                const Rgba& outgoing = sample(i - radius);
                sum.R += in.R - outgoing.R;
                sum.G += in.G - outgoing.G;
                sum.B += in.B - outgoing.B;
                sum.A += in.A - outgoing.A;
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
}

Canvas Canvas::Halo(int radius, const Rgba& c, float strength) const
{
    Canvas out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.At(x, y) = {c.R, c.G, c.B, At(x, y).A};
    out.Blur(radius);
    // Only the blurred alpha is wanted, so the colour is set again exactly. The clamp comes before
    // c.A, which caps the layer's opacity: alpha 0.4 with strength 3 and c.A 0.5 gives 0.5.
    for (Rgba& p : out.Pixels) {
        p.R = c.R;
        p.G = c.G;
        p.B = c.B;
        p.A = Clamp01(p.A * strength) * c.A;
    }
    return out;
}

void Canvas::Outline(const Rgba& c, int passes)
{
    for (int pass = 0; pass < passes; ++pass) {
        // Each pass tests against a snapshot; reading the live pixels would let freshly painted
        // ones count as shape and spread the outline across the canvas in one pass.
        std::vector<Rgba> copy = Pixels;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (copy[static_cast<size_t>(y) * W + x].A >= 0.5f)
                    continue;
                float best = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < W && ny < H)
                            best = std::max(best, copy[static_cast<size_t>(ny) * W + nx].A);
                    }
                // Diagonal neighbours count too, so corners are filled. The colour is blended over
                // what the pixel already holds, which keeps a faint antialiased edge in the mix.
                if (best >= 0.5f) {
                    Rgba under = copy[static_cast<size_t>(y) * W + x];
                    At(x, y) = under;
                    Blend(x, y, c);
                }
            }
    }
}

std::vector<uint8_t> Canvas::Bytes(bool withAlpha) const
{
    int comp = withAlpha ? 4 : 3;
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * comp);
    size_t i = 0;
    // Pixels are stored row by row from the top, so the bytes come out packed with no padding.
    // Without alpha the stored colour is written as it is, not composited on a background, so a
    // picture for WriteJpg should be opaque.
    for (const Rgba& p : Pixels) {
        out[i++] = ToByte(p.R);
        out[i++] = ToByte(p.G);
        out[i++] = ToByte(p.B);
        if (withAlpha)
            out[i++] = ToByte(p.A);
    }
    return out;
}

bool Canvas::WriteJpg(const std::string& path, int quality) const
{
    std::vector<uint8_t> bytes = Bytes(false);
    return stbi_write_jpg(path.c_str(), W, H, 3, bytes.data(), quality) != 0;
}

bool Canvas::WriteTga(const std::string& path) const
{
    std::vector<uint8_t> bytes = Bytes(true);
    return stbi_write_tga(path.c_str(), W, H, 4, bytes.data()) != 0;
}

bool Canvas::WritePng(const std::string& path) const
{
    std::vector<uint8_t> bytes = Bytes(true);
    // The last argument is the row stride in bytes, which is W * 4 because Bytes packs its rows.
    return stbi_write_png(path.c_str(), W, H, 4, bytes.data(), W * 4) != 0;
}
}
