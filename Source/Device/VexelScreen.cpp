/*
 * Runs the life of a Direct3D 9 device for a window: makes the Direct3D object, creates the device
 * with a software fallback, carries it across resets and presents frames. Initialize saves the
 * window's place and enters CreateDevice; after that a frame is BeginScene, drawing through
 * Device, then EndScene. Creation and reset share the presentation parameters, the vertex buffer
 * setup and the component passes, and saved state values bridge a reset. Initialized and
 * DeviceReady gate new scenes, while Scene pairs EndScene with a begun one. The colour conversions
 * at the end are free functions that need no screen.
 */
#include "VexelScreen.h"

#include "PlatformApplication.h"
#include "PlatformForm.h"
#include "PlatformMessageBox.h"
#include "VexelInput.h"
#include "VexelPrimitives.h"
#include "VexelVideo.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale>

namespace
{
TVexelEngineHooks* EngineHooks = nullptr;
TDirect3DFactory Direct3DFactory;

constexpr UINT kDirect3DSdkValue = 0x80000020;
// 32768 vertices of 28 bytes make 917504 bytes.
constexpr UINT kScreenBufferBytes = kScreenVertexCount * sizeof(TVexelScreenVertex);
constexpr UINT kScreenVertexStride = sizeof(TVexelScreenVertex);

enum TStateKind
{
    skRender,
    skStage,
    skSampler
};

// State is a plain DWORD because three different Direct3D enumerations share the column; Kind
// decides which one it is cast back to. A row's position is also its slot in SavedStateValues, so
// the table and that array must keep the same length.
struct ManagedState
{
    TStateKind Kind;
    DWORD State;
    DWORD Default;
};

// The 17 states the screen writes at creation and keeps across a reset, in their order.
constexpr ManagedState kManagedStates[17] = {
    {skRender, D3DRS_LIGHTING, FALSE},
    {skRender, D3DRS_LASTPIXEL, TRUE},
    {skRender, D3DRS_CULLMODE, D3DCULL_NONE},
    {skRender, D3DRS_ZENABLE, D3DZB_TRUE},
    {skRender, D3DRS_ALPHABLENDENABLE, TRUE},
    {skRender, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {skRender, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
    {skRender, D3DRS_DITHERENABLE, FALSE},
    {skStage, D3DTSS_COLOROP, D3DTOP_MODULATE},
    {skStage, D3DTSS_COLORARG1, D3DTA_TEXTURE},
    {skStage, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {skStage, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
    {skStage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    {skStage, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {skSampler, D3DSAMP_MAGFILTER, D3DTEXF_NONE},
    {skSampler, D3DSAMP_MINFILTER, D3DTEXF_NONE},
    {skRender, D3DRS_FILLMODE, D3DFILL_SOLID},
};

// Stage and sampler states go to index 0, the one texture stage the screen manages.
void WriteState(IDirect3DDevice9* device, const ManagedState& state, DWORD value)
{
    switch (state.Kind) {
    case skRender: device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state.State), value); break;
    case skStage: device->SetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(state.State), value); break;
    case skSampler: device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(state.State), value); break;
    }
}

DWORD ReadState(IDirect3DDevice9* device, const ManagedState& state)
{
    // Starting from 0 gives a defined result even when the getter fails and writes nothing.
    DWORD value = 0;
    switch (state.Kind) {
    case skRender: device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state.State), &value); break;
    case skStage: device->GetTextureStageState(0, static_cast<D3DTEXTURESTAGESTATETYPE>(state.State), &value); break;
    case skSampler: device->GetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(state.State), &value); break;
    }
    return value;
}

// The 64-bit code keeps two ranges apart. A failing HRESULT is negative and widens with a high
// half of ones, whereas the screen's own codes have a high half of zero, so the two cannot be
// mistaken for one another. The HRESULT constants are widened by the same cast that Initialize
// uses, which is what makes the comparisons match.
const char* ErrorMessage(int64_t code)
{
    if (code == kErrorNoDirect3D)
        return "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
               "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
               "was compiled with header files that match\nthe installed DirectX DLLs.";
    if (code == kErrorNoDevice)
        return "Could not find any compatible Direct3D\ndevices.";
    if (code == static_cast<int64_t>(E_OUTOFMEMORY))
        return "Not enough memory.";
    if (code == static_cast<int64_t>(D3DERR_OUTOFVIDEOMEMORY))
        return "Not enough video memory.";
    return "Generic application error.";
}

