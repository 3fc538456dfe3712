// The texture kinds the texture cache holds, all derived from TKarst3D_Texture: static
// images (kind 0), materials read from ".ntx" files (1), render targets (2), video
// textures (3) and cube maps read from ".ctx" files (5). Kind 4 does not exist.
//
// Owns: each object its device texture (ComPtr) and, for a render target, its animation.
// Calls: the device of the screen it is given, D3DXTexture.h for image files, cube
// textures and face copies, the texel helpers of VexelScreen.h, the video component
// (VexelVideo.h) for video files, the log, and the cache
// that holds the slot (faces and stage textures load through it; the material's shader
// name goes to its shader list).
// Reads: image files, ".ntx" and ".ctx" INI files, ".rtx" scripts, video files and
// "{?TEXTURE" map sections, all below the cache's base path.
//
// Render targets and cube maps live in the default pool and are released and re-created
// by the cache around a device reset; the other kinds are managed and survive it. Every
// render-target texture has a depth buffer of its own size (the device makes one per
// target; OpenGL cannot share the window's), so BeginRender never touches the screen's.
#pragma once

#include "D3D9.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TVexelVideo;
class TKarst3D_Textures;
class TKarst3D_RenderTargetAnimation;

// Texture kinds, the cache's slot kinds.
enum : uint8_t
{
    tkStatic = 0,
    tkMaterial = 1,
    tkRenderTarget = 2,
    tkVideo = 3,
    tkCube = 5
};

// Four colour components (0 to 1) as packed ARGB: above 1 gives 255, below 0 gives 0,
// else truncate(c x 255 + 0.5); alpha in the top byte.
uint32_t ColourValueToARGB(const D3DCOLORVALUE& colour);

// Five-tap box blur of width x height A8R8G8B8 values (row after row), in place: x outer,
// y inner, so the left and upper neighbours are already blurred; the border is kept.
void BlurTexels(uint32_t* texels, int32_t width, int32_t height);

// One texture stage of a material: the texture, the stage operation number (0..23),
// the coordinate source (0..5) and the bump-map reals.
struct TKarst3D_TextureStage
{
    bool Enabled = false;
    std::string Texture;
    int32_t TextureIndex = 0;
    uint8_t BlendMode = 0;
    uint8_t TextureCoor = 0;
    float Mat00 = 0, Mat01 = 0, Mat10 = 0, Mat11 = 0, Scale = 0, Offset = 0;
};

// One frame of a material's animation; TimeToShow in milliseconds.
struct TKarst3D_TextureAnimation
{
    std::string Texture;
    int32_t TextureIndex = -1;
    int32_t TimeToShow = 250;
};

class TKarst3D_Texture
{
public:
    // cache: the cache that holds the slot (nullptr outside one); not owned.
    TKarst3D_Texture(uint8_t kind, bool loaded, TKarst3D_Textures* cache);
    virtual ~TKarst3D_Texture();
    TKarst3D_Texture(const TKarst3D_Texture&) = delete;
    TKarst3D_Texture& operator=(const TKarst3D_Texture&) = delete;

    // Reads basePath + fileName; True on success. What a failure leaves is the kind's.
    virtual bool LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen) = 0;
    // Releases what the object holds on the device.
    virtual void Unload() = 0;
    // The 2D texture a face copy or a stage reads now; nullptr for none (and for
    // materials and cube maps).
    virtual IDirect3DTexture9* FlatTexture() const { return nullptr; }
    // The texture a stage binds for this object now; nullptr for none.
    virtual IDirect3DBaseTexture9* StageTexture() const { return FlatTexture(); }

    bool GetLoaded() const { return Loaded; }
    uint8_t GetKind() const { return Kind; }
    TKarst3D_Textures* GetCache() const { return Cache; }

    uint8_t Kind;
    bool Loaded;
    std::string Name;

protected:
    TKarst3D_Textures* Cache;
};

class TKarst3D_StaticTexture : public TKarst3D_Texture
{
public:
    explicit TKarst3D_StaticTexture(TKarst3D_Textures* cache = nullptr);

    // An image file with the utility library's defaults. Failure: Loaded False, Name empty.
    bool LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen) override;
    void Unload() override;
    IDirect3DTexture9* FlatTexture() const override { return Texture.Get(); }

    // An A8R8G8B8 managed texture with a full mip chain; on success Name and Loaded are
    // set, on failure (no device, a size the device refuses) nothing else changes.
    bool CreateEmpty(TVexelScreen* screen, int32_t width, int32_t height, const std::string& name);
    // Reads one "{?TEXTURE" section. Raises EConvertError for a width or height that is not
    // an integer and for a pixel code that is not hexadecimal (the texture keeps what was
    // written), and std::length_error for a size above 1024 x 1024 (nothing is created).
    // Texels beyond the declared size are skipped.
    void LoadFromText(const std::string& sectionText);
    // BlurTexels on level 0 (A8R8G8B8 or X8R8G8B8, else nothing), then the mip chain.
    void Blur();
    // Level 0 as A8R8G8B8 values, row after row, in one lock; empty for another format.
    std::vector<uint32_t> ReadTexels() const;
    // Level 0 written whole from such values in one lock, then the mip chain rebuilt;
    // False for another size or format or a failed lock.
    bool WriteTexels(const std::vector<uint32_t>& texels);
    // Rebuilds levels 1 and below from level 0 (2x2 box filter) after texel writes;
    // textures of other formats than A8R8G8B8 / X8R8G8B8 are left alone.
    void BuildMipChain();

    ComPtr<IDirect3DTexture9> Texture;

private:
    void CreateInline(int32_t width, int32_t height, const std::string& name);
    void WriteRow(const std::string& value, int32_t y, bool alphaChannel);
};

