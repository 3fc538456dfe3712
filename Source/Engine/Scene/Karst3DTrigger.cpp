/*
 * Reads the item lines of a trigger section into trigger objects and writes a trigger back as one
 * such line. For each line the list creates a trigger under a free placeholder name, then
 * LoadFromString passes the line's key and value pieces to ApplyKey, where a name in the line
 * replaces the placeholder. Add refuses a name already in the list, but section reading does not,
 * so triggers of the same name can stand side by side.
 */
#include "Karst3DTrigger.h"

#include "Karst3DUtils.h"
#include "PlatformRandom.h"

#include <unordered_set>

namespace
{
constexpr const char* kSectionHeader = "{?TRIGGERS";
constexpr const char* kPlaceholderName = "$TriggerCreateFromFile";
constexpr int32_t kPlaceholderRange = 99999;
// Counts the first draw too: the redraw loop starts at 1, so a line makes at most 1000 draws.
constexpr int32_t kPlaceholderDraws = 1000;

std::string Placeholder(int32_t number) { return kPlaceholderName + std::to_string(number); }
}

TKarst3D_Trigger::TKarst3D_Trigger(const std::string& name)
{
    Name = name;
    Scale = {1, 1, 1};
}

bool TKarst3D_Trigger::LoadFromString(const std::string& line)
{
    ForEachItemPiece(line, [this](const std::string& key, const std::string& value) { ApplyKey(key, value); });
    return true;
}

// An unknown key is ignored, and a field whose key is missing keeps its earlier value. When a key
// is repeated, the last one wins.
void TKarst3D_Trigger::ApplyKey(const std::string& key, const std::string& value)
{
    if (key == "trigger")
        Name = value;
    else if (ReadPlacementKey(key, value))
        return;
    else if (key == "scriptenter")
        ScriptEnter = value;
    else if (key == "scriptleave")
        ScriptLeave = value;
    else if (key == "triggeronce")
        TriggerOnce = StrToItemBool(value);
    else if (key == "radius")
        Radius = StrToFixed(value);
}

std::string TKarst3D_Trigger::SaveToString() const
{
    std::string line;
    line += "Trigger=" + Name + ";";
    line += "Pos=" + Vec3ToStr(Pos.x, Pos.y, Pos.z) + ";";
    line += "Rot=" + Vec3ToStr(Rot.x, Rot.y, Rot.z) + ";";
    line += "Scale=" + Vec3ToStr(Scale.x, Scale.y, Scale.z) + ";";
    line += "ScriptEnter=" + ScriptEnter + ";";
    line += "ScriptLeave=" + ScriptLeave + ";";
    line += std::string("TriggerOnce=") + (TriggerOnce ? "-1" : "0") + ";";
    line += "Radius=" + FixedToStr(Radius) + ";";
    return line;
}

int32_t TKarst3D_TriggerList::Add(const std::string& name)
{
    if (NameExists(name))
        return -1;
    Triggers.push_back(std::make_unique<TKarst3D_Trigger>(name));
    return Count() - 1;
}

bool TKarst3D_TriggerList::NameExists(const std::string& name) const
{
    for (const std::unique_ptr<TKarst3D_Trigger>& trigger : Triggers)
        if (trigger->Name == name)
            return true;
    return false;
}

TKarst3D_Trigger* TKarst3D_TriggerList::Get(int32_t index) const
{
    // The range is tested while the index is still signed; cast first, -1 would become a huge
    // size_t.
    return index >= 0 && index < Count() ? Triggers[static_cast<size_t>(index)].get() : nullptr;
}

void TKarst3D_TriggerList::Delete(int32_t index)
{
    // Erasing destroys the trigger, so a pointer to it from Get dangles. Pointers to the others
    // stay valid, since only their unique_ptrs move.
    if (index >= 0 && index < Count())
        Triggers.erase(Triggers.begin() + index);
}

void TKarst3D_TriggerList::Clear()
{
    Triggers.clear();
    TraceCall("Triggers.Clear");
}

// Placeholder names are drawn until one is free. When the draws keep meeting taken names
// (a section of tens of thousands of unnamed triggers), numbers from 99999 up are tried in
// turn, so the reading always ends. The names in use are kept in a set beside the list for
// the read (each trigger under the name its line gave it), so a section reads in linear time.
bool TKarst3D_TriggerList::LoadFromText(const std::string& text)
{
    TraceCall("Triggers.LoadFromText");
    std::unordered_multiset<std::string> names;
    for (const std::unique_ptr<TKarst3D_Trigger>& trigger : Triggers)
        names.insert(trigger->Name);
    auto taken = [&names](const std::string& name) { return names.find(name) != names.end(); };
    return ReadItemSection(text, kSectionHeader, [this, &names, &taken](const std::string& line) {
        std::string name = Placeholder(Platform::Random(kPlaceholderRange));
        for (int32_t draw = 1; taken(name) && draw < kPlaceholderDraws; ++draw)
            name = Placeholder(Platform::Random(kPlaceholderRange));
        // If the name with 99999 is taken as well, 100000 is tried next, and so on.
        for (int32_t number = kPlaceholderRange; taken(name); ++number)
            name = Placeholder(number);
        // The trigger joins the list before its line is read, so a conversion error leaves it
        // there with the keys applied so far.
        Triggers.push_back(std::make_unique<TKarst3D_Trigger>(name));
        TKarst3D_Trigger& trigger = *Triggers.back();
        trigger.LoadFromString(line);
        // Inserted only after the line is read, because the line may have changed the name; a
        // replaced placeholder stays free for later lines.
        names.insert(trigger.Name);
    });
}
