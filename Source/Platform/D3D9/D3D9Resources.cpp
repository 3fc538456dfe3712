// Resources of the device: textures, cube textures, surfaces and vertex buffers, with their
// pools (CPU copies for managed and system memory, GPU-only default pool) and locks.
#include "D3D9Internal.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace D3D9Impl
{
namespace
{
// Halves the larger side until it reaches 1: 256x64 passes 256, 128, 64, 32, 16, 8, 4 and 2, which
// gives 9 levels. A 1x1 texture has one.
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// Empty and inverted rectangles are refused. Since left and top are not negative and lie below
// right and bottom, the casts of right and bottom to UINT cannot wrap.
bool ValidRect(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

// Shared by every GetDevice here. The caller receives a reference of its own to release; a
// resource without an owner answers D3DERR_INVALIDCALL.
HRESULT HandOutDevice(Device* owner, IDirect3DDevice9** device)
{
    if (!device || !owner)
        return D3DERR_INVALIDCALL;
    owner->AddRef();
    *device = owner;
    return D3D_OK;
}
}

// Sets up one entry per face and level in each of the parallel arrays, indexed face * Levels +
// level: with 9 levels, face 2 level 3 is entry 21. The arrays are filled before Register makes
// the storage known to the device. No GL object is made here; that is CreateGL's work.
TextureStorage::TextureStorage(Device* owner, D3DFORMAT format, UINT width, UINT height, UINT levels, UINT faces,
                               DWORD usage, D3DPOOL pool, IDirect3DBaseTexture9* container)
    : Format(format), Info(DescribeFormat(format)), Width(width), Height(height), Faces(faces), Usage(usage),
      Pool(pool), Container(container)
{
    Owner = owner;
    const UINT chain = FullChain(width, height);
    // Zero asks for the full chain, and a request for more levels than the size allows is cut down
    // to it.
    Levels = levels == 0 || levels > chain ? chain : levels;
    const size_t count = size_t(Faces) * Levels;
    LockedFlags.assign(count, 0);
    DirtyFlags.assign(count, 0);
    LockedAreas.assign(count, RECT{});
    DirtyAreas.assign(count, RECT{});
    Surfaces.resize(count);
    Framebuffers.resize(Faces);
    // Default-pool storage gets no CPU levels.
    if (pool != D3DPOOL_DEFAULT) {
        Cpu.resize(count);
        for (UINT face = 0; face < Faces; ++face)
            for (UINT level = 0; level < Levels; ++level) {
                CpuLevel& l = Cpu[face * Levels + level];
                l.Width = LevelWidth(level);
                l.Height = LevelHeight(level);
                l.Pitch = LevelPitch(format, l.Width);
                l.Rows = LevelRows(format, l.Height);
                l.Bytes.Resize(size_t(l.Pitch) * l.Rows);
            }
    }
    if (Owner)
        Owner->Register(this);
}

TextureStorage::~TextureStorage()
{
    if (!Owner)
        return;
    DropGL();
    Owner->Unregister(this);
}

// Lets go of the GL objects but keeps the CPU levels, so CreateGL can build the texture again from
// them. The cache has to forget the names before they are freed, while they can still be read from
// the wrappers.
void TextureStorage::DropGL()
{
    if (Owner && Owner->MakeCurrent()) {
        Owner->ForgetGLName(Name.Get());
        for (auto& fbo : Framebuffers)
            Owner->ForgetGLName(fbo.Get());
    }
    for (auto& fbo : Framebuffers)
        fbo.Reset();
    Depth.Reset();
    Name.Reset();
}

bool TextureStorage::CreateGL()
{
    // Having nothing to create counts as success: system memory and scratch textures live on the
    // CPU alone, and without a usable context there is no GL to call.
    if (!Owner || !Owner->MakeCurrent() || Pool == D3DPOOL_SYSTEMMEM || Pool == D3DPOOL_SCRATCH)
        return true;
    // Drains errors left by earlier calls, so the check at the end speaks for this texture.
    while (glGetError() != GL_NO_ERROR) {}
    GLuint name = 0;
    glGenTextures(1, &name);
    Name = GLTexture(name);
    // Storage of an earlier GL texture does not carry over to the new name.
    Allocated = false;
    GLStateCache& cache = Owner->Cache();
    // The parameters below act on the texture bound to the active unit, so unit 0 is selected even
    // if the cache already knows the binding.
    cache.ActiveTexture(0);
    cache.BindTexture(0, Target(), name);
    glTexParameteri(Target(), GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is far above a real chain; without this a texture with a short
    // chain would count as incomplete when sampled with mipmaps.
    glTexParameteri(Target(), GL_TEXTURE_MAX_LEVEL, GLint(Levels - 1));
    // Upload returns early for storage without CPU levels, so theirs has to be allocated now.
    if (!CpuResident())
        return AllocateLevels();
    // Levels held in memory get GL's storage at the first bind, and their texels with it: a
    // texture that is never drawn costs GL nothing.
    const bool compressedUpload = Info.Compressed && Owner->GetCapabilityRecord().S3TC;
    // Marks all levels dirty so that the first Upload sends them. Compressed levels the device
    // takes directly are left out, because AllocateLevels passes their blocks along with the
    // storage.
    for (size_t index = 0; index < size_t(Faces) * Levels && !compressedUpload; ++index)
        AddDirtyArea(index, nullptr);
    return glGetError() == GL_NO_ERROR;
}

// Every level's storage; the levels of a compressed texture the device takes as they stand get
// their blocks with it.
bool TextureStorage::AllocateLevels()
{
    // Set before anything can fail, so a texture GL refuses is logged once and not tried again at
    // each bind. The texture must already be bound on the active unit.
    Allocated = true;
    const bool compressedUpload = Info.Compressed && Owner->GetCapabilityRecord().S3TC;
    // A8R8G8B8 texels held in memory are B,G,R,A bytes: with an unsized internal format GL keeps
    // them in that order and takes every upload as a copy, where R,G,B,A storage converts each texel.
    const GLint internal = Format == D3DFMT_A8R8G8B8 && CpuResident() ? GL_RGBA : GLint(Info.InternalFormat);
    std::vector<uint8_t> zeros;
    for (UINT face = 0; face < Faces; ++face)
        for (UINT level = 0; level < Levels; ++level) {
            const UINT w = LevelWidth(level), h = LevelHeight(level);
            const CpuLevel* cpu = Level(face, level);
            if (compressedUpload) {
                // For block formats the rows are rows of 4x4 blocks. Default-pool levels have no
                // bytes to send, so zeros of the same size stand in and the blocks start defined.
                const size_t bytes = size_t(LevelPitch(Format, w)) * LevelRows(Format, h);
                if (!cpu)
                    zeros.assign(bytes, 0);
                glCompressedTexImage2D(FaceTarget(face), GLint(level), Info.InternalFormat, GLsizei(w), GLsizei(h), 0,
                                       GLsizei(bytes), cpu ? cpu->Bytes.data() : zeros.data());
            } else if (Info.Compressed)
                glTexImage2D(FaceTarget(face), GLint(level), GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA,
                             GL_UNSIGNED_BYTE, nullptr);
            else
                glTexImage2D(FaceTarget(face), GLint(level), internal, GLsizei(w), GLsizei(h), 0, Info.UploadFormat,
                             Info.UploadType, nullptr);
        }
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        Log("texture %ux%u format %u: GL error 0x%04X", Width, Height, unsigned(Format), unsigned(error));
    return error == GL_NO_ERROR;
}

// Serves textures and surfaces alike, hence the surface type whatever the caller is.
void TextureStorage::FillDesc(UINT level, D3DSURFACE_DESC* desc) const
{
    desc->Format = Format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = Usage;
    desc->Pool = Pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = LevelWidth(level);
    desc->Height = LevelHeight(level);
}

// Hands out a pointer into the CPU copy and makes no GL call. A level can be locked once at a
// time, and storage without CPU levels cannot be locked. All checks and the allocation come before
// the state changes, so a failed lock leaves the level unlocked.
HRESULT TextureStorage::Lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    if (!locked || face >= Faces || level >= Levels || !CpuResident())
        return D3DERR_INVALIDCALL;
    const size_t index = size_t(face) * Levels + level;
    if (LockedFlags[index])
        return D3DERR_INVALIDCALL;
    CpuLevel& l = Cpu[index];
    size_t offset = 0;
    if (rect) {
        if (!ValidRect(*rect, l.Width, l.Height))
            return D3DERR_INVALIDCALL;
        if (Info.Compressed) {
            // A block cannot be entered part way, so left and top must be multiples of 4. In DXT1,
            // with 8-byte blocks, left 8 and top 4 give one pitch plus 16 bytes.
            if ((rect->left | rect->top) & 3)
                return D3DERR_INVALIDCALL;
            offset = size_t(rect->top / 4) * l.Pitch + size_t(rect->left / 4) * Info.BlockBytes;
        } else
            offset = size_t(rect->top) * l.Pitch + size_t(rect->left) * Info.TexelBytes;
    }
    uint8_t* bytes = nullptr;
    try {
        bytes = l.Bytes.data(); // made at the first lock
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    locked->Pitch = INT(l.Pitch);
    locked->pBits = bytes + offset;
    // 0 is unlocked, 1 locked for reading, 2 locked for writing. Unlock marks texels dirty just
    // for 2.
    LockedFlags[index] = (flags & D3DLOCK_READONLY) ? 1 : 2;
    // The area is kept because Unlock is not given the rectangle again.
    LockedAreas[index] = rect ? *rect : RECT{0, 0, LONG(l.Width), LONG(l.Height)};
    return D3D_OK;
}

// Records what was written and leaves the transfer to the next Upload, so several locks between
// two draws cost one upload per level.
HRESULT TextureStorage::Unlock(UINT face, UINT level)
{
    if (face >= Faces || level >= Levels)
        return D3DERR_INVALIDCALL;
    const size_t index = size_t(face) * Levels + level;
    if (!LockedFlags[index])
        return D3DERR_INVALIDCALL;
    if (LockedFlags[index] == 2)
        AddDirtyArea(index, &LockedAreas[index]);
    LockedFlags[index] = 0;
    return D3D_OK;
}

// Uncompressed levels upload the part their writes covered; compressed ones all of it.
void TextureStorage::UploadLevel(UINT face, UINT level)
{
    // Expects the texture bound on the active unit with its storage allocated, which Upload sees
    // to.
    const size_t index = size_t(face) * Levels + level;
    const CpuLevel& l = Cpu[index];
    if (!Info.Compressed) {
        const RECT& area = DirtyAreas[index];
        // GL counts the row length in texels: a pitch of 1024 bytes at 4 bytes each is 256. It
        // lets a narrow area be read out of full-width rows. The setting is global, so it goes
        // back to 0 or later uploads would read with the wrong stride.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(l.Pitch / Info.TexelBytes));
        glTexSubImage2D(FaceTarget(face), GLint(level), area.left, area.top, area.right - area.left,
                        area.bottom - area.top, Info.UploadFormat, Info.UploadType,
                        l.Bytes.data() + size_t(area.top) * l.Pitch + size_t(area.left) * Info.TexelBytes);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    if (Owner->GetCapabilityRecord().S3TC) {
        glCompressedTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(l.Width), GLsizei(l.Height),
                                  Info.InternalFormat, GLsizei(l.Bytes.size()), l.Bytes.data());
        return;
    }
    // Without S3TC the level was allocated as RGBA8, so the blocks are unpacked to 4 bytes per
    // texel; 64x64 needs 16384 bytes.
    std::vector<uint8_t> decoded(size_t(l.Width) * l.Height * 4);
    DecodeDXT(Format, l.Bytes.data(), l.Width, l.Height, decoded.data());
    glTexSubImage2D(FaceTarget(face), GLint(level), 0, 0, GLsizei(l.Width), GLsizei(l.Height), GL_BGRA,
                    GL_UNSIGNED_BYTE, decoded.data());
}

// Brings the GL texture up to date with the CPU levels and leaves it bound on the given unit. A
// texture without storage goes through even when nothing is dirty, since compressed levels are
// sent by the allocation and may carry no dirty flag.
void TextureStorage::Upload(UINT unit)
{
    if (!Name || !CpuResident() || (!Dirty && Allocated))
        return;
    Owner->Cache().BindTexture(unit, Target(), Name.Get());
    // BindTexture skips the unit switch when the binding is already known, yet the upload calls
    // below work on the active unit.
    Owner->Cache().ActiveTexture(unit);
    if (!Allocated)
        AllocateLevels();
    for (UINT face = 0; face < Faces; ++face)
        for (UINT level = 0; level < Levels; ++level) {
            uint8_t& dirty = DirtyFlags[size_t(face) * Levels + level];
            if (!dirty)
                continue;
            UploadLevel(face, level);
            dirty = 0;
            Owner->CountUpload();
        }
    // Dirty sums up the per-level flags, so it may be cleared once the loop has dealt with them
    // all.
    Dirty = false;
    CheckGL("Upload");
}

// Writes straight into the GL texture, past the CPU levels and their dirty flags. The bytes start
// at the rectangle's first texel, not at the level's, and pitch is the distance between source
// rows. With rgba set the source is read as R,G,B,A bytes in place of the format's own layout.
void TextureStorage::UploadRect(UINT face, UINT level, const RECT& rect, const uint8_t* bytes, UINT pitch, bool rgba)
{
    if (!Name || !Owner || !Owner->MakeCurrent() || Info.Compressed)
        return;
    GLStateCache& cache = Owner->Cache();
    cache.ActiveTexture(0);
    cache.BindTexture(0, Target(), Name.Get());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / Info.TexelBytes));
    glTexSubImage2D(FaceTarget(face), GLint(level), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                    rgba ? GLenum(GL_RGBA) : Info.UploadFormat, rgba ? GLenum(GL_UNSIGNED_BYTE) : Info.UploadType,
                    bytes);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    CheckGL("UpdateSurface");
}

// A null area stands for the whole level. Indices out of range and storage without CPU levels are
// ignored.
void TextureStorage::MarkDirty(UINT face, UINT level)
{
    if (face < Faces && level < Levels && CpuResident())
        AddDirtyArea(size_t(face) * Levels + level, nullptr);
}

// Replaces a level's contents from a vector of colours without a lock. This is limited to 32-bit
// formats whose rows have no padding, where the vector and the level have the same layout.
bool TextureStorage::TakeLevel(UINT face, UINT level, std::vector<D3DCOLOR>& texels)
{
    if (face >= Faces || level >= Levels || !CpuResident() || (Format != D3DFMT_A8R8G8B8 && Format != D3DFMT_X8R8G8B8))
        return false;
    const size_t index = size_t(face) * Levels + level;
    CpuLevel& l = Cpu[index];
    // A locked level is refused because its caller still holds a pointer into the present bytes.
    if (LockedFlags[index] || l.Pitch != l.Width * 4 || !l.Bytes.Take(texels))
        return false;
    AddDirtyArea(index, nullptr);
    return true;
}

// Keeps one bounding rectangle per level: {0,0,8,8} followed by {32,16,40,24} becomes {0,0,40,24},
// including the untouched texels between them. When the flag is clear the stored rectangle is left
// over from an earlier upload, so it is replaced and not merged.
void TextureStorage::AddDirtyArea(size_t index, const RECT* area)
{
    const CpuLevel& l = Cpu[index];
    const RECT whole{0, 0, LONG(l.Width), LONG(l.Height)};
    RECT& dirty = DirtyAreas[index];
    const RECT& added = area ? *area : whole;
    if (!DirtyFlags[index])
        dirty = added;
    else
        dirty = {std::min(dirty.left, added.left), std::min(dirty.top, added.top), std::max(dirty.right, added.right),
                 std::max(dirty.bottom, added.bottom)};
    DirtyFlags[index] = 1, Dirty = true;
}

// Makes a face's framebuffer at first use and returns the kept one afterwards. It returns 0 on
// failure, which in GL names the default framebuffer, so callers must check before binding.
// Creating one changes the draw binding; returning a kept one does not.
GLuint TextureStorage::Framebuffer(UINT face)
{
    if (!Name || !(Usage & D3DUSAGE_RENDERTARGET) || face >= Faces || !Owner->MakeCurrent())
        return 0;
    if (Framebuffers[face])
        return Framebuffers[face].Get();
    // The faces share one depth-stencil buffer, so a cube map allocates and clears it with the
    // first face alone.
    const bool newDepth = !Depth;
    if (newDepth) {
        GLuint depth = 0;
        glGenRenderbuffers(1, &depth);
        Depth = GLRenderbuffer(depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(Width), GLsizei(Height));
    }
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    Framebuffers[face] = GLFramebuffer(fbo);
    // Bound through the cache, so that its record of the draw framebuffer stays true.
    Owner->Cache().DrawFramebuffer(fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, FaceTarget(face), Name.Get(), 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, Depth.Get());
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Log("render target %ux%u format %u cannot be drawn into", Width, Height, unsigned(Format));
        // The cache has just recorded this name as bound, so it must forget it before the object
        // goes.
        Owner->ForgetGLName(fbo);
        Framebuffers[face].Reset();
        return 0;
    }
    // Has to wait until the framebuffer is bound and complete, because the clear goes to the
    // current draw framebuffer.
    if (newDepth)
        ClearDepthStencil();
    return fbo;
}

