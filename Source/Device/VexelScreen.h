// The screen: the one component that owns the Direct3D object and device.
//
// Owns: the Direct3D object, the device, the screen vertex buffer (32768 screen vertices,
// bound as stream 0; nothing draws from it) and the presentation parameters.
// Calls: the Direct3D-9-style device (Source/Platform/D3D9/D3D9.h); the engine only through the
// hooks it registers (log, volatile textures around a reset, display-mode check); the
// video and input components of the same owner after every device creation and reset;
// message boxes and Platform::Halt for fatal device errors.
// Reads: the window given with SetWindow (by default the owner form's), which must outlive
// the screen: the destructor moves it back to where it was at Initialize.
//
// Device kinds: rmHardware is the default GL driver, rmSoftware the more permissive retry;
// a screen without a window makes the headless device, which draws nothing. A hardware
// failure falls back to software once; no device at all is fatal (two boxes, exit code 1).
// Lost devices: BeginScene opens no scene while the device is lost and resets it, with the
// engine's render targets released and restored around it, once it can be reset.
#pragma once

#include "D3D9.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <functional>
#include <string>

enum TRenderMode
{
    rmHardware = 0,
    rmReference = 1,
    rmSoftware = 2
};
enum TPoolType
{
    plManaged = 0,
    plDefault = 1
};

// Screen-space vertex: pre-transformed position with rhw, ARGB colour, one coordinate pair.
struct TVexelScreenVertex
{
    float X = 0, Y = 0, Z = 0, RHW = 0;
    uint32_t Color = 0;
    float U = 0, V = 0;
};
static_assert(sizeof(TVexelScreenVertex) == 28, "screen vertices are 28 bytes");

constexpr DWORD kScreenVertexFVF = 0x144; // XYZRHW | DIFFUSE | TEX1
constexpr UINT kScreenVertexCount = 32768;

// Where the screen calls into the engine; the engine registers one.
class TVexelEngineHooks
{
public:
    virtual ~TVexelEngineHooks() = default;
    virtual void WriteLog(const std::string& text) = 0;
    // The texture cache's render targets and cube maps, around a device reset.
    virtual void ReleaseVolatile() = 0;
    virtual void RestoreVolatile() = 0;
    virtual bool DisplayModeExists(int32_t width, int32_t height, int32_t bpp) = 0;
};

// Not owned; nullptr unregisters (no engine: nothing is logged, every display mode exists).
void SetVexelEngineHooks(TVexelEngineHooks* hooks);
TVexelEngineHooks* GetVexelEngineHooks();

// Makes the Direct3D object for new screens; tests install a fake. nullptr restores
// Direct3DCreate9. The factory hands over one reference (or nullptr when it fails).
using TDirect3DFactory = std::function<IDirect3D9*(UINT sdkVersion)>;
void SetDirect3DFactory(TDirect3DFactory factory);

// Error codes of the screen's own (high half 0) for DisplayErrorMsg.
constexpr int64_t kErrorNoDirect3D = 0x82000001;
constexpr int64_t kErrorNoDevice = 0x08200003;

class TVexelScreen : public Platform::TComponent
{
public:
    // Sets the decimal separator to ".", makes the Direct3D object (fatal when it cannot)
    // and takes the owner form's window. Fires OnCreate (only if already assigned).
    explicit TVexelScreen(Platform::TComponent* owner);
    // Shows the cursor, finalizes, fires OnDestroy and moves the window back.
    ~TVexelScreen() override;

    TPoolType Pool = plManaged;
    float ScaleX = 1, ScaleY = 1;     // stored only
    int32_t CenterX = 0, CenterY = 0; // stored only
    int32_t OffsetX = 0, OffsetY = 0; // stored only
    float Rotation = 0;               // stored only
    uint8_t GetRed() const { return Red; }
    void SetRed(uint8_t value);
    uint8_t GetGreen() const { return Green; }
    void SetGreen(uint8_t value);
    uint8_t GetBlue() const { return Blue; }
    void SetBlue(uint8_t value);
    uint8_t GetAlpha() const { return Alpha; }
    void SetAlpha(uint8_t value);
    uint32_t GetColor() const { return Color; }
    // Stores the packed ARGB value and splits it into the four components.
    void SetColor(uint32_t value);
    bool ShowMouseCursor = true;
    TRenderMode RenderMode = rmSoftware;
    int32_t Width = 800, Height = 600;
    int32_t Getbpp() const { return Bpp; }
    // 32 stays 32, anything else becomes 16.
    void Setbpp(int32_t value) { Bpp = value == 32 ? 32 : 16; }
    bool ZBuffer = true, FullScreen = false, VSYNC = false;
    bool BackBufferAccess = false; // stored only
    int32_t BBCount = 0;
    IDirect3DDevice9* Device = nullptr; // nullptr before Initialize and after Finalize
    std::function<void(TVexelScreen&)> OnCreate, OnDestroy, OnInit, OnUnInit;

