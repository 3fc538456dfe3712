// A scriptable stand-in for the Direct3D object, its device and 2D textures, for the
// screen's tests: every call the screen makes is written to one shared log.
#pragma once

#include "D3D9.h"

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace FakeD3D
{
// What the fakes report and what was asked of them.
struct Script
{
    // Entries stand in call order across the Direct3D object, its devices and their vertex
    // buffers, so a test can check order between objects, such as "device released" before
    // "Direct3D released".
    std::vector<std::string> Log;
    std::deque<HRESULT> CreateResults; // one per CreateDevice; D3D_OK once empty
    // Only the device's GetDeviceCaps returns this; the Direct3D object's own GetDeviceCaps
    // succeeds whatever it holds.
    HRESULT CapsResult = D3D_OK;
    std::deque<HRESULT> CooperativeLevels; // one per TestCooperativeLevel; D3D_OK once empty
    std::deque<HRESULT> ResetResults;      // one per Reset; D3D_OK once empty
    D3DFORMAT DisplayFormat = D3DFMT_X8R8G8B8;

    // One CreateDevice call. CreateDevice fills this by position, so the order of the fields must
    // match its initialiser: type, behaviour, window, parameters.
    struct Creation
    {
        D3DDEVTYPE Type;
        DWORD Behaviour;
        HWND Window;
        // A copy taken at the time of the call, so later changes the caller makes to its own
        // structure do not show here.
        D3DPRESENT_PARAMETERS Params;
    };
    // Failed attempts are kept too: with one failure code queued, a caller that tries twice leaves
    // two entries, and only the second gave a device.
    std::vector<Creation> Creations;
    std::vector<D3DPRESENT_PARAMETERS> Resets;
    // The last value written for each state. Reading a state through the device also adds it here,
    // with value 0 if it was never set.
    std::map<DWORD, DWORD> RenderStates;
    std::map<DWORD, DWORD> StageStates;   // stage 0
    std::map<DWORD, DWORD> SamplerStates; // sampler 0
    D3DGAMMARAMP Gamma;
    DWORD GammaFlags = 0;
    int Presents = 0;
    // The three live counts rise in the constructors and fall in the destructors, so a value above
    // 0 after teardown means a reference is still held.
    int DevicesAlive = 0;
    int Direct3DAlive = 0;
    int BuffersAlive = 0;
    DWORD ClearFlags = 0;
    D3DCOLOR ClearColor = 0;
    // Lies outside the 0 to 1 depth range, so a test can tell that no Clear has come yet from a
    // clear to 0 or 1.
    float ClearZ = -1;
    // The three buffer fields describe the latest CreateVertexBuffer call only; an earlier
    // buffer's values are overwritten.
    DWORD BufferUsage = 0;
    D3DPOOL BufferPool = D3DPOOL_SYSTEMMEM;
    UINT BufferLength = 0;
};

// Reference counting shared by the fakes. The object must come from new, because the last Release
// deletes it; the derived destructor then runs through the interface's virtual one. The count is a
// plain integer, so use from several threads at once is not covered.
template <typename Interface> class Counted : public Interface
{
public:
    ULONG AddRef() override { return ++References; }
    ULONG Release() override
    {
        // The count is copied out first because the member no longer exists once the object has
        // deleted itself, and the caller still needs the 0.
        ULONG left = --References;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // A new object already carries the creator's reference: one Release without any AddRef
    // destroys it.
    ULONG References = 1;
};

// Has no storage behind it: Lock fails, so code under test can create, bind and release a buffer
// but never fill it.
class VertexBuffer : public Counted<IDirect3DVertexBuffer9>
{
public:
    explicit VertexBuffer(Script& script) : S(script) { ++S.BuffersAlive; }
    ~VertexBuffer() override { --S.BuffersAlive; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT, UINT, void**, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT Unlock() override { return D3D_OK; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return D3D_OK; }

private:
    // Held by reference, here and in the other fakes that log: the script must outlive them, since
    // their destructors still write to it.
    Script& S;
};

class Device : public Counted<IDirect3DDevice9>
{
public:
    explicit Device(Script& script) : S(script) { ++S.DevicesAlive; }
    ~Device() override
    {
        --S.DevicesAlive;
        S.Log.push_back("device released");
    }

    HRESULT TestCooperativeLevel() override
    {
        // Takes one queued answer per call. With D3DERR_DEVICELOST and then D3DERR_DEVICENOTRESET
        // queued, the first two calls return those and the third returns D3D_OK. These polls are
        // not logged.
        if (S.CooperativeLevels.empty())
            return D3D_OK;
        HRESULT level = S.CooperativeLevels.front();
        S.CooperativeLevels.pop_front();
        return level;
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override
    {
        S.Log.push_back("Reset");
        // Recorded before the result is chosen, so a Reset that is scripted to fail still leaves
        // its parameters behind.
        S.Resets.push_back(*params);
        if (S.ResetResults.empty())
            return D3D_OK;
        HRESULT result = S.ResetResults.front();
        S.ResetResults.pop_front();
        return result;
    }
    // Leaves the caller's structure untouched even on success, so the caller reads back whatever
    // it held before the call.
    HRESULT GetDeviceCaps(D3DCAPS9*) override
    {
        S.Log.push_back("GetDeviceCaps");
        return S.CapsResult;
    }
    // Sets the pointer to null as well as failing, so a caller that releases whatever it got has
    // nothing to release. The surface and texture creators below that fail do the same.
    HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override
    {
        *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetRenderTarget(DWORD, IDirect3DSurface9** surface) override
    {
        *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetRenderTarget(DWORD, IDirect3DSurface9*) override { return D3D_OK; }
    void SetGammaRamp(UINT, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        S.Log.push_back("SetGammaRamp");
        S.GammaFlags = flags;
        S.Gamma = *ramp;
    }
    // Returns the ramp last given to SetGammaRamp, so a save, change and restore sequence works as
    // a round trip.
    void GetGammaRamp(UINT, D3DGAMMARAMP* ramp) override { *ramp = S.Gamma; }
    HRESULT BeginScene() override
    {
        S.Log.push_back("BeginScene");
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        S.Log.push_back("EndScene");
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const void*) override
    {
        S.Log.push_back("Present");
        ++S.Presents;
        return D3D_OK;
    }
    // Only the last clear is kept, and it is not logged. The rectangles and the stencil value are
    // dropped.
    HRESULT Clear(DWORD, const RECT*, DWORD flags, D3DCOLOR color, float z, DWORD) override
    {
        S.ClearFlags = flags;
        S.ClearColor = color;
        S.ClearZ = z;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        S.RenderStates[state] = value;
        return D3D_OK;
    }
    // A state that was never set reads as 0, not as the Direct3D default, because the map lookup
    // creates a zero entry.
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        *value = S.RenderStates[state];
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        // Writes to other samplers succeed but leave no trace, so they cannot overwrite the
        // recorded values of sampler 0.
        if (sampler == 0)
            S.SamplerStates[type] = value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        *value = S.SamplerStates[type];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        if (stage == 0)
            S.StageStates[type] = value;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        *value = S.StageStates[type];
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        // Only the unbinding is logged; binding a real texture, or touching another stage, leaves
        // the log unchanged.
        if (stage == 0 && texture == nullptr)
            S.Log.push_back("unbind stage 0");
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9** texture) override
    {
        *texture = nullptr;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return D3D_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return D3D_OK; }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return D3D_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return D3D_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return D3D_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return D3D_OK; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return D3D_OK; }
    HRESULT SetFVF(DWORD fvf) override
    {
        // The code is written in decimal: D3DFVF_XYZRHW | D3DFVF_DIFFUSE is 0x44 and logs as
        // "SetFVF 68".
        S.Log.push_back("SetFVF " + std::to_string(fvf));
        return D3D_OK;
    }
    HRESULT GetFVF(DWORD*) override { return D3D_OK; }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9* buffer, UINT, UINT stride) override
    {
        // A bound buffer with stride 28 logs "SetStreamSource buffer 28"; a null buffer with
        // stride 0 logs "SetStreamSource none 0". No reference to the buffer is taken.
        S.Log.push_back(std::string("SetStreamSource ") + (buffer ? "buffer" : "none") + " " + std::to_string(stride));
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return D3D_OK; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return D3D_OK; }
    HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return D3D_OK; }
    HRESULT CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, void*) override
    {
        return D3DERR_NOTAVAILABLE;
    }
    // Always succeeds and hands the caller the buffer's single reference; the device keeps none,
    // so the caller's Release destroys it.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void*) override
    {
        S.Log.push_back("CreateVertexBuffer");
        S.BufferLength = length;
        S.BufferUsage = usage;
        S.BufferPool = pool;
        *buffer = new VertexBuffer(S);
        return D3D_OK;
    }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9** texture, void*) override
    {
        *texture = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** texture, void*) override
    {
        *texture = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9** surface, void*) override
    {
        *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*, D3DTEXTUREFILTERTYPE) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT UpdateSurface(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const POINT*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override { return D3DERR_INVALIDCALL; }
    void SimulateLoss() override {}
    void SetStateCaching(bool) override {}
    bool IsHeadless() override { return true; }
    const D3D9CapabilityRecord& GetCapabilityRecord() override { return Record; }
    void GetStatistics(D3D9Statistics*) override {}
    void ResetStatistics() override {}
    std::string DumpShaders() override { return {}; }

private:
    Script& S;
    D3D9CapabilityRecord Record;
};

class Direct3D : public Counted<IDirect3D9>
{
public:
    explicit Direct3D(Script& script) : S(script) { ++S.Direct3DAlive; }
    ~Direct3D() override
    {
        --S.Direct3DAlive;
        S.Log.push_back("Direct3D released");
    }
    UINT GetAdapterCount() override { return 1; }
    // The size is fixed and the format comes from the script; the refresh rate is not written.
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override
    {
        mode->Width = 1920;
        mode->Height = 1080;
        mode->Format = S.DisplayFormat;
        return D3D_OK;
    }
    HRESULT GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        std::strcpy(identifier->Description, "Fake adapter");
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9*) override { return D3D_OK; }
    HRESULT CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) override { return D3D_OK; }
    HRESULT CreateDevice(UINT, D3DDEVTYPE type, HWND window, DWORD behaviour, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override
    {
        // Must come before the result is taken from the queue and returned, so that refused
        // attempts are recorded as well.
        S.Creations.push_back({type, behaviour, window, *params});
        HRESULT result = D3D_OK;
        if (!S.CreateResults.empty()) {
            // A failure code here makes the device pointer null below; any success code yields a
            // new device that shares this script and starts with one reference, owned by the
            // caller.
            result = S.CreateResults.front();
            S.CreateResults.pop_front();
        }
        *device = SUCCEEDED(result) ? new Device(S) : nullptr;
        return result;
    }
    void MaskCapabilities(uint32_t) override {}

private:
    Script& S;
};

