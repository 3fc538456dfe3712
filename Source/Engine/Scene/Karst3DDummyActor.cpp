/*
 * Reads, keeps and writes marker dummies. LoadFromText adds a dummy for each item line, then
 * LoadFromString hands the line's key and value pairs to ApplyKey and resolves the texture last.
 * SaveToString writes the same keys back, with the variables packed into one text by GetVarsText
 * and unpacked by SetVarsText. The list keeps its dummies in order and a separate ID index holding
 * plain pointers to them, so adding, deleting and clearing must change both together.
 */
#include "Karst3DDummyActor.h"

#include "Karst3DCallTrace.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformRandom.h"

#include <cmath>

namespace
{
constexpr const char* kSectionHeader = "{?DUMMYS";
constexpr const char* kPlaceholderName = "$DummyCreateFromFile";
constexpr int32_t kPlaceholderRange = 99999;
constexpr const char* kVarEnd = "||";

// Rounds to the nearest whole number, halves to even in the default rounding mode (2.5 gives "2",
// 3.5 gives "4"), because ApplyKey reads colours back with StrToInt.
std::string WholeNumber(float value) { return std::to_string(static_cast<int64_t>(std::nearbyint(value))); }
}

TKarst3D_DummyActor::TKarst3D_DummyActor(const std::string& name, uint8_t type, TKarst3D_Textures* textures)
    : Type(type), Textures(textures)
{
    Name = name;
    Scale = {25, 25, 25};
    if (type == 1 || type == 2)
        AddVar("PlayerStart", "0");
    else if (type == 4)
        AddVar("Time", "10");
}

int32_t TKarst3D_DummyActor::AddVar(const std::string& name, const std::string& value)
{
    Vars.push_back({name, value});
    return static_cast<int32_t>(Vars.size()) - 1;
}

bool TKarst3D_DummyActor::GetVar(const std::string& name, std::string& value) const
{
    for (const TKarst3D_DummyVars& var : Vars)
        if (Platform::SameText(var.Name, name)) {
            value = var.Value;
            return true;
        }
    return false;
}

// A last variable without its "||" is dropped: the writer ends every variable with one.
void TKarst3D_DummyActor::SetVarsText(const std::string& text)
{
    Vars.clear();
    std::string name, value;
    size_t start = 0;
    // For "A=1||B=2||" the marker is found at 3 and then at 8, giving "A=1" and "B=2"; the search
    // from 10 finds nothing and ends the loop.
    for (size_t end = text.find(kVarEnd); end != std::string::npos; end = text.find(kVarEnd, start)) {
        SplitKeyValue(std::string_view(text).substr(start, end - start), name, value);
        AddVar(name, value);
        start = end + 2;
    }
}

std::string TKarst3D_DummyActor::GetVarsText() const
{
    std::string text;
    for (const TKarst3D_DummyVars& var : Vars)
        text += var.Name + "=" + var.Value + kVarEnd;
    return text;
}

bool TKarst3D_DummyActor::LoadFromString(const std::string& line)
{
    ForEachItemPiece(line, [this](const std::string& key, const std::string& value) { ApplyKey(key, value); });
    // Resolved after the whole line, since the texture key may stand anywhere in it.
    TextureIndex = Textures != nullptr ? Textures->Load(Texture) : -1;
    return true;
}

void TKarst3D_DummyActor::ApplyKey(const std::string& key, const std::string& value)
{
    // Placement keys are tried before the dummy's own. The type keeps only its low byte, so 257
    // becomes 1 and -1 becomes 255. A key matching no branch is ignored.
    if (key == "dummy")
        Name = value;
    else if (ReadPlacementKey(key, value))
        return;
    else if (key == "type")
        Type = static_cast<uint8_t>(Platform::StrToInt(value) & 0xFF);
    else if (key == "r")
        Colour.r = static_cast<float>(Platform::StrToInt(value));
    else if (key == "g")
        Colour.g = static_cast<float>(Platform::StrToInt(value));
    else if (key == "b")
        Colour.b = static_cast<float>(Platform::StrToInt(value));
    else if (key == "texture")
        Texture = value;
    else if (key == "vars")
        SetVarsText(value);
}