// A new depth-stencil buffer starts cleared (depth 1, stencil 0), so its stencil is known.
void TextureStorage::ClearDepthStencil()
{
    // glClear obeys the scissor and the write masks, so they are opened first or part of the
    // buffer would keep undefined values. Going through the cache lets the device's next state
    // calls see the change.
    GLStateCache& gl = Owner->Cache();
    gl.Enable(GL_SCISSOR_TEST, false);
    gl.DepthMask(true);
    gl.StencilMask(0xFF);
    glClearDepth(1);
    glClearStencil(0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    Stencil.Hold(0);
}

// Surfaces are made on first request and owned by the storage, so asking twice gives the same
// object. No reference is added here; the callers do that.
SurfaceImpl* TextureStorage::Surface(UINT face, UINT level)
{
    if (face >= Faces || level >= Levels)
        return nullptr;
    auto& slot = Surfaces[size_t(face) * Levels + level];
    if (!slot)
        slot = std::make_unique<SurfaceImpl>(this, face, level);
    return slot.get();
}

namespace
{
const char* PoolName(D3DPOOL pool)
{
    // Indexed by the pool's value, so the order must follow D3DPOOL, from default at 0 to scratch
    // at 3.
    static const char* const kNames[] = {"default", "managed", "system memory", "scratch"};
    return pool <= D3DPOOL_SCRATCH ? kNames[pool] : "?";
}
}

void TextureStorage::Describe(std::string& text) const
{
    // Storage without a container belongs to a plain surface, not to a texture.
    const char* kind = !Container ? "surface" : (Faces == 6 ? "cube texture" : "texture");
    char line[160];
    std::snprintf(line, sizeof line, "%s %ux%u format %u, %u levels, %s pool%s\n", kind, Width, Height,
                  unsigned(Format), Levels, PoolName(Pool), (Usage & D3DUSAGE_RENDERTARGET) ? ", render target" : "");
    text += line;
}

void VertexBufferImpl::Describe(std::string& text) const
{
    char line[128];
    std::snprintf(line, sizeof line, "vertex buffer %u bytes, FVF 0x%X, %s pool\n", Length, unsigned(FVF),
                  PoolName(Pool));
    text += line;
}

// Finds the storage behind either kind of texture. A null pointer fails both casts and gives null.
// The result points into the texture and holds no reference.
TextureStorage* StorageOf(IDirect3DBaseTexture9* texture)
{
    if (auto* t = dynamic_cast<TextureImpl*>(texture))
        return &t->Storage;
    if (auto* c = dynamic_cast<CubeTextureImpl*>(texture))
        return &c->Storage;
    return nullptr;
}

HRESULT TextureImpl::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(Storage.Owner, device); }

HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= Storage.Levels)
        return D3DERR_INVALIDCALL;
    Storage.FillDesc(level, desc);
    return D3D_OK;
}

// The reference taken on a level surface lands on the texture itself, so the caller's Release must
// balance it there.
HRESULT TextureImpl::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    SurfaceImpl* s = surface ? Storage.Surface(0, level) : nullptr;
    if (!s)
        return D3DERR_INVALIDCALL;
    s->AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT TextureImpl::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
    return Storage.Lock(0, level, lockedRect, rect, flags);
}

HRESULT TextureImpl::UnlockRect(UINT level) { return Storage.Unlock(0, level); }

HRESULT CubeTextureImpl::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(Storage.Owner, device); }

HRESULT CubeTextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (!desc || level >= Storage.Levels)
        return D3DERR_INVALIDCALL;
    Storage.FillDesc(level, desc);
    return D3D_OK;
}

HRESULT CubeTextureImpl::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    SurfaceImpl* s = surface ? Storage.Surface(face, level) : nullptr;
    if (!s)
        return D3DERR_INVALIDCALL;
    s->AddRef();
    *surface = s;
    return D3D_OK;
}

HRESULT CubeTextureImpl::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                  DWORD flags)
{
    return Storage.Lock(face, level, lockedRect, rect, flags);
}

