// The DDS reader alone: header, pixel formats, compressed blocks and the stored levels,
// then each level converted back to ARGB.
#include "D3DXImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    D3DXImage::DecodedFile file;
    if (!D3DXImage::LooksLikeDds(data, size) || FAILED(D3DXImage::DecodeDds(data, size, 1024, file)))
        return 0;
    uint32_t width = file.Top.Width, height = file.Top.Height;
    for (const auto& level : file.NativeLevels) {
        if (level.size() != D3DXImage::LevelBytes(file.Native, width, height))
            std::abort();
        D3DXImage::DecodeLevel(file.Native, level.data(), D3DXImage::RowBytes(file.Native, width), width, height);
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return 0;
}