void ShowErrorBox(const std::string& text)
{
    Platform::ShowMessageBox("Error", text, Platform::MessageBoxKind::mkError, Platform::MessageBoxButtons::mbOkCancel);
}

// Sets the decimal separator of formatting and parsing to "." for the whole process.
void UseFullStopForDecimals()
{
    // The C library and the C++ library hold separate locales, so both are set. The second call
    // copies the current global locale and replaces just its numeric facets, leaving the other
    // categories alone; streams built earlier keep the locale they had.
    std::setlocale(LC_NUMERIC, "C");
    std::locale::global(std::locale(std::locale(), std::locale::classic(), std::locale::numeric));
}

// An empty std::function tests false, which is how a nullptr factory leads back to
// Direct3DCreate9. The caller takes over the one reference returned.
IDirect3D9* MakeDirect3D()
{
    return Direct3DFactory ? Direct3DFactory(kDirect3DSdkValue) : Direct3DCreate9(kDirect3DSdkValue);
}
}

void SetVexelEngineHooks(TVexelEngineHooks* hooks) { EngineHooks = hooks; }
TVexelEngineHooks* GetVexelEngineHooks() { return EngineHooks; }
void SetDirect3DFactory(TDirect3DFactory factory) { Direct3DFactory = std::move(factory); }

TVexelScreen::TVexelScreen(Platform::TComponent* owner) : Platform::TComponent(owner)
{
    UseFullStopForDecimals();
    // An owner that is not a form leaves Window null, and TryCreate then asks for the headless
    // device unless SetWindow supplies a window first.
    if (auto* form = dynamic_cast<Platform::TForm*>(owner))
        Window = form->Handle;
    // Starting with both handles equal means a later ToggleFullScreen has a handle to go back to,
    // even if SetWindow was never called.
    PreviousWindow = Window;
    Direct3D = ComPtr<IDirect3D9>::Attach(MakeDirect3D());
    if (!Direct3D)
        DisplayErrorMsg(1, kErrorNoDirect3D);
    for (int i = 0; i < 256; ++i) {
        // A linear ramp: entry 128 becomes 32768, and the last, 255, becomes 65280, which still
        // fits a WORD.
        const auto entry = static_cast<WORD>(i * 256);
        GammaRamp.red[i] = GammaRamp.green[i] = GammaRamp.blue[i] = entry;
    }
    LinkComponentsOfOwner();
    if (OnCreate)
        OnCreate(*this);
}

TVexelScreen::~TVexelScreen()
{
    // The order matters: Finalize fires OnUnInit and releases the device before OnDestroy runs, so
    // an OnDestroy handler finds Device null. The window is moved last, when no full-screen device
    // can still be holding it.
    ApplyCursor(true);
    Finalize();
    if (OnDestroy)
        OnDestroy(*this);
    RestoreWindowPlace();
}

// The framework announces a new component to its owner's components while the new one is
// still being made, too early to tell what it is. So the links are made from the side of
// the newer component: a screen links the empty vertex stores already on its owner here,
// and video components and vertex stores link the screens before them in their own
// constructors.
void TVexelScreen::LinkComponentsOfOwner()
{
    Platform::TComponent* parent = GetOwner();
    if (parent == nullptr)
        return;
    for (int i = 0; i < parent->ComponentCount(); ++i) {
        auto* primitives = dynamic_cast<TVexelPrimitives*>(parent->GetComponent(i));
        // A component that already has a screen keeps it, so with several screens on one owner the
        // first to claim a component wins.
        if (primitives != nullptr && primitives->GetVexelScreen() == nullptr)
            primitives->SetVexelScreen(this);
        auto* video = dynamic_cast<TVexelVideo*>(parent->GetComponent(i));
        if (video != nullptr && video->GetVexelScreen() == nullptr)
            video->SetVexelScreen(this);
    }
}

