// Stand-in for the dummies, with the operations the engine calls: marker actors with named
// variables (looked up without regard to case, first match wins) and the list that reads
// a "{?DUMMYS" section. Dummies are shared so that the renderer's sky-box dummy outlives a
// clear of the list.
#pragma once

#include "Karst3DDefaultActor.h"
#include "Karst3DCallTrace.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"

#include <memory>
#include <string>
#include <vector>

struct TKarst3D_DummyVars
{
    std::string Name;
    std::string Value;
};

class TKarst3D_DummyActor : public TKarst3D_DefaultActor
{
public:
    std::vector<TKarst3D_DummyVars> Vars;

    // Reads the name and position only.
    bool LoadFromString(const std::string& line) override
    {
        ForEachItemPiece(line, [this](const std::string& key, const std::string& value) {
            if (key == "dummy")
                Name = value;
            else if (key == "pos")
                StrToVec3(value, Pos.x, Pos.y, Pos.z);
        });
        return true;
    }
    std::string SaveToString() const override
    {
        return "Dummy=" + Name + ";Pos=" + Vec3ToStr(Pos.x, Pos.y, Pos.z) + ";Rot=" + Vec3ToStr(Rot.x, Rot.y, Rot.z) +
               ";Scale=" + Vec3ToStr(Scale.x, Scale.y, Scale.z) + ";";
    }
    // The value of the first variable of that name (any case); False when there is none.
    bool GetVar(const std::string& name, std::string& value) const
    {
        for (const TKarst3D_DummyVars& var : Vars)
            if (Platform::SameText(var.Name, name)) {
                value = var.Value;
                return true;
            }
        return false;
    }
};

class TKarst3D_DummyActorList
{
public:
    std::vector<std::shared_ptr<TKarst3D_DummyActor>> Items;

    int Count() const { return static_cast<int>(Items.size()); }
    int Add(std::shared_ptr<TKarst3D_DummyActor> dummy)
    {
        Items.push_back(std::move(dummy));
        return Count() - 1;
    }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceCall("Dummies.LoadFromText");
        return true;
    }
    void Clear()
    {
        Items.clear();
        TraceCall("Dummies.Clear");
    }
};
