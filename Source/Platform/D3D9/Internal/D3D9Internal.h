// Private to the Direct3D-9-style device: the implementation classes behind D3D9.h, shared
// by its source files. Four parts with one-way dependencies: the state store, the shader
// key and generator (pure, no GL), the GL state cache, and the resources with their pools.
// This is the one place that includes GL; nothing outside the device includes this file
// except its tests.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include "D3D9.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace D3D9Impl
{
constexpr UINT kMaxStages = 8;
constexpr UINT kMaxActiveLights = 8;
constexpr UINT kMaxLightSlots = 4096;              // SetLight beyond this index fails
constexpr UINT kUpRingBytes = 1u << 20;            // DrawPrimitiveUP streaming buffer
constexpr UINT kMaxPrimitives = 0xFFFFFF;          // per draw, as the capabilities report
constexpr uint64_t kMaxResourceBytes = 1ull << 30; // larger textures and buffers fail to be created

void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Debug builds check GL errors after each GL-heavy operation and log them with a location.
void CheckGL(const char* where);

inline float FloatFromBits(DWORD bits)
{
    float f;
    static_assert(sizeof f == sizeof bits);
    __builtin_memcpy(&f, &bits, sizeof f);
    return f;
}

inline DWORD BitsFromFloat(float f)
{
    DWORD bits;
    __builtin_memcpy(&bits, &f, sizeof f);
    return bits;
}

// A GL object name with its deleter; move-only, deleted in one place.
template <void (*Delete)(GLuint)> class GLName
{
public:
    GLName() = default;
    explicit GLName(GLuint name) : Name(name) {}
    GLName(GLName&& other) noexcept : Name(std::exchange(other.Name, 0)) {}
    GLName& operator=(GLName&& other) noexcept
    {
        if (this != &other) {
            Reset();
            Name = std::exchange(other.Name, 0);
        }
        return *this;
    }
    GLName(const GLName&) = delete;
    GLName& operator=(const GLName&) = delete;
    ~GLName() { Reset(); }
    GLuint Get() const { return Name; }
    explicit operator bool() const { return Name != 0; }
    void Reset()
    {
        if (Name)
            Delete(std::exchange(Name, 0));
    }

private:
    GLuint Name = 0;
};

void DeleteTexture(GLuint name);
void DeleteBuffer(GLuint name);
void DeleteFramebuffer(GLuint name);
void DeleteRenderbuffer(GLuint name);
void DeleteProgram(GLuint name);
void DeleteSampler(GLuint name);
using GLTexture = GLName<DeleteTexture>;
using GLBuffer = GLName<DeleteBuffer>;
using GLFramebuffer = GLName<DeleteFramebuffer>;
using GLRenderbuffer = GLName<DeleteRenderbuffer>;
using GLProgram = GLName<DeleteProgram>;
using GLSampler = GLName<DeleteSampler>;

// Formats: bytes per texel (0 for block formats), block bytes, GL upload parameters.
struct FormatInfo
{
    bool Supported = false;
    bool Compressed = false;
    UINT TexelBytes = 0; // uncompressed formats
    UINT BlockBytes = 0; // DXT: 8 or 16 bytes per 4x4 block
    GLenum InternalFormat = 0;
    GLenum UploadFormat = 0;
    GLenum UploadType = 0;
    bool Signed = false; // V8U8: read as signed offsets
    bool Renderable = false;
};
FormatInfo DescribeFormat(D3DFORMAT format);
// Row pitch and row count (rows of blocks for DXT) of a level.
UINT LevelPitch(D3DFORMAT format, UINT width);
UINT LevelRows(D3DFORMAT format, UINT height);
// Decodes a DXT1/2/3/4/5 level into tight B,G,R,A bytes (width x height texels).
void DecodeDXT(D3DFORMAT format, const uint8_t* blocks, UINT width, UINT height, uint8_t* bgra);
// Converts one level of an uncompressed format into tight B,G,R,A bytes.
void DecodeToBGRA(D3DFORMAT format, const uint8_t* source, UINT pitch, UINT width, UINT height, uint8_t* bgra);

// The vertex layout described by an FVF.
struct VertexLayout
{
    bool Valid = false;
    bool Pretransformed = false;
    UINT PositionOffset = 0, PositionCount = 3;
    int NormalOffset = -1;
    int DiffuseOffset = -1;
    int SpecularOffset = -1;
    UINT TexCount = 0;
    std::array<UINT, 8> TexOffset{};
    std::array<UINT, 8> TexSize{};
    UINT Size = 0;
};
VertexLayout DescribeFVF(DWORD fvf);

struct LightSlot
{
    D3DLIGHT9 Light;
    bool Valid = true; // a rejected SetLight leaves the slot dark
    bool Enabled = false;
};

// Everything the application sets, as it set it.
struct StateStore
{
    std::array<DWORD, kD3DRenderStateCount> Render{};
    std::array<std::array<DWORD, kD3DStageStateCount>, kMaxStages> Stage{};
    std::array<std::array<DWORD, kD3DSamplerStateCount>, kMaxStages> Sampler{};
    D3DMATRIX View, Projection, World;
    std::array<D3DMATRIX, kMaxStages> TextureTransform{};
    D3DMATERIAL9 Material;
    std::vector<LightSlot> Lights;
    DWORD FVF = 0;
    VertexLayout Layout; // of FVF, worked out when it is set
    D3DVIEWPORT9 Viewport;
    RECT Scissor{};
    bool Folding = false; // SetBlendFold: Fold replaces blending
    D3D9BlendFold Fold;

    void SetDefaults(bool depthBuffer);
    void SetVertexFormat(DWORD fvf)
    {
        FVF = fvf;
        Layout = DescribeFVF(fvf);
    }
};
// Direct3D 9's rules for a light; false means SetLight rejects it.
bool ValidLight(const D3DLIGHT9& light);

// What a stage samples, as far as the generated program cares.
enum TextureKind : uint8_t
{
    tkNone = 0, // nothing bound: reads opaque white
    tk2D = 1,
    tk2DSigned = 2,
    tkCube = 3,
};

// The key of a generated program. Plain bytes, zero-filled, compared with memcmp.
struct ShaderKey
{
    struct StageKey
    {
        uint8_t ColorOp, ColorArg0, ColorArg1, ColorArg2;
        uint8_t AlphaOp, AlphaArg0, AlphaArg1, AlphaArg2;
        uint8_t TexSet, TexGen, Texture, CoordSize;
        uint8_t Transform; // components of the texture transform's result, 0 without one
    };
    uint16_t FVF;
    uint8_t Pretransformed, HasNormal, HasDiffuse, HasSpecular, TexCount;
    uint8_t TexSizes[8];
    uint8_t Lighting, LightCount, LocalViewer, NormalizeNormals;
    uint8_t LightTypes[kMaxActiveLights];
    uint8_t DiffuseSource, AmbientSource, SpecularSource, EmissiveSource; // effective D3DMCS
    uint8_t SpecularEnable;
    uint8_t FogMode; // D3DFOG_*, 0 without fog
    uint8_t RangeFog;
    uint8_t AlphaFunc; // D3DCMP_*, 0 without alpha test
    uint8_t Flat;      // SHADEMODE FLAT: colours of the first vertex
    uint8_t StageCount;
    StageKey Stages[kMaxStages];
    // The blend fold's steps: source stage (0xFF the stages' colour), the two D3DBLEND factors
    // and how often the step blends (1 to 256, written into the program); FoldSteps 0 without a
    // fold.
    uint8_t FoldSteps;
    uint8_t FoldSource[2], FoldSrcBlend[2], FoldDestBlend[2];
    uint16_t FoldCount[2];
};
static_assert(std::is_trivially_copyable_v<ShaderKey>);

struct ShaderKeyHash
{
    size_t operator()(const ShaderKey& key) const;
};
struct ShaderKeyEqual
{
    bool operator()(const ShaderKey& a, const ShaderKey& b) const;
};

// Builds the key from the state, the vertex format and what each stage has bound.
void BuildShaderKey(const StateStore& state, const std::array<TextureKind, kMaxStages>& bound,
                    const std::vector<UINT>& enabledLights, ShaderKey& key);

struct ProgramText
{
    std::string Vertex;
    std::string Fragment;
};
// Pure: key in, GLSL text out.
ProgramText GenerateProgram(const ShaderKey& key);

// Vertex attribute locations fixed for every generated program.
enum AttributeLocation : GLuint
{
    alPosition = 0,
    alNormal = 1,
    alDiffuse = 2,
    alSpecular = 3,
    alTexCoord0 = 4,      // to 11
    alPresentColour = 12, // the present's colour of 1: no array, the attribute's current value
};
}

