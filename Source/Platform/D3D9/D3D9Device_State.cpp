// The device's state store: Direct3D 9's defaults, the setters (store, mark the uniform group
// dirty) and the getters (return what was set). No GL calls here; GL state follows at draw.
#include "D3D9Internal.h"

#include <cmath>
#include <cstring>

namespace D3D9Impl
{
namespace
{
// Fills the view, projection and world slots and the texture transforms when SetDefaults runs.
D3DMATRIX Identity()
{
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i)
        m.m[i][i] = 1;
    return m;
}

// White light shining along +z. SetLight and LightEnable use it to fill the slots they create when
// the light list grows.
D3DLIGHT9 DefaultLight()
{
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 0};
    light.Direction = {0, 0, 1};
    return light;
}

// Clears the whole array first, so a state not listed below starts as 0, which for the on/off
// states means FALSE.
void SetRenderDefaults(std::array<DWORD, kD3DRenderStateCount>& rs, bool depthBuffer)
{
    rs.fill(0);
    // Depth testing starts on only for a device that has a depth buffer.
    rs[D3DRS_ZENABLE] = depthBuffer ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    // Direct3D passes float states through the DWORD interface as raw bits, so 1.0f is kept as
    // 0x3F800000. Storing the integer 1 here would read back as a tiny denormal float.
    rs[D3DRS_FOGEND] = BitsFromFloat(1.0f);
    rs[D3DRS_FOGDENSITY] = BitsFromFloat(1.0f);
    rs[D3DRS_STENCILFAIL] = 1;
    rs[D3DRS_STENCILZFAIL] = 1;
    rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = BitsFromFloat(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = BitsFromFloat(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = BitsFromFloat(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
}

void SetStageDefaults(StateStore& store)
{
    for (UINT i = 0; i < kMaxStages; ++i) {
        auto& s = store.Stage[i];
        s.fill(0);
        // Only stage 0 starts active, multiplying its texture with the incoming colour. The others
        // are D3DTOP_DISABLE, so the cascade ends at stage 1 until the game enables more.
        s[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage starts out reading the coordinate set of its own number, so stage 2 uses set
        // 2.
        s[D3DTSS_TEXCOORDINDEX] = i;
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        auto& sampler = store.Sampler[i];
        sampler.fill(0);
        sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
}

bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool Finite(const D3DCOLORVALUE& c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}
}

// Resets render, stage and sampler states, matrices, material, lights and vertex format. Viewport
// and scissor are left as they are; ResetViewportToTarget fills those. ActiveLights belongs to
// Device and holds indices into Lights, so it is not rebuilt by the clear here.
void StateStore::SetDefaults(bool depthBuffer)
{
    SetRenderDefaults(Render, depthBuffer);
    SetStageDefaults(*this);
    View = Projection = World = Identity();
    TextureTransform.fill(Identity());
    Material = D3DMATERIAL9{};
    Lights.clear();
    SetVertexFormat(0);
}

// Checks only what the light's type uses: colours and position for every type, direction for spot
// and directional, range and attenuation for point and spot, cone angles for spot alone. SetLight
// relies on the result to decide whether a slot may become active.
bool ValidLight(const D3DLIGHT9& light)
{
    if (light.Type < D3DLIGHT_POINT || light.Type > D3DLIGHT_DIRECTIONAL)
        return false;
    if (!Finite(light.Diffuse) || !Finite(light.Specular) || !Finite(light.Ambient) || !Finite(light.Position))
        return false;
    if (light.Type != D3DLIGHT_POINT) {
        const D3DVECTOR& d = light.Direction;
        // A zero direction cannot be normalised. The squares are taken in float, so a very short
        // vector such as (1e-30, 0, 0) can underflow to 0 and be refused as well.
        if (!Finite(d) || d.x * d.x + d.y * d.y + d.z * d.z <= 0)
            return false;
    }
    // A directional light has no range, attenuation or cone, so odd values in those fields do not
    // reject it.
    if (light.Type == D3DLIGHT_DIRECTIONAL)
        return true;
    // The largest range whose square still fits in a float, about 1.8e19.
    const float maxRange = std::sqrt(std::numeric_limits<float>::max());
    // The test is written as "not in range" because comparisons with NaN are false: a NaN range
    // fails the inner test and is rejected. The attenuation and cone tests work the same way.
    if (!(light.Range >= 0 && light.Range <= maxRange))
        return false;
    if (!(light.Attenuation0 >= 0 && light.Attenuation1 >= 0 && light.Attenuation2 >= 0))
        return false;
    // Catches an infinite factor, which passes the >= 0 test, and also finite factors whose sum
    // overflows, such as 3e38 + 3e38.
    if (!std::isfinite(light.Attenuation0 + light.Attenuation1 + light.Attenuation2))
        return false;
    if (light.Type == D3DLIGHT_SPOT) {
        // The inner cone may not be wider than the outer one, and the outer one may not exceed pi
        // radians.
        const float pi = 3.14159265358979f;
        if (!(light.Theta >= 0 && light.Theta <= light.Phi && light.Phi <= pi) || !std::isfinite(light.Falloff))
            return false;
    }
    return true;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (state >= kD3DRenderStateCount)
        return D3DERR_INVALIDCALL;
    // The early return also skips UseStencil below, which therefore runs only when the stored
    // value actually changes.
    if (State.Render[state] == value)
        return D3D_OK; // the same value again changes nothing the programs read
    State.Render[state] = value;
    switch (state) {
    // The global ambient colour shares a dirty group with the material, so SetMaterial and this
    // state refresh the same uniforms.
    case D3DRS_AMBIENT: Bump(ugMaterial); break;
    case D3DRS_FOGCOLOR:
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY: Bump(ugFog); break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF: Bump(ugStage); break;
    case D3DRS_STENCILENABLE:
        // Runs after the new value is stored, and only for a change to a nonzero value; switching
        // stencil off needs no extra step.
        if (value != FALSE)
            UseStencil();
        break;
    default: break;
    }
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= kD3DRenderStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = State.Render[state];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kMaxStages || type >= kD3DSamplerStateCount)
        return D3DERR_INVALIDCALL;
    State.Sampler[sampler][type] = value;
    // Sampler settings belong to no uniform group, so a flag per sampler records the change
    // instead. It is set even when the value is the same as before.
    SamplerDirty[sampler] = true;
    return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value)
{
    if (sampler >= kMaxStages || type >= kD3DSamplerStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = State.Sampler[sampler][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kMaxStages || type >= kD3DStageStateCount)
        return D3DERR_INVALIDCALL;
    State.Stage[stage][type] = value;
    // Only these states mark the stage uniforms dirty; others, such as D3DTSS_COLOROP, are just
    // stored. The four BUMPENVMAT values are consecutive in the enum, so a range test covers them.
    if ((type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11) || type == D3DTSS_BUMPENVLSCALE ||
        type == D3DTSS_BUMPENVLOFFSET || type == D3DTSS_CONSTANT)
        Bump(ugStage);
    return D3D_OK;
}

namespace
{
// Accepts constant factors and those computed from the source colour or alpha. Factors that read
// the destination, such as D3DBLEND_DESTCOLOR, are refused.
bool FoldFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO:
    case D3DBLEND_ONE:
    case D3DBLEND_SRCCOLOR:
    case D3DBLEND_INVSRCCOLOR:
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_INVSRCALPHA: return true;
    default: return false;
    }
}
}

// Stores a blend fold, or turns folding off when given null. Every element of Steps is checked
// before anything is written, so a rejected fold leaves the previous one in force.
HRESULT Device::SetBlendFold(const D3D9BlendFold* fold)
{
    if (fold != nullptr)
        for (const D3D9BlendFold::Step& step : fold->Steps)
            if (step.Source < D3D9BlendFold::kFoldStages ||
                (step.Source >= int(kMaxStages) && step.Source < D3D9BlendFold::kFoldTexelAtPixel) ||
                step.Source >= D3D9BlendFold::kFoldTexelAtPixel + int(kMaxStages) || !FoldFactor(step.SrcBlend) ||
                !FoldFactor(step.DestBlend))
                return D3DERR_INVALIDCALL;
    State.Folding = fold != nullptr;
    // Turning folding off also resets the stored steps, so none from an earlier fold linger.
    State.Fold = fold != nullptr ? *fold : D3D9BlendFold{};
    Bump(ugStage);
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value)
{
    if (stage >= kMaxStages || type >= kD3DStageStateCount || !value)
        return D3DERR_INVALIDCALL;
    *value = State.Stage[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    if (stage >= kMaxStages)
        return D3DERR_INVALIDCALL;
    // Null is allowed and unbinds the stage. A texture with no storage, or one owned by another
    // device, is refused before the current binding is touched.
    TextureStorage* storage = texture ? StorageOf(texture) : nullptr;
    if (texture && (!storage || storage->Owner != this))
        return D3DERR_INVALIDCALL;
    // Textures and TextureStores describe the same binding, one as the COM object and the other as
    // its storage, so they must change together.
    Textures[stage] = ComPtr<IDirect3DBaseTexture9>::Share(texture);
    TextureStores[stage] = storage;
    return D3D_OK;
}

// Detaches a copy of the smart pointer, so the caller receives its own reference and must release
// it, as COM expects. An empty stage gives back null.
HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (stage >= kMaxStages || !texture)
        return D3DERR_INVALIDCALL;
    *texture = ComPtr<IDirect3DBaseTexture9>(Textures[stage]).Detach();
    return D3D_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_VIEW:
        State.View = *matrix;
        // Direct3D lights are given in world space, so a new view matrix changes where they lie
        // relative to the camera; the light group goes stale along with the transforms.
        Bump(ugLights);
        break;
    case D3DTS_PROJECTION: State.Projection = *matrix; break;
    case D3DTS_WORLD: State.World = *matrix; break;
    default:
        // Returns before the Bump below, so a refused state dirties nothing. World matrices beyond
        // the first, such as D3DTS_WORLDMATRIX(1), end up here and are refused.
        if (state < D3DTS_TEXTURE0 || state > D3DTS_TEXTURE7)
            return D3DERR_INVALIDCALL;
        State.TextureTransform[state - D3DTS_TEXTURE0] = *matrix;
        break;
    }
    Bump(ugTransform);
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    if (!matrix)
        return D3DERR_INVALIDCALL;
    switch (state) {
    case D3DTS_VIEW: *matrix = State.View; return D3D_OK;
    case D3DTS_PROJECTION: *matrix = State.Projection; return D3D_OK;
    case D3DTS_WORLD: *matrix = State.World; return D3D_OK;
    default:
        if (state < D3DTS_TEXTURE0 || state > D3DTS_TEXTURE7)
            return D3DERR_INVALIDCALL;
        *matrix = State.TextureTransform[state - D3DTS_TEXTURE0];
        return D3D_OK;
    }
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    // A bytewise comparison is stricter than a float one: 0.0 and -0.0 count as different, which
    // costs only a redundant update.
    if (std::memcmp(&State.Material, material, sizeof *material) == 0)
        return D3D_OK;
    State.Material = *material;
    Bump(ugMaterial);
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material)
{
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = State.Material;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light)
{
    if (!light || index >= kMaxLightSlots)
        return D3DERR_INVALIDCALL;
    // Indices may arrive in any order. Setting light 5 in an empty list creates slots 0 to 5, and
    // GetLight then succeeds for the gaps too, returning the default light.
    if (index >= State.Lights.size())
        State.Lights.resize(index + 1, LightSlot{DefaultLight(), true, false});
    // Taken after the resize, which may move the slots and would leave an earlier reference
    // dangling.
    LightSlot& slot = State.Lights[index];
    // A rejected light leaves the slot dark rather than showing whatever it held before.
    slot.Valid = ValidLight(*light);
    // The slot's old Light and its Enabled flag survive a rejection: GetLight returns the last
    // accepted light, and a later valid SetLight makes an enabled slot shine again.
    if (!slot.Valid) {
        RefreshActiveLights();
        return D3DERR_INVALIDCALL;
    }
    slot.Light = *light;
    RefreshActiveLights();
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light)
{
    if (!light || index >= State.Lights.size())
        return D3DERR_INVALIDCALL;
    *light = State.Lights[index].Light;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable)
{
    if (index >= kMaxLightSlots)
        return D3DERR_INVALIDCALL;
    // Enabling a light that was never set is allowed and switches on the default one.
    if (index >= State.Lights.size())
        State.Lights.resize(index + 1, LightSlot{DefaultLight(), true, false});
    State.Lights[index].Enabled = enable != FALSE;
    RefreshActiveLights();
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable)
{
    if (!enable || index >= State.Lights.size())
        return D3DERR_INVALIDCALL;
    *enable = State.Lights[index].Enabled ? TRUE : FALSE;
    return D3D_OK;
}

// Rebuilds the list of lights in use and must run after any change to State.Lights. It keeps
// indices rather than pointers, so growing the light list does not invalidate it.
void Device::RefreshActiveLights()
{
    ActiveLights.clear();
    // Lower indices win: once kMaxActiveLights usable lights are found, the rest are left out
    // without an error.
    for (UINT i = 0; i < State.Lights.size() && ActiveLights.size() < kMaxActiveLights; ++i)
        if (State.Lights[i].Enabled && State.Lights[i].Valid)
            ActiveLights.push_back(i);
    // Marked dirty even if the same indices come out, since the data inside a slot may have
    // changed.
    Bump(ugLights);
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport)
{
    if (!viewport || viewport->Width == 0 || viewport->Height == 0)
        return D3DERR_INVALIDCALL;
    // Summed in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would give 1 and pass
    // the bounds check.
    const uint64_t right = uint64_t(viewport->X) + viewport->Width;
    const uint64_t bottom = uint64_t(viewport->Y) + viewport->Height;
    // Without a render target there is nothing to measure against, so only the size and depth
    // checks apply.
    if (Target && (right > Target->Width() || bottom > Target->Height()))
        return D3DERR_INVALIDCALL;
    if (!(viewport->MinZ >= 0 && viewport->MaxZ <= 1 && viewport->MinZ <= viewport->MaxZ))
        return D3DERR_INVALIDCALL;
    State.Viewport = *viewport;
    Bump(ugViewport);
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport)
{
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = State.Viewport;
    return D3D_OK;
}

// Covers the whole render target, or the back buffer when none is set, with full depth range. The
// scissor is reset along with it so that a rectangle from a previous target cannot reach past the
// new one.
void Device::ResetViewportToTarget()
{
    const UINT width = Target ? Target->Width() : BackWidth, height = Target ? Target->Height() : BackHeight;
    State.Viewport = D3DVIEWPORT9{0, 0, width, height, 0, 1};
    State.Scissor = RECT{0, 0, LONG(width), LONG(height)};
    Bump(ugViewport);
}

HRESULT Device::SetScissorRect(const RECT* rect)
{
    // Right and bottom are exclusive, so 0 to 640 is valid on a target 640 wide, while an empty or
    // inverted rectangle is refused.
    if (!rect || rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom)
        return D3DERR_INVALIDCALL;
    if (Target && (rect->right > LONG(Target->Width()) || rect->bottom > LONG(Target->Height())))
        return D3DERR_INVALIDCALL;
    State.Scissor = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect)
{
    if (!rect)
        return D3DERR_INVALIDCALL;
    *rect = State.Scissor;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf)
{
    State.SetVertexFormat(fvf);
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = State.FVF;
    return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride)
{
    if (stream != 0)
        return stream < 16 ? D3D_OK : D3DERR_INVALIDCALL; // other streams are never read
    // The cast yields null for a buffer that is not this implementation's own class; such a
    // buffer, or one from another device, is refused with the old binding kept. A null buffer is
    // valid and unbinds the stream.
    auto* impl = buffer ? dynamic_cast<VertexBufferImpl*>(buffer) : nullptr;
    if (buffer && (!impl || impl->Owner != this))
        return D3DERR_INVALIDCALL;
    Stream = ComPtr<IDirect3DVertexBuffer9>::Share(buffer);
    // Stream holds the COM object and StreamBuffer the same buffer as its concrete type, so both
    // must be set together.
    StreamBuffer = impl;
    StreamOffset = offsetInBytes;
    StreamStride = stride;
    return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices)
{
    // Same ownership rule as SetStreamSource: null unbinds, and an index buffer from elsewhere is
    // refused.
    auto* impl = indices ? dynamic_cast<IndexBufferImpl*>(indices) : nullptr;
    if (indices && (!impl || impl->Owner != this))
        return D3DERR_INVALIDCALL;
    Indices = ComPtr<IDirect3DIndexBuffer9>::Share(indices);
    IndexBuffer = impl;
    return D3D_OK;
}

// Scenes nest here, so a render target begun inside the frame's scene does not end it.
HRESULT Device::BeginScene()
{
    ++SceneDepth;
    return D3D_OK;
}

HRESULT Device::EndScene()
{
    // An EndScene with no open scene is an error; the check also keeps the depth from dropping
    // below zero.
    if (SceneDepth == 0)
        return D3DERR_INVALIDCALL;
    --SceneDepth;
    return D3D_OK;
}

void Device::SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP* ramp)
{
    if (!ramp)
        return;
    // Kept even when it is not applied, so GetGammaRamp returns the last ramp set in windowed mode
    // too.
    Gamma = *ramp;
    // SDL's gamma ramp affects the whole display, not just the window, so it is applied only in
    // fullscreen. The flag test also matches desktop fullscreen, whose flags include this bit.
    if (Window && (SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN))
        SDL_SetWindowGammaRamp(Window, Gamma.red, Gamma.green, Gamma.blue);
}

