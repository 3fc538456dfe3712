#include "VexelScreen.h"

#include <cmath>

namespace
{
TVexelEngineHooks* EngineHooks = nullptr;

uint8_t Channel(uint32_t color, int shift) { return static_cast<uint8_t>((color >> shift) & 0xFFu); }

uint32_t WithChannel(uint32_t color, int shift, uint8_t value)
{
    return (color & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}
}

void SetVexelEngineHooks(TVexelEngineHooks* hooks) { EngineHooks = hooks; }
TVexelEngineHooks* GetVexelEngineHooks() { return EngineHooks; }

TVexelScreen::TVexelScreen(Platform::TComponent* owner) : Platform::TComponent(owner)
{
    if (OnCreate)
        OnCreate(*this);
}

TVexelScreen::~TVexelScreen()
{
    if (Ready)
        Finalize();
}

uint8_t TVexelScreen::GetRed() const { return Channel(Color, 16); }
void TVexelScreen::SetRed(uint8_t value) { Color = WithChannel(Color, 16, value); }
uint8_t TVexelScreen::GetGreen() const { return Channel(Color, 8); }
void TVexelScreen::SetGreen(uint8_t value) { Color = WithChannel(Color, 8, value); }
uint8_t TVexelScreen::GetBlue() const { return Channel(Color, 0); }
void TVexelScreen::SetBlue(uint8_t value) { Color = WithChannel(Color, 0, value); }
uint8_t TVexelScreen::GetAlpha() const { return Channel(Color, 24); }
void TVexelScreen::SetAlpha(uint8_t value) { Color = WithChannel(Color, 24, value); }

int32_t TVexelScreen::Initialize()
{
    Ready = true;
    if (OnInit)
        OnInit(*this);
    return 0;
}

HRESULT TVexelScreen::CreateDevice() { return D3D_OK; }

HRESULT TVexelScreen::Reset() { return D3D_OK; }

int32_t TVexelScreen::ToggleFullScreen()
{
    FullScreen = !FullScreen;
    return 0;
}

void TVexelScreen::BeginScene()
{
    if (Ready && !Scene)
        Scene = true;
}

HRESULT TVexelScreen::Clear(uint8_t, uint8_t, uint8_t, uint8_t) { return Scene ? D3D_OK : D3DERR_INVALIDCALL; }

void TVexelScreen::EndScene() { Scene = false; }

void TVexelScreen::Finalize()
{
    Scene = false;
    Ready = false;
    if (OnUnInit)
        OnUnInit(*this);
}

int64_t TVexelScreen::DisplayErrorMsg(int, int64_t errorCode) { return errorCode; }

D3DPRESENT_PARAMETERS TVexelScreen::GetDeviceParam() const
{
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = static_cast<UINT>(Width);
    params.BackBufferHeight = static_cast<UINT>(Height);
    params.Windowed = FullScreen ? FALSE : TRUE;
    params.hDeviceWindow = Window;
    return params;
}

uint32_t TColorToARGB(uint32_t value)
{
    return 0xFF000000u | ((value & 0xFFu) << 16) | (value & 0xFF00u) | ((value >> 16) & 0xFFu);
}

uint32_t ColorToARGB(uint32_t value, uint8_t alpha)
{
    return (TColorToARGB(value) & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
}

uint32_t RGBAToARGB(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return D3DCOLOR_ARGB(a, r, g, b); }

void SetTexturePixel(IDirect3DTexture9*, int, int, uint8_t, uint8_t, uint8_t, uint8_t) {}

void GetTexturePixel(IDirect3DTexture9*, int, int, uint8_t& r, uint8_t& g, uint8_t& b, uint8_t& a)
{
    r = g = b = a = 0;
}

int64_t RoundHalfAway(long double x) { return static_cast<int64_t>(std::llround(x)); }
