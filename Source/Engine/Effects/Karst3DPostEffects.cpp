#include "Karst3DPostEffects.h"

#include "D3DXTexture.h"
#include "Karst3DOptions.h"
#include "Karst3DGUI.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
constexpr const char* kBlur1Name = "@System\\$HDR_BLUR1";
constexpr const char* kBlur2Name = "@System\\$HDR_BLUR2";
constexpr int32_t kMinScreenSize = 512; // the glow needs a screen wider and taller than this
// Blend modes of the cache's table.
constexpr int32_t kBlendAdd = 1;      // one x source + one x destination
// The result is a mean of source and destination weighted by the source itself, so repeated images
// never climb past the brighter of the two: 0.5 over 0.2 gives 0.25 + 0.1 = 0.35. A black source
// leaves the destination alone.
constexpr int32_t kBlendScreen = 3;   // source colour x source + (1 - source colour) x destination
constexpr int32_t kBlendMultiply = 5; // destination x source colour

constexpr int32_t kBlendAlpha = 0; // source alpha x source + (1 - source alpha) x destination

// Device states a folded pass sets, put back as they were when it is done, so the texture
// cache's account of the stages and what the frame leaves stay true.
class SavedStates
{
public:
    explicit SavedStates(IDirect3DDevice9* device) : Device(device) { Device->GetFVF(&FVF); }
    ~SavedStates()
    {
        if (Texture1)
            Device->SetTexture(1, KeptTexture1.Get());
        for (size_t i = Count; i-- > 0;) {
            const Entry& e = Entries[i];
            Device->SetTextureStageState(e.Unit, e.Type, e.Value);
        }
        Device->SetFVF(FVF);
    }
    SavedStates(const SavedStates&) = delete;
    SavedStates& operator=(const SavedStates&) = delete;

    void Stage(DWORD unit, D3DTEXTURESTAGESTATETYPE type, DWORD value)
    {
        DWORD old = 0;
        Device->GetTextureStageState(unit, type, &old);
        if (Count < Entries.size())
            Entries[Count++] = Entry{unit, type, old};
        Device->SetTextureStageState(unit, type, value);
    }
    void Stage1Texture(IDirect3DBaseTexture9* texture)
    {
        if (!Texture1)
            Device->GetTexture(1, KeptTexture1.ReleaseAndGetAddressOf());
        Texture1 = true;
        Device->SetTexture(1, texture);
    }

private:
    struct Entry
    {
        DWORD Unit;
        D3DTEXTURESTAGESTATETYPE Type;
        DWORD Value;
    };

    IDirect3DDevice9* Device;
    DWORD FVF = 0;
    std::array<Entry, 16> Entries{};
    size_t Count = 0;
    bool Texture1 = false;
    ComPtr<IDirect3DBaseTexture9> KeptTexture1;
};

// A GUI image's percent rectangle (X, Y, width, height) of its target.
struct Image
{
    float X, Y, Width, Height;
};

// A span [First, Last) of pixels along one axis.
struct Span
{
    int32_t First = 0, Last = 0;
};

// Over one axis: the spans (at most three, apart) of a target of `size` pixels whose bilinear
// samples, through an image placed at `start` and `extent` percent of it, may take a texel of
// [from, to) of a source of `sourceSize` texels, whose addressing wraps.
size_t AxisReach(int32_t from, int32_t to, int32_t sourceSize, float start, float extent, int32_t size,
                 std::array<Span, 3>& spans)
{
    constexpr double kMargin = 1; // beyond the footprint: the GUI's pixel shift and rounding
    const double origin = 2.0 * start / 100 * size, span = double(extent) / 100 * size;
    const double perTexel = span / sourceSize;
    const double lowest = std::min(origin, origin + span) - kMargin,
                 highest = std::max(origin, origin + span) + kMargin;
    size_t count = 0;
    auto texels = [&](double a, double b) { // a pixel centre samples texels floor(q) and floor(q) + 1
        const double low = std::max(lowest, origin + (a - 0.5) * perTexel - 0.5 - kMargin);
        const double high = std::min(highest, origin + (b + 1.5) * perTexel - 0.5 + kMargin);
        const Span s{static_cast<int32_t>(std::clamp(std::floor(low), 0.0, double(size))),
                     static_cast<int32_t>(std::clamp(std::ceil(high), 0.0, double(size)))};
        if (s.First >= s.Last)
            return;
        for (size_t i = 0; i < count; ++i)
            if (s.First <= spans[i].Last && spans[i].First <= s.Last) {
                spans[i] = Span{std::min(s.First, spans[i].First), std::max(s.Last, spans[i].Last)};
                return;
            }
        spans[count++] = s;
    };
    texels(from, to - 1);
    if (from <= 0)
        texels(sourceSize, sourceSize); // texel 0 beside the last one, wrapped
    if (to >= sourceSize)
        texels(-1, -1);
    if (count == 3 && spans[2].First <= spans[1].Last && spans[1].First <= spans[2].Last) { // joined by the third
        spans[1] = Span{std::min(spans[1].First, spans[2].First), std::max(spans[1].Last, spans[2].Last)};
        --count;
    }
    return count;
}

int64_t AreaOf(const TKarst3D_GlowArea& a) { return int64_t{a.Right - a.Left} * int64_t{a.Bottom - a.Top}; }

