// A screen whose device is the headless device, for module tests that build vertex
// buffers and set device state without a GPU. The device keeps CPU copies of buffers.
#pragma once

#include "D3D9.h"
#include "RigDevice.h"
#include "VexelScreen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class HeadlessScreen : public RigDevice
{
public:
    explicit HeadlessScreen(int width = 64, int height = 64)
    {
        EXPECT_TRUE(OpenHeadless({.Width = width, .Height = height})) << Error;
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

    TVexelScreen Screen{nullptr};
};