namespace D3D9Impl
{
class Device;

// Reference counting shared by every interface; the object is deleted at zero.
template <class Interface> class RefCounted : public Interface
{
public:
    ULONG AddRef() override { return ++Count; }
    ULONG Release() override
    {
        const ULONG count = --Count;
        if (count == 0)
            delete this;
        return count;
    }

private:
    ULONG Count = 1;
};

// A resource's link to its device: the device drops every GL object through it when it goes.
class ResourceLink
{
public:
    virtual ~ResourceLink() = default;
    virtual void DropGL() = 0;
    virtual D3DPOOL PoolOf() const = 0;
    // Appends one line for the developer's resource list.
    virtual void Describe(std::string& text) const = 0;
    Device* Owner = nullptr;
};

// The bytes of a level held in memory: zeros made at the first use, or 32-bit texels taken
// over whole from their maker in place of a copy.
class LevelBytes
{
public:
    void Resize(size_t size)
    {
        Size = size;
        Own.clear();
        Taken.clear();
    }
    size_t size() const { return Size; }
    uint8_t* data() { return const_cast<uint8_t*>(std::as_const(*this).data()); }
    const uint8_t* data() const
    {
        if (!Taken.empty())
            return reinterpret_cast<const uint8_t*>(Taken.data());
        if (Own.size() != Size)
            Own.assign(Size, 0);
        return Own.data();
    }
    uint8_t* begin() { return data(); }
    uint8_t* end() { return data() + Size; }
    // Takes the texels when they fill the level exactly; false (and the texels left) otherwise.
    bool Take(std::vector<D3DCOLOR>& texels)
    {
        if (texels.empty() || texels.size() * sizeof(D3DCOLOR) != Size)
            return false;
        Taken = std::move(texels);
        texels.clear();
        Own = {};
        return true;
    }

private:
    size_t Size = 0;
    mutable std::vector<uint8_t> Own;
    std::vector<D3DCOLOR> Taken;
};

// One level of one face, as the CPU holds it.
struct CpuLevel
{
    UINT Width = 0, Height = 0;
    UINT Pitch = 0, Rows = 0;
    LevelBytes Bytes;
};

class SurfaceImpl;

// What a depth-stencil buffer's stencil holds as far as the device knows: one value in every
// texel, or anything. A whole clear of the stencil makes it one value; a draw with the stencil
// test on, a clear of part of it, or a copy into it makes it anything.
struct StencilContents
{
    bool Uniform = false;
    uint8_t Value = 0;
    void Hold(uint8_t value) { Uniform = true, Value = value; }
    void Forget() { Uniform = false; }
};

// Levels, faces, GL texture and render-target framebuffers behind a 2D texture, a cube
// texture or an offscreen plain surface.
class TextureStorage : public ResourceLink
{
public:
    TextureStorage(Device* owner, D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces, DWORD usage,
                   D3DPOOL pool, IDirect3DBaseTexture9* container);
    ~TextureStorage() override;
    TextureStorage(const TextureStorage&) = delete;
    TextureStorage& operator=(const TextureStorage&) = delete;