class TKarst3D_MultiTexture : public TKarst3D_Texture
{
public:
    explicit TKarst3D_MultiTexture(TKarst3D_Textures* cache = nullptr);

    // Reads the ".ntx" INI file; raises EConvertError naming the file and the key for a
    // malformed fixed-point value (Loaded False, Name empty). The cache then loads the
    // stage and frame textures.
    bool LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen) override;
    // Loaded False only.
    void Unload() override;
    // Advances the frame animation by dt seconds; frames whose times add up to 0 or less
    // keep the current frame.
    void Update(float dt);
    // The material record (Diffuse, Ambient, Specular, Emissive, Power).
    D3DMATERIAL9 GetMaterial() const;

    float AnimationTime = 0;
    bool UseAnimation = false;
    std::vector<TKarst3D_TextureAnimation> Animation;
    std::array<TKarst3D_TextureStage, 8> Stages{};
    int32_t BlendMode = 0;
    bool ZWrite = false; // True turns depth writes OFF while bound
    bool AlphaTest = false;
    std::string Shader;
    int32_t ShaderIndex = -1; // stored; nothing reads it
    D3DCOLORVALUE Diffuse{1, 1, 1, 1}, Ambient{1, 1, 1, 1}, Specular{0, 0, 0, 0}, Emissive{0, 0, 0, 0};
    float Power = 0;
    int32_t CurrentFrameTexture = 0;
    bool CycleReported = false; // the cache logged that this material leads back to itself
};

class TKarst3D_RenderTarget : public TKarst3D_Texture
{
public:
    explicit TKarst3D_RenderTarget(TKarst3D_Textures* cache = nullptr, TVexelScreen* screen = nullptr);
    ~TKarst3D_RenderTarget() override;

    // Reads an ".rtx" script into a new animation, which ends with SetSize. Loaded True
    // whatever SetSize gave; a malformed number raises EConvertError naming the file, the
    // line and the key (Loaded False).
    bool LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen) override;
    // Releases the texture; Loaded False.
    void Unload() override;
    IDirect3DTexture9* FlatTexture() const override { return Texture.Get(); }

    // Stores the size and creates the texture (a debug line on success, an error line
    // "Failed to create render target texture" on failure); Loaded from the result.
    void SetSize(int32_t width, int32_t height);
    // Width x Height, one level, render-target usage, A8R8G8B8, default pool. Sizes below
    // 1 fail. Loaded := the result.
    bool CreateTexture();
    // Makes level 0 the device's render target (the viewport follows) and begins a
    // scene. False without a texture. Targets do not nest: end one before the next.
    bool BeginRender();
    // Only after a successful BeginRender: ends the scene, puts the saved target back.
    void EndRender();
    // Only while rendering: clears colour (ClearColor) and depth (1.0) of the whole target.
    void Clear();
    // Plays one frame of the animation while there is a texture and an animation.
    void Update(float dt);
    // A new, empty animation for this target (replacing any earlier one).
    void CreateAnimation();
    void MarkLost() { Loaded = false; }
    void Restore() {}

    int32_t Width = 0, Height = 0;
    TVexelScreen* Screen;
    ComPtr<IDirect3DSurface9> SavedTarget;
    ComPtr<IDirect3DSurface9> TargetSurface;
    bool Rendering = false;
    std::unique_ptr<TKarst3D_RenderTargetAnimation> Animation;
    ComPtr<IDirect3DTexture9> Texture;
    D3DCOLORVALUE ClearColor{0, 0, 0, 0};
};

// A video file played, looped, into a texture through its own video component. The
// component is owned by the screen's owner (so the screen's hooks reach it), or by this
// object when the screen has none; either way this object destroys it on Unload.
class TKarst3D_VideoTexture : public TKarst3D_Texture
{
public:
    // Creates the video component for the screen (none without a screen).
    explicit TKarst3D_VideoTexture(TKarst3D_Textures* cache = nullptr, TVexelScreen* screen = nullptr);
    ~TKarst3D_VideoTexture() override;

    // Opens basePath + fileName, looped and playing; a debug line either way. Failure:
    // Loaded False, Name kept (so the cache does not try the file again).
    bool LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen) override;
    // Finalizes and destroys the video component; the object is not used again.
    void Unload() override;
    // The video's current texture; none before its first frame or after Unload.
    IDirect3DTexture9* FlatTexture() const override;
    // The video's next frame into a new texture (the cache calls it after each bind).
    void Advance();

    TVexelScreen* Screen;
    TVexelVideo* Video = nullptr;
};

class TKarst3D_CubeTexture : public TKarst3D_Texture
{
public:
    explicit TKarst3D_CubeTexture(TKarst3D_Textures* cache = nullptr);

    // Reads the ".ctx" INI file ([Cube] Size, Texture0..Texture5) and builds. True.
    bool LoadFromFile(const std::string& basePath, const std::string& fileName, TVexelScreen* screen) override;
    // Releases the cube texture; Loaded False, Size 0.
    void Unload() override;
    IDirect3DBaseTexture9* StageTexture() const override { return CubeTexture.Get(); }

    // Size 0: nothing. Otherwise a new cube texture (Size, one level, default pool) and
    // the six faces copied from their textures; Loaded True even when creation failed.
    void Build();
    // Copies level 0 of the texture named (loaded through the cache) into the face; a
    // missing texture, a material or cube source, or one without a texture is skipped.
    void CopyFace(int32_t face, const std::string& fileName);

    TVexelScreen* Screen = nullptr;
    int32_t Size = 0;
    std::array<std::string, 6> FaceNames; // +X, -X, +Y, -Y, +Z, -Z
    ComPtr<IDirect3DCubeTexture9> CubeTexture;
};
