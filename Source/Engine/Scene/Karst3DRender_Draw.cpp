// The renderer's vertex buffers and the quad and line primitives drawn through them.
#include "Karst3DRender.h"

#include "Karst3DLog.h"
#include "Karst3DTexture.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cstring>

namespace
{
// Creates the renderer's fixed quad and line buffers, a dynamic vertex ring and the ring's index
// buffer, then draws from them. Single quads and lines are drawn at once. Batched vertices are
// gathered in the ring through NextRingPiece and go out together in DrawRingFill. DrawQuadUV and
// the batched fill share QuadRing.WriteOffset, which a fill moves on only when it is drawn, so a
// fill has to be finished before DrawQuadUV appends. The quad draws and DrawRingFill set no vertex
// format: the one in force must match kFVFLitVertex.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kLitStride = sizeof(TKarst3D_LitVertex);
constexpr uint32_t kActorQuadVertices = 8;
constexpr uint32_t kGUIQuadVertices = 4;
constexpr uint32_t kLineVertices = 2;

// Quad and line vertices face a camera looking down +z, so lighting never meets a zero normal.
TKarst3D_LitVertex LitVertex(const D3DXVECTOR3& p, uint32_t colour, float u, float v)
{
    return {p.x, p.y, p.z, 0, 0, -1, colour, u, v};
}

// A line's end: texture coordinates (0, 0) at its start and (1, 1) at its end.
TKarst3D_LitVertex LineVertex(const D3DXVECTOR3& p, const D3DCOLORVALUE& colour, float uv)
{
    return LitVertex(p, ColourValueToARGB(colour), uv, uv);
}

// Creates a buffer and, when contents are given, fills it whole once (a failed lock leaves
// it unwritten). False when creation fails.
bool CreateFilled(IDirect3DDevice9* device, ComPtr<IDirect3DVertexBuffer9>& buffer, uint32_t bytes, DWORD usage,
                  DWORD fvf, D3DPOOL pool, const void* contents)
{
    // Releases any earlier buffer before the new one is made. After a failure the pointer stays
    // empty, which is what the draw methods test for.
    buffer.Reset();
    if (FAILED(device->CreateVertexBuffer(bytes, usage, fvf, pool, buffer.ReleaseAndGetAddressOf(), nullptr))) {
        buffer.Reset();
        return false;
    }
    void* data = nullptr;
    if (contents != nullptr && SUCCEEDED(buffer->Lock(0, bytes, &data, 0))) {
        std::memcpy(data, contents, bytes);
        buffer->Unlock();
    }
    return true;
}
}