// The four component setters repack Color from all the components, so the packed and split forms
// stay in step. From opaque white, a red of 0 gives 0xFF00FFFF.
void TVexelScreen::SetRed(uint8_t value)
{
    Red = value;
    Color = RGBAToARGB(Red, Green, Blue, Alpha);
}

void TVexelScreen::SetGreen(uint8_t value)
{
    Green = value;
    Color = RGBAToARGB(Red, Green, Blue, Alpha);
}

void TVexelScreen::SetBlue(uint8_t value)
{
    Blue = value;
    Color = RGBAToARGB(Red, Green, Blue, Alpha);
}

void TVexelScreen::SetAlpha(uint8_t value)
{
    Alpha = value;
    Color = RGBAToARGB(Red, Green, Blue, Alpha);
}

void TVexelScreen::SetColor(uint32_t value)
{
    Color = value;
    // The casts keep the low byte of the shifted value: 0x80402010 splits into red 0x40, green
    // 0x20, blue 0x10 and alpha 0x80.
    Red = static_cast<uint8_t>(value >> 16);
    Green = static_cast<uint8_t>(value >> 8);
    Blue = static_cast<uint8_t>(value);
    Alpha = static_cast<uint8_t>(value >> 24);
}

void TVexelScreen::SetWindow(Platform::WindowHandle window)
{
    // A null current window is not recorded, so PreviousWindow keeps the last real handle.
    if (Window != nullptr)
        PreviousWindow = Window;
    Window = window;
}

void TVexelScreen::WriteLog(const std::string& text)
{
    if (EngineHooks != nullptr)
        EngineHooks->WriteLog(text);
}

