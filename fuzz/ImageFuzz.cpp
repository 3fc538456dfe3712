// The image decoders (JPEG, PNG, TGA, BMP, DDS) by content, at most 1024 texels a side so
// that inputs stay quick; every texel of a decoded image is read.
#include "D3DXImage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    D3DXImage::DecodedFile file;
    if (FAILED(D3DXImage::DecodeFile(data, size, 1024, file)))
        return 0;
    if (file.Top.Texels.size() != size_t(file.Top.Width) * file.Top.Height)
        std::abort();
    uint32_t sum = 0;
    for (D3DCOLOR texel : file.Top.Texels)
        sum += texel;
    for (const auto& level : file.NativeLevels)
        for (uint8_t byte : level)
            sum += byte;
    return sum == 0xFFFFFFFFu ? 1 : 0;
}