void TKarst3D_Render::CreateBuffers(IDirect3DDevice9* device)
{
    // Strip order: right top, right bottom, left top, left bottom, giving the triangles 0, 1, 2
    // and 2, 1, 3. The sides are one unit long and centred on the origin, so DrawQuad's scale is
    // the quad's size.
    const TKarst3D_LitVertex quad[4] = {
        LitVertex({0.5f, 0.5f, 0}, kWhite, 1, 0), LitVertex({0.5f, -0.5f, 0}, kWhite, 1, 1),
        LitVertex({-0.5f, 0.5f, 0}, kWhite, 0, 0), LitVertex({-0.5f, -0.5f, 0}, kWhite, 0, 1)};
    TKarst3D_LitVertex actorQuad[kActorQuadVertices];
    for (uint32_t i = 0; i < kActorQuadVertices; ++i)
        actorQuad[i] = quad[i % 4];
    if (!CreateFilled(device, ActorQuadBuffer, sizeof actorQuad, D3DUSAGE_WRITEONLY, kFVFLitVertex, D3DPOOL_MANAGED,
                      actorQuad))
        Karst3DLogForm().Error("Failed to create vertex buffer for actor rendering");

    TKarst3D_ScreenVertex guiQuad[kGUIQuadVertices];
    MakeScreenVertex(kWhite, guiQuad[0], 100, 100, 1, 0, 0);
    MakeScreenVertex(kWhite, guiQuad[1], 100, -100, 1, 0, 1);
    MakeScreenVertex(kWhite, guiQuad[2], -100, 100, 1, 1, 0);
    MakeScreenVertex(kWhite, guiQuad[3], -100, -100, 1, 1, 1);
    if (!CreateFilled(device, GUIQuadBuffer, sizeof guiQuad, D3DUSAGE_WRITEONLY, kFVFScreenVertex, D3DPOOL_MANAGED,
                      guiQuad))
        Karst3DLogForm().Error("Failed to create vertex buffer for GUI rendering");

    // Starting contents only: DrawLineColours overwrites both vertices before it draws.
    const TKarst3D_LitVertex line[kLineVertices] = {LitVertex({50, 0, 50}, kWhite, 1, 0),
                                                    LitVertex({50, 0, -50}, kWhite, 1, 1)};
    if (!CreateFilled(device, LineBuffer, sizeof line, D3DUSAGE_WRITEONLY, kFVFLitVertex, D3DPOOL_MANAGED, line))
        Karst3DLogForm().CriticalError("Failed to create vertex buffer for line rendering");

    QuadRing.WriteOffset = 0;
    // The no-overwrite and discard locks used on the ring need a dynamic buffer, and Direct3D 9
    // does not allow dynamic buffers in the managed pool.
    if (!CreateFilled(device, QuadRing.Buffer, kQuadRingBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFVFLitVertex,
                      D3DPOOL_SYSTEMMEM, nullptr))
        Karst3DLogForm().CriticalError("Failed to create vertex buffer for rendering");
    CreateQuadIndices(device);
}

// The triangles of every quad the ring holds; quads are drawn one by one without them.
void TKarst3D_Render::CreateQuadIndices(IDirect3DDevice9* device)
{
    // Indices are 16 bits wide, so the ring may hold at most 16384 quads of four vertices; beyond
    // that the cast below would wrap round.
    constexpr uint32_t kQuads = kQuadRingBytes / kQuadBytes;
    constexpr uint32_t kIndices = kQuads * 6;
    QuadIndices.Reset();
    if (FAILED(device->CreateIndexBuffer(kIndices * sizeof(uint16_t), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                         D3DPOOL_MANAGED, QuadIndices.ReleaseAndGetAddressOf(), nullptr))) {
        QuadIndices.Reset();
        return;
    }
    void* data = nullptr;
    if (FAILED(QuadIndices->Lock(0, 0, &data, 0))) {
        // Dropping the buffer makes DrawRingFill take its strip path instead of drawing with
        // indices that were never written.
        QuadIndices.Reset();
        return;
    }
    auto* indices = static_cast<uint16_t*>(data);
    // Quad 1 gets 4, 5, 6, 6, 5, 7: the same two triangles as its strip. The numbers count from
    // the base vertex that DrawRingFill passes.
    for (uint32_t quad = 0; quad < kQuads; ++quad)
        for (uint32_t corner : {0u, 1u, 2u, 2u, 1u, 3u})
            *indices++ = static_cast<uint16_t>(quad * kQuadVertices + corner);
    QuadIndices->Unlock();
}

void TKarst3D_Render::DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour)
{
    DrawLineColours(from, to, colour, colour);
}

// The world transform already set is used unchanged.
void TKarst3D_Render::DrawLineColours(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& fromColour,
                                      const D3DCOLORVALUE& toColour)
{
    IDirect3DDevice9* device = Device();
    void* data = nullptr;
    if (device == nullptr || !LineBuffer || FAILED(LineBuffer->Lock(0, kLineVertices * kLitStride, &data, 0)))
        return;
    const TKarst3D_LitVertex line[kLineVertices] = {LineVertex(from, fromColour, 0), LineVertex(to, toColour, 1)};
    std::memcpy(data, line, sizeof line);
    // The buffer must be unlocked before the device draws from it.
    LineBuffer->Unlock();
    device->SetStreamSource(0, LineBuffer.Get(), 0, kLitStride);
    device->SetFVF(kFVFLitVertex);
    device->DrawPrimitive(D3DPT_LINELIST, 0, 1);
}

