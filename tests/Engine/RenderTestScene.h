// The render rig on a recording device, with helpers that place level geometry, meshes with
// levels of detail and their instances, and read the calls.
#pragma once

#include "DrawRecordingDevice.h"
#include "Karst3DLog.h"
#include "Karst3DTexture.h"
#include "Karst3DVertexDefs.h"
#include "RenderRig.h"

#include <gtest/gtest.h>

// The recording device is made before the rig and goes after it: the renderer's buffers live on it.
struct RecordingDeviceFirst
{
    ComPtr<DrawRecordingDevice> Device = DrawRecordingDevice::Create();
};

class RenderScene : public ::testing::Test, public RecordingDeviceFirst, public RenderRig
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Wire(Device.Get());
        Fog.Enabled = true;
        Device->Calls.clear();
    }
    void TearDown() override
    {
        Unwire();
        Karst3DLogForm().Clear();
    }

    ComPtr<IDirect3DVertexBuffer9> Buffer(int32_t triangles, uint32_t stride)
    {
        ComPtr<IDirect3DVertexBuffer9> buffer;
        EXPECT_EQ(Device->CreateVertexBuffer(uint32_t(triangles) * 3 * stride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                             buffer.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        return buffer;
    }
    // A built level geometry object whose sphere is (first vertex, radius).
    TKarst3D_Object& AddObject(const D3DXVECTOR3& firstVertex, float radius, int32_t triangles = 2)
    {
        auto object = std::make_unique<TKarst3D_Object>(int32_t(Geometry.Objects.size()), true);
        object->Vertices = {firstVertex};
        object->Radius = radius;
        object->TriangleCount = triangles;
        object->VertexBuffer = Buffer(triangles, sizeof(TKarst3D_LightmapVertex));
        object->Built = true;
        Geometry.Objects.push_back(std::move(object));
        return *Geometry.Objects.back();
    }
    // A mesh whose levels start at the given distances, each level with radius 10; its index.
    int32_t AddMesh(std::vector<float> distances, int32_t cull = 2)
    {
        auto mesh = std::make_unique<TKarst3D_Mesh>(int32_t(Meshes().size()) + 100);
        for (float distance : distances) {
            TKarst3D_MeshLOD& lod = mesh->LODs[size_t(mesh->AddLOD(distance))];
            lod.Radius = 10;
            lod.Object->Cull = cull;
            lod.Object->TriangleCount = 4 + mesh->LODCount();
            lod.Object->VertexBuffer = Buffer(lod.Object->TriangleCount, sizeof(TKarst3D_LitVertex));
            lod.Object->Built = true;
        }
        Meshes().push_back(std::move(mesh));
        return int32_t(Meshes().size()) - 1;
    }
    // A 2 x 2 static texture in the cache; its index.
    int32_t AddTexture()
    {
        int32_t index = Textures.Add(tkStatic);
        auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(Textures.Get(index));
        EXPECT_TRUE(texture->CreateEmpty(&Screen, 2, 2, "t" + std::to_string(index)));
        return index;
    }
    const void* DeviceTexture(int32_t index) const { return Textures.Get(index)->StageTexture(); }
    // The texture bound on the stage at each draw, in order.
    std::vector<const void*> StageAtDraws(DWORD stage) const
    {
        std::vector<const void*> bound;
        const void* current = nullptr;
        for (const DrawCall& call : Device->Calls) {
            if (call.What == DrawCall::Texture && call.A == stage)
                current = call.Buffer;
            else if (call.What == DrawCall::Draw)
                bound.push_back(current);
        }
        return bound;
    }
    std::vector<std::unique_ptr<TKarst3D_Mesh>>& Meshes() { return Geometry.GetMeshList()->Meshes; }
    const void* LevelBuffer(int32_t mesh, int32_t lod)
    {
        return Meshes()[size_t(mesh)]->LODs[size_t(lod)].Object->VertexBuffer.Get();
    }
    // Draw calls, in order.
    std::vector<DrawCall> Draws() const { return Device->Of(DrawCall::Draw); }
    // The buffer bound on stream 0 at each draw, in order.
    std::vector<const void*> DrawnBuffers() const
    {
        std::vector<const void*> drawn;
        const void* bound = nullptr;
        for (const DrawCall& call : Device->Calls) {
            if (call.What == DrawCall::Stream)
                bound = call.Buffer;
            else if (call.What == DrawCall::Draw)
                drawn.push_back(bound);
        }
        return drawn;
    }
    void Pass(bool meshes, bool world, bool terrain, bool skybox = false, bool particles = false)
    {
        Render.RenderScene(&Camera, meshes, world, terrain, skybox, particles, false);
    }
};
