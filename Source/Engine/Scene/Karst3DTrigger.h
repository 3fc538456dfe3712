// Triggers of a map's "{?TRIGGERS" sections: named volumes with the script routines for
// entering and leaving, a once-only flag and a radius. The list reads and holds them and
// nothing in the system evaluates them; the editor-icon pass marks their positions.
//
// Owns its triggers. Calls the process-wide random generator (placeholder names).
// Conversion errors of a line raise Platform::EConvertError.
#pragma once

#include "Karst3DCallTrace.h"
#include "Karst3DDefaultActor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_ScriptList;

class TKarst3D_Trigger : public TKarst3D_DefaultActor
{
public:
    // Scale (1, 1, 1); the ID stays 0.
    explicit TKarst3D_Trigger(const std::string& name = "");

    // Reads one item line; always True.
    bool LoadFromString(const std::string& line) override;
    std::string SaveToString() const override;

    std::string ScriptEnter;
    std::string ScriptLeave;
    bool TriggerOnce = false;
    float Radius = 0;

private:
    void ApplyKey(const std::string& key, const std::string& value);
};

class TKarst3D_TriggerList
{
public:
    // Stored; nothing uses it.
    void SetScripts(TKarst3D_ScriptList* scripts)
    {
        Scripts = scripts;
        TraceCall("Triggers.SetScripts");
    }
    // Appends a new trigger; -1 and nothing added when one of exactly that name exists.
    int32_t Add(const std::string& name);
    // True when a trigger's name equals the name exactly.
    bool NameExists(const std::string& name) const;
    int32_t Count() const { return static_cast<int32_t>(Triggers.size()); }
    // nullptr for an index out of range.
    TKarst3D_Trigger* Get(int32_t index) const;
    // Removes the trigger (later ones move down); an index out of range does nothing.
    void Delete(int32_t index);
    // Removes every trigger (the map clear).
    void Clear();
    // Reads one "{?TRIGGERS" section: one trigger per item line, first named
    // "$TriggerCreateFromFile" + Random(99999), drawn again until the name is free. False
    // when a line without "=" came before "END}".
    bool LoadFromText(const std::string& text);

    TKarst3D_ScriptList* Scripts = nullptr;
    std::vector<std::unique_ptr<TKarst3D_Trigger>> Triggers;
};