    // The current window becomes the previous one.
    void SetWindow(Platform::WindowHandle window);
    Platform::WindowHandle GetWindow() const { return Window; }
    Platform::WindowHandle GetPreviousWindow() const { return PreviousWindow; }
    // Saves the window's place and creates the device; every failure is fatal. Returns 0.
    int32_t Initialize();
    // Builds the presentation parameters and creates the device (hardware, then software);
    // no device at all is fatal. Returns 0, or the failing code of the capability read.
    HRESULT CreateDevice();
    // Resets the device with fresh parameters around the saved states and component hooks.
    // 1 without a device; the device's failure code at once when the reset fails.
    HRESULT Reset();
    // Flips FullScreen and resets (its result is not examined). Returns 0.
    int32_t ToggleFullScreen();
    bool IsReady() const { return DeviceReady && Initialized; }
    bool InScene() const { return Scene; }
    // Handles a lost device, else begins the scene.
    void BeginScene();
    // Clears the render target to a*2^24 + r*2^16 + g*2^8 + b, and depth to 1 and stencil to
    // 0 when ZBuffer. The device's result; INVALIDCALL without a device.
    HRESULT Clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // In a scene: ends it and presents the back buffer to the window.
    void EndScene();
    // Releases the components' hold, the vertex buffer, the device and the Direct3D object.
    void Finalize();
    // The 17 managed states: read from the device, write back, write the defaults.
    void SaveStates();
    void RestoreStates();
    void SetDefaultStates();
    // After every device creation and reset: unbinds stage 0, sets the gamma ramp, and
    // initialises every video and input component of the owner in component order.
    void InitializeComponents();
    // Before every reset and at Finalize: unbinds stage 0 and finalizes every video component.
    void FinalizeComponents();
    // Shows the message for the code in an "Error" box; kind 1 then shows "This application
    // will now exit." and ends the process with exit code 1. Returns the code otherwise.
    int64_t DisplayErrorMsg(int kind, int64_t errorCode);
    D3DPRESENT_PARAMETERS GetDeviceParam() const { return PresentParams; }
    // The Direct3D object (adapter identifier, display mode); nullptr once released.
    IDirect3D9* GetDirect3D() const { return Direct3D.Get(); }
    const D3DGAMMARAMP& GetGammaRamp() const { return GammaRamp; }

private:
    bool CreateWithFallback();
    HRESULT TryCreate(D3DDEVTYPE type, DWORD behaviour);
    void CreateVertexBuffer();
    void ReleaseDevice();
    D3DFORMAT DisplayFormat();
    void SaveWindowPlace();
    void RestoreWindowPlace();
    void ApplyCursor(bool show);
    void WriteLog(const std::string& text);
    void LinkComponentsOfOwner();

    ComPtr<IDirect3D9> Direct3D;
    ComPtr<IDirect3DDevice9> DeviceHolder;
    ComPtr<IDirect3DVertexBuffer9> VertexBuffer;
    D3DGAMMARAMP GammaRamp;
    uint32_t SavedStateValues[17] = {};
    Platform::WindowHandle Window = nullptr;
    Platform::WindowHandle PreviousWindow = nullptr;
    uint32_t SavedWindowStyle = 0;
    RECT SavedWindowRect;
    RECT SavedBorders;
    bool WindowPlaceSaved = false;
    bool Initialized = false;
    bool DeviceReady = false;
    bool Scene = false;
    uint32_t Color = 0xFFFFFFFFu;
    uint8_t Red = 255, Green = 255, Blue = 255, Alpha = 255;
    int32_t Bpp = 16;
    D3DCAPS9 Caps;
    D3DSURFACE_DESC BackBufferDesc;
    D3DPRESENT_PARAMETERS PresentParams;
};

// The screen's device; nullptr without a screen or before Initialize.
inline IDirect3DDevice9* DeviceOf(const TVexelScreen* screen) { return screen != nullptr ? screen->Device : nullptr; }

// Colour helpers. TColorToARGB: a framework colour up to 0xFFFFFF (red in the low byte)
// becomes opaque ARGB; larger values come back unchanged.
uint32_t TColorToARGB(uint32_t value);
// Resolves framework system colours (0x80000000 + index) first; alpha goes to the top byte.
uint32_t ColorToARGB(uint32_t value, uint8_t alpha);
uint32_t RGBAToARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Texel helpers on mip level 0 of R8G8B8, A8R8G8B8, X8R8G8B8, R5G6B5 and A4R4G4B4 textures;
// one lock per call. Other formats are locked but not touched. A texel outside the level,
// or a level that cannot be described or locked, is neither written nor read: the getter
// then gives r = g = b = 0 and leaves a alone (as it does for formats without alpha).
void SetTexturePixel(IDirect3DTexture9* texture, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void GetTexturePixel(IDirect3DTexture9* texture, int x, int y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);

// Rounds halves away from zero, also values less than 0.00005 short of a half.
int64_t RoundHalfAway(long double x);