TKarst3D_GlowArea Around(const TKarst3D_GlowArea& a, const TKarst3D_GlowArea& b)
{
    return TKarst3D_GlowArea{a.Width,
                             a.Height,
                             std::min(a.Left, b.Left),
                             std::min(a.Top, b.Top),
                             std::max(a.Right, b.Right),
                             std::max(a.Bottom, b.Bottom)};
}

bool Overlap(const TKarst3D_GlowArea& a, const TKarst3D_GlowArea& b)
{
    return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// The pixels of both; empty (of no area) when they do not overlap.
TKarst3D_GlowArea Common(const TKarst3D_GlowArea& a, const TKarst3D_GlowArea& b)
{
    TKarst3D_GlowArea common{a.Width, a.Height, 0, 0, 0, 0};
    if (!Overlap(a, b))
        return common;
    common.Left = std::max(a.Left, b.Left);
    common.Top = std::max(a.Top, b.Top);
    common.Right = std::min(a.Right, b.Right);
    common.Bottom = std::min(a.Bottom, b.Bottom);
    return common;
}

// An image goes once over each of its areas. Written unblended, areas may overlap; kMaxAreas at
// most are kept, two whose rectangle adds fewer pixels than a draw costs (kDrawShare of the
// target) are drawn as that rectangle, and areas that cover most of the target together (three
// quarters) as the one rectangle around them all.
constexpr size_t kMaxAreas = 16;
constexpr int64_t kDrawShare = 256;

// Merges into their rectangle the two areas whose rectangle adds the fewest pixels to theirs, while
// that is cheaper than a draw or more than kMaxAreas are left; by `apart`, also any two that overlap.
void Merge(TKarst3D_GlowAreas& areas, bool apart)
{
    areas.erase(std::remove_if(areas.begin(), areas.end(), [](const TKarst3D_GlowArea& a) { return a.Empty(); }),
                areas.end());
    if (areas.empty())
        return;
    const int64_t whole = int64_t{areas.front().Width} * int64_t{areas.front().Height};
    int64_t covered = 0;
    for (const TKarst3D_GlowArea& a : areas)
        covered += AreaOf(a);
    if (covered >= whole / 4 * 3) {
        for (const TKarst3D_GlowArea& a : areas)
            areas.front() = Around(areas.front(), a);
        areas.resize(1);
        return;
    }
    const int64_t drawCost = whole / kDrawShare;
    // What merging two areas adds, kept for every pair (the lists are short) and worked out again
    // only for the pairs of the area just merged.
    const size_t count = areas.size();
    auto added = [&](size_t i, size_t j) {
        const TKarst3D_GlowArea &a = areas[i], &b = areas[j];
        return apart && Overlap(a, b) ? INT64_MIN : AreaOf(Around(a, b)) - AreaOf(a) - AreaOf(b) + AreaOf(Common(a, b));
    };
    std::vector<int64_t> costs(count * count);
    auto set = [&](size_t i, size_t j, int64_t cost) { costs[i * count + j] = costs[j * count + i] = cost; };
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            set(i, j, added(i, j));
    for (;;) {
        size_t first = 0, second = 0;
        int64_t least = INT64_MAX;
        for (size_t i = 0; i < areas.size() && least > INT64_MIN; ++i)
            for (size_t j = i + 1; j < areas.size() && least > INT64_MIN; ++j)
                if (costs[i * count + j] < least)
                    first = i, second = j, least = costs[i * count + j];
        if (second == 0 || (areas.size() <= kMaxAreas && least >= drawCost))
            return;
        areas[first] = Around(areas[first], areas[second]);
        const size_t last = areas.size() - 1;
        areas[second] = areas[last];
        areas.pop_back();
        for (size_t k = 0; second != last && k < areas.size(); ++k)
            if (k != second)
                set(second, k, costs[last * count + k]);
        for (size_t k = 0; k < areas.size(); ++k)
            if (k != first)
                set(first, k, added(first, k));
    }
}

// Areas for images written unblended.
TKarst3D_GlowAreas Simplified(TKarst3D_GlowAreas areas)
{
    Merge(areas, false);
    return areas;
}

// Areas for images that blend, which must not go twice over a pixel.
TKarst3D_GlowAreas Apart(TKarst3D_GlowAreas areas)
{
    Merge(areas, true);
    return areas;
}

// The parts of a width x height target that an image of the areas' image can make non-black
// (they may overlap).
TKarst3D_GlowAreas ReachOf(const TKarst3D_GlowAreas& areas, int32_t width, int32_t height, const Image& image)
{
    TKarst3D_GlowAreas reach;
    for (const TKarst3D_GlowArea& area : areas) {
        if (area.Empty() || area.Width <= 0 || area.Height <= 0)
            continue;
        std::array<Span, 3> across{}, down{};
        const size_t columns = AxisReach(area.Left, area.Right, area.Width, image.X, image.Width, width, across);
        const size_t rows = AxisReach(area.Top, area.Bottom, area.Height, image.Y, image.Height, height, down);
        for (size_t i = 0; i < columns; ++i)
            for (size_t j = 0; j < rows; ++j)
                reach.push_back(
                    TKarst3D_GlowArea{width, height, across[i].First, down[j].First, across[i].Last, down[j].Last});
    }
    return Simplified(std::move(reach));
}

// Both lists of areas of one target.
TKarst3D_GlowAreas Union(TKarst3D_GlowAreas a, const TKarst3D_GlowAreas& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return Simplified(std::move(a));
}

bool Whole(const TKarst3D_GlowAreas& areas) { return areas.size() == 1 && areas.front().Whole(); }

// The parts of the areas that an image may leave out: the strips, a pixel wider than the gap,
// between each edge of the target and the image's edge inside it (or within a pixel of it).
TKarst3D_GlowAreas OutsideOf(const TKarst3D_GlowAreas& areas, const Image& image)
{
    TKarst3D_GlowAreas outside;
    for (const TKarst3D_GlowArea& area : areas) {
        const double left = 2.0 * image.X / 100 * area.Width, right = left + double(image.Width) / 100 * area.Width;
        const double top = 2.0 * image.Y / 100 * area.Height, bottom = top + double(image.Height) / 100 * area.Height;
        auto strip = [&](double l, double t, double r, double b) {
            TKarst3D_GlowArea s{area.Width,
                                area.Height,
                                static_cast<int32_t>(std::clamp(std::floor(l), -1.0, double(area.Width))),
                                static_cast<int32_t>(std::clamp(std::floor(t), -1.0, double(area.Height))),
                                static_cast<int32_t>(std::clamp(std::ceil(r), -1.0, double(area.Width))),
                                static_cast<int32_t>(std::clamp(std::ceil(b), -1.0, double(area.Height)))};
            s = Common(s, area);
            if (!s.Empty())
                outside.push_back(s);
        };
        if (left > -1)
            strip(0, 0, left + 2, area.Height);
        if (right < area.Width + 1)
            strip(right - 2, 0, area.Width, area.Height);
        if (top > -1)
            strip(0, 0, area.Width, top + 2);
        if (bottom < area.Height + 1)
            strip(0, bottom - 2, area.Width, area.Height);
    }
    return outside;
}

// Whether a texel's red, green or blue (its three low bytes) is above a limit. Below 128 a row is
// tested four bytes at a time: a byte's top bit after adding 127 - limit to its low seven bits,
// or its own top bit, says it is above.
class BrightTest
{
public:
    explicit BrightTest(int32_t above) : Limit(static_cast<uint8_t>(std::clamp(above, 0, 255)))
    {
        if (Limit < 128)
            Add = (0x7Fu - Limit) * 0x010101u;
    }
    bool At(const uint8_t* texels, UINT x) const
    {
        return std::max({texels[4 * x], texels[4 * x + 1], texels[4 * x + 2]}) > Limit;
    }
    bool AnyIn(const uint8_t* texels, UINT count) const
    {
        if (Limit >= 128) {
            for (UINT x = 0; x < count; ++x)
                if (At(texels, x))
                    return true;
            return false;
        }
        uint32_t above = 0;
        for (UINT x = 0; x < count; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, texels + size_t(x) * 4, 4);
            above |= ((texel & 0x7F7F7Fu) + Add) | texel;
        }
        return (above & 0x808080u) != 0;
    }

private:
    uint8_t Limit;
    uint32_t Add = 0;
};

