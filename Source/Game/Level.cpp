/*
 * Turns colour-coded collision images into grids of classes and answers what lies at a world
 * point. Building a TLevelObject loads its texture, decodes the image, classifies each pixel once
 * and adds the mesh instance. A lookup then runs from TLevel::CollisionAt through the objects to
 * PixelClass, which scales the point to a pixel and reads the stored class. An image that fails to
 * decode leaves the grid empty, which reads as free.
 */
#include "Level.h"

#include "AnimatedSprite.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DTextures.h"
#include "PlatformFiles.h"

#include "D3DXImage.h"

#include <algorithm>
#include <cmath>

namespace
{
// A collision image larger than this is refused: no world sprite needs a finer grid.
constexpr uint32_t kMaxCollisionSize = 4096;
}

std::string CollisionImageName(const std::string& textureName)
{
    // Fits a three-letter extension: "Wall.png" gives "Wall_Col.jpg". Names of three characters or
    // fewer are kept whole, so the subtraction cannot go below zero.
    std::string base = textureName.size() > 3 ? textureName.substr(0, textureName.size() - 4) : textureName;
    return base + "_Col.jpg";
}

CollisionClass ClassifyColour(uint8_t r, uint8_t g, uint8_t b)
{
    // The bounds leave room for the colour shifts of JPEG: (230, 12, 8) is still floor, while
    // (150, 0, 0) meets no rule and is free.
    if (r < 32 && g < 32 && b < 32)
        return ccFree;
    if (r > 200 && g < 32 && b < 32)
        return ccFloor;
    if (g > 200 && r < 32 && b < 32)
        return ccWall;
    if (b > 200 && r < 32 && g < 32)
        return ccCeiling;
    return ccFree; // a colour no rule names counts as free, so the next sprite decides
}

TLevelObject::TLevelObject(const std::string& textureName, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h)
    : TextureName(textureName), CollisionName(CollisionImageName(textureName)), Z(static_cast<float>(z)), X(x), Y(y),
      W(w), H(h)
{
    if (EngineInstance != nullptr) {
        Texture = EngineInstance->Textures->Load(textureName);
        const TKarst3D_Texture* texture = EngineInstance->Textures->Get(Texture);
        if (!textureName.empty() && (texture == nullptr || !texture->GetLoaded()))
            Karst3DLogForm().Error("Level: cannot load the texture " + textureName);
        CollisionTexture = EngineInstance->Textures->Load(CollisionName);
    }
    LoadCollisionPixels();
    CreateSprite();
}

