// Music files: opening (local media only), decoding to the mixing format, the duration and
// a rewind. Decoding stops after a minute of sound, so a file that claims hours stays quick.
// The game names its music .ogg or .wav, and FFmpeg's probe takes the name as a hint, so
// every input is opened under both names; among the seeds are lists in disguise (playlists,
// an ffconcat list, an HLS manifest, an SDP file), which the decoder refuses.
#include "FuzzInputFile.h"
#include "VexelMedia.h"

#include <vector>

namespace
{
constexpr size_t kMaxFrames = 60 * TVexelAudioDecoder::kRate;

void ReadUpTo(TVexelAudioDecoder& decoder, size_t limit)
{
    std::vector<int16_t> block(8192);
    for (size_t read = 0; read < limit;) {
        const size_t frames = decoder.Read(block.data(), block.size() / 2);
        if (frames == 0)
            return;
        read += frames;
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzInputFile ogg(".ogg"), wav(".wav");
    for (FuzzInputFile* file : {&ogg, &wav}) {
        try {
            TVexelAudioDecoder decoder(file->Write(data, size));
            decoder.Duration();
            ReadUpTo(decoder, kMaxFrames);
            if (decoder.Rewind())
                ReadUpTo(decoder, 4096);
        } catch (const EVexelMediaError&) {}
    }
    return 0;
}