class EngineCanvas : public TKarst3D_PostFXCanvas
{
public:
    explicit EngineCanvas(const TKarst3D_PostFXModules& modules) : Modules(modules) {}
    void CopyScreen(int32_t texture) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        ComPtr<IDirect3DSurface9> source;
        device->GetRenderTarget(0, source.ReleaseAndGetAddressOf());
        CopyInto(source, texture);
    }
    void CopyTarget(int32_t from, int32_t to) override
    {
        ComPtr<IDirect3DSurface9> source = Level0(from);
        CopyInto(source, to);
    }
    void SetCamera() override
    {
        if (Modules.GUI != nullptr)
            Modules.GUI->SetCamera();
    }
    void Bind(int32_t texture, int32_t blendMode) override
    {
        if (Modules.Textures == nullptr)
            return;
        Modules.Textures->SetTexture(texture);
        Modules.Textures->SetBlendMode(blendMode);
    }
    void DrawImage(float x, float y, float width, float height) override
    {
        if (Modules.GUI != nullptr)
            Each([&] { Modules.GUI->DrawImage(x, y, width, height); });
    }
    void DrawFullScreen(int32_t texture) override
    {
        if (Modules.GUI != nullptr)
            Each([&] { Modules.GUI->DrawFullScreen(texture); });
    }
    // The source copied whole into the current target, then its shifted image blended over that
    // as the GUI draws it.
    void DrawSpread(int32_t from, float x, float y, float width, float height) override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> target;
        if (device == nullptr || FAILED(device->GetRenderTarget(0, target.ReleaseAndGetAddressOf())))
            return;
        ComPtr<IDirect3DSurface9> source = Level0(from);
        if (source)
            device->StretchRect(source.Get(), nullptr, target.Get(), nullptr, D3DTEXF_NONE);
        Bind(from, kBlendScreen);
        DrawImage(x, y, width, height);
        device->FlushCommands(); // drawn while the next pass is made ready
    }
    // An image over more than the whole target whose fold takes the texel of `from` at the pixel.
    bool DrawTexelCopy(int32_t from) override
    {
        D3D9BlendFold fold;
        fold.Steps[0] = {D3D9BlendFold::kFoldTexelAtPixel, D3DBLEND_ONE, D3DBLEND_ZERO, 1};
        return DrawFolded(fold, from, kBlendAlpha, {-1, -1, 104, 104});
    }
    // The shifted image, whose fold starts from the texel of `from` at the pixel and blends the
    // image's colour over that by mode 3.
    bool DrawSpreadFolded(int32_t from, float x, float y, float width, float height) override
    {
        D3D9BlendFold fold;
        fold.Steps[0] = {D3D9BlendFold::kFoldTexelAtPixel, D3DBLEND_ONE, D3DBLEND_ZERO, 1};
        fold.Steps[1] = {D3D9BlendFold::kFoldStages, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, 1};
        if (!DrawFolded(fold, from, kBlendScreen, {x, y, width, height}))
            return false;
        if (IDirect3DDevice9* device = Device())
            device->FlushCommands(); // drawn while the next pass is made ready
        return true;
    }
    // The full-screen image into `scratch`, folded over zero as it blends there; then, back in the
    // target, the multiplying image, whose fold starts from the scratch's texel at the pixel
    // (stage 1, passing the colour on) and multiplies it by the image's colour. Each image is
    // drawn as the steps place it, so each samples the screen texture where its steps do.
    bool DrawBrightPass(int32_t screenTexture, int32_t multiplies, int32_t scratch, int32_t cleared) override
    {
        IDirect3DDevice9* device = Device();
        TKarst3D_Texture* through = Texture(scratch);
        ComPtr<IDirect3DSurface9> target, scratchLevel = Level0(scratch);
        D3DSURFACE_DESC targetDesc{}, scratchDesc{};
        if (device == nullptr || Modules.GUI == nullptr || Texture(screenTexture) == nullptr || through == nullptr ||
            through->StageTexture() == nullptr || !scratchLevel ||
            FAILED(device->GetRenderTarget(0, target.ReleaseAndGetAddressOf())) || target.Get() == scratchLevel.Get() ||
            FAILED(target->GetDesc(&targetDesc)) || FAILED(scratchLevel->GetDesc(&scratchDesc)) ||
            targetDesc.Width != scratchDesc.Width || targetDesc.Height != scratchDesc.Height)
            return false;
        D3D9BlendFold image, multiply;
        image.Steps[0] = {D3D9BlendFold::kFoldStages, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1};
        multiply.Steps[0] = {D3D9BlendFold::kFoldTexelAtPixel + 1, D3DBLEND_ONE, D3DBLEND_ZERO, 1};
        multiply.Steps[1] = {D3D9BlendFold::kFoldStages, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR,
                             static_cast<UINT>(std::max(multiplies, 0))};
        if (FAILED(device->SetBlendFold(&image)) || FAILED(device->SetRenderTarget(0, scratchLevel.Get()))) {
            device->SetBlendFold(nullptr);
            return false;
        }
        Bind(screenTexture, kBlendAlpha);
        DrawImage(0.01f, 0.01f, 100.02f, 100.02f);
        device->SetRenderTarget(0, target.Get());
        if (cleared >= 0)
            ClearTarget(cleared);
        device->SetBlendFold(&multiply);
        {
            SavedStates saved(device);
            saved.Stage1Texture(through->StageTexture());
            saved.Stage(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
            saved.Stage(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            saved.Stage(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
            saved.Stage(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            saved.Stage(1, D3DTSS_TEXCOORDINDEX, 0);
            DrawImage(0, 0, 100, 100);
        }
        device->SetBlendFold(nullptr);
        return true;
    }
    bool DrawSeed(int32_t texture, int32_t count, float x, float y, float width, float height) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr || Modules.GUI == nullptr)
            return false;
        D3D9BlendFold fold;
        fold.Steps[0] = {D3D9BlendFold::kFoldStages, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR,
                         static_cast<UINT>(std::max(count, 0))};
        if (FAILED(device->SetBlendFold(&fold)))
            return false;
        Bind(texture, kBlendScreen);
        DrawImage(x, y, width, height);
        device->SetBlendFold(nullptr);
        device->FlushCommands(); // drawn while the spread is made ready
        return true;
    }
    void PlainSampling(bool on) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        if (on) {
            device->GetRenderState(D3DRS_ZENABLE, &KeptDepth);
            device->GetSamplerState(0, D3DSAMP_MIPFILTER, &KeptMipFilter);
            device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
            device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        } else {
            device->SetRenderState(D3DRS_ZENABLE, KeptDepth);
            device->SetSamplerState(0, D3DSAMP_MIPFILTER, KeptMipFilter);
        }
    }
    // Through the device's memory copy, whose texels are then looked through: the bright texels
    // of each of up to kTiles x kTiles tiles of the copy give an area, and those are drawn apart.
    bool CopyScreenFindingBright(int32_t texture, int32_t above, TKarst3D_GlowAreas& areas) override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> source, dest = Level0(texture);
        D3D9Texels copy;
        if (device == nullptr || !dest || FAILED(device->GetRenderTarget(0, source.ReleaseAndGetAddressOf())) ||
            FAILED(device->CopyThroughMemory(source.Get(), dest.Get(), &copy)))
            return false;
        constexpr UINT kTiles = 12;
        const UINT tileWidth = std::max(1u, (copy.Width + kTiles - 1) / kTiles);
        const UINT tileHeight = std::max(1u, (copy.Height + kTiles - 1) / kTiles);
        const BrightTest bright(above);
        areas.clear();
        for (UINT top = 0; top < copy.Height; top += tileHeight) {
            const size_t first = areas.size();
            for (UINT y = top; y < std::min(copy.Height, top + tileHeight); ++y) {
                const uint8_t* texels = copy.Bytes + size_t(y) * copy.Pitch;
                if (!bright.AnyIn(texels, copy.Width))
                    continue;
                for (UINT left = 0; left < copy.Width; left += tileWidth) {
                    const UINT right = std::min(copy.Width, left + tileWidth);
                    if (!bright.AnyIn(texels + size_t(left) * 4, right - left))
                        continue;
                    UINT from = left, to = right - 1;
                    while (!bright.At(texels, from))
                        ++from;
                    while (!bright.At(texels, to))
                        --to;
                    const TKarst3D_GlowArea row{int32_t(copy.Width), int32_t(copy.Height), int32_t(from),
                                                int32_t(y),          int32_t(to) + 1,      int32_t(y) + 1};
                    auto tile = std::find_if(areas.begin() + first, areas.end(), [&](const TKarst3D_GlowArea& a) {
                        return UINT(a.Left) >= left && UINT(a.Left) < right;
                    });
                    if (tile == areas.end())
                        areas.push_back(row);
                    else
                        *tile = Around(*tile, row);
                }
            }
        }
        areas = Simplified(std::move(areas));
        return true;
    }
    bool KeepsAlpha() override
    {
        IDirect3DDevice9* device = Device();
        ComPtr<IDirect3DSurface9> current;
        D3DSURFACE_DESC desc{};
        return device == nullptr || FAILED(device->GetRenderTarget(0, current.ReleaseAndGetAddressOf())) ||
               FAILED(current->GetDesc(&desc)) || desc.Format != D3DFMT_X8R8G8B8;
    }
    // The areas scaled out to whole pixels of the current target (the glow gives them in its size);
    // when the scissor cannot be set the images go once over the whole target.
    void Confine(const TKarst3D_GlowAreas* areas) override
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr)
            return;
        if (!Confined)
            device->GetRenderState(D3DRS_SCISSORTESTENABLE, &KeptScissor);
        Rects.clear();
        ComPtr<IDirect3DSurface9> current;
        D3DSURFACE_DESC desc{};
        Confined = areas != nullptr && SUCCEEDED(device->GetRenderTarget(0, current.ReleaseAndGetAddressOf())) &&
                   SUCCEEDED(current->GetDesc(&desc));
        if (Confined)
            for (const TKarst3D_GlowArea& area : *areas) {
                if (area.Width <= 0 || area.Height <= 0 || area.Empty())
                    continue;
                auto scale = [](int32_t value, int32_t from, UINT to, bool up) {
                    const int64_t scaled = int64_t{value} * int64_t{to};
                    return LONG(std::clamp<int64_t>(up ? (scaled + from - 1) / from : scaled / from, 0, to));
                };
                const RECT rect{scale(area.Left, area.Width, desc.Width, false),
                                scale(area.Top, area.Height, desc.Height, false),
                                scale(area.Right, area.Width, desc.Width, true),
                                scale(area.Bottom, area.Height, desc.Height, true)};
                if (rect.left < rect.right && rect.top < rect.bottom)
                    Rects.push_back(rect);
            }
        if (Confined && !Rects.empty() && FAILED(device->SetScissorRect(&Rects.front())))
            Confined = false, Rects.clear();
        device->SetRenderState(D3DRS_SCISSORTESTENABLE, Confined ? TRUE : KeptScissor);
    }
    bool SwitchTarget(int32_t target) override
    {
        ComPtr<IDirect3DSurface9> surface = Level0(target);
        IDirect3DDevice9* device = Device();
        return device != nullptr && surface && SUCCEEDED(device->SetRenderTarget(0, surface.Get()));
    }
    bool BeginRender(int32_t target) override
    {
        TKarst3D_RenderTarget* t = Target(target);
        return t != nullptr && t->BeginRender();
    }
    void ClearTarget(int32_t target) override
    {
        if (TKarst3D_RenderTarget* t = Target(target))
            t->Clear();
    }
    void EndRender(int32_t target) override
    {
        if (TKarst3D_RenderTarget* t = Target(target))
            t->EndRender();
    }