// Adds exactly two vertices per line, because DrawLineBatch pairs them by position; a single
// vertex pushed in between would shift the lines after it.
void TKarst3D_Render::AppendLine(std::vector<TKarst3D_LitVertex>& batch, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                                 const D3DCOLORVALUE& fromColour, const D3DCOLORVALUE& toColour) const
{
    batch.push_back(LineVertex(from, fromColour, 0));
    batch.push_back(LineVertex(to, toColour, 1));
}

void TKarst3D_Render::DrawLineBatch(const std::vector<TKarst3D_LitVertex>& batch)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr || batch.size() < kLineVertices)
        return;
    device->SetFVF(kFVFLitVertex);
    // The division drops an odd last vertex: five vertices draw two lines. DrawPrimitiveUP also
    // clears stream 0, so a later buffered draw has to set its stream source again, as the ones
    // here do.
    device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(batch.size() / kLineVertices), batch.data(), kLitStride);
}

// Without an actor quad buffer the states are set and nothing is drawn.
void TKarst3D_Render::DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr)
        return;
    device->SetStreamSource(0, ActorQuadBuffer.Get(), 0, kLitStride);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DXMATRIX world = MakeWorldMatrix(position, rotation, scale);
    device->SetTransform(D3DTS_WORLD, &world);
    if (ActorQuadBuffer)
        device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    PolyCount += 2;
}

// Appends to the ring with no-overwrite locks and discards only when it is full, so it
// never waits for the device. A failed lock draws nothing and keeps the offset.
void TKarst3D_Render::DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                                 const D3DXVECTOR3& scale)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr || !QuadRing.Buffer)
        return;
    // No-overwrite promises the device that bytes earlier draws may still be reading are left
    // alone. This holds because the offset only moves forward until a discard.
    DWORD flags = D3DLOCK_NOOVERWRITE;
    // A quad ending exactly at the ring's end still fits; only one reaching past it starts the
    // ring again.
    if (QuadRing.WriteOffset + kQuadBytes > kQuadRingBytes) {
        QuadRing.WriteOffset = 0;
        flags = D3DLOCK_DISCARD;
    }
    void* data = nullptr;
    if (FAILED(QuadRing.Buffer->Lock(QuadRing.WriteOffset, kQuadBytes, &data, flags)))
        return;
    TKarst3D_LitVertex vertices[4];
    for (int k = 0; k < 4; ++k)
        vertices[k] = LitVertex(quad.Corners[k], kWhite, quad.U[k], quad.V[k]);
    std::memcpy(data, vertices, sizeof vertices);
    QuadRing.Buffer->Unlock();
    device->SetStreamSource(0, QuadRing.Buffer.Get(), 0, kLitStride);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DXMATRIX world = MakeWorldMatrix(position, rotation, scale);
    device->SetTransform(D3DTS_WORLD, &world);
    // The start is counted in vertices, so the offset must stay a multiple of the stride: with
    // 36-byte vertices, offset 288 starts at vertex 8.
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, QuadRing.WriteOffset / kLitStride, 2);
    QuadRing.WriteOffset += kQuadBytes;
    PolyCount += 2;
}

