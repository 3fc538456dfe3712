// INI text: parsing and every read must stay in bounds whatever the bytes.
#include "PlatformIni.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto ini = Platform::IniFile::FromText(text);
    for (const char* section : {"Mapinfo", "Objects", "Player0", "Global"}) {
        for (const std::string& key : ini.ReadSection(section)) {
            ini.ReadString(section, key, "");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
        }
    }
    return 0;
}