private:
    DWORD KeptDepth = D3DZB_TRUE, KeptMipFilter = D3DTEXF_NONE, KeptScissor = FALSE;
    bool Confined = false;
    std::vector<RECT> Rects; // while Confined: where each image goes

    // The image of the texture, drawn through the fold; false when the device cannot fold.
    bool DrawFolded(const D3D9BlendFold& fold, int32_t texture, int32_t blendMode, const Image& image)
    {
        IDirect3DDevice9* device = Device();
        if (device == nullptr || Modules.GUI == nullptr || Texture(texture) == nullptr ||
            FAILED(device->SetBlendFold(&fold)))
            return false;
        Bind(texture, blendMode);
        DrawImage(image.X, image.Y, image.Width, image.Height);
        device->SetBlendFold(nullptr);
        return true;
    }
    // One draw, or one over each rectangle while confined.
    template <class Draw> void Each(Draw draw)
    {
        IDirect3DDevice9* device = Device();
        if (!Confined || device == nullptr) {
            draw();
            return;
        }
        for (const RECT& rect : Rects)
            if (SUCCEEDED(device->SetScissorRect(&rect)))
                draw();
    }

    IDirect3DDevice9* Device() const { return DeviceOf(Modules.Screen); }
    TKarst3D_Texture* Texture(int32_t index) const
    {
        return Modules.Textures != nullptr ? Modules.Textures->Get(index) : nullptr;
    }
    // An entry that is not a render target gives nullptr here, just as a missing one does, and the
    // callers then skip their step.
    TKarst3D_RenderTarget* Target(int32_t index) const { return dynamic_cast<TKarst3D_RenderTarget*>(Texture(index)); }
    ComPtr<IDirect3DSurface9> Level0(int32_t index) const
    {
        ComPtr<IDirect3DSurface9> surface;
        TKarst3D_Texture* texture = Texture(index);
        IDirect3DTexture9* flat = texture != nullptr ? texture->FlatTexture() : nullptr;
        if (flat != nullptr)
            flat->GetSurfaceLevel(0, surface.ReleaseAndGetAddressOf());
        return surface;
    }
    // Results are not looked at: a failed copy leaves the texture as it was.
    void CopyInto(const ComPtr<IDirect3DSurface9>& source, int32_t texture) const
    {
        ComPtr<IDirect3DSurface9> dest = Level0(texture);
        // D3DX_FILTER_NONE does not scale, so both surfaces should have the same size. The final 0
        // turns colour keying off.
        if (source && dest)
            D3DXLoadSurfaceFromSurface(dest.Get(), nullptr, nullptr, source.Get(), nullptr, nullptr, D3DX_FILTER_NONE,
                                       0);
    }

    TKarst3D_PostFXModules Modules;
};
}

