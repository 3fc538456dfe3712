// A screen whose device is the headless device, for module tests that build vertex
// buffers and set device state without a GPU. The device keeps CPU copies of buffers.
#pragma once

#include "D3D9.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Video and the GL library stay loaded for the whole test program, so the leak checker can
// still name the driver's own allocations at exit.
inline void KeepVideoLoaded()
{
    static const bool loaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    EXPECT_TRUE(loaded) << SDL_GetError();
}

class HeadlessScreen
{
public:
    HeadlessScreen()
    {
        KeepVideoLoaded();
        D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        EXPECT_TRUE(D3D);
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        if (D3D) {
            EXPECT_EQ(D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_NULLREF, nullptr,
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, Dev.ReleaseAndGetAddressOf()),
                      D3D_OK);
        }
        Screen.Device = Dev.Get();
    }
    ~HeadlessScreen() { Screen.Device = nullptr; }
    HeadlessScreen(const HeadlessScreen&) = delete;
    HeadlessScreen& operator=(const HeadlessScreen&) = delete;

    // The whole content of a vertex buffer.
    static std::vector<uint8_t> Bytes(IDirect3DVertexBuffer9* buffer)
    {
        D3DVERTEXBUFFER_DESC desc;
        buffer->GetDesc(&desc);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint8_t> bytes(desc.Size);
        std::memcpy(bytes.data(), data, desc.Size);
        buffer->Unlock();
        return bytes;
    }

    ComPtr<IDirect3D9> D3D;
    ComPtr<IDirect3DDevice9> Dev;
    TVexelScreen Screen{nullptr};
};
