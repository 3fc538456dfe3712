// "{?DUMMYS" sections: reading, the variable text and every look-up must stay in bounds
// whatever the bytes; a malformed number is the conversion error the map reader reports.
#include "Karst3DDummyActor.h"
#include "PlatformConvert.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    TKarst3D_DummyActorList list;
    try {
        list.LoadFromText(text);
    } catch (const Platform::EConvertError&) {}
    std::string value;
    for (const auto& dummy : list.Dummies) {
        dummy->GetVar("Engine.Class", value);
        TKarst3D_DummyActor copy;
        try {
            copy.LoadFromString(dummy->SaveToString());
        } catch (const Platform::EConvertError&) { // a coordinate at the edge of the fixed-point range
        }
        list.IndexOfName(dummy->Name);
        list.IndexOfID(dummy->ID);
    }
    return 0;
}