// The type is written twice, as "Type=" and "type=" (the reader applies both).
std::string TKarst3D_DummyActor::SaveToString() const
{
    std::string line;
    line += "Dummy=" + Name + ";";
    line += "Pos=" + Vec3ToStr(Pos.x, Pos.y, Pos.z) + ";";
    line += "Rot=" + Vec3ToStr(Rot.x, Rot.y, Rot.z) + ";";
    line += "Scale=" + Vec3ToStr(Scale.x, Scale.y, Scale.z) + ";";
    line += "Type=" + std::to_string(Type) + ";";
    line += "r=" + WholeNumber(Colour.r) + ";";
    line += "g=" + WholeNumber(Colour.g) + ";";
    line += "b=" + WholeNumber(Colour.b) + ";";
    line += "type=" + std::to_string(Type) + ";";
    line += "Texture=" + Texture + ";";
    line += "Vars=" + GetVarsText() + ";";
    return line;
}

int32_t TKarst3D_DummyActorList::Add(const std::string& name, uint8_t type)
{
    // Drawn before anything is created, so a refusal leaves both list and index unchanged.
    const int32_t id = NewID();
    if (id < 0)
        return -1;
    auto dummy = std::make_shared<TKarst3D_DummyActor>(name, type, Textures);
    dummy->ID = id;
    // Must come before the move below, which leaves the local pointer empty.
    IDs.Add(id, dummy.get());
    Dummies.push_back(std::move(dummy));
    return Count() - 1;
}

TKarst3D_DummyActor* TKarst3D_DummyActorList::Get(int32_t index) const
{
    return index >= 0 && index < Count() ? Dummies[static_cast<size_t>(index)].get() : nullptr;
}

void TKarst3D_DummyActorList::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    const TKarst3D_DummyActor& dummy = *Dummies[static_cast<size_t>(index)];
    // The index entry goes first: erasing may destroy the dummy that this reference names.
    IDs.Remove(dummy.ID, &dummy);
    Dummies.erase(Dummies.begin() + index);
}

void TKarst3D_DummyActorList::Clear()
{
    while (!Dummies.empty())
        Dummies.pop_back();
    IDs.Clear();
    TraceCall("Dummies.Clear");
}

int32_t TKarst3D_DummyActorList::IndexOfID(int32_t id) const
{
    // Searches from the end, so with equal IDs at 0 and 2 the result is 2.
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Dummies[static_cast<size_t>(i)]->ID == id)
            return i;
    return -1;
}

int32_t TKarst3D_DummyActorList::NewID() const { return IDs.DrawFreeID(); }

int32_t TKarst3D_DummyActorList::IndexOfName(const std::string& name) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Dummies[static_cast<size_t>(i)]->Name == name)
            return i;
    return -1;
}

// Dummies read from a map are created with type 0, so they carry only their "vars".
bool TKarst3D_DummyActorList::LoadFromText(const std::string& text)
{
    TraceCall("Dummies.LoadFromText");
    TKarst3D_IDRefusals refusals("dummies", IDs.GetBound());
    return ReadItemSection(text, kSectionHeader, [this, &refusals](const std::string& line) {
        // The name is drawn before Add draws the ID; both use the same random generator, so
        // swapping them would change the sequence. The name stays if the line has no "dummy" key.
        const std::string placeholder = kPlaceholderName + std::to_string(Platform::Random(kPlaceholderRange));
        // A negative index makes Get return nullptr and the line is passed over. The dummy is
        // already listed when its line is read, so it stays there with the keys applied so far if
        // a conversion raises.
        if (TKarst3D_DummyActor* dummy = Get(refusals.Check(Add(placeholder, 0))))
            dummy->LoadFromString(line);
    });
}