void TVexelScreen::ApplyCursor(bool show)
{
    // The cursor is touched only while SDL's video subsystem is running, because the destructor
    // and the error path can get here without it.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void TVexelScreen::SaveWindowPlace()
{
    if (Window == nullptr)
        return;
    SavedWindowStyle = SDL_GetWindowFlags(Window);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(Window, &x, &y);
    SDL_GetWindowSize(Window, &w, &h);
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL reports failure with a nonzero result, for instance where borders are not supported; the
    // outer rectangle then equals the client area.
    if (SDL_GetWindowBordersSize(Window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    SavedBorders = {left, top, right, bottom};
    // SDL positions and sizes describe the client area, so the borders are added to get the outer
    // rectangle. A client area of 800 by 600 at (100, 100) with borders of 8 left, right and
    // bottom and 31 on top is saved as (92, 69)-(908, 708). RestoreWindowPlace subtracts the same
    // borders and arrives at (100, 100) and 800 by 600 again.
    SavedWindowRect = {x - left, y - top, x + w + right, y + h + bottom};
    WindowPlaceSaved = true;
}

// Moves and sizes the window to the saved outer rectangle, not topmost, and shows it.
// Nothing to restore before Initialize has saved a place.
void TVexelScreen::RestoreWindowPlace()
{
    if (Window == nullptr || !WindowPlaceSaved)
        return;
    const RECT& r = SavedWindowRect;
    const RECT& b = SavedBorders;
    SDL_SetWindowPosition(Window, r.left + b.left, r.top + b.top);
    SDL_SetWindowSize(Window, std::max(1, (r.right - r.left) - b.left - b.right),
                      std::max(1, (r.bottom - r.top) - b.top - b.bottom));
    SDL_SetWindowAlwaysOnTop(Window, SDL_FALSE);
    SDL_ShowWindow(Window);
}

int32_t TVexelScreen::Initialize()
{
    if (!Direct3D)
        DisplayErrorMsg(1, kErrorNoDirect3D);
    // The place is saved before the device exists, since creating a full-screen device may move or
    // resize the window.
    SaveWindowPlace();
    const HRESULT result = CreateDevice();
    // A failed device creation has already ended the process inside CreateDevice, so the code that
    // arrives here is that of the capability read.
    if (FAILED(result)) {
        Direct3D.Reset();
        DisplayErrorMsg(1, static_cast<int64_t>(result));
    }
    ApplyCursor(ShowMouseCursor);
    Initialized = true;
    return 0;
}

D3DFORMAT TVexelScreen::DisplayFormat()
{
    D3DDISPLAYMODE mode;
    if (Direct3D)
        Direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
    return mode.Format;
}

HRESULT TVexelScreen::CreateDevice()
{
    // Drops a device from an earlier call first, so that a repeated call does not try to create a
    // second one beside it.
    ReleaseDevice();
    const bool modeFound = EngineHooks == nullptr || EngineHooks->DisplayModeExists(Width, Height, Bpp);
    // The parameters live in a member because Reset rewrites just some of them; the swap effect,
    // device window and depth format set here carry over to later resets.
    PresentParams = D3DPRESENT_PARAMETERS{};
    PresentParams.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    PresentParams.SwapEffect = D3DSWAPEFFECT_DISCARD;
    PresentParams.hDeviceWindow = Window;
    if (FullScreen && !modeFound) {
        std::fputc('\a', stderr); // the system beep; Width and Height keep their values
        PresentParams.BackBufferWidth = 800;
        PresentParams.BackBufferHeight = 600;
    } else {
        // Clamping comes before the cast because a negative size would turn into a huge unsigned
        // one. For a windowed device, Direct3D takes a zero size from the window's client area.
        PresentParams.BackBufferWidth = static_cast<UINT>(std::max(Width, 0));
        PresentParams.BackBufferHeight = static_cast<UINT>(std::max(Height, 0));
    }
    PresentParams.Windowed = FullScreen ? FALSE : TRUE;
    PresentParams.MultiSampleType = D3DMULTISAMPLE_NONE;
    PresentParams.EnableAutoDepthStencil = ZBuffer ? TRUE : FALSE;
    PresentParams.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FullScreen) {
        PresentParams.BackBufferFormat = Bpp == 16 ? D3DFMT_R5G6B5 : D3DFMT_A8R8G8B8;
        // The field itself is raised, so BBCount reads at least 1 after a full-screen creation or
        // reset.
        BBCount = std::max(BBCount, 1);
        PresentParams.BackBufferCount = static_cast<UINT>(BBCount);
        PresentParams.PresentationInterval = VSYNC ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    } else {
        PresentParams.BackBufferFormat = DisplayFormat();
        PresentParams.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    }
    PresentParams.FullScreen_RefreshRateInHz = 0;

    if (!CreateWithFallback()) {
        Direct3D.Reset();
        DisplayErrorMsg(1, kErrorNoDevice); // does not return
        return E_FAIL;
    }
    const HRESULT capsResult = Device->GetDeviceCaps(&Caps);
    if (FAILED(capsResult)) {
        // Device goes back to null here, so nothing can go on using a device whose capabilities
        // are unknown.
        ReleaseDevice();
        Direct3D.Reset();
        return capsResult;
    }
    ComPtr<IDirect3DSurface9> backBuffer;
    if (SUCCEEDED(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf())) &&
        backBuffer)
        backBuffer->GetDesc(&BackBufferDesc);
    // The reference is dropped before any handler runs: Direct3D 9 refuses to reset a device while
    // the application still holds its back buffer.
    backBuffer.Reset();

    // Both flags are set before the component pass and OnInit, so code called from there already
    // sees IsReady as true.
    Initialized = true;
    DeviceReady = true;
    SetDefaultStates();
    CreateVertexBuffer();
    InitializeComponents();
    if (OnInit)
        OnInit(*this);
    return D3D_OK;
}

HRESULT TVexelScreen::TryCreate(D3DDEVTYPE type, DWORD behaviour)
{
    if (!Direct3D)
        return D3DERR_NOTAVAILABLE;
    // Without a window there is nothing to show: the headless device keeps the state.
    if (Window == nullptr)
        type = D3DDEVTYPE_NULLREF;
    IDirect3DDevice9* created = nullptr;
    const HRESULT result =
        Direct3D->CreateDevice(D3DADAPTER_DEFAULT, type, Window, behaviour, &PresentParams, &created);
    if (FAILED(result) || created == nullptr) {
        if (created != nullptr)
            created->Release();
        return FAILED(result) ? result : E_FAIL;
    }
    // DeviceHolder owns the reference and Device is a plain pointer to the same object for
    // callers, so the two must be set and cleared together.
    DeviceHolder = ComPtr<IDirect3DDevice9>::Attach(created);
    Device = created;
    return D3D_OK;
}

// Hardware first when asked for; one retry with software vertex processing.
bool TVexelScreen::CreateWithFallback()
{
    // Reference and software modes get a single attempt with no log entry. Software mode still
    // uses the HAL device; what changes is that vertices are processed on the CPU.
    if (RenderMode != rmHardware) {
        const D3DDEVTYPE type = RenderMode == rmReference ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
        return SUCCEEDED(TryCreate(type, D3DCREATE_SOFTWARE_VERTEXPROCESSING));
    }
    if (SUCCEEDED(TryCreate(D3DDEVTYPE_HAL, D3DCREATE_HARDWARE_VERTEXPROCESSING)))
        return true;
    WriteLog("Unable to initialize in hardware mode: trying software mode!");
    // The downgrade is stored in the property, so a later CreateDevice goes straight to software
    // and does not repeat the failed hardware attempt.
    RenderMode = rmSoftware;
    if (SUCCEEDED(TryCreate(D3DDEVTYPE_HAL, D3DCREATE_SOFTWARE_VERTEXPROCESSING)))
        return true;
    WriteLog("Unable to initialize software mode!");
    return false;
}

// Created in the pool the Pool property names; its result is not examined.
void TVexelScreen::CreateVertexBuffer()
{
    if (Device == nullptr)
        return;
    // Direct3D 9 does not allow dynamic usage in the managed pool, so that flag goes with the
    // default pool alone.
    const bool managed = Pool == plManaged;
    const DWORD usage = managed ? D3DUSAGE_WRITEONLY : (D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
    const D3DPOOL pool = managed ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
    Device->CreateVertexBuffer(kScreenBufferBytes, usage, kScreenVertexFVF, pool, VertexBuffer.ReleaseAndGetAddressOf(),
                               nullptr);
    // A device reset clears the vertex format and stream binding, so they are set here with the
    // buffer and not once at creation.
    Device->SetFVF(kScreenVertexFVF);
    Device->SetStreamSource(0, VertexBuffer.Get(), 0, kScreenVertexStride);
}

void TVexelScreen::ReleaseDevice()
{
    // The plain pointer is cleared before the reference is released, so Device does not point at a
    // destroyed object while the release runs.
    Device = nullptr;
    DeviceHolder.Reset();
}

int64_t TVexelScreen::DisplayErrorMsg(int kind, int64_t errorCode)
{
    // The cursor may have been hidden by ShowMouseCursor, and the user needs it to answer the box.
    ApplyCursor(true);
    ShowErrorBox(ErrorMessage(errorCode));
    if (kind == 1) {
        ShowErrorBox("This application will now exit.");
        Platform::Halt(1);
    }
    return errorCode;
}

void TVexelScreen::BeginScene()
{
    if (Device == nullptr)
        return;
    // There are three outcomes besides success. A lost device cannot be reset yet, so the frame is
    // skipped and the next call asks again. A device that can be reset spends this call on the
    // reset, and the scene opens on a later call. Any other failure also skips the frame.
    const HRESULT level = Device->TestCooperativeLevel();
    if (level == D3DERR_DEVICELOST)
        return;
    if (level == D3DERR_DEVICENOTRESET) {
        // Resources in the default pool make a Direct3D 9 reset fail, so the engine has to let go
        // of its own first. They are restored only after a successful reset; otherwise the next
        // call that finds the device ready for a reset starts over.
        if (EngineHooks != nullptr)
            EngineHooks->ReleaseVolatile();
        if (SUCCEEDED(Reset()) && EngineHooks != nullptr)
            EngineHooks->RestoreVolatile();
        return;
    }
    if (FAILED(level))
        return;
    if (Initialized && DeviceReady) {
        Device->BeginScene();
        Scene = true;
    }
}

HRESULT TVexelScreen::Clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (Device == nullptr)
        return D3DERR_INVALIDCALL;
    // Direct3D rejects a depth clear when no depth buffer is attached, so the flag follows
    // ZBuffer, the same switch that requests the buffer at creation.
    const DWORD flags = ZBuffer ? (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : D3DCLEAR_TARGET;
    return Device->Clear(0, nullptr, flags, RGBAToARGB(r, g, b, a), 1.0f, 0);
}

void TVexelScreen::EndScene()
{
    if (!Scene)
        return;
    // The flag is cleared before the device check, so a scene whose device has gone is not left
    // marked as open. A call without a begun scene presents nothing.
    Scene = false;
    if (Device == nullptr)
        return;
    Device->EndScene();
    // The result is not looked at here; if the device was lost, TestCooperativeLevel reports it at
    // the next BeginScene.
    Device->Present(nullptr, nullptr, Window, nullptr);
}

HRESULT TVexelScreen::Reset()
{
    if (Device == nullptr)
        return 1;
    // A reset returns the device's states to their defaults, so they are read first and written
    // back by RestoreStates afterwards. The components, the vertex buffer and whatever OnUnInit
    // handlers hold must also be released before Device->Reset, which fails while default-pool
    // resources remain.
    SaveStates();
    FinalizeComponents();
    VertexBuffer.Reset();
    if (OnUnInit)
        OnUnInit(*this);
    // FinalizeComponents has already unbound stage 0, but an OnUnInit handler has run since and
    // may have bound a texture.
    Device->SetTexture(0, nullptr);

    PresentParams.Windowed = FullScreen ? FALSE : TRUE;
    PresentParams.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    PresentParams.BackBufferWidth = static_cast<UINT>(std::max(Width, 0));
    PresentParams.BackBufferHeight = static_cast<UINT>(std::max(Height, 0));
    if (FullScreen) {
        PresentParams.BackBufferFormat = Bpp == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        BBCount = std::max(BBCount, 1);
        PresentParams.BackBufferCount = static_cast<UINT>(BBCount);
    } else {
        PresentParams.BackBufferFormat = DisplayFormat();
    }
    PresentParams.FullScreen_RefreshRateInHz = 0;
    PresentParams.PresentationInterval = VSYNC ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;

    const HRESULT result = Device->Reset(&PresentParams);
    if (FAILED(result))
        return result;
    ApplyCursor(ShowMouseCursor);
    // The rebuild mirrors CreateDevice: buffer, states, components, then OnInit, so a handler
    // finds the components initialised. The states come from the saved values, which keeps changes
    // made since creation.
    CreateVertexBuffer();
    RestoreStates();
    InitializeComponents();
    if (OnInit)
        OnInit(*this);
    return D3D_OK;
}

int32_t TVexelScreen::ToggleFullScreen()
{
    // IsReady is false throughout the switch, so handlers fired by Reset can tell that the device
    // is in transition, and a BeginScene made from one opens no scene.
    DeviceReady = false;
    FullScreen = !FullScreen;
    Reset();
    if (!FullScreen)
        RestoreWindowPlace();
    // The argument is passed by value, so SetWindow exchanges the two handles. When they are
    // equal, as after construction, nothing changes.
    SetWindow(PreviousWindow);
    Initialized = true;
    DeviceReady = true;
    return 0;
}

void TVexelScreen::Finalize()
{
    // The flags drop first, so IsReady is already false while components and OnUnInit handlers
    // release their resources.
    DeviceReady = false;
    Initialized = false;
    if (Device == nullptr)
        return;
    FinalizeComponents();
    if (OnUnInit)
        OnUnInit(*this);
    VertexBuffer.Reset();
    ReleaseDevice();
    // With the Direct3D object gone, a later Initialize on this screen ends in the fatal error
    // path. When there was no device, the early return above keeps the object and Initialize can
    // still succeed.
    Direct3D.Reset();
}

void TVexelScreen::SaveStates()
{
    if (Device == nullptr)
        return;
    for (size_t i = 0; i < std::size(kManagedStates); ++i)
        SavedStateValues[i] = ReadState(Device, kManagedStates[i]);
}

void TVexelScreen::RestoreStates()
{
    if (Device == nullptr)
        return;
    for (size_t i = 0; i < std::size(kManagedStates); ++i)
        WriteState(Device, kManagedStates[i], SavedStateValues[i]);
}

void TVexelScreen::SetDefaultStates()
{
    if (Device == nullptr)
        return;
    for (const ManagedState& state : kManagedStates)
        WriteState(Device, state, state.Default);
}

void TVexelScreen::InitializeComponents()
{
    if (Device != nullptr) {
        Device->SetTexture(0, nullptr);
        Device->SetGammaRamp(0, D3DSGR_CALIBRATE, &GammaRamp);
    }
    Platform::TComponent* parent = GetOwner();
    if (parent == nullptr)
        return;
    // The device and its states must be in place by now, since video components are initialised
    // against them. Input components are initialised again after a reset although
    // FinalizeComponents does not visit them, so their Initialize has to cope with being repeated.
    for (int i = 0; i < parent->ComponentCount(); ++i) {
        Platform::TComponent* component = parent->GetComponent(i);
        if (auto* video = dynamic_cast<TVexelVideo*>(component))
            video->Initialize();
        else if (auto* input = dynamic_cast<TVexelInput*>(component))
            input->Initialize();
    }
}

void TVexelScreen::FinalizeComponents()
{
    // Unbinding comes before the components finalize, because a bound texture is kept alive by the
    // device's own reference.
    if (Device != nullptr)
        Device->SetTexture(0, nullptr);
    Platform::TComponent* parent = GetOwner();
    if (parent == nullptr)
        return;
    for (int i = 0; i < parent->ComponentCount(); ++i) {
        if (auto* video = dynamic_cast<TVexelVideo*>(parent->GetComponent(i)))
            video->Finalize();
    }
}

uint32_t TColorToARGB(uint32_t value)
{
    // The size of the value decides its layout. 0x112233 is read with red in the low byte and
    // becomes 0xFF332211, while 0xFFFFFFFF passes through as ARGB. An ARGB value with zero alpha
    // falls in the first range: 0x00FF0000 comes back as opaque blue, 0xFF0000FF.
    if (value > 0xFFFFFFu)
        return value;
    const uint32_t red = value & 0xFFu;
    const uint32_t green = (value >> 8) & 0xFFu;
    const uint32_t blue = (value >> 16) & 0xFFu;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

namespace
{
// The framework's system colours (0x80000000 + index) in the classic desktop scheme,
// in its blue-green-red layout.
constexpr uint32_t BGR(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }
// The position in the table is the system colour index, so entries cannot be reordered or removed.
// There are 31, for indexes 0 to 30.
constexpr uint32_t kSystemColours[] = {
    BGR(212, 208, 200), BGR(58, 110, 165),  BGR(10, 36, 106),   BGR(128, 128, 128), BGR(212, 208, 200),
    BGR(255, 255, 255), BGR(0, 0, 0),       BGR(0, 0, 0),       BGR(0, 0, 0),       BGR(255, 255, 255),
    BGR(212, 208, 200), BGR(212, 208, 200), BGR(128, 128, 128), BGR(10, 36, 106),   BGR(255, 255, 255),
    BGR(212, 208, 200), BGR(128, 128, 128), BGR(128, 128, 128), BGR(0, 0, 0),       BGR(212, 208, 200),
    BGR(255, 255, 255), BGR(64, 64, 64),    BGR(212, 208, 200), BGR(0, 0, 0),       BGR(255, 255, 225),
    BGR(0, 0, 0),       BGR(0, 0, 128),     BGR(166, 202, 240), BGR(192, 192, 192), BGR(49, 106, 197),
    BGR(236, 233, 216),
};

// The framework's colour-to-RGB conversion: system colours resolved, others unchanged.
uint32_t ColorToRGB(uint32_t value)
{
    if ((value & 0x80000000u) == 0)
        return value;
    // Just the low byte selects the entry: 0x80000005 gives white, and an index of 31 or more
    // gives black.
    const uint32_t index = value & 0xFFu;
    return index < std::size(kSystemColours) ? kSystemColours[index] : 0;
}
}

uint32_t ColorToARGB(uint32_t value, uint8_t alpha)
{
    // 0x80000001 resolves to (58, 110, 165), and with alpha 128 the result is 0x803A6EA5. Unlike
    // TColorToARGB, a value above 0xFFFFFF is not passed through; its top byte is replaced by
    // alpha.
    const uint32_t rgb = ColorToRGB(value);
    return RGBAToARGB(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16),
                      alpha);
}

uint32_t RGBAToARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // The components are widened before shifting because a uint8_t promotes to signed int, where
    // 255 shifted left by 24 does not fit.
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}
