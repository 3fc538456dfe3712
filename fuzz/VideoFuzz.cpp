// Video files: opening (local media only, pictures of a sane size), decoding and converting
// frames, their times and a rewind. At most 50 frames per input.
#include "FuzzInputFile.h"
#include "VexelMedia.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzInputFile file(".video");
    try {
        TVexelVideoDecoder decoder(file.Write(data, size));
        if (decoder.Width() <= 0 || decoder.Height() <= 0 || decoder.Width() > TVexelVideoDecoder::kMaxSize ||
            decoder.Height() > TVexelVideoDecoder::kMaxSize)
            std::abort();
        for (int frame = 0; frame < 50 && decoder.NextFrame(); ++frame) {
            decoder.FrameTime();
            decoder.ShowFrame();
        }
        if (decoder.Rewind() && decoder.NextFrame())
            decoder.ShowFrame();
        volatile uint8_t last = decoder.Picture()[size_t(decoder.Width()) * size_t(decoder.Height()) * 4 - 1];
        (void)last;
    } catch (const EVexelMediaError&) {}
    return 0;
}
