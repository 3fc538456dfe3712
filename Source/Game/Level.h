// The level: world sprites (flat textured rectangles in the engine's scene), each with a
// colour-coded collision image, and the collision lookup the players, zombies and bullets
// stand on.
//
// A world sprite's texture comes from the engine's texture cache; its collision image
// ("<texture less its extension>_Col.jpg", below the data path) is also decoded into a
// CPU copy here, since several lookups per figure per step read it; it goes through the
// texture utility's guarded decoder, and one above 4096 texels on a side is refused. The image lies over
// the rectangle top row at the top, first column at the right edge (mirrored). World
// sprites' mesh instances belong to the engine's mesh list and go with its scene clear.
// A texture that does not load and a collision image that cannot be read each get an Error
// line naming the file; the sprite then shows no picture or is free space.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_MeshInfo;

using CollisionClass = int32_t;
enum : CollisionClass
{
    ccFree = 0,
    ccFloor = 1,
    ccWall = 2,
    ccCeiling = 3
};

// The collision image name of a texture: less its last four characters, plus "_Col.jpg".
std::string CollisionImageName(const std::string& textureName);
// The class of one colour; 0 for a colour that matches no rule.
CollisionClass ClassifyColour(uint8_t r, uint8_t g, uint8_t b);

class TLevelObject
{
public:
    // Loads texture and collision image, stores the rectangle and places the sprite.
    TLevelObject(const std::string& textureName, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
    void CreateSprite();
    // 0 outside the play plane (|Z| > 1), outside the rectangle or for an empty rectangle.
    CollisionClass CollisionAt(float x, float y) const;
    // Edges included.
    bool Contains(float x, float y) const;
    // The class under (u, v) in 0..1 across the rectangle; 0 without a collision image.
    CollisionClass PixelClass(float u, float v) const;
    // Replaces the collision image (RGB rows, top row first), kept as the classes of its pixels.
    void SetCollisionPixels(int32_t width, int32_t height, const std::vector<uint8_t>& rgb);

    int32_t CollisionWidth = 0;
    int32_t CollisionHeight = 0;
    TKarst3D_MeshInfo* Sprite = nullptr; // owned by the engine's mesh list
    int32_t Texture = -1;
    std::string TextureName;
    std::string CollisionName;
    int32_t CollisionTexture = -1;
    float Z = 0;
    int32_t X = 0, Y = 0, W = 0, H = 0;

private:
    void LoadCollisionPixels();

    // The class of every pixel of the collision image (rows, top row first), told from its
    // colour once, when the image is set.
    std::vector<uint8_t> CollisionClasses;
};

class TLevel
{
public:
    TLevel() = default;
    TLevel(const TLevel&) = delete;
    TLevel& operator=(const TLevel&) = delete;

    // Frees every world sprite object; their mesh instances stay for the scene clear.
    void Clear();
    int32_t Add(std::unique_ptr<TLevelObject> object);
    void AddObject(const std::string& textureName, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h);
    // The first class other than 0 over the objects in order; 0 when none gives one.
    CollisionClass CollisionAt(float x, float y) const;
    // Forgets the world sprites' mesh instances (after the engine's scene clear).
    void DropSprites();

    std::string MapName;
    std::vector<std::unique_ptr<TLevelObject>> Objects;
    std::string NextMap;
    int32_t ZombieCount1 = 0, ZombieCount2 = 0, ZombieCount3 = 0;
    int32_t MaxX = -100000, MaxY = -100000;
};
