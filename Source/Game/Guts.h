// Gibs: flying pieces a dying figure throws, held by the gib manager. A gib flies under
// gravity through everything (it never looks at collision), spins, drips blood puffs and
// is freed after its 1 to 3 s; its sprite instance is removed by ID with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_MeshInfo;

class TGut
{
public:
    TGut(const std::string& textureName, float x, float y);
    ~TGut();
    TGut(const TGut&) = delete;
    TGut& operator=(const TGut&) = delete;

    // One step; false once its life is over.
    bool Update(float dt);

    float VelocityX = 0;
    float VelocityY = 0;
    float Life = 0;
    float Spin = 0;
    TKarst3D_MeshInfo* Sprite = nullptr; // owned by the engine's mesh list
    int32_t SpriteID = -1;
};

class TGutsManager
{
public:
    void Add(const std::string& textureName, float x, float y);
    void Update(float dt);
    void Clear();

    std::vector<std::unique_ptr<TGut>> List;
};