HRESULT CubeTextureImpl::UnlockRect(D3DCUBEMAP_FACES face, UINT level) { return Storage.Unlock(face, level); }

SurfaceImpl::SurfaceImpl(TextureStorage* storage, UINT face, UINT level)
    : SurfaceKind(skLevel), Storage(storage), FaceIndex(face), LevelIndex(level)
{}

SurfaceImpl::SurfaceImpl(Device* device) : SurfaceKind(skBackBuffer), BackBufferOwner(device) {}

// Storage must be declared before PlainStorage: members are initialised in declaration order, and
// after the move plain.get() would be null.
SurfaceImpl::SurfaceImpl(std::unique_ptr<TextureStorage> plain)
    : SurfaceKind(skPlain), Storage(plain.get()), PlainStorage(std::move(plain))
{}

// Level surfaces count on their texture and the back buffer on the device, so holding the surface
// keeps its owner alive. A plain surface has a count of its own.
ULONG SurfaceImpl::AddRef()
{
    switch (SurfaceKind) {
    case skLevel: return Storage->Container->AddRef();
    case skBackBuffer: return BackBufferOwner->AddRef();
    default: return ++Count;
    }
}

ULONG SurfaceImpl::Release()
{
    switch (SurfaceKind) {
    case skLevel: return Storage->Container->Release();
    case skBackBuffer: return BackBufferOwner->Release();
    default: {
        // Copied to a local because the member is gone after the delete. The other kinds are not
        // deleted here, since their owners hold them.
        const ULONG count = --Count;
        if (count == 0)
            delete this;
        return count;
    }
    }
}

