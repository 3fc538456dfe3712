/*
 * Moves gibs step by step and frees them when their life runs out. The manager creates each one
 * with random motion and erases it once its step returns false, and its destructor then takes the
 * sprite out of the engine.
 */
#include "Guts.h"

#include "AnimatedSprite.h"
#include "Karst3DMeshList.h"
#include "ParticleSystem.h"
#include "PlatformRandom.h"

TGut::TGut(const std::string& textureName, float x, float y)
{
    // The draws give -300 to 299 sideways, 0 to 499 upwards, 1 to 3 s of life and a spin of -2.5
    // to 2.45.
    VelocityX = static_cast<float>(Platform::Random(600) - 300);
    VelocityY = static_cast<float>(Platform::Random(500));
    Life = static_cast<float>(Platform::Random(3) + 1);
    Spin = static_cast<float>(Platform::Random(100) - 50) / 20;
    Sprite = AddSpriteMesh("Data\\Meshes\\Sprite.mesh", "Guts", textureName);
    if (Sprite == nullptr)
        return;
    SpriteID = Sprite->ID;
    Sprite->UseColour = true;
    Sprite->Colour = {0.5f, 0.5f, 0.5f, 0.5f};
    Sprite->Pos = {x, y, 0};
    Sprite->Scale = {128, 64, 128};
}

TGut::~TGut()
{
    if (Sprite != nullptr)
        RemoveSpriteMesh(SpriteID);
}

bool TGut::Update(float dt)
{
    if (Sprite != nullptr) {
        Sprite->Pos.x = Sprite->Pos.x + VelocityX * dt;
        Sprite->Pos.y = Sprite->Pos.y + VelocityY * dt;
        Sprite->Rot.z = Sprite->Rot.z + Spin * dt;
    }
    // Gravity acts after the move, so the first step uses the starting speed; a 0.0125 s step
    // takes off 10.
    VelocityY = VelocityY - 800 * dt;
    Life = Life - dt;
    // The draw comes first, so a gib without a sprite uses up the same random numbers.
    if (Platform::Random(6) == 1 && Sprite != nullptr)
        BloodPuff(Sprite->Pos.x, Sprite->Pos.y);
    return Life > 0;
}

void TGutsManager::Add(const std::string& textureName, float x, float y)
{
    List.push_back(std::make_unique<TGut>(textureName, x, y));
}

void TGutsManager::Update(float dt)
{
    for (size_t i = List.size(); i-- > 0;)
        if (!List[i]->Update(dt))
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
}

void TGutsManager::Clear()
{
    while (!List.empty())
        List.pop_back();
}
