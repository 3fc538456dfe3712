// "{?TERRAIN" sections: the heightmap cursor, the grid sizes, the light bake and the vertex
// buffer must stay in bounds whatever the bytes, and every point GridIndex reaches must lie
// inside Points; a malformed number is the conversion error the map reader reports.
#include "D3D9.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DTerrain.h"
#include "PlatformConvert.h"
#include "VexelScreen.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// A headless device for the vertex buffers and two lights for the bake, made once.
struct World
{
    World()
    {
        D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS params;
        if (D3D)
            D3D->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &params, Device.ReleaseAndGetAddressOf());
        Screen.Device = Device.Get();
        for (int i = 0; i < 2; ++i) {
            TKarst3D_Light& light = *Lights.GetLight(Lights.Add("l", false));
            light.Pos = {100.0f * float(i), 50, 100};
            light.Radius = i == 0 ? 500.0f : 0.0f;
        }
    }
    ComPtr<IDirect3D9> D3D;
    ComPtr<IDirect3DDevice9> Device;
    TVexelScreen Screen{nullptr};
    TKarst3D_Lights Lights;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TKarst3D_TerrainEngine terrains;
    terrains.Initialize(&world.Screen, &world.Lights, nullptr);
    try {
        terrains.LoadFromText(text);
    } catch (const Platform::EConvertError&) {}
    for (const auto& terrain : terrains.Terrains) {
        const size_t last = size_t(terrain->GridIndex(terrain->TotalX, terrain->TotalY));
        if (last >= terrain->Points.size())
            std::abort();
    }
    terrains.Clear();
    Karst3DLogForm().Clear();
    return 0;
}
