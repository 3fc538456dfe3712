// "{?TRIGGERS" sections: reading, unique names and the line writer must stay in bounds and
// end whatever the bytes; a malformed number is the conversion error the map reader reports.
#include "Karst3DTrigger.h"
#include "PlatformConvert.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TKarst3D_TriggerList list;
    try {
        list.LoadFromText(text);
    } catch (const Platform::EConvertError&) {}
    for (const auto& trigger : list.Triggers) {
        TKarst3D_Trigger copy;
        try {
            copy.LoadFromString(trigger->SaveToString());
        } catch (const Platform::EConvertError&) { // a coordinate at the edge of the fixed-point range
        }
        list.NameExists(trigger->Name);
    }
    return 0;
}
