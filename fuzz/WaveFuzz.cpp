// Wave files: the chunk reader, then the whole load into an OpenAL buffer and source (on
// OpenAL Soft's null back end), played and stopped.
#include "FuzzInputFile.h"
#include "Karst3DSoundEngine.h"

#include <cstdlib>
#include <memory>
#include <string_view>

namespace
{
std::unique_ptr<TDirectSound3D> OpenDevice()
{
    // The variable must be set before the device is made, since OpenAL Soft reads it when it
    // initialises.
    setenv("ALSOFT_DRIVERS", "null", 1);
    try {
        return std::make_unique<TDirectSound3D>(nullptr);
    } catch (const ESoundError&) {
        return nullptr;
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<TDirectSound3D> device = OpenDevice();
    static FuzzInputFile file(".wav");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (uint32_t flags : {0u, kDSBCapsEngineSound}) {
        try {
            const TWaveData wave = ReadWave(bytes, flags);
            // The samples must lie inside the input bytes themselves, so a copy made elsewhere
            // would abort here just like a range running past the end.
            if (wave.Samples.data() < bytes.data() || wave.Samples.data() + wave.Samples.size() > bytes.data() + size)
                std::abort();
        } catch (const ESoundError&) {}
    }
    // A null device means the sound engine refused to start; the chunk reader has been exercised
    // by then, and only loading and playing are left out.
    if (!device)
        return 0;
    try {
        TDXSoundLoop3D sound(file.Write(data, size), 0, 10000, 3);
        sound.SetVolume(0.5f);
        sound.SetSpeed(2);
        sound.Play();
        sound.SetPosition(1, 2, 3, 0, 0, 0);
        sound.Stop();
    } catch (const ESoundError&) {}
    return 0;
}
