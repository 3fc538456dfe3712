// Animated sprites: named animations, each a timed cycle of textures from a frame list,
// read from an animation index file; and the helpers that place and remove the sprite
// mesh instances every game figure, world sprite, bullet and gib is drawn with.
//
// Index files open below the engine's data path; frame lists open as the index names
// them, relative to the current folder, falling back to the data path when missing.
// Textures come from the engine's texture cache. A missing file raises EFileOpenError,
// a bad millisecond number EConvertError naming the file and the line; what was read
// before stays.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class TKarst3D_MeshInfo;

// A game file that cannot be opened.
class EFileOpenError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TAnimationTexture
{
    float Duration = 0; // seconds
    int32_t Texture = -1;
    std::string TextureName;
};

class TAnimation
{
public:
    // Reads the frame list and loads every frame's texture.
    TAnimation(const std::string& name, const std::string& frameListFile);
    // True when the names match without regard to the case of A-Z.
    bool IsNamed(const std::string& name) const;
    // Advances Time by dt and returns the texture showing now; 0 for an empty cycle.
    int32_t Update(float dt);
    void Reset();

    float Time = 0;
    float Total = 0;
    int32_t CurrentTexture = 0;
    std::string Name;
    std::vector<TAnimationTexture> Frames;
    // Where each frame ends (the running sum of the durations) and its texture, made with the
    // frames and side by side, for the steps.
    struct TFrameEnd
    {
        float End;
        int32_t Texture;
    };
    std::vector<TFrameEnd> Ends;
};

class TAnimatedSprite
{
public:
    TAnimatedSprite() = default;
    virtual ~TAnimatedSprite() = default;
    TAnimatedSprite(const TAnimatedSprite&) = delete;
    TAnimatedSprite& operator=(const TAnimatedSprite&) = delete;

    // Drops every animation, then reads the index file (below the data path).
    void LoadAnimations(const std::string& indexFile);
    // The first animation of that name (any case), else fallback.
    TAnimation* FindAnimation(const std::string& name, TAnimation* fallback) const;

    std::vector<std::unique_ptr<TAnimation>> Animations;
};

// A new instance of the mesh file with the texture in the engine's mesh list; nullptr
// without an engine.
TKarst3D_MeshInfo* AddSpriteMesh(const std::string& meshFile, const std::string& name, const std::string& textureFile);
// Removes the instance with that ID; nothing when it is gone already.
void RemoveSpriteMesh(int32_t id);
// The path of a game file named relative to the current folder: there when it exists, else
// below the engine's data path; kept inside either as Platform::ResolveBelow keeps it ("" when
// refused, which reads as missing; the refusal is logged when report is set).
std::string ResolveGameFile(const std::string& name, bool report = true);
