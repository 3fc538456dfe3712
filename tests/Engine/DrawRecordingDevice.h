// A device that forwards every call to a headless device and records the drawing calls
// (states, transforms, streams, textures, draws indexed or not, clears, materials, light
// switches, buffer locks) in order, so tests
// can check what a drawing step asked of the device. Its vertex buffers record their locks
// and can be made to fail them.
#pragma once

#include "D3D9.h"
#include "ForwardingDevice.h"
#include "RigDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

// One recorded call. It is an aggregate, so a brace list fills What and then A to D in order, and
// numbers that are left out stay 0.
struct DrawCall
{
    enum Kind
    {
        RenderState,
        SamplerState,
        StageState,
        Transform,
        Stream,
        FVF,
        Draw,
        Clear,
        Material,
        Lock,
        Light,
        Texture
    };
    Kind What;
    DWORD A = 0, B = 0, C = 0, D = 0; // the call's numbers, in argument order
    // Kept for comparing addresses only: no reference is taken, so the object may be gone by the
    // time a test reads the record.
    const void* Buffer = nullptr;     // Stream, Lock: the buffer; Texture: the texture
    // Copied by value, so a caller that reuses its matrix for the next call does not change
    // earlier records.
    D3DMATRIX Matrix{};               // Transform
    D3DMATERIAL9 MaterialValue{};     // Material
};

class DrawRecordingDevice;

// Handed out in place of the inner buffer, so that locks pass through here. The other calls go
// straight to the inner buffer, and GetDevice therefore answers with the inner buffer's device.
class DrawRecordingBuffer : public IDirect3DVertexBuffer9
{
public:
    DrawRecordingBuffer(DrawRecordingDevice& device, IDirect3DVertexBuffer9* inner)
        : Device(device), Inner(ComPtr<IDirect3DVertexBuffer9>::Attach(inner))
    {}
    ULONG AddRef() override { return ++Count; }
    ULONG Release() override
    {
        // The count is copied first, because the member is gone once the object deletes itself.
        // The atomic decrement lets just one caller see 0.
        ULONG left = --Count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return Inner->GetDevice(device); }
    D3DRESOURCETYPE GetType() override { return Inner->GetType(); }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override { return Inner->Unlock(); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return Inner->GetDesc(desc); }

    // The device needs this to bind the buffer, since the wrapper itself means nothing to the
    // inner device.
    IDirect3DVertexBuffer9* GetInner() const { return Inner.Get(); }
    // While set, Lock is still recorded but returns an error and leaves the data pointer
    // untouched.
    bool FailLocks = false;

    // Reads back the bytes of the buffer (a read-only lock of the inner buffer).
    std::vector<uint8_t> Bytes(UINT offset, UINT size)
    {
        // Starts zeroed, so a failed lock yields zeros rather than an error.
        std::vector<uint8_t> bytes(size);
        void* data = nullptr;
        // Locks the inner buffer directly, so reading back adds no Lock record and works while
        // FailLocks is set.
        if (SUCCEEDED(Inner->Lock(offset, size, &data, D3DLOCK_READONLY))) {
            std::copy_n(static_cast<uint8_t*>(data), size, bytes.begin());
            Inner->Unlock();
        }
        return bytes;
    }

private:
    // Private, so that outside code has to give the buffer up through Release.
    ~DrawRecordingBuffer() override = default;
    // A plain reference that does not keep the device alive: the device must still exist when the
    // buffer is locked.
    DrawRecordingDevice& Device;
    ComPtr<IDirect3DVertexBuffer9> Inner;
    std::atomic<ULONG> Count{1};
};

// The overrides for states, bindings, clears and draws record first and then forward, so a call is
// listed even when the inner device refuses it. Methods not overridden here are left to
// ForwardingDevice and leave no record.
class DrawRecordingDevice : public ForwardingDevice
{
public:
    // A new headless device behind it; the test fails when none can be had.
    static ComPtr<DrawRecordingDevice> Create()
    {
        RigDevice inner;
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
        EXPECT_TRUE(inner.OpenHeadless({.Depth = true})) << inner.Error;
        return ComPtr<DrawRecordingDevice>::Attach(new DrawRecordingDevice(inner.Dev));
    }

    // Grows until a test clears it; clear it after setup to look at one drawing step alone.
    std::vector<DrawCall> Calls;
    bool FailBufferCreation = false; // every CreateVertexBuffer fails
    UINT FailBufferLength = 0;       // CreateVertexBuffer of this length fails

    void Record(const DrawCall& call) { Calls.push_back(call); }
    // Calls made through this pointer reach the device without being recorded.
    IDirect3DDevice9* GetInner() const { return Inner.Get(); }