    // Creates the GL texture (a no-op on the headless device); false when GL refuses. Levels
    // held in memory get their GL storage at the first Upload.
    bool CreateGL();
    void DropGL() override;
    D3DPOOL PoolOf() const override { return Pool; }
    void Describe(std::string& text) const override;

    bool CpuResident() const { return !Cpu.empty(); }
    UINT LevelWidth(UINT level) const { return std::max(1u, Width >> level); }
    UINT LevelHeight(UINT level) const { return std::max(1u, Height >> level); }
    void FillDesc(UINT level, D3DSURFACE_DESC* desc) const;
    HRESULT Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT Unlock(UINT face, UINT level);
    // Uploads the levels written since the last upload, binding the texture on the given unit.
    void Upload(UINT unit);
    // Uploads one rectangle of B,G,R,A or native-format bytes straight to the GL level (of
    // R,G,B,A bytes for rgba).
    void UploadRect(UINT face, UINT level, const RECT& rect, const uint8_t* bytes, UINT pitch, bool rgba = false);
    // The CPU copy of a level changed outside a lock: upload it at the next bind.
    void MarkDirty(UINT face, UINT level);
    // A level of 32-bit texels, not locked, takes the texels as its bytes (and uploads them at
    // the next bind); false, with the texels left, when they do not fill the level.
    bool TakeLevel(UINT face, UINT level, std::vector<D3DCOLOR>& texels);
    // Marks the part of a level to upload at the next bind (all of it for nullptr).
    void AddDirtyArea(size_t index, const RECT* area);
    // The framebuffer that draws into level 0 of a face; 0 when the texture is no render target.
    GLuint Framebuffer(UINT face);
    SurfaceImpl* Surface(UINT face, UINT level);
    CpuLevel* Level(UINT face, UINT level) { return Cpu.empty() ? nullptr : &Cpu[face * Levels + level]; }
    GLenum Target() const { return Faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D; }
    GLenum FaceTarget(UINT face) const { return Faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D; }

