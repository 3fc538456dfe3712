// A device that passes every call on to another device. Test devices derive from it and
// override only the calls they watch; reference counting stays with the derived device.
#pragma once

#include "D3D9.h"

#include <string>

// Turns each device call into the same call on Forward, with the same arguments, and hands any
// result straight back, failure codes included. The class keeps no device state of its own:
// whatever was set through it lives in the wrapped device, and a getter reads it there. A derived
// device overrides a call to record, change or refuse it, and then decides whether to pass it on.
// Calls the wrapped device makes on itself don't come back through this object, so an override
// sees just what its caller sent. AddRef and Release are not defined here.
class ForwardingDevice : public IDirect3DDevice9
{
public:
    // Stores the pointer without a check and without taking a reference. It must be non-null and
    // stay alive for as long as calls are made here, since each of them dereferences it.
    explicit ForwardingDevice(IDirect3DDevice9* forward) : Forward(forward) {}

    HRESULT TestCooperativeLevel() override { return Forward->TestCooperativeLevel(); }
    // The caller's own structure is passed on, not a copy, so anything the wrapped device writes
    // into it reaches the caller. The result comes back as it is; a derived device can make a
    // reset fail by overriding this and returning an error without calling Forward.
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override { return Forward->Reset(params); }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override { return Forward->GetDeviceCaps(caps); }
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** backBuffer) override
    {
        return Forward->GetBackBuffer(swapChain, index, type, backBuffer);
    }
    // A reference the wrapped device puts on the returned surface is the caller's to release. This
    // layer adds none, so wrapping a device does not change how many releases are due.
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override
    {
        return Forward->GetRenderTarget(index, surface);
    }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override
    {
        return Forward->SetRenderTarget(index, surface);
    }
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override
    {
        Forward->SetGammaRamp(swapChain, flags, ramp);
    }
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override { Forward->GetGammaRamp(swapChain, ramp); }
    HRESULT BeginScene() override { return Forward->BeginScene(); }
    HRESULT EndScene() override { return Forward->EndScene(); }
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindow, const void* dirtyRegion) override
    {
        return Forward->Present(sourceRect, destRect, destWindow, dirtyRegion);
    }
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        return Forward->Clear(count, rects, flags, color, z, stencil);
    }
    // An override that wants to watch a state and still have it take effect must end by calling
    // this version or Forward. If it merely records the value, the wrapped device keeps the old
    // one: with lighting on, a swallowed FALSE still reads back as TRUE through GetRenderState.
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        return Forward->SetRenderState(state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        return Forward->GetRenderState(state, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        return Forward->SetSamplerState(sampler, type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        return Forward->GetSamplerState(sampler, type, value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        return Forward->SetTextureStageState(stage, type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        return Forward->GetTextureStageState(stage, type, value);
    }
    // The texture pointer goes through untouched. That works because the Create calls below hand
    // out the wrapped device's own objects, so nothing has to be unwrapped before it is bound.
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        return Forward->SetTexture(stage, texture);
    }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override
    {
        return Forward->GetTexture(stage, texture);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        return Forward->SetTransform(state, matrix);
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override
    {
        return Forward->GetTransform(state, matrix);
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override { return Forward->SetMaterial(material); }
    HRESULT GetMaterial(D3DMATERIAL9* material) override { return Forward->GetMaterial(material); }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override { return Forward->SetLight(index, light); }
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override { return Forward->GetLight(index, light); }
    HRESULT LightEnable(DWORD index, BOOL enable) override { return Forward->LightEnable(index, enable); }
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override { return Forward->GetLightEnable(index, enable); }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override { return Forward->SetViewport(viewport); }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override { return Forward->GetViewport(viewport); }
    HRESULT SetFVF(DWORD fvf) override { return Forward->SetFVF(fvf); }
    HRESULT GetFVF(DWORD* fvf) override { return Forward->GetFVF(fvf); }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offsetInBytes, UINT stride) override
    {
        return Forward->SetStreamSource(stream, buffer, offsetInBytes, stride);
    }
    // One of three separate ways to draw, next to DrawPrimitiveUP and DrawIndexedPrimitive. None
    // of them is routed through another here, so a derived device that counts or blocks drawing
    // has to override all three.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override
    {
        return Forward->DrawPrimitive(type, startVertex, primitiveCount);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride) override
    {
        return Forward->DrawPrimitiveUP(type, primitiveCount, vertexData, stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override { return Forward->SetIndices(indices); }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override
    {
        return Forward->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                             primitiveCount);
    }
    // The wrapped device writes the new buffer straight into the caller's pointer, and its failure
    // code is returned unchanged. A derived device can imitate running out of memory by returning
    // an error here; it should then deal with the out pointer itself, since Forward has not
    // touched it.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* sharedHandle) override
    {
        return Forward->CreateVertexBuffer(length, usage, fvf, pool, buffer, sharedHandle);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void* sharedHandle) override
    {
        return Forward->CreateIndexBuffer(length, usage, format, pool, buffer, sharedHandle);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* sharedHandle) override
    {
        return Forward->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
    }
    // Separate from CreateTexture: an override of that one does not see cube textures being made.
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* sharedHandle) override
    {
        return Forward->CreateCubeTexture(edgeLength, levels, usage, format, pool, texture, sharedHandle);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle) override
    {
        return Forward->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
    }
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override
    {
        return Forward->StretchRect(source, sourceRect, dest, destRect, filter);
    }
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                          const POINT* destPoint) override
    {
        return Forward->UpdateSurface(source, sourceRect, dest, destPoint);
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override
    {
        return Forward->GetRenderTargetData(renderTarget, destSurface);
    }
    // The loss is simulated on the wrapped device, so TestCooperativeLevel and Reset, which go to
    // the same device, answer from the same state.
    void SimulateLoss() override { Forward->SimulateLoss(); }
    void SetStateCaching(bool enabled) override { Forward->SetStateCaching(enabled); }
    bool IsHeadless() override { return Forward->IsHeadless(); }
    // Returns the very reference the wrapped device gave, with no copy made, so it is valid no
    // longer than that device keeps the record.
    const D3D9CapabilityRecord& GetCapabilityRecord() override { return Forward->GetCapabilityRecord(); }
    // The figures are those of the wrapped device. A call that a derived override keeps to itself
    // never reaches that device and so cannot be counted there.
    void GetStatistics(D3D9Statistics* statistics) override { Forward->GetStatistics(statistics); }
    void ResetStatistics() override { Forward->ResetStatistics(); }
    std::string DumpShaders() override { return Forward->DumpShaders(); }
    std::string DumpResources() override { return Forward->DumpResources(); }

protected:
    // Protected so that an override can reach the wrapped device directly, for instance to read a
    // state without going through its own overridden getter.
    IDirect3DDevice9* Forward; // not owned
};