// The back buffer surface is built without a Storage, so each method has to tell it apart before
// reaching for one.
HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** device)
{
    return HandOutDevice(SurfaceKind == skBackBuffer ? BackBufferOwner : Storage->Owner, device);
}

// The back buffer's size is asked of the device at each call, so it follows any change there.
UINT SurfaceImpl::Width()
{
    return SurfaceKind == skBackBuffer ? BackBufferOwner->BackBufferWidth() : Storage->LevelWidth(LevelIndex);
}

UINT SurfaceImpl::Height()
{
    return SurfaceKind == skBackBuffer ? BackBufferOwner->BackBufferHeight() : Storage->LevelHeight(LevelIndex);
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    if (SurfaceKind != skBackBuffer) {
        Storage->FillDesc(LevelIndex, desc);
        return D3D_OK;
    }
    *desc = D3DSURFACE_DESC{};
    desc->Format = BackBufferOwner->BackBufferFormat();
    desc->Usage = D3DUSAGE_RENDERTARGET;
    desc->Pool = D3DPOOL_DEFAULT;
    desc->Width = Width();
    desc->Height = Height();
    return D3D_OK;
}

HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
    if (SurfaceKind == skBackBuffer)
        return D3DERR_INVALIDCALL;
    return Storage->Lock(FaceIndex, LevelIndex, lockedRect, rect, flags);
}