    D3DFORMAT Format;
    FormatInfo Info;
    UINT Width, Height, Levels, Faces;
    DWORD Usage;
    D3DPOOL Pool;
    IDirect3DBaseTexture9* Container; // null for an offscreen plain surface
    GLTexture Name;
    bool Dirty = false;
    StencilContents Stencil; // of the depth-stencil buffer every face's framebuffer shares

private:
    void UploadLevel(UINT face, UINT level);
    void ClearDepthStencil();
    bool AllocateLevels();
    bool Allocated = false; // GL holds storage for every level
    std::vector<CpuLevel> Cpu;
    std::vector<uint8_t> LockedFlags; // per face*level
    std::vector<uint8_t> DirtyFlags;
    std::vector<RECT> LockedAreas;           // per face*level: the rectangle of the open lock
    std::vector<RECT> DirtyAreas;            // per face*level: what the writes since the last upload covered
    std::vector<GLFramebuffer> Framebuffers; // per face
    GLRenderbuffer Depth;
    std::vector<std::unique_ptr<SurfaceImpl>> Surfaces;
};

class TextureImpl final : public RefCounted<IDirect3DTexture9>
{
public:
    TextureImpl(Device* owner, D3DFORMAT format, UINT width, UINT height, UINT levels, DWORD usage, D3DPOOL pool)
        : Storage(owner, format, width, height, levels, 1, usage, pool, this)
    {}
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return Storage.Levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    TextureStorage Storage;
};

class CubeTextureImpl final : public RefCounted<IDirect3DCubeTexture9>
{
public:
    CubeTextureImpl(Device* owner, D3DFORMAT format, UINT edge, UINT levels, DWORD usage, D3DPOOL pool)
        : Storage(owner, format, edge, edge, levels, 6, usage, pool, this)
    {}
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return Storage.Levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    TextureStorage Storage;
};

// The storage behind a bound texture interface; null for textures of another device kind.
TextureStorage* StorageOf(IDirect3DBaseTexture9* texture);

// A level of a texture (reference counts go to the texture), the back buffer (they go to the
// device) or an offscreen plain surface (its own count and storage).
class SurfaceImpl final : public IDirect3DSurface9
{
public:
    enum Kind
    {
        skLevel,
        skBackBuffer,
        skPlain,
    };
    SurfaceImpl(TextureStorage* storage, UINT face, UINT level); // a texture level
    explicit SurfaceImpl(Device* device);                        // the back buffer
    explicit SurfaceImpl(std::unique_ptr<TextureStorage> plain); // an offscreen plain surface
    ~SurfaceImpl() override = default;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;
    HRESULT GetContainer(IDirect3DBaseTexture9** container) override;
    UINT GetLevel() override { return LevelIndex; }
    D3DCUBEMAP_FACES GetFace() override { return D3DCUBEMAP_FACES(FaceIndex); }
    bool IsBackBuffer() override { return SurfaceKind == skBackBuffer; }

