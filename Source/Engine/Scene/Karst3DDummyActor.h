// Marker dummies of a map's "{?DUMMYS" sections: named positions with a kind number, an
// editor-icon texture and an open list of name=value variables. After each dummy section
// the engine gives dummies their roles from the variable "Engine.Class" (render-target
// cameras, the sky box: Karst3DDummyAssign); scripts find dummies by name and move them;
// the editor-icon pass draws each with its own texture and scale.
//
// The list holds its dummies by shared ownership: the renderer's sky box and the
// render-target cameras hold theirs too, so a dummy removed from the list lives until the
// last holder lets go. The index in Dummies is the scripts' dummy index.
//
// Calls: the texture cache (a dummy's texture), the process-wide random generator (IDs,
// placeholder names). Conversion errors of a line raise Platform::EConvertError.
#pragma once

#include "Karst3DDefaultActor.h"
#include "Karst3DIDIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_Textures;

struct TKarst3D_DummyVars
{
    std::string Name;
    std::string Value;
};

class TKarst3D_DummyActor : public TKarst3D_DefaultActor
{
public:
    // Scale (25, 25, 25), white; type 1 or 2 starts with "PlayerStart" = "0", type 4 with
    // "Time" = "10". The texture cache resolves Texture after each line (may be nullptr).
    explicit TKarst3D_DummyActor(const std::string& name = "", uint8_t type = 0, TKarst3D_Textures* textures = nullptr);

    // Appends the variable as given (names need not be unique); its index.
    int32_t AddVar(const std::string& name, const std::string& value);
    // The first variable whose name matches without regard to case: value and True;
    // otherwise False and value untouched.
    bool GetVar(const std::string& name, std::string& value) const;
    // Replaces every variable by those of "name=value||" parts; text after the last "||"
    // is ignored, a part without "=" gives a variable with an empty name.
    void SetVarsText(const std::string& text);
    // "name=value||" for every variable in order.
    std::string GetVarsText() const;
    // Reads one item line; TextureIndex := the cache's Load of Texture afterwards. Always True.
    bool LoadFromString(const std::string& line) override;
    std::string SaveToString() const override;

    uint8_t Type = 0;
    int32_t TextureIndex = -1;
    std::string Texture;
    D3DCOLORVALUE Colour{255, 255, 255, 255}; // r, g, b from the line, 0..255; nothing reads it
    std::vector<TKarst3D_DummyVars> Vars;
    TKarst3D_Textures* Textures = nullptr; // not owned

private:
    void ApplyKey(const std::string& key, const std::string& value);
};

class TKarst3D_DummyActorList
{
public:
    // The cache new dummies resolve their textures through (not owned).
    void SetTextures(TKarst3D_Textures* textures) { Textures = textures; }
    static constexpr int32_t kIDBound = 999999;

    // Appends a new dummy with an ID from NewID; names are not compared. Its index, or -1
    // (nothing added) when every ID is in use.
    int32_t Add(const std::string& name, uint8_t type);
    int32_t Count() const { return static_cast<int32_t>(Dummies.size()); }
    // nullptr for an index out of range.
    TKarst3D_DummyActor* Get(int32_t index) const;
    // Removes the entry (later ones move down); other holders keep the dummy alive.
    void Delete(int32_t index);
    // Removes every entry, last first (the map clear).
    void Clear();
    // Index of the last dummy with that ID, or -1.
    int32_t IndexOfID(int32_t id) const;
    // A random integer below 999999 that no dummy has, drawn again until free (bounded:
    // Karst3DIDIndex.h); -1 when none is.
    int32_t NewID() const;
    // Index of the last dummy whose name equals the name exactly (case counts), or -1.
    int32_t IndexOfName(const std::string& name) const;
    // Reads one "{?DUMMYS" section: one dummy of type 0 per item line, first named
    // "$DummyCreateFromFile" + Random(99999). False when a line without "=" came before "END}".
    bool LoadFromText(const std::string& text);
    // Test seam: IDs drawn below bound instead of kIDBound; the list must be empty.
    void SetIDBound(int32_t bound) { IDs.SetBound(bound); }

    std::vector<std::shared_ptr<TKarst3D_DummyActor>> Dummies;
    TKarst3D_Textures* Textures = nullptr;

private:
    TKarst3D_IDIndex<TKarst3D_DummyActor> IDs{kIDBound}; // of the dummies made by Add
};