// A managed texture with one level kept in memory; counts its locks.
class Texture : public Counted<IDirect3DTexture9>
{
public:
    // Each row gets 4 bytes of padding, so code that takes the pitch for width times texel size
    // lands on wrong bytes. A 4 by 2 texture of 4-byte texels has pitch 4 * 4 + 4 = 20 and 40
    // bytes in all. Everything starts as 0xAB, which makes untouched texels and padding
    // recognisable.
    Texture(D3DFORMAT format, UINT width, UINT height, int bytesPerTexel)
        : Format(format), Width(width), Height(height), Pitch(static_cast<int>(width) * bytesPerTexel + 4),
          Bits(static_cast<size_t>(Pitch) * height, 0xAB)
    {}
    HRESULT GetDevice(IDirect3DDevice9**) override { return D3DERR_INVALIDCALL; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return 1; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level != 0 || DescFails)
            return D3DERR_INVALIDCALL;
        desc->Format = Format;
        desc->Width = Width;
        desc->Height = Height;
        desc->Pool = D3DPOOL_MANAGED;
        return D3D_OK;
    }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9** surface) override
    {
        *surface = nullptr;
        return D3DERR_INVALIDCALL;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        // Accepts only a lock of the whole of level 0. A refused lock is not counted and leaves
        // the caller's structure as it was.
        if (level != 0 || rect != nullptr || LockFails)
            return D3DERR_INVALIDCALL;
        ++Locks;
        LastLockFlags = flags;
        locked->Pitch = Pitch;
        locked->pBits = Bits.data();
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT) override
    {
        // Counts every call, whatever the level; comparing it with Locks shows whether each
        // successful lock was paired.
        ++Unlocks;
        return D3D_OK;
    }

    // Steps by the padded pitch: in a texture 4 texels wide with 4-byte texels, texel (2, 1)
    // starts at 1 * 20 + 2 * 4 = 28. The texel size must be the one given to the constructor, and
    // the coordinates must lie inside the level.
    uint8_t* TexelBytes(int x, int y, int bytesPerTexel) { return Bits.data() + y * Pitch + x * bytesPerTexel; }

    D3DFORMAT Format;
    UINT Width, Height;
    // Must stay declared before Bits and after Width: members are initialised in declaration
    // order, and the size of Bits is computed from Pitch.
    int Pitch;
    // LockRect hands out a pointer into this vector, so it must not be resized while a lock is in
    // use.
    std::vector<uint8_t> Bits;
    // Set by a test to make GetLevelDesc fail; LockFails does the same for LockRect, so each error
    // path can be reached on its own.
    bool DescFails = false;
    bool LockFails = false;
    int Locks = 0;
    int Unlocks = 0;
    // The starting value differs from 0, so a lock made without flags can be told from no lock at
    // all.
    DWORD LastLockFlags = 0xFFFFFFFF;
};
}