    UINT Width();
    UINT Height();
    Kind SurfaceKind;
    TextureStorage* Storage = nullptr; // null for the back buffer
    Device* BackBufferOwner = nullptr;
    UINT FaceIndex = 0, LevelIndex = 0;

private:
    std::unique_ptr<TextureStorage> PlainStorage;
    ULONG Count = 1;
};

// The bytes of a vertex or index buffer: the CPU copy every lock hands out, and what of it
// goes to GL at the next draw (the range written since the last, or all of it after a discard).
class BufferBytes
{
public:
    explicit BufferBytes(UINT length) : Length(length), Cpu(length, 0) {}
    // The buffer interfaces' Lock and Unlock.
    HRESULT LockBytes(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags);
    HRESULT UnlockBytes();
    // Sends what was written since the last send to the buffer bound to target.
    void SendBytes(GLenum target);
    // The first byte the last unlock wrote.
    UINT LastWritten() const { return LockOffset; }

    UINT Length;
    std::vector<uint8_t> Cpu;
    GLBuffer Name;

private:
    bool Locked = false;
    DWORD LockFlags = 0;
    UINT LockOffset = 0, LockSize = 0;
    UINT DirtyBegin = 0, DirtyEnd = 0;
    bool Orphan = false;
};

// What the vertex and the index buffers share: their bytes, their place among the device's
// resources, and their GL buffer, made, bound and sent at the target (array or elements).
template <class Interface> class BufferImpl : public RefCounted<Interface>, public ResourceLink, public BufferBytes
{
public:
    BufferImpl(Device* owner, UINT length, DWORD usage, D3DPOOL pool, GLenum target);
    ~BufferImpl() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override
    {
        return LockBytes(offsetToLock, sizeToLock, data, flags);
    }
    void DropGL() override;
    D3DPOOL PoolOf() const override { return Pool; }
    // Makes the GL buffer with all the bytes; false on a GL error (true on the headless device).
    bool CreateGL();
    // Sends the bytes written since the last draw; leaves the buffer bound at its target.
    void Flush();

    DWORD Usage;
    D3DPOOL Pool;

protected:
    // The fields a buffer's description shares with the other kind's.
    template <class Description> void FillDescription(Description& desc, D3DFORMAT format)
    {
        desc.Format = format;
        desc.Type = this->GetType();
        desc.Usage = Usage;
        desc.Pool = Pool;
        desc.Size = Length;
    }

private:
    void Bind(GLuint name);

    GLenum Target;
};

class VertexBufferImpl final : public BufferImpl<IDirect3DVertexBuffer9>
{
public:
    VertexBufferImpl(Device* owner, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : BufferImpl(owner, length, usage, pool, GL_ARRAY_BUFFER), FVF(fvf)
    {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Unlock() override { return UnlockBytes(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
    void Describe(std::string& text) const override;

    DWORD FVF;
};

class IndexBufferImpl final : public BufferImpl<IDirect3DIndexBuffer9>
{
public:
    IndexBufferImpl(Device* owner, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    void Describe(std::string& text) const override;
    UINT IndexSize() const { return Format == D3DFMT_INDEX32 ? 4 : 2; }
    UINT IndexCount() const { return Length / IndexSize(); }
    // The smallest and largest of count indices from start (within IndexCount).
    void Span(UINT start, UINT count, uint32_t& smallest, uint32_t& largest) const;

    D3DFORMAT Format;

private:
    uint32_t At(UINT index) const;
    void Summarise(UINT from);

    // The smallest and largest index up to each index, so the draws from the first index
    // (the usual ones) check their indices at once.
    std::vector<uint32_t> LowestSoFar, HighestSoFar;
};

// Compare-then-call wrapper of the GL state the device touches. Unknown values (after
// context creation, a reset, or with caching off) always go to GL.
class GLStateCache
{
public:
    void Invalidate();
    void Enable(GLenum cap, bool on);
    void BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha);
    void BlendEquation(GLenum rgb, GLenum alpha);
    void DepthMask(bool on);
    void DepthFunc(GLenum func);
    void CullFace(GLenum face);
    void PolygonMode(GLenum mode);
    void ColorMask(bool r, bool g, bool b, bool a);
    void StencilMask(GLuint mask);
    void StencilFunc(GLenum func, GLint ref, GLuint mask);
    void StencilOp(GLenum fail, GLenum depthFail, GLenum pass);
    void Viewport(int x, int y, int w, int h);
    void DepthRange(float nearZ, float farZ);
    void Scissor(int x, int y, int w, int h);
    void DrawFramebuffer(GLuint fbo);
    void UseProgram(GLuint program);
    void BindTexture(UINT unit, GLenum target, GLuint texture);
    void BindSampler(UINT unit, GLuint sampler);
    void ArrayBuffer(GLuint buffer);
    // The element buffer of the device's one vertex array.
    void ElementBuffer(GLuint buffer);
    void ActiveTexture(UINT unit);
    // Forgets the binding of a deleted object so a recycled name is bound again.
    void Forget(GLuint texture);
    // The program binding was changed without the cache: the next UseProgram goes to GL.
    void ProgramSetOutside() { ProgramKey = -1; }

    bool Caching = true;
    uint64_t Changes = 0;
    GLuint CurrentProgram() const { return Program; }

private:
    bool Changed(int64_t& cached, int64_t value);
    std::array<int64_t, 8> Caps{}; // blend, depth test, cull, scissor, dither, stencil
    int64_t BlendKey = -1, BlendEq = -1, Depth = -1, DepthFn = -1, Cull = -1, Polygon = -1;
    int64_t Mask = -1, Stencil = -1, StencilFn = -1, StencilOps = -1, ViewportKey = -1, ViewportKey2 = -1,
            DepthRangeKey = -1;
    int64_t ScissorKey = -1, ScissorKey2 = -1, DrawFbo = -1, ProgramKey = -1, Buffer = -1, Unit = -1;
    int64_t Elements = -1;
    std::array<int64_t, 8> Textures2D{}, TexturesCube{}, Samplers{};
    GLuint Program = 0;
};

// A generated program and where its uniforms are.
struct Program
{
    GLProgram Name;
    std::string VertexText, FragmentText;
    GLint WorldView = -1, Projection = -1, NormalMatrix = -1, Viewport = -1, PixelShift = -1;
    GLint MatDiffuse = -1, MatAmbient = -1, MatSpecular = -1, MatEmissive = -1, MatPower = -1, Ambient = -1;
    GLint Fog = -1, FogColor = -1, TFactor = -1, Constant = -1, BumpMatrix = -1, BumpLuminance = -1, AlphaRef = -1;
    GLint LightDiffuse = -1, LightSpecular = -1, LightAmbient = -1, LightPosition = -1, LightDirection = -1;
    GLint LightAttenuation = -1, LightSpot = -1;
    GLint TexMatrix = -1;
    std::array<uint64_t, 6> Revisions{}; // of the uniform groups last sent
    // The values last sent of the uniforms that change draw by draw, so equal ones stay put.
    float SentWorldView[16] = {}, SentProjection[16] = {}, SentNormal[9] = {}, SentMaterial[21] = {};
    bool Valid = false;
};

// Uniform groups, each with a revision the device bumps when its inputs change.
enum UniformGroup
{
    ugTransform,
    ugLights,
    ugMaterial,
    ugFog,
    ugStage,
    ugViewport,
    ugCount,
};
}

namespace D3D9Impl
{
struct DeviceSetup
{
    bool Headless = false;
    bool Permissive = false; // the software-vertex-processing retry: no version request
    SDL_Window* Window = nullptr;
    uint32_t CapabilityMask = 0;
    D3DPRESENT_PARAMETERS Params;
    // A context the adapter probe made with the device's own attributes, handed over: the device
    // takes it when it can be made current on the window, else deletes it and makes its own.
    SDL_GLContext Context = nullptr;
};

// The context attributes a device asks for (permissive: the retry's, with no version request).
void UseContextAttributes(bool permissive);

enum LossState
{
    lsNone,
    lsLost,
    lsNotReset,
};

// The cooperative-level answer and the loss state after it, given whether the window is a
// minimised full-screen one: lost while minimised, then not reset until Reset; a simulated
// loss answers DEVICELOST once before DEVICENOTRESET.
HRESULT PollLoss(LossState& loss, bool& lostByWindow, bool minimisedFullScreen);

class Device final : public RefCounted<IDirect3DDevice9>
{
public:
    // NOTAVAILABLE when no usable context can be had.
    static HRESULT Create(const DeviceSetup& setup, Device** device);
    ~Device() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override;
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT GetScissorRect(RECT* rect) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
    HRESULT CopyThroughMemory(IDirect3DSurface9* source, IDirect3DSurface9* dest, D3D9Texels* texels) override;
    HRESULT FlushCommands() override;
    void SimulateLoss() override;
    void SetStateCaching(bool enabled) override;
    bool IsHeadless() override { return Headless; }
    const D3D9CapabilityRecord& GetCapabilityRecord() override { return Record; }
    HRESULT SetBlendFold(const D3D9BlendFold* fold) override;
    void GetStatistics(D3D9Statistics* statistics) override;
    void ResetStatistics() override;
    std::string DumpShaders() override;
    std::string DumpResources() override;

    // Resource registry: every live resource, so the device can drop their GL objects.
    void Register(ResourceLink* link);
    void Unregister(ResourceLink* link);
    // Makes the device's context current; false on the headless device.
    bool MakeCurrent();
    GLStateCache& Cache() { return GL; }
    UINT BackBufferWidth() const { return BackWidth; }
    UINT BackBufferHeight() const { return BackHeight; }
    // 0 when the back buffer is the window's own framebuffer.
    GLuint BackBufferFramebuffer() const { return BackFbo.Get(); }
    bool BackBufferIsWindow() const { return BackIsWindow; }
    // What the stencil of the current render target's depth-stencil buffer holds.
    StencilContents& TargetStencil();
    // The size GL draws the window's own framebuffer at (0 x 0 without a window).
    void WindowFramebufferSize(int& width, int& height) const;
    // Binds the framebuffer a surface lives in for reading (a scratch one for texture levels).
    bool BindReadSurface(SurfaceImpl* surface);
    bool BindDrawSurface(SurfaceImpl* surface);
    void CountUpload() { ++Stats.TextureUploads; }
    // A GL object was deleted: drop every cached binding of its name.
    void ForgetGLName(GLuint name);
    D3DFORMAT BackBufferFormat() const;

private:
    Device() = default;
    bool InitGL(const DeviceSetup& setup);
    void FillRecord(uint32_t mask);
    bool CreateBackBuffer(UINT width, UINT height, D3DFORMAT format);
    void SizeFromParams(const D3DPRESENT_PARAMETERS& params, UINT& width, UINT& height);
    void ResetViewportToTarget();
    bool UseWindowAsBackBuffer(UINT width, UINT height, D3DFORMAT format);
    // A stencil state was enabled: the back buffer leaves a window without a stencil buffer, once.
    void UseStencil();
    bool MoveBackBufferOffWindow();
    bool CreateBackBufferFramebuffer(UINT width, UINT height, D3DFORMAT format);
    void ClearNewBackBuffer();
    bool CopyTexels(SurfaceImpl* src, const RECT& s, SurfaceImpl* dst, const RECT& d);
    void LimitFramesInFlight();
    // Draws the back buffer into the window, turned over and scaled to the window's size.
    void DrawBackBufferToWindow(int width, int height);
    bool BuildPresentProgram();
    // The current target is the window's framebuffer (rows bottom up, alpha maybe fixed at 1).
    bool DrawingToWindow() const;
    void Bump(UniformGroup group) { ++Revision[group]; }
    void RefreshActiveLights();

    // Drawing (D3D9Device_Draw.cpp). With elements, the indices from elements->Start on.
    struct Elements
    {
        IndexBufferImpl* Buffer;
        UINT Start;
        INT BaseVertex;
    };
    HRESULT Draw(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount, GLuint buffer, UINT byteOffset,
                 UINT stride, const Elements* elements = nullptr);
    // The checks every draw from stream 0 starts with: false when the draw ends there, with
    // its result (INVALIDCALL for too many primitives; D3D_OK without a stream and layout to
    // draw from); else count is the number of vertices (or indices) the primitives take.
    bool StreamDrawReady(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& count, HRESULT& result) const;
    void ApplyRenderStates();
    void ApplyStencil();
    bool ApplyTarget();
    void ApplyTextures(std::array<TextureKind, kMaxStages>& kinds);
    void ApplySamplers();
    Program* SelectProgram(const std::array<TextureKind, kMaxStages>& kinds);
    Program* BuildProgram(const ShaderKey& key);
    void SendUniforms(Program& program);
    void SendTransformUniforms(Program& program, bool fresh);
    void SendLightUniforms(Program& program);
    void SendMaterialUniforms(Program& program, bool fresh);
    void SendOtherUniforms(Program& program, UniformGroup group);
    void SetupAttributes(GLuint buffer, UINT byteOffset, UINT stride);
    void WarmUpPrograms();
    void AfterSwap();
    UINT UploadToRing(const void* data, UINT bytes, UINT stride);

    bool WarmUpPending = false; // the common programs, built after the first Present
    bool Headless = false;
    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    D3DPRESENT_PARAMETERS Params;
    D3D9CapabilityRecord Record;
    LossState Loss = lsNone;
    bool LostByWindow = false; // lost through a minimised full-screen window, not SimulateLoss
    UINT SceneDepth = 0;
    D3DGAMMARAMP Gamma;

    StateStore State;
    std::array<ComPtr<IDirect3DBaseTexture9>, kMaxStages> Textures;
    std::array<TextureStorage*, kMaxStages> TextureStores{};
    ComPtr<IDirect3DVertexBuffer9> Stream;
    VertexBufferImpl* StreamBuffer = nullptr;
    UINT StreamOffset = 0, StreamStride = 0;
    ComPtr<IDirect3DIndexBuffer9> Indices;
    IndexBufferImpl* IndexBuffer = nullptr;
    SurfaceImpl* Target = nullptr; // the back buffer or a level of TargetHold
    ComPtr<IDirect3DBaseTexture9> TargetHold;
    std::unique_ptr<SurfaceImpl> BackBuffer;

    std::vector<ResourceLink*> Resources;
    std::vector<UINT> ActiveLights;
    std::array<uint64_t, ugCount> Revision{};
    std::array<bool, kMaxStages> SamplerDirty{};

    GLStateCache GL;
    UINT BackWidth = 0, BackHeight = 0;
    // The back buffer is drawn straight into the window (no framebuffer, no blit at Present)
    // when the window's framebuffer has its size, depth and alpha, and a stencil buffer once
    // stencil states are used; else into BackFbo.
    bool BackIsWindow = false;
    bool WindowAlphaFixed = false; // a format without alpha on a window with it: alpha stays 1
    bool WindowStencil = false;    // the window's framebuffer has a stencil buffer
    bool StencilUsed = false;      // a stencil state has been enabled on this device
    StencilContents BackStencil;   // of the back buffer's depth-stencil buffer
    uint32_t CapabilityMask = 0;   // D3D9Capability bits hidden from the device
    GLFramebuffer BackFbo, ReadFbo, DrawFbo;
    GLTexture BackColor; // one level, sampled by the present's draw
    GLRenderbuffer BackDepth;
    // The back buffer reaches the window through a draw of a program of its own: its variants
    // are cached where a blit's are compiled anew in every process.
    GLProgram PresentProgram;
    std::array<GLSampler, 2> PresentSamplers; // nearest, linear
    GLuint PresentArray = 0;                  // a vertex array without attributes
    std::vector<uint8_t> MemoryCopy;          // CopyThroughMemory's texels, kept for its caller
    GLuint VertexArray = 0;
    // The fences of the frames presented and perhaps not yet drawn, oldest first.
    std::array<GLsync, 2> FrameFences{};
    std::array<GLSampler, kMaxStages> Samplers;
    GLBuffer UpRing;
    UINT UpRingUsed = 0;
    int64_t AttributeKey[4] = {-1, -1, -1, -1}; // buffer, offset, stride, fvf of the last setup
    std::unordered_map<ShaderKey, std::unique_ptr<Program>, ShaderKeyHash, ShaderKeyEqual> Programs;
    ShaderKey LastKey{};
    Program* LastProgram = nullptr;
    D3D9Statistics Stats;
};
}