std::unique_ptr<TKarst3D_PostFXCanvas> MakeEngineCanvas(const TKarst3D_PostFXModules& modules)
{
    // The canvas copies the struct of pointers, so the modules themselves must outlive it.
    return std::make_unique<EngineCanvas>(modules);
}

// The glow and its canvas each hold their own copy of the modules; changing Modules on the glow
// later does not reach OwnCanvas.
TKarst3D_PostFXGlow::TKarst3D_PostFXGlow(const TKarst3D_PostFXModules& modules)
    : Modules(modules), OwnCanvas(MakeEngineCanvas(modules))
{}

void TKarst3D_PostFXGlow::CreateTargets()
{
    if (!Enabled || Modules.Textures == nullptr)
        return;
    if (Modules.Options != nullptr)
        Modules.Options->SetScreenTexture(true);
    Blur1Index = FindOrAddTarget(kBlur1Name);
    Blur2Index = FindOrAddTarget(kBlur2Name);
}

int32_t TKarst3D_PostFXGlow::FindOrAddTarget(const char* name)
{
    TKarst3D_Textures& textures = *Modules.Textures;
    // Looking up by name first lets CreateTargets run again and again without filling the cache
    // with duplicates.
    int32_t index = textures.IndexOfName(name);
    if (index < 0)
        index = textures.Add(tkRenderTarget);
    TKarst3D_Texture* texture = textures.Get(index);
    if (texture == nullptr)
        return index;
    texture->Name = name;
    if (auto* target = dynamic_cast<TKarst3D_RenderTarget*>(texture))
        target->SetSize(TargetSize, TargetSize);
    return index;
}