void TLevelObject::LoadCollisionPixels()
{
    std::string dataPath = EngineInstance != nullptr ? EngineInstance->GetDataPath() : std::string();
    auto bytes = Platform::ReadFile(Platform::ResolveBelow(dataPath, CollisionName));
    D3DXImage::DecodedFile file;
    if (!bytes || bytes->empty() ||
        FAILED(D3DXImage::DecodeFile(bytes->data(), bytes->size(), kMaxCollisionSize, file))) {
        Karst3DLogForm().Error("Level: cannot read the collision image " + CollisionName +
                               "; the sprite is free space");
        return;
    }
    std::vector<uint8_t> rgb(file.Top.Texels.size() * 3);
    for (size_t i = 0; i < file.Top.Texels.size(); ++i) {
        // Texels are packed as ARGB: 0xFFE60C08 yields 230, 12, 8, and the alpha byte is dropped.
        const uint32_t argb = file.Top.Texels[i];
        rgb[i * 3] = static_cast<uint8_t>(argb >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(argb >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(argb);
    }
    SetCollisionPixels(static_cast<int32_t>(file.Top.Width), static_cast<int32_t>(file.Top.Height), rgb);
}

void TLevelObject::SetCollisionPixels(int32_t width, int32_t height, const std::vector<uint8_t>& rgb)
{
    // A size that does not match the data drops the image altogether. CollisionClasses thus holds
    // exactly width times height entries, which PixelClass relies on when it indexes.
    bool fits = width > 0 && height > 0 && rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    CollisionWidth = fits ? width : 0;
    CollisionHeight = fits ? height : 0;
    CollisionClasses.assign(fits ? rgb.size() / 3 : 0, ccFree);
    for (size_t i = 0; i < CollisionClasses.size(); ++i)
        CollisionClasses[i] = static_cast<uint8_t>(ClassifyColour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));
}

void TLevelObject::CreateSprite()
{
    Sprite = AddSpriteMesh("Data\\Meshes\\WorldSprite.mesh", "WorldSprite", TextureName);
    if (Sprite == nullptr)
        return;
    Sprite->Scale = {static_cast<float>(W), static_cast<float>(H), 1};
    Sprite->Pos = {static_cast<float>(X), static_cast<float>(Y), Z};
    Sprite->UseColour = true;
    Sprite->Colour = {1, 1, 1, 1};
}

bool TLevelObject::Contains(float x, float y) const
{
    // The far edges are added in float, so a large X plus W cannot overflow an integer. Sprites
    // that touch share their border, and the lookup order decides there.
    return X <= x && x <= static_cast<float>(X) + static_cast<float>(W) && Y <= y &&
           y <= static_cast<float>(Y) + static_cast<float>(H);
}

CollisionClass TLevelObject::CollisionAt(float x, float y) const
{
    if (Z > 1 || Z < -1)
        return ccFree;
    if (!Contains(x, y))
        return ccFree;
    // A rectangle of zero size still contains its own corner, so this test is what keeps the lines
    // below from dividing by zero.
    if (W <= 0 || H <= 0)
        return ccFree;
    float u = (x - static_cast<float>(X)) / static_cast<float>(W);
    float v = (y - static_cast<float>(Y)) / static_cast<float>(H);
    return PixelClass(u, v);
}

namespace
{
// Round half to even, then clamp to 0 .. size - 1. Adding 2^52 leaves no fraction (the
// rounding nearbyint makes), and negative or NaN values clamp to 0 before it.
int32_t PixelIndex(float t, int32_t size)
{
    constexpr double kNoFraction = 4503599627370496.0;
    // One minus t mirrors the axis. With size 4, t = 0.25 gives pixel 3, t = 0.375 gives 2.5 and
    // rounds to 2, and t = 0 gives 4, clamped to 3.
    const double unrounded = static_cast<double>((1 - t) * static_cast<float>(size));
    if (!(unrounded >= 0))
        return 0;
    const double scaled = (unrounded + kNoFraction) - kNoFraction;
    return scaled >= size - 1 ? size - 1 : static_cast<int32_t>(scaled);
}
}

CollisionClass TLevelObject::PixelClass(float u, float v) const
{
    if (CollisionWidth <= 0 || CollisionHeight <= 0)
        return ccFree;
    int32_t column = PixelIndex(u, CollisionWidth);
    int32_t row = PixelIndex(v, CollisionHeight);
    // Both indexes are already clamped, so the entry lies inside the grid. In a 4 by 4 image, u =
    // 0.25 and v = 1 read column 3 of row 0, entry 3.
    size_t at = static_cast<size_t>(row) * static_cast<size_t>(CollisionWidth) + static_cast<size_t>(column);
    return static_cast<CollisionClass>(CollisionClasses[at]);
}

void TLevel::Clear() { Objects.clear(); }

int32_t TLevel::Add(std::unique_ptr<TLevelObject> object)
{
    Objects.push_back(std::move(object));
    return static_cast<int32_t>(Objects.size()) - 1;
}

void TLevel::AddObject(const std::string& textureName, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h)
{
    Add(std::make_unique<TLevelObject>(textureName, x, y, z, w, h));
}

CollisionClass TLevel::CollisionAt(float x, float y) const
{
    for (const auto& object : Objects) {
        CollisionClass found = object->CollisionAt(x, y);
        // Free space does not end the search, so a later sprite can still supply a floor; where
        // two solid sprites overlap, the one added first wins.
        if (found != ccFree)
            return found;
    }
    return ccFree;
}

void TLevel::DropSprites()
{
    // Once the scene clear has removed the instances, these pointers would dangle.
    for (const auto& object : Objects)
        object->Sprite = nullptr;
}
