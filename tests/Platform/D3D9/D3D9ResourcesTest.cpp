// Pools and locks: managed CPU copies with lazy upload, GPU-only render targets, mip chains,
// streaming vertex buffers, surface copies and compressed textures with and without S3TC.
#include "D3D9BackBufferFixture.h"

// Each texel gets a value built from its level, row and column, so a wrong pitch, a wrong offset
// or two levels sharing memory shows up as a wrong number when single texels are read back.
TEST_F(D3D9Device, ManagedTextureRoundTripThroughEveryLevel)
{
    Create();
    ComPtr<IDirect3DTexture9> texture;
    // A level count of 0 asks for the whole chain. The sides halve until both are 1, and a side
    // that has reached 1 stays there: 8x4, 4x2, 2x1, 1x1, so four levels.
    ASSERT_EQ(
        Dev->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
        D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    const UINT sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (UINT level = 0; level < 4; ++level) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, sizes[level][0]);
        EXPECT_EQ(desc.Height, sizes[level][1]);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3DERR_INVALIDCALL); // already locked
        // Pitch counts bytes, so the row is stepped on a byte pointer before the cast to texels.
        // Texel (3, 2) of level 0 gets 0 << 16 | 2 << 8 | 3, which is 0x203.
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    level << 16 | y << 8 | x;
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    D3DSURFACE_DESC desc;
    // The levels run from 0 to 3, so 4 is the first index past the chain.
    EXPECT_EQ(texture->GetLevelDesc(4, &desc), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL); // not locked

    D3DLOCKED_RECT locked;
    // Right and bottom are exclusive, so this is the 2x2 area from (3, 2) to (4, 3). The returned
    // pointer starts at the corner of the area and not at the level's first texel, which is why
    // the first value read is 0x203.
    const RECT inside{3, 2, 5, 4};
    ASSERT_EQ(texture->LockRect(0, &locked, &inside, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(*static_cast<uint32_t*>(locked.pBits), (2u << 8) | 3u);
    texture->UnlockRect(0);
    ASSERT_EQ(texture->LockRect(2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Level 2 is 2x1, so element 1 is x = 1, y = 0 and holds 0x20001. A mix-up with another level
    // would change the top half of the number.
    EXPECT_EQ(static_cast<uint32_t*>(locked.pBits)[1], (2u << 16) | 1u);
    texture->UnlockRect(2);
    // The right edge 9 passes the width of 8. The rectangle is refused as a whole and not clipped
    // to the part that fits.
    const RECT outside{6, 0, 9, 1};
    EXPECT_EQ(texture->LockRect(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
    // Left equals right, so the rectangle has no texels. That counts as a bad call, not as a lock
    // of nothing.
    const RECT empty{2, 2, 2, 3};
    EXPECT_EQ(texture->LockRect(0, &locked, &empty, 0), D3DERR_INVALIDCALL);
}

// Render targets in the default pool have no CPU copy to hand out, so a lock must fail by each
// route tried here: through the texture, through its level surface and through a cube face.
TEST_F(D3D9Device, DefaultPoolRenderTargetsAndCubeMapsCannotBeLocked)
{
    Create();
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(Dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                 target.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DSurface9> level;
    target->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf());
    // Asking for read-only access makes no difference, and the surface must give the same answer
    // as the texture that contains it.
    EXPECT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DBaseTexture9> container;
    ASSERT_EQ(level->GetContainer(container.ReleaseAndGetAddressOf()), D3D_OK);
    // The cast brings both sides to the base interface, so the check compares the identity of the
    // object and not pointers of two different types.
    EXPECT_EQ(container.Get(), static_cast<IDirect3DBaseTexture9*>(target.Get()));

    ComPtr<IDirect3DCubeTexture9> cube;
    ASSERT_EQ(Dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     cube.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    ComPtr<IDirect3DSurface9> face;
    // A face can be fetched as a surface even though it cannot be locked, and the surface
    // remembers which face it stands for.
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Y, 0, face.ReleaseAndGetAddressOf()), D3D_OK);
    D3DSURFACE_DESC desc;
    face->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(face->GetFace(), D3DCUBEMAP_FACE_NEGATIVE_Y);

    ComPtr<IDirect3DTexture9> managedTarget;
    // Managed means a CPU copy is the master, while a render target is written by the GPU, so the
    // two cannot be combined and creation fails.
    EXPECT_EQ(Dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                 managedTarget.ReleaseAndGetAddressOf(), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(Dev->CreateTexture(16, 16, 1, 0, D3DFORMAT(12345), D3DPOOL_MANAGED,
                                 managedTarget.ReleaseAndGetAddressOf(), nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(D3D9Device, IncompleteMipChainsSampleLevelZeroAndUploadsAreLazy)
{
    // The target is as large as the texture, so the quad covers it one texel to one pixel and
    // Pixel(1, 1) shows texel (1, 1).
    Create(4, 4);
    PlainStates();
    // Linear mip filtering is set on purpose: in OpenGL a texture that lacks levels its filter
    // needs is incomplete and does not sample its level 0, so the device has to handle such chains
    // itself.
    Dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // With 0 the texture has three levels (4x4, 2x2, 1x1) of which only the first is ever written.
    // With 1 there is no other level at all. Both must draw the red of level 0.
    for (UINT levels : {0u, 1u}) {
        ComPtr<IDirect3DTexture9> texture;
        ASSERT_EQ(Dev->CreateTexture(4, 4, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                     texture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        for (UINT i = 0; i < 16; ++i)
            static_cast<uint32_t*>(locked.pBits)[i] = 0xFFFF0000;
        texture->UnlockRect(0);
        Dev->SetTexture(0, texture.Get());
        DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
        EXPECT_EQ(Pixel(ReadBack(), 1, 1), 0xFFFF0000u) << levels << " levels";

        D3D9Statistics before, after;
        // The draw above has already uploaded the first write, so nothing is pending when the
        // counter is taken.
        Dev->GetStatistics(&before);
        texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY);
        texture->UnlockRect(0);
        DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
        Dev->GetStatistics(&after);
        EXPECT_EQ(after.TextureUploads, before.TextureUploads) << "a read-only lock uploads nothing";

        texture->LockRect(0, &locked, nullptr, 0);
        // Element 5 of a row of four is x = 1, y = 1, the same pixel that is read back below.
        static_cast<uint32_t*>(locked.pBits)[5] = 0xFF00FF00;
        texture->UnlockRect(0);
        DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
        Dev->GetStatistics(&after);
        // The count is still compared with the one taken ahead of the read-only lock, so exactly
        // one upload may have happened over both locks and both draws.
        EXPECT_EQ(after.TextureUploads, before.TextureUploads + 1);
        EXPECT_EQ(Pixel(ReadBack(), 1, 1), 0xFF00FF00u);
    }
}

// A lock of part of a level uploads that part only, from the level's own rows; two locks
// before a bind upload the rectangle around both.
TEST_F(D3D9Device, PartialLocksUploadTheirRectangles)
{
    Create(8, 8);
    PlainStates();
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(
        Dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
        D3D_OK);
    // Fills an area, or the whole level when the pointer is null. The loops count from 0 because
    // the locked pointer already stands at the area's corner, while Pitch remains the step from
    // one row of the level to the next.
    auto fill = [&](const RECT* area, uint32_t colour) {
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, area, 0), D3D_OK);
        const LONG width = area ? area->right - area->left : 8, height = area ? area->bottom - area->top : 8;
        for (LONG y = 0; y < height; ++y)
            for (LONG x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        texture->UnlockRect(0);
    };
    fill(nullptr, 0xFFFF0000);
    Dev->SetTexture(0, texture.Get());
    // This draw uploads the whole red level. Without it the two partial fills below would merge
    // with the first write, and the test would see one full upload only.
    DrawScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
    // The fills cover x 0 to 2 over the full height, and x 5 to 6 in rows 6 and 7. The rectangle
    // around both spans x 0 to 6 in every row.
    const RECT left{0, 0, 3, 8}, corner{5, 6, 7, 8};
    fill(&left, 0xFF00FF00);
    fill(&corner, 0xFF0000FF);
    DrawScreenQuad(0, 0, 8, 8, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 1, 1), 0xFF00FF00u);
    // Texel (4, 1) is inside the joined rectangle but in neither lock. It is uploaded again and
    // must still be red, which holds only if the rows come from the level itself.
    EXPECT_EQ(Pixel(pixels, 4, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, 6, 7), 0xFF0000FFu);
    // Column 7 is outside the joined rectangle, so it keeps what the first upload put there.
    EXPECT_EQ(Pixel(pixels, 7, 7), 0xFFFF0000u);
}

// A level takes texels that fill it in place of a copy: locks read them and the next bind
// uploads them. Texels of another size, a locked level, a level past the chain and a format
// of other bytes refuse them and leave them as they were.
TEST_F(D3D9Device, LevelsTakeTexelsThatFillThem)
{
    Create(4, 4);
    PlainStates();
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(
        Dev->CreateTexture(4, 4, 2, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
        D3D_OK);
    Dev->SetTexture(0, texture.Get());
    DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
    // Nothing has been written yet: the level draws as black, and the X8 format has no alpha of
    // its own, so alpha reads as full.
    EXPECT_EQ(Pixel(ReadBack(), 1, 1), 0xFF000000u);

    // The 4x4 level needs 16 texels and this vector is one short. Its unchanged size afterwards
    // shows that a refusal does not consume the caller's data.
    std::vector<D3DCOLOR> wrong(15, 0xFF00FF00u);
    EXPECT_FALSE(D3D9TakeTextureLevel(texture.Get(), 0, wrong));
    EXPECT_EQ(wrong.size(), 15u);
    std::vector<D3DCOLOR> texels(16, 0xFFFF0000u);
    texels[5] = 0xFF0000FFu;
    // The chain was made with two levels, 0 and 1, so 2 is past its end even though the vector
    // would fill level 0.
    EXPECT_FALSE(D3D9TakeTextureLevel(texture.Get(), 2, texels));
    EXPECT_FALSE(D3D9TakeTextureLevel(nullptr, 0, texels));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_FALSE(D3D9TakeTextureLevel(texture.Get(), 0, texels));
    texture->UnlockRect(0);
    // Three refusals have gone by, for a missing level, a null texture and a locked level, and the
    // same vector must still be whole for the call that succeeds.
    ASSERT_EQ(texels.size(), 16u);

    ASSERT_TRUE(D3D9TakeTextureLevel(texture.Get(), 0, texels));
    // On success the vector is left empty, as its texels now belong to the level. Callers must not
    // expect to read them afterwards.
    EXPECT_TRUE(texels.empty());
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[5], 0xFF0000FFu);
    EXPECT_EQ(static_cast<const uint32_t*>(locked.pBits)[15], 0xFFFF0000u);
    texture->UnlockRect(0);
    // The texture has been bound since before the texels were taken, so this draw also shows that
    // a bound texture notices the change without another SetTexture.
    DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
    const std::vector<uint32_t> pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 1, 1), 0xFF0000FFu);
    EXPECT_EQ(Pixel(pixels, 3, 3), 0xFFFF0000u);

    ComPtr<IDirect3DTexture9> packed;
    ASSERT_EQ(Dev->CreateTexture(2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, packed.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Two 32-bit texels are 8 bytes, exactly what a 2x2 level of 16-bit texels occupies. A
    // comparison of byte sizes alone would accept them, so the refusal has to look at the format
    // or the texel count.
    std::vector<D3DCOLOR> two(2, 0xFFFFFFFFu);
    EXPECT_FALSE(D3D9TakeTextureLevel(packed.Get(), 0, two));
    EXPECT_EQ(two.size(), 2u);
}

// Two quads go into one buffer, each written just before its own draw, as a streaming renderer
// does. Both must be in the final picture, so the second write may not disturb what the first draw
// uses.
TEST_F(D3D9Device, SystemMemoryBuffersStreamWithDiscardAndNoOverwrite)
{
    Create(8, 8);
    PlainStates();
    ComPtr<IDirect3DVertexBuffer9> buffer;
    const UINT stride = sizeof(ScreenVertex);
    ASSERT_EQ(Dev->CreateVertexBuffer(12 * stride, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kScreenFVF, D3DPOOL_SYSTEMMEM,
                                      buffer.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Writes one full-height quad as two separate triangles, six vertices starting at the given
    // vertex. Lock takes bytes, so both the start and the size are multiplied by the stride.
    auto writeQuad = [&](UINT first, float x0, float x1, D3DCOLOR color, DWORD flags) {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(first * stride, 6 * stride, &data, flags), D3D_OK);
        const ScreenVertex v[6] = {{x0, 0, 0.5f, 1, color, 0, 0}, {x1, 0, 0.5f, 1, color, 0, 0},
                                   {x0, 8, 0.5f, 1, color, 0, 0}, {x1, 0, 0.5f, 1, color, 0, 0},
                                   {x1, 8, 0.5f, 1, color, 0, 0}, {x0, 8, 0.5f, 1, color, 0, 0}};
        std::memcpy(data, v, sizeof v);
        buffer->Unlock();
    };
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Dev->SetFVF(kScreenFVF);
    Dev->SetStreamSource(0, buffer.Get(), 0, stride);
    // Discard gives up the old contents, which suits the first write to the buffer. The later
    // write must not use it, as it would drop vertices 0 to 5.
    writeQuad(0, 0, 4, 0xFFFF0000, D3DLOCK_DISCARD);
    Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    // No-overwrite promises to leave alone what earlier draws may still read. The promise holds
    // because this quad takes vertices 6 to 11 and the first one took 0 to 5.
    writeQuad(6, 4, 8, 0xFF00FF00, D3DLOCK_NOOVERWRITE);
    Dev->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 1, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(pixels, 6, 4), 0xFF00FF00u);

    void* data = nullptr;
    // Vertices 11 and 12 are asked for, but the buffer ends after vertex 11.
    EXPECT_EQ(buffer->Lock(11 * stride, 2 * stride, &data, 0), D3DERR_INVALIDCALL);
    // Offset plus size wraps around in 32 bits to 0x10, which would look like a small range inside
    // the buffer. The range check has to survive that overflow.
    EXPECT_EQ(buffer->Lock(0xFFFFFFF0u, 0x20, &data, 0), D3DERR_INVALIDCALL);
    // The refused locks above must not leave the buffer marked as locked, so there is nothing here
    // to unlock.
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);
}

// Quads of four corners drawn through an index buffer from a base vertex (16-bit indices in
// a managed buffer, 32-bit ones later in the buffer) give the picture the triangle lists give;
// indices that name vertices outside the range given or the stream are refused, drawing nothing.
TEST_F(D3D9Device, IndexedQuadsDrawAsTheirTriangleLists)
{
    Create(8, 8);
    PlainStates();
    const UINT stride = sizeof(ScreenVertex);
    ComPtr<IDirect3DVertexBuffer9> corners;
    ASSERT_EQ(Dev->CreateVertexBuffer(12 * stride, D3DUSAGE_WRITEONLY, kScreenFVF, D3DPOOL_MANAGED,
                                      corners.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    const D3DCOLOR colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    void* data = nullptr;
    // A size of 0 locks the whole buffer, here all twelve vertices.
    ASSERT_EQ(corners->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<ScreenVertex*>(data);
    for (int q = 0; q < 3; ++q) { // quads 0..3, 3..5 and 5..8 wide, full height, as strips
        // The edges come out as 0 to 3 for q = 0, 3 to 5 for q = 1, and 5 to 7 + 1 = 8 for q = 2,
        // so the quads meet without gaps or overlap.
        const float x0 = q == 0 ? 0.0f : float(q * 2 + 1), x1 = float(q * 2 + 3) + (q == 2 ? 1.0f : 0.0f);
        const ScreenVertex quad[4] = {{x1, 0, 0.5f, 1, colours[q], 0, 0},
                                      {x1, 8, 0.5f, 1, colours[q], 0, 0},
                                      {x0, 0, 0.5f, 1, colours[q], 0, 0},
                                      {x0, 8, 0.5f, 1, colours[q], 0, 0}};
        std::memcpy(v + 4 * q, quad, sizeof quad);
    }
    // The vertices are copied while the lock is held, since the pointer is not valid after Unlock.
    // The copy later builds the triangle lists for the comparison.
    const std::vector<ScreenVertex> all(v, v + 12);
    corners->Unlock();

    ComPtr<IDirect3DIndexBuffer9> indices;
    // The 36 bytes hold eighteen 16-bit indices. The size is given in bytes, and only the first
    // twelve indices are written and drawn.
    ASSERT_EQ(Dev->CreateIndexBuffer(6 * 2 + 6 * 4, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                     indices.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DINDEXBUFFER_DESC desc;
    ASSERT_EQ(indices->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    EXPECT_EQ(desc.Size, 36u);
    // Each quad uses the pattern 0, 1, 2 and 2, 1, 3 over its four corners, and the second quad
    // adds 4. The third quad has no indices of its own.
    const uint16_t pair[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    ASSERT_EQ(indices->Lock(0, sizeof pair, &data, 0), D3D_OK);
    std::memcpy(data, pair, sizeof pair);
    indices->Unlock();

    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Dev->SetFVF(kScreenFVF);
    Dev->SetStreamSource(0, corners.Get(), 0, stride);
    EXPECT_EQ(Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL) << "no indices yet";
    ASSERT_EQ(Dev->SetIndices(indices.Get()), D3D_OK);
    EXPECT_EQ(Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 8, 0, 4), D3D_OK);
    // The base vertex is added to each index: starting at index 6, the values 4 to 7 name vertices
    // 8 to 11, which is the third quad.
    EXPECT_EQ(Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 8, 6, 2), D3D_OK) << "the last quad";
    const std::vector<uint32_t> indexed = ReadBack();

    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Expands the same corner pattern into plain vertices, eighteen for six triangles, so the
    // picture to match does not depend on index handling.
    std::vector<ScreenVertex> lists;
    for (int q = 0; q < 3; ++q)
        for (int corner : {0, 1, 2, 2, 1, 3})
            lists.push_back(all[size_t(4 * q + corner)]);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 6, lists.data(), stride);
    const std::vector<uint32_t> listed = ReadBack();
    EXPECT_EQ(indexed, listed);
    EXPECT_EQ(Pixel(indexed, 1, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(indexed, 6, 4), 0xFF0000FFu);

    Dev->SetStreamSource(0, corners.Get(), 0, stride); // the draw from memory let it go
    // The bounds come from adding the parts. In the first row index 7 plus base 5 is vertex 12,
    // one past the last. In the fourth, one triangle from index 17 needs 17 to 19, but the buffer
    // ends at 17.
    const struct
    {
        INT Base;
        UINT Min, Count, Start, Primitives;
    } refused[] = {{5, 0, 8, 6, 2},  // past the stream's twelve vertices
                   {0, 0, 4, 0, 4},  // an index past the range given
                   {-1, 0, 8, 0, 2}, // before the stream
                   {0, 0, 8, 17, 1}, // past the index buffer
                   {0, 1, 7, 0, 2}}; // an index before the range given
    for (const auto& r : refused)
        EXPECT_EQ(Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, r.Base, r.Min, r.Count, r.Start, r.Primitives),
                  D3DERR_INVALIDCALL)
            << r.Base << " " << r.Start;

    // 32-bit indices after a partial lock: the summary of what is drawn follows the write.
    ComPtr<IDirect3DIndexBuffer9> wide;
    ASSERT_EQ(
        Dev->CreateIndexBuffer(12 * 4, 0, D3DFMT_INDEX32, D3DPOOL_SYSTEMMEM, wide.ReleaseAndGetAddressOf(), nullptr),
        D3D_OK);
    const uint32_t far[6] = {8, 9, 10, 10, 9, 11};
    // Only the second half, indices 6 to 11, is locked and written. The first six are never
    // written and read as zero, which makes triangles without area.
    ASSERT_EQ(wide->Lock(6 * 4, sizeof far, &data, 0), D3D_OK);
    std::memcpy(data, far, sizeof far);
    wide->Unlock();
    ASSERT_EQ(Dev->SetIndices(wide.Get()), D3D_OK);
    EXPECT_EQ(Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 12, 0, 4), D3D_OK) << "zeros, then the last quad";
    // Count 11 allows vertices 0 to 10, and the last index written is 11. A range remembered from
    // before the write would miss it.
    EXPECT_EQ(Dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 11, 6, 2), D3DERR_INVALIDCALL);
    // An index buffer takes 16-bit or 32-bit index formats, so a colour format is refused.
    EXPECT_EQ(Dev->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, wide.ReleaseAndGetAddressOf(), nullptr),
              D3DERR_INVALIDCALL);
    Dev->SetIndices(nullptr);
}

TEST_P(D3D9BackBuffer, SurfaceCopiesBetweenTexturesTargetsAndTheBackBuffer)
{
    Create(8, 8);
    PlainStates();
    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(Dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                 target.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DSurface9> targetLevel, backBuffer;
    target->GetSurfaceLevel(0, targetLevel.ReleaseAndGetAddressOf());
    Dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf());
    EXPECT_TRUE(backBuffer->IsBackBuffer());

    // The back buffer into a render target (as post effects copy the screen).
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2040A0, 1.0f, 0);
    ASSERT_EQ(Dev->StretchRect(backBuffer.Get(), nullptr, targetLevel.Get(), nullptr, D3DTEXF_NONE), D3D_OK);
    // The target is bound so that ReadBack shows the copy and not the back buffer it came from.
    Dev->SetRenderTarget(0, targetLevel.Get());
    EXPECT_EQ(Pixel(ReadBack(), 3, 3), 0xFF2040A0u);

    // A lockable surface into part of the target.
    ComPtr<IDirect3DSurface9> plain;
    ASSERT_EQ(Dev->CreateOffscreenPlainSurface(2, 2, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, plain.ReleaseAndGetAddressOf(),
                                               nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
    // Two texels of four bytes fill a row of this small surface, so the four texels are written as
    // one run.
    for (UINT i = 0; i < 4; ++i)
        static_cast<uint32_t*>(locked.pBits)[i] = 0xFFFFFF00;
    plain->UnlockRect();
    // The point is the top left of the destination: the 2x2 source covers x 5 to 6 and y 1 to 2,
    // and pixel (4, 1) beside it must keep the cleared colour.
    const POINT at{5, 1};
    ASSERT_EQ(Dev->UpdateSurface(plain.Get(), nullptr, targetLevel.Get(), &at), D3D_OK);
    const auto pixels = ReadBack();
    EXPECT_EQ(Pixel(pixels, 5, 1), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(pixels, 6, 2), 0xFFFFFF00u);
    EXPECT_EQ(Pixel(pixels, 4, 1), 0xFF2040A0u);
    // From (7, 7) the source would reach 9 in an 8x8 target. The copy is refused, not clipped.
    const POINT outside{7, 7};
    EXPECT_EQ(Dev->UpdateSurface(plain.Get(), nullptr, targetLevel.Get(), &outside), D3DERR_INVALIDCALL);

    // A managed texture cannot be a copy destination: its CPU copy would go stale.
    auto managed = SolidTexture(0xFF000000);
    ComPtr<IDirect3DSurface9> managedLevel;
    managed->GetSurfaceLevel(0, managedLevel.ReleaseAndGetAddressOf());
    EXPECT_EQ(Dev->StretchRect(targetLevel.Get(), nullptr, managedLevel.Get(), nullptr, D3DTEXF_NONE),
              D3DERR_INVALIDCALL);
}

// Copies of the same size and format go as texel copies where the driver has them; they leave
// what the blit leaves: the back buffer into a target, part of one target into another.
TEST_F(D3D9Device, TexelCopiesMatchTheBlit)
{
    // Entry 0 is drawn with texel copies allowed, entry 1 with them masked off so the blit does
    // the work.
    std::vector<uint32_t> pictures[2];
    for (uint32_t mask : {0u, uint32_t(dcCopyImage)}) {
        Create(8, 8, mask);
        // The record must report the feature only when it is unmasked and the GL major version is
        // at least 4. On a lower version both passes report it as absent.
        EXPECT_EQ(Dev->GetCapabilityRecord().CopyImage, mask == 0 && Dev->GetCapabilityRecord().GLMajor >= 4);
        PlainStates();
        // The textures and surfaces live inside the loop body, so they are released before the
        // next pass creates its device.
        ComPtr<IDirect3DTexture9> first, second;
        for (ComPtr<IDirect3DTexture9>* t : {&first, &second})
            ASSERT_EQ(Dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         t->ReleaseAndGetAddressOf(), nullptr),
                      D3D_OK);
        ComPtr<IDirect3DSurface9> a, b, backBuffer;
        first->GetSurfaceLevel(0, a.ReleaseAndGetAddressOf());
        second->GetSurfaceLevel(0, b.ReleaseAndGetAddressOf());
        Dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf());
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
        DrawScreenQuad(0, 0, 3, 5, 0xFFE0C0A0u);
        ASSERT_EQ(Dev->StretchRect(backBuffer.Get(), nullptr, a.Get(), nullptr, D3DTEXF_NONE), D3D_OK);
        Dev->SetRenderTarget(0, b.Get());
        // The second target gets its own colour with half alpha, so pixels outside the copied part
        // can be told from copied ones, alpha included.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0);
        // Both rectangles are 4x5, so no scaling is involved, and the copy moves texels by +2 in x
        // and -2 in y.
        const RECT from{1, 2, 5, 7}, to{3, 0, 7, 5};
        ASSERT_EQ(Dev->StretchRect(a.Get(), &from, b.Get(), &to, D3DTEXF_NONE), D3D_OK);
        pictures[mask != 0] = ReadBack();
    }
    // Pixel (3, 0) comes from (1, 2), inside the 3x5 quad. Pixel (6, 4) comes from (4, 6), outside
    // it, and shows the background. Pixel (0, 0) is outside the destination and keeps the clear
    // colour.
    EXPECT_EQ(Pixel(pictures[1], 3, 0), 0xFFE0C0A0u);
    EXPECT_EQ(Pixel(pictures[1], 6, 4), 0xFF102030u);
    EXPECT_EQ(Pixel(pictures[1], 0, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(pictures[0], pictures[1]);
}

namespace
{
// One 4x4 DXT1 block: colour 0 pure red, colour 1 pure blue, every texel at index 2 (2/3 red).
const uint8_t kDxt1Block[8] = {0x00, 0xF8, 0x1F, 0x00, 0xAA, 0xAA, 0xAA, 0xAA};
}

// Draws the block above on a fresh device with chosen features masked off, so one test can compare
// the driver's decoding with the CPU's.
class D3D9Compressed : public D3D9Device
{
protected:
    // Creates and destroys the device within one call, which lets a test call it again with
    // another mask. It returns a value, so it uses EXPECT checks: the ASSERT macros need a
    // function returning void.
    D3DCOLOR DrawBlock(uint32_t mask)
    {
        Create(4, 4, mask);
        PlainStates();
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(
            Dev->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
            D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // For a compressed format Pitch is the size of a row of blocks. One 4x4 DXT1 block is 8
        // bytes, so the level is a single row of 8.
        EXPECT_EQ(locked.Pitch, 8);
        std::memcpy(locked.pBits, kDxt1Block, sizeof kDxt1Block);
        texture->UnlockRect(0);
        Dev->SetTexture(0, texture.Get());
        DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
        const D3DCOLOR color = Pixel(ReadBack(), 2, 2);
        Destroy();
        return color;
    }
};

TEST_F(D3D9Compressed, MaskingS3TCDecodesOnTheCpuWithTheSameResult)
{
    const D3DCOLOR decoded = DrawBlock(dcS3TC);
    // Two thirds of 255 is 170 (0xAA) for red and one third is 85 (0x55) for blue. Decoders round
    // the mix differently, hence the tolerance of 2.
    EXPECT_TRUE(ColorNear(decoded, 0xFFAA0055, 2));
    const D3DCOLOR native = DrawBlock(0);
    EXPECT_TRUE(ColorNear(native, decoded, 2));
}

TEST_F(D3D9Device, CapabilityRecordAndMask)
{
    Create(4, 4, dcS3TC | dcAnisotropy);
    const D3D9CapabilityRecord& record = Dev->GetCapabilityRecord();
    // A masked feature is reported as missing whatever the driver offers, so code that asks the
    // record takes its fallback.
    EXPECT_FALSE(record.S3TC);
    EXPECT_FALSE(record.Anisotropy);
    EXPECT_GE(record.GLMajor, 3);
    EXPECT_FALSE(record.Renderer.empty());
    D3DCAPS9 caps;
    ASSERT_EQ(Dev->GetDeviceCaps(&caps), D3D_OK);
    // The caps given to the application must agree with the record, or it could ask for textures
    // that the driver cannot make.
    EXPECT_EQ(caps.MaxTextureWidth, DWORD(record.MaxTextureSize));
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
}

TEST_F(D3D9Device, TexelFormatsReadAsDirect3DDefinesThem)
{
    Create(4, 4);
    PlainStates();
    // Selecting the first argument passes the texture's colour and alpha through unmodulated, so
    // the pixel shows how the format itself was read.
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Bytes are in memory order, low byte first. For A4R4G4B4 the bytes 3C 8F form 0x8F3C, and
    // each 4-bit channel is doubled into 8 bits: 8, F, 3, C become 88, FF, 33, CC. Formats without
    // alpha must give FF.
    const struct
    {
        D3DFORMAT Format;
        uint8_t Bytes[4];
        D3DCOLOR Expected;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x30, 0x20, 0x10, 0x80}, 0x80102030},
        {D3DFMT_X8R8G8B8, {0x30, 0x20, 0x10, 0x00}, 0xFF102030},
        {D3DFMT_R8G8B8, {0x30, 0x20, 0x10}, 0xFF102030},
        {D3DFMT_R5G6B5, {0x1F, 0xF8}, 0xFFFF00FF}, // red and blue full, green 0
        {D3DFMT_A4R4G4B4, {0x3C, 0x8F}, 0x88FF33CC},
        {D3DFMT_A1R5G5B5, {0x1F, 0x00}, 0x000000FF},
        {D3DFMT_L8, {0x40}, 0xFF404040},
        {D3DFMT_A8L8, {0x40, 0x80}, 0x80404040},
    };
    for (const auto& c : cases) {
        ComPtr<IDirect3DTexture9> texture;
        ASSERT_EQ(Dev->CreateTexture(1, 1, 1, 0, c.Format, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // The level has one row, so Pitch is the whole amount to copy. This relies on the pitch of
        // a one-texel row being no more than the four bytes each case holds.
        std::memcpy(locked.pBits, c.Bytes, size_t(locked.Pitch));
        texture->UnlockRect(0);
        Dev->SetTexture(0, texture.Get());
        // The clear sets alpha to 0 too, so a result cannot be left over from the case before.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
        EXPECT_TRUE(ColorNear(ReadBack()[5], c.Expected, 1)) << "format " << c.Format;
    }
}
