// Test support of the texture cache: a device that records the state calls the cache
// makes and forwards everything to a real device (headless or GL), and a screen on it.
#pragma once

#include "D3D9.h"
#include "ForwardingDevice.h"
#include "VexelScreen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One recorded call: "RS" (state, value), "TSS" (stage, type, value), "TEX" (stage,
// texture pointer), "CLEAR" (flags, colour).
struct DeviceCall
{
    std::string Kind;
    DWORD A = 0, B = 0, C = 0;
    const void* Texture = nullptr;
    bool operator==(const DeviceCall& other) const
    {
        return Kind == other.Kind && A == other.A && B == other.B && C == other.C && Texture == other.Texture;
    }
};

inline std::ostream& operator<<(std::ostream& out, const DeviceCall& call)
{
    return out << call.Kind << "(" << call.A << ", " << call.B << ", " << call.C << ", " << call.Texture << ")";
}

inline DeviceCall RS(DWORD state, DWORD value) { return {"RS", state, value, 0, nullptr}; }
inline DeviceCall TSS(DWORD stage, DWORD type, DWORD value) { return {"TSS", stage, type, value, nullptr}; }
inline DeviceCall TEX(DWORD stage, const void* texture) { return {"TEX", stage, 0, 0, texture}; }

class RecordingDevice final : public ForwardingDevice
{
public:
    explicit RecordingDevice(IDirect3DDevice9* inner) : ForwardingDevice(inner) {}
    std::vector<DeviceCall> Calls;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SetRenderTarget(DWORD i, IDirect3DSurface9* s) override
    {
        Calls.push_back({"RT", i, 0, 0, s});
        return Forward->SetRenderTarget(i, s);
    }
    HRESULT Clear(DWORD n, const RECT* r, DWORD f, D3DCOLOR c, float z, DWORD s) override
    {
        Calls.push_back({"CLEAR", f, c, 0, nullptr});
        return Forward->Clear(n, r, f, c, z, s);
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        Calls.push_back(RS(s, v));
        return Forward->SetRenderState(s, v);
    }
    HRESULT SetTextureStageState(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v) override
    {
        Calls.push_back(TSS(s, t, v));
        return Forward->SetTextureStageState(s, t, v);
    }
    HRESULT SetTexture(DWORD s, IDirect3DBaseTexture9* t) override
    {
        Calls.push_back(TEX(s, t));
        return Forward->SetTexture(s, t);
    }

    // The calls of one kind, in order.
    std::vector<DeviceCall> Of(const std::string& kind) const
    {
        std::vector<DeviceCall> result;
        for (const DeviceCall& call : Calls)
            if (call.Kind == kind)
                result.push_back(call);
        return result;
    }
};

// A headless device behind a recording one, and a screen whose Device is the recorder.
class HeadlessTextureDevice
{
public:
    HeadlessTextureDevice()
    {
        Direct3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        if (Direct3D)
            Direct3D->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &params, Inner.ReleaseAndGetAddressOf());
        if (Inner)
            Recorder = std::make_unique<RecordingDevice>(Inner.Get());
        Screen = std::make_unique<TVexelScreen>(nullptr);
        Screen->Device = Recorder.get();
    }
    ~HeadlessTextureDevice() { Screen->Device = nullptr; }

    ComPtr<IDirect3D9> Direct3D;
    ComPtr<IDirect3DDevice9> Inner;
    std::unique_ptr<RecordingDevice> Recorder;
    std::unique_ptr<TVexelScreen> Screen;
};

// True when a texel written with the screen module's texel helpers on the device reads back.
inline bool TexelHelpersWork(IDirect3DDevice9* device)
{
    ComPtr<IDirect3DTexture9> probe;
    if (FAILED(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, probe.ReleaseAndGetAddressOf(),
                                     nullptr)))
        return false;
    SetTexturePixel(probe.Get(), 0, 0, 1, 2, 3, 4);
    uint8_t r = 0, g = 0, b = 0, a = 0;
    GetTexturePixel(probe.Get(), 0, 0, r, g, b, a);
    return r == 1 && g == 2 && b == 3 && a == 4;
}

// A 24-bit BMP file of one colour.
inline std::string SolidBmp(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    const int rowBytes = (width * 3 + 3) & ~3;
    const uint32_t pixelBytes = uint32_t(rowBytes * height);
    std::string file(54 + pixelBytes, '\0');
    auto put32 = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    file[26] = 1, file[28] = 24;
    put32(34, pixelBytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t at = 54 + size_t(y * rowBytes + x * 3);
            file[at] = char(b), file[at + 1] = char(g), file[at + 2] = char(r);
        }
    return file;
}
