// Image files read ahead on the loader's workers, then loaded by name: the texture must be
// the one the load makes without the read-ahead (result, level sizes, formats and texels),
// whatever the file holds. The last byte chooses the file's extension. Images above 256
// texels a side are left to the image harness, so that inputs stay quick.
#include "D3D9.h"
#include "D3DXImage.h"
#include "D3DXTexture.h"
#include "FuzzInputFile.h"
#include "FuzzSupport.h"
#include "VexelScreen.h"

#include <cstdlib>
#include <string>

namespace
{
// The result of the load and every level it made, as bytes.
std::string Load(IDirect3DDevice9* device, const std::string& path)
{
    ComPtr<IDirect3DTexture9> texture;
    const HRESULT result = D3DXCreateTextureFromFileA(device, path.c_str(), texture.ReleaseAndGetAddressOf());
    std::string loaded = std::to_string(result);
    for (UINT level = 0; texture && level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        loaded += " " + std::to_string(desc.Width) + "x" + std::to_string(desc.Height) + "/" +
                  std::to_string(unsigned(desc.Format)) + ":";
        D3DLOCKED_RECT locked{};
        if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
            continue;
        const bool blocks = desc.Format == D3DFMT_DXT1 || desc.Format == D3DFMT_DXT3 || desc.Format == D3DFMT_DXT5;
        const UINT rows = blocks ? (desc.Height + 3) / 4 : desc.Height;
        for (UINT y = 0; y < rows; ++y)
            loaded.append(static_cast<const char*>(locked.pBits) + size_t(y) * UINT(locked.Pitch),
                          size_t(UINT(locked.Pitch)));
        texture->UnlockRect(level);
    }
    return loaded;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    D3DXImage::DecodedFile small;
    if (size < 2 || FAILED(D3DXImage::DecodeFile(data, size - 1, 256, small)))
        return 0;
    static const char* const kExtensions[] = {".png", ".tga", ".jpg", ".bmp", ".dds"};
    static FuzzInputFile files[] = {FuzzInputFile(kExtensions[0]), FuzzInputFile(kExtensions[1]),
                                    FuzzInputFile(kExtensions[2]), FuzzInputFile(kExtensions[3]),
                                    FuzzInputFile(kExtensions[4])};
    const std::string& path = files[data[size - 1] % 5].Write(data, size - 1);
    IDirect3DDevice9* device = FuzzSupport::Engine().Screen->Device;
    const std::string direct = Load(device, path);
    D3DXPrefetchTextureFile(path.c_str());
    if (Load(device, path) != direct)
        std::abort(); // the read-ahead changed the texture
    return 0;
}