void Device::GetGammaRamp(UINT, D3DGAMMARAMP* ramp)
{
    if (ramp)
        *ramp = Gamma;
}

void Device::SimulateLoss() { Loss = lsLost; }

void Device::SetStateCaching(bool enabled)
{
    GL.Caching = enabled;
    // Runs for both on and off, so nothing remembered under the previous setting carries over.
    GL.Invalidate();
}

void Device::GetStatistics(D3D9Statistics* statistics)
{
    if (!statistics)
        return;
    *statistics = Stats;
    // These two counts are kept outside Stats, so they are filled into the caller's copy on each
    // call.
    statistics->GLStateChanges = GL.Changes;
    statistics->ProgramsBuilt = UINT(Programs.size());
}

// ProgramsBuilt does not return to zero here, because GetStatistics takes it from the size of
// Programs, which a reset leaves alone.
void Device::ResetStatistics()
{
    Stats = D3D9Statistics{};
    GL.Changes = 0;
}

std::string Device::DumpShaders()
{
    std::string text;
    for (const auto& [key, program] : Programs)
        text += "// vertex\n" + program->VertexText + "// fragment\n" + program->FragmentText + "\n";
    return text;
}

std::string Device::DumpResources()
{
    std::string text;
    for (const ResourceLink* link : Resources)
        link->Describe(text);
    return text;
}

// Resources holds plain pointers and owns nothing. A link must be unregistered before it is
// destroyed, or DumpResources would call Describe on a dead object.
void Device::Register(ResourceLink* link) { Resources.push_back(link); }

// Searches the whole list and removes every matching entry; a link that is not in it is ignored.
void Device::Unregister(ResourceLink* link) { std::erase(Resources, link); }
}