    // Calls of one kind, in order.
    std::vector<DrawCall> Of(DrawCall::Kind kind) const
    {
        std::vector<DrawCall> found;
        for (const DrawCall& call : Calls)
            if (call.What == kind)
                found.push_back(call);
        return found;
    }
    // Values a render state was set to, in order.
    std::vector<DWORD> RenderStates(D3DRENDERSTATETYPE state) const
    {
        std::vector<DWORD> values;
        for (const DrawCall& call : Calls)
            if (call.What == DrawCall::RenderState && call.A == DWORD(state))
                values.push_back(call.B);
        return values;
    }
    // Asks the inner device for the value in force now, whereas RenderStates lists what was set.
    // It thus answers for states that were never set through this device too.
    DWORD State(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        Inner->GetRenderState(state, &value);
        return value;
    }
    D3DMATRIX Matrix(D3DTRANSFORMSTATETYPE state)
    {
        D3DMATRIX m;
        Inner->GetTransform(state, &m);
        return m;
    }

    ULONG AddRef() override { return ++Count; }
    ULONG Release() override
    {
        ULONG left = --Count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        // The depth is stored in whole thousandths, cut off: 1.0 becomes 1000 and 0.5 becomes 500.
        // The rectangles are not recorded.
        Record({DrawCall::Clear, flags, color, DWORD(z * 1000), stencil});
        return Inner->Clear(count, rects, flags, color, z, stencil);
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        Record({DrawCall::RenderState, DWORD(state), value});
        return Inner->SetRenderState(state, value);
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        Record({DrawCall::SamplerState, sampler, DWORD(type), value});
        return Inner->SetSamplerState(sampler, type, value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        Record({DrawCall::StageState, stage, DWORD(type), value});
        return Inner->SetTextureStageState(stage, type, value);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        DrawCall call{DrawCall::Texture, stage};
        call.Buffer = texture;
        Record(call);
        return Inner->SetTexture(stage, texture);
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override
    {
        DrawCall call{DrawCall::Transform, DWORD(state)};
        // The matrix is read here, before the inner device sees it, so the pointer must not be
        // null.
        call.Matrix = *matrix;
        Record(call);
        return Inner->SetTransform(state, matrix);
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override
    {
        DrawCall call{DrawCall::Material};
        call.MaterialValue = *material;
        Record(call);
        return Inner->SetMaterial(material);
    }
    HRESULT LightEnable(DWORD index, BOOL enable) override
    {
        Record({DrawCall::Light, index, DWORD(enable)});
        return Inner->LightEnable(index, enable);
    }
    HRESULT SetFVF(DWORD fvf) override
    {
        Record({DrawCall::FVF, fvf});
        return Inner->SetFVF(fvf);
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override
    {
        DrawCall call{DrawCall::Stream, stream, offset, stride};
        call.Buffer = buffer;
        Record(call);
        // The inner device must get a buffer of its own making, so a wrapper is unwrapped. The
        // cast gives null for a null buffer, which then goes through as null. The record keeps the
        // pointer the caller passed, so tests can compare it with theirs.
        auto* wrapped = dynamic_cast<DrawRecordingBuffer*>(buffer);
        return Inner->SetStreamSource(stream, wrapped != nullptr ? wrapped->GetInner() : buffer, offset, stride);
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override
    {
        Record({DrawCall::Draw, DWORD(type), start, count});
        return Inner->DrawPrimitive(type, start, count);
    }
    // Recorded as a Draw from the base vertex, with the first index last.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                 UINT startIndex, UINT primitiveCount) override
    {
        // B and C thus line up with the start and count of an unindexed draw. A negative base
        // vertex wraps around in the unsigned field.
        Record({DrawCall::Draw, DWORD(type), DWORD(baseVertexIndex), primitiveCount, startIndex});
        return Inner->DrawIndexedPrimitive(type, baseVertexIndex, minVertexIndex, numVertices, startIndex,
                                           primitiveCount);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* shared) override
    {
        // The failure is decided before the inner device is asked, and the caller's pointer is not
        // written. A FailBufferLength of 0 turns the length test off.
        if (FailBufferCreation || (FailBufferLength != 0 && length == FailBufferLength))
            return D3DERR_OUTOFVIDEOMEMORY;
        IDirect3DVertexBuffer9* inner = nullptr;
        HRESULT result = Inner->CreateVertexBuffer(length, usage, fvf, pool, &inner, shared);
        // The new wrapper starts with a count of 1, which belongs to the caller, and takes over
        // the reference held on the inner buffer.
        if (SUCCEEDED(result))
            *buffer = new DrawRecordingBuffer(*this, inner);
        return result;
    }

private:
    // The base class is initialised before the members, so inner.Get() is read before the move
    // empties inner.
    explicit DrawRecordingDevice(ComPtr<IDirect3DDevice9> inner)
        : ForwardingDevice(inner.Get()), Inner(std::move(inner))
    {}
    ~DrawRecordingDevice() override = default;
    ComPtr<IDirect3DDevice9> Inner;
    std::atomic<ULONG> Count{1};
};

// Defined after the device class because Record needs its full definition, and inline so that
// several source files can include this header.
inline HRESULT DrawRecordingBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    DrawCall call{DrawCall::Lock, offset, size, flags};
    call.Buffer = this;
    Device.Record(call);
    if (FailLocks)
        return D3DERR_INVALIDCALL;
    return Inner->Lock(offset, size, data, flags);
}