HRESULT SurfaceImpl::UnlockRect()
{
    if (SurfaceKind == skBackBuffer)
        return D3DERR_INVALIDCALL;
    return Storage->Unlock(FaceIndex, LevelIndex);
}

// Plain surfaces and the back buffer belong to no texture and are refused. The caller gets a new
// reference to the texture.
HRESULT SurfaceImpl::GetContainer(IDirect3DBaseTexture9** container)
{
    if (!container || SurfaceKind != skLevel)
        return D3DERR_INVALIDCALL;
    Storage->Container->AddRef();
    *container = Storage->Container;
    return D3D_OK;
}

HRESULT BufferBytes::LockBytes(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags)
{
    if (!data || Locked)
        return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: with 1000 bytes and offset 200 it is 800. An offset
    // past the end gives 0 here and is then refused by the range check.
    const uint64_t size = sizeToLock == 0 ? uint64_t(Length) - std::min(offsetToLock, Length) : sizeToLock;
    // Summed in 64 bits, as offset 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 and pass.
    if (uint64_t(offsetToLock) + size > Length)
        return D3DERR_INVALIDCALL;
    Locked = true;
    LockFlags = flags;
    LockOffset = offsetToLock;
    LockSize = UINT(size);
    *data = Cpu.data() + offsetToLock;
    return D3D_OK;
}