bool TKarst3D_PostFXGlow::ShouldRender() const
{
    const TVexelScreen* screen = Modules.Screen;
    return Enabled && Modules.Options != nullptr && Modules.Options->GetScreenTextureEnabled() && screen != nullptr &&
           screen->Width > kMinScreenSize && screen->Height > kMinScreenSize;
}

void TKarst3D_PostFXGlow::Render(TKarst3D_PostFXCanvas* canvas)
{
    if (!ShouldRender())
        return;
    TKarst3D_PostFXCanvas& c = canvas != nullptr ? *canvas : *OwnCanvas;
    const int32_t screenTexture = Modules.Options->GetScreenTextureIndex();
    Confining = FindReach(c, screenTexture);
    if (!Confining)
        c.CopyScreen(screenTexture);
    c.SetCamera();
    if (!Folded) {
        Passes(c, screenTexture);
        return;
    }
    c.PlainSampling(true);
    Passes(c, screenTexture);
    c.PlainSampling(false);
}

void TKarst3D_PostFXGlow::Passes(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    const TKarst3D_GlowAreas bright = Reach;
    if (Confining && bright.empty()) {
        for (int32_t target : {Blur2Index, Blur1Index})
            if (canvas.BeginRender(target)) {
                canvas.ClearTarget(target);
                canvas.EndRender(target);
            }
        Confining = false;
        return;
    }
    BrightPass(canvas, screenTexture);
    if (BlurPass(canvas)) {
        canvas.Bind(Blur1Index, kBlendAdd);
        if (Confining) // the add blends
            ConfineTo(canvas, Apart(ReachOf(Reach, bright.front().Width, bright.front().Height,
                                            {-0.01f, -0.01f, 100.02f, 100.02f})));
        canvas.DrawImage(-0.01f, -0.01f, 100.02f, 100.02f);
        if (Confining)
            canvas.Confine(nullptr);
    }
    Confining = false;
}

