// STAND-IN for the screen component: the agreed public API with no device behind it
// (Initialize makes the screen ready without creating a Direct3D device, BeginScene and
// EndScene only track the scene). The device layer's real screen replaces this module.
//
// The screen never includes engine headers; it reaches the engine through the hooks the
// engine registers with SetVexelEngineHooks (nullptr: no engine).
#pragma once

#include "D3D9.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <functional>
#include <string>

enum TRenderMode { rmHardware = 0, rmReference = 1, rmSoftware = 2 };
enum TPoolType { plManaged = 0, plDefault = 1 };

class TVexelEngineHooks
{
public:
    virtual ~TVexelEngineHooks() = default;
    virtual void WriteLog(const std::string& text) = 0;
    virtual void ReleaseVolatile() = 0;
    virtual void RestoreVolatile() = 0;
    virtual bool DisplayModeExists(int32_t width, int32_t height, int32_t bpp) = 0;
};

// Not owned; nullptr unregisters.
void SetVexelEngineHooks(TVexelEngineHooks* hooks);
TVexelEngineHooks* GetVexelEngineHooks();

class TVexelScreen : public Platform::TComponent
{
public:
    explicit TVexelScreen(Platform::TComponent* owner);
    ~TVexelScreen() override;

    TPoolType Pool = plManaged;
    float ScaleX = 1, ScaleY = 1;
    int32_t CenterX = 0, CenterY = 0, OffsetX = 0, OffsetY = 0;
    float Rotation = 0;
    uint8_t GetRed() const;
    void SetRed(uint8_t value);
    uint8_t GetGreen() const;
    void SetGreen(uint8_t value);
    uint8_t GetBlue() const;
    void SetBlue(uint8_t value);
    uint8_t GetAlpha() const;
    void SetAlpha(uint8_t value);
    bool ShowMouseCursor = true;
    TRenderMode RenderMode = rmHardware;
    int32_t Width = 640, Height = 480;
    int32_t Getbpp() const { return Bpp; }
    void Setbpp(int32_t value) { Bpp = value == 32 ? 32 : 16; }
    bool ZBuffer = true, FullScreen = false, VSYNC = false, BackBufferAccess = false;
    int32_t BBCount = 1;
    IDirect3DDevice9* Device = nullptr;
    std::function<void(TVexelScreen&)> OnCreate, OnDestroy, OnInit, OnUnInit;

    void SetWindow(Platform::WindowHandle window) { Window = window; }
    // Makes the screen ready; 0 on success.
    int32_t Initialize();
    HRESULT CreateDevice();
    HRESULT Reset();
    int32_t ToggleFullScreen();
    bool IsReady() const { return Ready; }
    bool InScene() const { return Scene; }
    void BeginScene();
    HRESULT Clear(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void EndScene();
    // Runs OnUnInit and leaves the screen not ready.
    void Finalize();
    void SaveStates() {}
    void RestoreStates() {}
    void SetDefaultStates() {}
    void InitializeComponents() {}
    void FinalizeComponents() {}
    int64_t DisplayErrorMsg(int kind, int64_t errorCode);
    D3DPRESENT_PARAMETERS GetDeviceParam() const;
    IDirect3D9* GetDirect3D() const { return nullptr; }

private:
    Platform::WindowHandle Window = nullptr;
    uint32_t Color = 0xFF000000u;
    int32_t Bpp = 16;
    bool Ready = false;
    bool Scene = false;
};

uint32_t TColorToARGB(uint32_t value);
uint32_t ColorToARGB(uint32_t value, uint8_t alpha);
uint32_t RGBAToARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void SetTexturePixel(IDirect3DTexture9* texture, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void GetTexturePixel(IDirect3DTexture9* texture, int x, int y, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a);
int64_t RoundHalfAway(long double x);