HRESULT BufferBytes::UnlockBytes()
{
    if (!Locked)
        return D3DERR_INVALIDCALL;
    Locked = false;
    // Nothing was written, so the pending range stays as it is.
    if (LockFlags & D3DLOCK_READONLY || LockSize == 0)
        return D3D_OK;
    if (LockFlags & D3DLOCK_DISCARD)
        Orphan = true;
    // Equal ends mean no pending range. Otherwise the range grows to cover both writes: 0 to 100
    // and 400 to 500 become 0 to 500.
    if (DirtyBegin == DirtyEnd)
        DirtyBegin = LockOffset, DirtyEnd = LockOffset + LockSize;
    else
        DirtyBegin = std::min(DirtyBegin, LockOffset), DirtyEnd = std::max(DirtyEnd, LockOffset + LockSize);
    return D3D_OK;
}

// The buffer must be bound to the target already. After a discard the whole CPU copy goes into new
// storage, so the driver need not wait for draws that still read the old one. Otherwise just the
// pending range is sent, or nothing if there is none.
void BufferBytes::SendBytes(GLenum target)
{
    if (Orphan)
        glBufferData(target, GLsizeiptr(Length), Cpu.data(), GL_STREAM_DRAW); // fresh storage
    else if (DirtyEnd > DirtyBegin)
        glBufferSubData(target, GLintptr(DirtyBegin), GLsizeiptr(DirtyEnd - DirtyBegin), Cpu.data() + DirtyBegin);
    Orphan = false;
    DirtyBegin = DirtyEnd = 0;
}

template <class Interface>
BufferImpl<Interface>::BufferImpl(Device* owner, UINT length, DWORD usage, D3DPOOL pool, GLenum target)
    : BufferBytes(length), Usage(usage), Pool(pool), Target(target)
{
    Owner = owner;
    if (Owner)
        Owner->Register(this);
}

// DropGL comes before Unregister and uses the owner's context and cache to retire the name.
template <class Interface> BufferImpl<Interface>::~BufferImpl()
{
    if (!Owner)
        return;
    DropGL();
    Owner->Unregister(this);
}

template <class Interface> void BufferImpl<Interface>::DropGL()
{
    if (Owner && Owner->MakeCurrent())
        Owner->ForgetGLName(Name.Get());
    Name.Reset();
}

// Goes through the cache, which keeps a separate entry for each of the two targets. Owner must not
// be null.
template <class Interface> void BufferImpl<Interface>::Bind(GLuint name)
{
    if (Target == GL_ARRAY_BUFFER)
        Owner->Cache().ArrayBuffer(name);
    else
        Owner->Cache().ElementBuffer(name);
}

// Fills the new GL buffer from the whole CPU copy, so its contents survive a DropGL and a second
// creation. Having no usable context counts as success.
template <class Interface> bool BufferImpl<Interface>::CreateGL()
{
    if (!Owner || !Owner->MakeCurrent())
        return true;
    while (glGetError() != GL_NO_ERROR) {}
    GLuint name = 0;
    glGenBuffers(1, &name);
    Name = GLBuffer(name);
    Bind(name);
    // Managed buffers without the dynamic flag are taken as rarely changed; the rest get the
    // streaming hint.
    const bool stream = Pool != D3DPOOL_MANAGED || (Usage & D3DUSAGE_DYNAMIC);
    glBufferData(Target, GLsizeiptr(Length), Cpu.data(), stream ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    return glGetError() == GL_NO_ERROR;
}

template <class Interface> HRESULT BufferImpl<Interface>::GetDevice(IDirect3DDevice9** device)
{
    return HandOutDevice(Owner, device);
}

// Sends pending writes and leaves the buffer bound. Without a GL buffer it returns early and the
// writes stay pending.
template <class Interface> void BufferImpl<Interface>::Flush()
{
    if (!Name)
        return;
    Bind(Name.Get());
    SendBytes(Target);
}

// The template's bodies are in this source file, so each interface used elsewhere has to be
// instantiated here or it will not link.
template class BufferImpl<IDirect3DVertexBuffer9>;
template class BufferImpl<IDirect3DIndexBuffer9>;

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    FillDescription(*desc, D3DFMT_UNKNOWN);
    desc->FVF = FVF;
    return D3D_OK;
}

