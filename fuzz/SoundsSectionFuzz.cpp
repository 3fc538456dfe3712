// "{?SOUNDS" sections: reading any text into sound sources (a conversion error is the one
// failure a section may raise), writing them back and creating their sounds.
#include "Karst3DSound.h"
#include "PlatformConvert.h"

#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TKarst3D_Sound sound = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        return TKarst3D_Sound(nullptr, std::filesystem::temp_directory_path().string() + "/");
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        sound.LoadFromText(text);
    } catch (const Platform::EConvertError&) {}
    for (const auto& source : sound.Infos)
        source->SaveToString();
    sound.CreateBuffers();
    if (sound.Count() > 0) {
        sound.Play(sound.Count() - 1);
        sound.IndexOfName(sound.Infos[0]->Name);
    }
    sound.Clear();
    return 0;
}