// The ring is appended to as DrawQuadUV does (no-overwrite, a discard only when it starts
// again), in pieces that bound what an unlock sends beyond what was written.
TKarst3D_LitVertex* TKarst3D_Render::NextRingPiece(uint32_t bytes)
{
    constexpr uint32_t kPieceBytes = 8192;
    // A failure lasts until DrawRingFill clears it, so later requests of the same fill do not
    // retry the lock. EmitterGroup reads the flag to tell a failed lock from a full ring.
    if (RingFill.Failed)
        return nullptr;
    UnlockRingPiece();
    // An empty fill begins wherever the last ring draw stopped, whether that was DrawQuadUV or an
    // earlier fill.
    if (RingFill.End == RingFill.Start)
        RingFill.Start = RingFill.End = QuadRing.WriteOffset;
    DWORD flags = D3DLOCK_NOOVERWRITE;
    if (RingFill.End + bytes > kQuadRingBytes) {
        // Discarding now would lose vertices not yet drawn. Failed stays false, so EmitterGroup
        // flushes and asks again; the fill is then empty and the discard below can go ahead.
        if (RingFill.End != RingFill.Start)
            return nullptr; // full: what it holds is drawn first
        RingFill.Start = RingFill.End = QuadRing.WriteOffset = 0;
        flags = D3DLOCK_DISCARD;
    }
    // The lock is cut at the ring's end: with 3000 bytes left, 3000 are locked. A request larger
    // than the resulting size counts as a failure.
    const uint32_t size = std::min(kPieceBytes, kQuadRingBytes - RingFill.End);
    IDirect3DDevice9* device = Device();
    void* data = nullptr;
    if (device == nullptr || !QuadRing.Buffer || bytes > size ||
        FAILED(QuadRing.Buffer->Lock(RingFill.End, size, &data, flags))) {
        RingFill.Failed = true;
        return nullptr;
    }
    RingFill.Piece = static_cast<uint8_t*>(data);
    RingFill.PieceStart = RingFill.End;
    RingFill.PieceEnd = RingFill.End + size;
    // End counts bytes handed out, not bytes locked. If 56 quads of 144 bytes are taken from a
    // full piece, the next piece starts at 8064 bytes past this one's start, not 8192.
    RingFill.End += bytes;
    return static_cast<TKarst3D_LitVertex*>(data);
}

void TKarst3D_Render::UnlockRingPiece()
{
    // Piece is set only after a successful lock, so this test makes repeated calls harmless and
    // guarantees that the buffer exists below.
    if (RingFill.Piece == nullptr)
        return;
    QuadRing.Buffer->Unlock();
    RingFill.Piece = nullptr;
    RingFill.PieceStart = RingFill.PieceEnd = 0;
}

void TKarst3D_Render::DrawRingFill(D3DPRIMITIVETYPE type)
{
    UnlockRingPiece();
    // Cleared before the early return, so that even a fill that got no vertices lets the next one
    // try the lock again.
    RingFill.Failed = false;
    IDirect3DDevice9* device = Device();
    const uint32_t first = RingFill.Start / kLitStride;
    const uint32_t vertices = (RingFill.End - RingFill.Start) / kLitStride;
    const uint32_t quads = vertices / kQuadVertices;
    if (device == nullptr || vertices == 0)
        return;
    device->SetStreamSource(0, QuadRing.Buffer.Get(), 0, kLitStride);
    if (type == D3DPT_LINELIST) {
        device->DrawPrimitive(D3DPT_LINELIST, first, vertices / 2);
    } else if (QuadIndices) {
        device->SetIndices(QuadIndices.Get());
        // The base vertex is added to each index, so indices counted from 0 serve a fill that
        // starts anywhere: with first at 2, after a single line, quad 0 uses vertices 2 to 5.
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, static_cast<INT>(first), 0, quads * kQuadVertices, 0,
                                     quads * 2);
        PolyCount += static_cast<int32_t>(quads) * 2;
    } else {
        // Without indices each quad is its own strip, since one long strip would join neighbouring
        // quads with extra triangles.
        for (uint32_t quad = 0; quad < quads; ++quad)
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, first + quad * kQuadVertices, 2);
        PolyCount += static_cast<int32_t>(quads) * 2;
    }
    // Empties the fill and hands the position on to the next user of the ring. Locked bytes that
    // were never handed out lie past End and are used next.
    QuadRing.WriteOffset = RingFill.Start = RingFill.End;
}