IndexBufferImpl::IndexBufferImpl(Device* owner, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : BufferImpl(owner, length, usage, pool, GL_ELEMENT_ARRAY_BUFFER), Format(format)
{
    // Gives Span its tables even if the buffer is used before its first lock.
    Summarise(0);
}

HRESULT IndexBufferImpl::Unlock()
{
    const HRESULT result = UnlockBytes();
    // A byte position is turned into an index number: byte 12 of a 16-bit buffer is index 6. A
    // failed unlock leaves the tables alone.
    if (SUCCEEDED(result))
        Summarise(LastWritten() / IndexSize());
    return result;
}

HRESULT IndexBufferImpl::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    FillDescription(*desc, Format);
    return D3D_OK;
}

void IndexBufferImpl::Describe(std::string& text) const
{
    char line[128];
    std::snprintf(line, sizeof line, "index buffer %u bytes, %u-bit, %s pool\n", Length, IndexSize() * 8,
                  PoolName(Pool));
    text += line;
}

// Reads one index at the width of the format and widens it to 32 bits. The index is not checked
// against the count. Copying with memcpy avoids reading the bytes through a pointer of another
// type.
uint32_t IndexBufferImpl::At(UINT index) const
{
    const uint8_t* at = Cpu.data() + size_t(index) * IndexSize();
    if (Format == D3DFMT_INDEX32) {
        uint32_t value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Unlock writes a range; what follows its start is summed up again (every index of a buffer
// written once).
void IndexBufferImpl::Summarise(UINT from)
{
    // Entry i holds the lowest and highest index value from the buffer's start up to i: values 5,
    // 2, 9, 4 give lows 5, 2, 2, 2 and highs 5, 5, 9, 9. Each entry builds on the one before, so a
    // change at one place makes all later entries stale, while those before it stay valid.
    const UINT count = IndexCount();
    LowestSoFar.resize(count);
    HighestSoFar.resize(count);
    for (UINT i = std::min(from, count); i < count; ++i) {
        const uint32_t value = At(i);
        LowestSoFar[i] = i == 0 ? value : std::min(LowestSoFar[i - 1], value);
        HighestSoFar[i] = i == 0 ? value : std::max(HighestSoFar[i - 1], value);
    }
}

// Finds the range of vertices a draw refers to. From the buffer's start it is a table lookup; any
// other start is scanned. With values 5, 2, 9, 4, start 0 and count 3 read entry 2 and give 2 and
// 9. The range must lie within the buffer.
void IndexBufferImpl::Span(UINT start, UINT count, uint32_t& smallest, uint32_t& largest) const
{
    // An empty range keeps these values, with smallest above largest, so a caller can tell it from
    // a real one.
    smallest = UINT32_MAX;
    largest = 0;
    if (count == 0)
        return;
    if (start == 0) {
        smallest = LowestSoFar[count - 1];
        largest = HighestSoFar[count - 1];
        return;
    }
    for (UINT i = start; i < start + count; ++i) {
        const uint32_t value = At(i);
        smallest = std::min(smallest, value);
        largest = std::max(largest, value);
    }
}
}

// Works on 2D textures, whose one face is 0. A null pointer or another implementation's texture
// fails the cast and returns false.
bool D3D9TakeTextureLevel(IDirect3DTexture9* texture, UINT level, std::vector<D3DCOLOR>& texels)
{
    auto* impl = dynamic_cast<D3D9Impl::TextureImpl*>(texture);
    return impl != nullptr && impl->Storage.TakeLevel(0, level, texels);
}