// Dark parts fade towards black with every multiplication while bright parts stay.
void TKarst3D_PostFXGlow::BrightPass(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    if (!canvas.BeginRender(Blur2Index)) {
        Confining = false; // BLUR2 keeps what it had
        return;
    }
    const int64_t multiplies = std::clamp<int64_t>(int64_t{PassCountB} + 1, 0, INT32_MAX);
    bool clear = false; // the folded image no longer covers BLUR2 whole
    if (Confining) {
        const TKarst3D_GlowAreas reach = Union(ReachOf(Reach, TargetSize, TargetSize, {0.01f, 0.01f, 100.02f, 100.02f}),
                                               ReachOf(Reach, TargetSize, TargetSize, {0, 0, 100, 100}));
        clear = !Whole(reach);
        ConfineTo(canvas, reach);
    }
    if (!Folded || multiplies == 0 || !ClearsToZero(Blur2Index) ||
        !canvas.DrawBrightPass(screenTexture, static_cast<int32_t>(multiplies), Blur1Index, clear ? Blur2Index : -1)) {
        canvas.ClearTarget(Blur2Index);
        if (Confining) // the images blend
            ConfineTo(canvas, Apart(Reach));
        canvas.DrawFullScreen(screenTexture);
        Multiply(canvas, screenTexture);
    }
    if (Confining)
        canvas.Confine(nullptr);
    canvas.EndRender(Blur2Index);
}

// The full-screen image and the multiplying ones take each colour from the screen texture's
// texels around it, so a colour comes out no brighter than the brightest of those; one that the
// multiplications take to 0, rounded as the blending unit rounds, is black in BLUR2, and black
// stays black in every image after (in alpha alone the targets differ from the steps, which
// nothing shows). Reach: the texels above that colour, found while the screen is copied.
bool TKarst3D_PostFXGlow::FindReach(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    if (!Folded || !ClearsToZero(Blur1Index) || !ClearsToZero(Blur2Index) || canvas.KeepsAlpha())
        return false;
    const int64_t multiplies = std::clamp<int64_t>(int64_t{PassCountB} + 1, 0, 256); // settled by 256
    int32_t lost = -1;
    for (uint32_t brightest = 0; brightest < 256; ++brightest) {
        uint32_t colour = brightest;
        for (int64_t remaining = multiplies; remaining > 0 && colour > 0; --remaining) {
            const uint32_t x = colour * brightest;
            colour = (x + (x >> 8) + 128) >> 8;
        }
        if (colour != 0)
            break;
        lost = static_cast<int32_t>(brightest);
    }
    return lost >= 0 && canvas.CopyScreenFindingBright(screenTexture, lost, Reach);
}

// Holds the images below to the areas, which are now where the bright texels reach.
void TKarst3D_PostFXGlow::ConfineTo(TKarst3D_PostFXCanvas& canvas, const TKarst3D_GlowAreas& areas)
{
    Reach = areas;
    Hold(canvas, areas);
}

void TKarst3D_PostFXGlow::Hold(TKarst3D_PostFXCanvas& canvas, const TKarst3D_GlowAreas& areas)
{
    canvas.Confine(Whole(areas) ? nullptr : &areas);
}

bool TKarst3D_PostFXGlow::ClearsToZero(int32_t target) const
{
    const auto* t = Modules.Textures != nullptr
                        ? dynamic_cast<const TKarst3D_RenderTarget*>(Modules.Textures->Get(target))
                        : nullptr;
    return t != nullptr && ColourValueToARGB(t->ClearColor) == 0;
}

// PassCountB + 1 multiplications by the screen texture, each its own blend, as rounded then.
void TKarst3D_PostFXGlow::Multiply(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture)
{
    // Each round multiplies by the screen once more. If the first draw laid down the picture
    // itself, PassCountB 2 gives three rounds and a fourth power: 0.9 falls to about 0.66, 0.5 to
    // about 0.06. The 64-bit counter keeps the + 1 from overflowing, and a PassCountB below 0
    // gives no rounds.
    for (int64_t remaining = int64_t{PassCountB} + 1; remaining > 0; --remaining) {
        canvas.Bind(screenTexture, kBlendMultiply);
        canvas.DrawImage(0, 0, 100, 100);
    }
}

