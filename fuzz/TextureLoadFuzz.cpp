// Texture creation from image files on the headless device, with the last byte choosing
// the size, format, filter, mip and colour-key arguments the engine and the tests use.
// Images above 256 texels a side are left to the image harness, so that inputs stay quick.
#include "D3D9.h"
#include "D3DXImage.h"
#include "D3DXTexture.h"
#include "FuzzSupport.h"
#include "VexelScreen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    D3DXImage::DecodedFile small;
    if (size < 2 || FAILED(D3DXImage::DecodeFile(data, size - 1, 256, small)))
        return 0;
    IDirect3DDevice9* device = FuzzSupport::Engine().Screen->Device;
    const uint8_t choice = data[size - 1];
    const UINT sizes[4] = {D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2, 16, 0};
    const D3DFORMAT formats[4] = {D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_DXT5};
    const DWORD filters[4] = {D3DX_DEFAULT, D3DX_FILTER_NONE, D3DX_FILTER_POINT, D3DX_FILTER_LINEAR};
    const UINT edge = sizes[choice & 3];
    ComPtr<IDirect3DTexture9> texture;
    D3DXIMAGE_INFO info;
    D3DXCreateTextureFromFileInMemoryEx(device, data, UINT(size - 1), edge, edge, (choice >> 6) == 1 ? 1 : 0, 0,
                                        formats[(choice >> 2) & 3], D3DPOOL_MANAGED, filters[(choice >> 4) & 3],
                                        D3DX_DEFAULT, (choice & 0x80) != 0 ? 0xFF000000u : 0, &info, nullptr,
                                        texture.ReleaseAndGetAddressOf());
    return 0;
}
