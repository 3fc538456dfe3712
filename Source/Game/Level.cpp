#include "Level.h"

#include "AnimatedSprite.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DTextures.h"
#include "PlatformFiles.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>

std::string CollisionImageName(const std::string& textureName)
{
    std::string base = textureName.size() > 3 ? textureName.substr(0, textureName.size() - 4) : textureName;
    return base + "_Col.jpg";
}

CollisionClass ClassifyColour(uint8_t r, uint8_t g, uint8_t b)
{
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
    : TextureName(textureName), CollisionName(CollisionImageName(textureName)), Z(static_cast<float>(z)), X(x),
      Y(y), W(w), H(h)
{
    if (EngineInstance != nullptr) {
        Texture = EngineInstance->Textures->Load(textureName);
        CollisionTexture = EngineInstance->Textures->Load(CollisionName);
    }
    LoadCollisionPixels();
    CreateSprite();
}

void TLevelObject::LoadCollisionPixels()
{
    std::string dataPath = EngineInstance != nullptr ? EngineInstance->GetDataPath() : std::string();
    auto bytes = Platform::ReadFile(Platform::ResolvePath(dataPath + CollisionName));
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = nullptr;
    if (bytes && bytes->size() <= static_cast<size_t>(INT32_MAX))
        pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()), static_cast<int>(bytes->size()),
                                       &width, &height, &channels, 3);
    if (pixels == nullptr) {
        WriteLog("Level: cannot read the collision image " + CollisionName + "; the sprite is free space");
        return;
    }
    std::vector<uint8_t> rgb(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    stbi_image_free(pixels);
    SetCollisionPixels(width, height, std::move(rgb));
}

void TLevelObject::SetCollisionPixels(int32_t width, int32_t height, std::vector<uint8_t> rgb)
{
    bool fits = width > 0 && height > 0 && rgb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    CollisionWidth = fits ? width : 0;
    CollisionHeight = fits ? height : 0;
    CollisionPixels = fits ? std::move(rgb) : std::vector<uint8_t>();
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
    return X <= x && x <= static_cast<float>(X) + static_cast<float>(W) && Y <= y &&
           y <= static_cast<float>(Y) + static_cast<float>(H);
}

CollisionClass TLevelObject::CollisionAt(float x, float y) const
{
    if (Z > 1 || Z < -1)
        return ccFree;
    if (!Contains(x, y))
        return ccFree;
    if (W <= 0 || H <= 0)
        return ccFree;
    float u = (x - static_cast<float>(X)) / static_cast<float>(W);
    float v = (y - static_cast<float>(Y)) / static_cast<float>(H);
    return PixelClass(u, v);
}

namespace
{
// Round half to even, then clamp to 0 .. size - 1.
int32_t PixelIndex(float t, int32_t size)
{
    double scaled = std::nearbyint(static_cast<double>((1 - t) * static_cast<float>(size)));
    if (!(scaled >= 0))
        return 0;
    return scaled >= size - 1 ? size - 1 : static_cast<int32_t>(scaled);
}
}

CollisionClass TLevelObject::PixelClass(float u, float v) const
{
    if (CollisionWidth <= 0 || CollisionHeight <= 0)
        return ccFree;
    int32_t column = PixelIndex(u, CollisionWidth);
    int32_t row = PixelIndex(v, CollisionHeight);
    size_t at = (static_cast<size_t>(row) * static_cast<size_t>(CollisionWidth) + static_cast<size_t>(column)) * 3;
    return ClassifyColour(CollisionPixels[at], CollisionPixels[at + 1], CollisionPixels[at + 2]);
}

void TLevel::Clear()
{
    Objects.clear();
}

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
        if (found != ccFree)
            return found;
    }
    return ccFree;
}

void TLevel::DropSprites()
{
    for (const auto& object : Objects)
        object->Sprite = nullptr;
}