bool TKarst3D_PostFXGlow::BlurPass(TKarst3D_PostFXCanvas& canvas)
{
    if (!canvas.BeginRender(Blur1Index))
        return false;
    canvas.ClearTarget(Blur1Index);
    const TKarst3D_GlowAreas brightReach = Reach; // BLUR2's
    if (Confining)
        ConfineTo(canvas, ReachOf(Reach, TargetSize, TargetSize, {-0.3f, -0.3f, 100, 100}));
    if (!Folded || PassCountA < 1 || !ClearsToZero(Blur1Index) ||
        !canvas.DrawSeed(Blur2Index, PassCountA, -0.3f, -0.3f, 100, 100)) {
        if (Confining) // the images blend
            ConfineTo(canvas, Apart(Reach));
        for (int32_t i = 0; i < PassCountA; ++i) {
            canvas.Bind(Blur2Index, kBlendScreen);
            canvas.DrawImage(-0.3f, -0.3f, 100, 100);
        }
    }
    if (Folded) {
        Spread(canvas, brightReach);
    } else {
        for (int32_t i = 1; i <= PassCountA; ++i) {
            const float d = static_cast<float>(i) * 0.1f;
            DrawShifted(canvas, d, 0, 100 + d, 100);
            DrawShifted(canvas, 0, d, 100, 100 + d);
            DrawShifted(canvas, 0, -d, 100, 100 - d);
            DrawShifted(canvas, -d, 0, 100 - d, 100);
        }
    }
    if (Confining)
        canvas.Confine(nullptr);
    canvas.EndRender(Blur1Index);
    return true;
}

// The shifted images back and forth: four per step, so the last one lands in BLUR1 again.
// Without BLUR2 to go to, BLUR1 keeps what it has (nothing samples its own target).
void TKarst3D_PostFXGlow::Spread(TKarst3D_PostFXCanvas& canvas, TKarst3D_GlowAreas toReach)
{
    int32_t from = Blur1Index, to = Blur2Index;
    const TKarst3D_GlowAreas whole{TKarst3D_GlowArea{TargetSize, TargetSize, 0, 0, TargetSize, TargetSize}};
    auto pass = [&](float x, float y, float width, float height) {
        canvas.SwitchTarget(to);
        // Folded, `to` takes the source's texels wherever the shifted image is black, over all
        // that either target may hold other than black, and by a copy where the image leaves
        // pixels out; blended, over the source's copy, only where the shifted image is not black.
        const TKarst3D_GlowAreas shifted =
            Confining ? ReachOf(Reach, TargetSize, TargetSize, {x, y, width, height}) : whole;
        const TKarst3D_GlowAreas reach = Confining ? Union(Reach, shifted) : whole;
        const TKarst3D_GlowAreas drawn = Confining ? Union(reach, toReach) : whole;
        Hold(canvas, OutsideOf(drawn, {x, y, width, height}));
        bool folded = canvas.DrawTexelCopy(from);
        if (folded) {
            Hold(canvas, drawn);
            folded = canvas.DrawSpreadFolded(from, x, y, width, height);
        }
        if (!folded) {
            Hold(canvas, Apart(shifted)); // the image blends
            canvas.DrawSpread(from, x, y, width, height);
        }
        toReach = Reach;
        Reach = reach;
        std::swap(from, to);
    };
    if (PassCountA < 1 || !canvas.SwitchTarget(Blur2Index) || !canvas.SwitchTarget(Blur1Index))
        return;
    for (int32_t i = 1; i <= PassCountA; ++i) {
        const float d = static_cast<float>(i) * 0.1f;
        pass(d, 0, 100 + d, 100);
        pass(0, d, 100, 100 + d);
        pass(0, -d, 100, 100 - d);
        pass(-d, 0, 100 - d, 100);
    }
}

// One image of BLUR1 over itself, sampled from a copy in BLUR2 so no pass reads its own target.
void TKarst3D_PostFXGlow::DrawShifted(TKarst3D_PostFXCanvas& canvas, float x, float y, float width, float height)
{
    canvas.CopyTarget(Blur1Index, Blur2Index);
    canvas.Bind(Blur2Index, kBlendScreen);
    canvas.DrawImage(x, y, width, height);
}

void TKarst3D_PostEffects::Initialize(const TKarst3D_PostFXModules& modules)
{
    Modules = modules;
    // A fresh glow starts disabled with indexes of -1, so SetGlow has to follow before anything
    // glows.
    Glow = std::make_unique<TKarst3D_PostFXGlow>(modules);
}

void TKarst3D_PostEffects::SetEnabled(bool on)
{
    Enabled = on;
    if (Modules.Options != nullptr)
        Modules.Options->SetOption(eoScreenTexture, on ? 1 : 0);
}

void TKarst3D_PostEffects::SetGlow(bool on, int32_t passCountA, int32_t passCountB)
{
    SetEnabled(on);
    if (!Glow)
        return;
    // Must be set before CreateTargets, which does nothing while the glow is off. Switching off
    // therefore leaves existing targets in the cache.
    Glow->Enabled = on;
    Glow->PassCountA = passCountA;
    Glow->PassCountB = passCountB;
    Glow->CreateTargets();
}

void TKarst3D_PostEffects::Clear()
{
    // Renews the two indexes; with the glow off they stay as they are until SetGlow turns it on.
    if (Glow)
        Glow->CreateTargets();
}

void TKarst3D_PostEffects::Render()
{
    if (!Enabled)
        return;
    // Only depth is cleared, so the scene's colours survive for the glow to copy, and what is
    // drawn later is not hidden behind scene geometry. This happens even when the glow is off.
    if (IDirect3DDevice9* device = DeviceOf(Modules.Screen))
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (Glow && Glow->Enabled)
        Glow->Render();
}
