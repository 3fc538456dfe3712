// The live-ID indexes beside the lists that draw random IDs or names: a draw that a live
// item holds is drawn again, a freed ID can be drawn again, the mesh instances' look-up
// by ID keeps the last match when placeholders that stayed share an ID, and a range that
// runs out refuses the entries past it with one line per section while the load goes on.
#include "EngineScope.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DParticles.h"
#include "Karst3DScripts.h"
#include "Karst3DSound.h"
#include "Karst3DTrigger.h"
#include "PlatformConvert.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
struct ListCase
{
    const char* Name;
    int32_t Range;
    std::function<int32_t()> Add;       // adds one item, returns its ID
    std::function<void(int32_t)> Erase; // takes the item with that ID out again
};

int32_t DrawWithSeed(uint32_t seed, int32_t range)
{
    Platform::SetRandSeed(seed);
    return Platform::Random(range);
}

const std::string kVersion = "Karst3D v0.9 (DX9.2006)\n";

std::string Repeat(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

std::vector<std::string> ErrorLines()
{
    std::vector<std::string> errors;
    for (const std::string& line : Karst3DLogForm().Lines())
        if (line.rfind("ERROR> ", 0) == 0)
            errors.push_back(line);
    return errors;
}
}

// Each list draws its new ID until no live item holds it, whatever the index beside it.
TEST(Karst3DIDIndex, DrawsSkipLiveIDsAndFreedIDsComeBack)
{
    TKarst3D_Lights lights;
    TKarst3D_ParticleEngine particles;
    TKarst3D_Geometry geometry("");
    TKarst3D_MeshList& meshes = *geometry.GetMeshList();
    TKarst3D_ScriptList scripts(nullptr, "");
    TKarst3D_DummyActorList dummies;
    const ListCase cases[] = {
        {"scripts", 999999, [&] { return scripts.Get(scripts.Add("s"))->GetID(); },
         [&](int32_t id) { scripts.Delete(scripts.IndexOfID(id)); }},
        {"dummies", 999999, [&] { return dummies.Get(dummies.Add("d", 0))->ID; },
         [&](int32_t id) { dummies.Delete(dummies.IndexOfID(id)); }},
        {"lights", 999999, [&] { return lights.GetLight(lights.Add("l", false))->ID; },
         [&](int32_t id) { lights.Delete(lights.IndexOfID(id)); }},
        {"emitters", 999999, [&] { return particles.Get(particles.Add("e"))->ID; },
         [&](int32_t id) { particles.Delete(particles.IndexOfID(id)); }},
        {"geometry objects", 999999, [&] { return geometry.AddObject("o"); }, nullptr},
        {"meshes", 999999, [&] { return meshes.AddMesh("m.mesh"); }, nullptr},
        {"mesh instances", 9999999, [&] { return meshes.GetMeshInfo(meshes.AddMeshInfo("i", "", ""))->ID; },
         [&](int32_t id) { meshes.DeleteMeshInfo(meshes.IndexOfMeshInfoID(id)); }},
    };
    for (const ListCase& c : cases) {
        const int32_t first = DrawWithSeed(4242, c.Range);
        const int32_t second = Platform::Random(c.Range);
        Platform::SetRandSeed(4242);
        EXPECT_EQ(c.Add(), first) << c.Name;
        Platform::SetRandSeed(4242);
        EXPECT_EQ(c.Add(), second) << c.Name << ": the first draw is taken, so the second one counts";
        if (!c.Erase)
            continue;
        c.Erase(first);
        Platform::SetRandSeed(4242);
        EXPECT_EQ(c.Add(), first) << c.Name << ": a deleted item's ID is free again";
    }
    lights.Clear();
    particles.Clear();
    geometry.Clear();
    scripts.Clear(true);
    dummies.Clear();
    const int32_t first = DrawWithSeed(4242, 999999);
    Platform::SetRandSeed(4242);
    EXPECT_EQ(lights.GetLight(lights.Add("l", false))->ID, first) << "a clear frees every ID";
    Platform::SetRandSeed(4242);
    EXPECT_EQ(geometry.AddObject("o"), first);
    Platform::SetRandSeed(4242);
    EXPECT_EQ(scripts.Get(scripts.Add("s"))->GetID(), first);
    Platform::SetRandSeed(4242);
    EXPECT_EQ(dummies.Get(dummies.Add("d", 0))->ID, first);
}

// The sound sources reseed from the clock before each draw, so their draws cannot be
// replayed: every ID handed out is one no live source holds, and a clear frees them all.
TEST(Karst3DIDIndex, SoundSourceIDsAreFreshAndAClearFreesThem)
{
    TKarst3D_Sound sound(nullptr, "");
    std::set<int32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const int32_t index = sound.Add("s");
        EXPECT_TRUE(seen.insert(sound.Infos[static_cast<size_t>(index)]->ID).second) << "a live ID drawn again";
    }
    sound.Clear();
    EXPECT_EQ(sound.Count(), 0);
    sound.Add("s");
    EXPECT_EQ(sound.IndexOfID(sound.Infos[0]->ID), 0);
}

// Triggers draw placeholder names until one is free; a trigger that its line renamed holds
// the new name, and the name it was made under is free again.
TEST(Karst3DIDIndex, TriggerPlaceholdersFollowTheNamesTheLinesGive)
{
    Platform::SetRandSeed(77);
    std::string draws[3];
    for (std::string& name : draws)
        name = "$TriggerCreateFromFile" + std::to_string(Platform::Random(99999));
    Platform::SetRandSeed(77);
    TKarst3D_TriggerList list;
    // The first line takes draws[0] and renames itself draws[1]; the second line's first
    // draw (draws[1]) is taken, so it gets draws[2].
    ASSERT_TRUE(list.LoadFromText("{?TRIGGERS\nTrigger=" + draws[1] + ";\nRadius=1;\nEND}\n"));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->Name, draws[1]);
    EXPECT_EQ(list.Get(1)->Name, draws[2]);
    Platform::SetRandSeed(77);
    ASSERT_TRUE(list.LoadFromText("{?TRIGGERS\nRadius=1;\nEND}\n"));
    EXPECT_EQ(list.Get(2)->Name, draws[0]) << "the name the renamed trigger was made under is free";
}

// A mesh file that raises leaves its instance holding its slot number as ID; two such
// instances can share one, and the look-up by ID then gives the later, as the list search does.
TEST(Karst3DIDIndex, MeshInstancesSharingAPlaceholderIDFindTheLastOne)
{
    TestSupport::ScratchDir scratch;
    for (const char* name : {"Broken0.mesh", "Broken1.mesh", "Broken2.mesh"})
        scratch.Write(name, "distance=0\n{?MESH\nvector=(0,0,0);\nEND}\ndistance=2.5\n");
    HeadlessScreen headless;
    TKarst3D_MeshList list(scratch.Str());
    list.Initialize(&headless.Screen, nullptr, nullptr);
    int broken = 0; // a mesh that raised stays cached, so each placement reads another file
    auto placeBroken = [&list, &broken] {
        const std::string file = "Broken" + std::to_string(broken++) + ".mesh";
        EXPECT_THROW(list.AddMeshInfo("broken", "", file), Platform::EConvertError);
        return list.GetMeshInfo(list.MeshInfoCount() - 1);
    };
    placeBroken();                            // slot 0, ID 0
    TKarst3D_MeshInfo* older = placeBroken(); // slot 1, ID 1
    list.DeleteMeshInfo(0);                   // the older one moves to slot 0, keeping ID 1
    TKarst3D_MeshInfo* newer = placeBroken(); // slot 1 again, ID 1 again
    ASSERT_EQ(older->ID, 1);
    ASSERT_EQ(newer->ID, 1);
    EXPECT_EQ(list.FindMeshInfo(1), newer);
    EXPECT_EQ(list.IndexOfMeshInfoID(1), 1);
    list.DeleteMeshInfo(1);
    EXPECT_EQ(list.FindMeshInfo(1), older) << "one holder left";
    list.DeleteMeshInfo(0);
    EXPECT_EQ(list.FindMeshInfo(1), nullptr);
    Karst3DLogForm().Clear();
}

// The issue's own map: a light section of a million lines that hold only "=". The
// 999,999 IDs below the bound are all handed out, each once, the millionth light is
// refused with one line, and the section after it still loads.
TEST(Karst3DIDIndex, AMillionLightsFillTheRangeAndTheLastIsRefused)
{
    TestSupport::ScratchDir scratch;
    EngineScope engine(scratch.Str());
    Karst3DLogForm().Clear();
    const std::string map = kVersion + "{?LIGHTS\n" + Repeat("=\n", 1'000'000) + "END}\n{?DUMMYS\nDummy=after;\nEND}\n";
    EXPECT_TRUE(engine->LoadMapFromText(map, "full.map"));
    const TKarst3D_Lights& lights = *engine->Lights;
    ASSERT_EQ(lights.Count(), 999999);
    std::vector<bool> seen(999999, false);
    for (const auto& light : lights.Lights) {
        ASSERT_TRUE(light->ID >= 0 && light->ID < 999999);
        EXPECT_FALSE(seen[static_cast<size_t>(light->ID)]) << light->ID;
        seen[static_cast<size_t>(light->ID)] = true;
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{"ERROR> No free ID below 999999 for lights: 1 refused"});
    EXPECT_EQ(engine->Dummies->IndexOfName("after"), 0);
    const int32_t freed = lights.Lights[500000]->ID; // the list stays usable: a freed ID comes back
    engine->Lights->Delete(500000);
    EXPECT_EQ(engine->Lights->GetLight(engine->Lights->Add("again", false))->ID, freed);
    Karst3DLogForm().Clear();
}

// Every kind that draws IDs, through the map reader, with its range cut to three: the
// fourth entry of a section (or the fourth section) is refused with one error line that
// names the kind, and the sections after it still load.
TEST(Karst3DIDIndex, EveryKindRefusesPastItsRangeWithOneLineAndTheLoadGoesOn)
{
    TestSupport::ScratchDir scratch;
    const std::string mesh = "distance=0\n{?MESH\nvector=(0,0,0);(100000,0,0);(0,100000,0);\n"
                             "vertex=V0(0,0);V1(0,0);V2(0,0);\nEND}\n";
    for (const char* name : {"a.mesh", "b.mesh", "c.mesh", "d.mesh"})
        scratch.Write(name, mesh);
    EngineScope engine(scratch.Str());
    TKarst3D_Engine& e = *engine;
    struct KindCase
    {
        const char* Kind;
        std::string Sections;
        std::function<int32_t()> Count;
    };
    const std::string script = "{?SCRIPT\ns\nother\nbegin end.\n\nEND}\n";
    const KindCase cases[] = {
        {"lights", "{?LIGHTS\n" + Repeat("Light=l;\n", 4) + "END}\n", [&] { return e.Lights->Count(); }},
        {"emitters", "{?EMITTERS\n" + Repeat("Name=e;\n", 4) + "END}\n", [&] { return e.Particles->Count(); }},
        {"sound sources", "{?SOUNDS\n" + Repeat("Sound=s;\n", 4) + "END}\n", [&] { return e.Sound->Count(); }},
        {"dummies", "{?DUMMYS\n" + Repeat("Dummy=d;\n", 4) + "END}\n", [&] { return e.Dummies->Count(); }},
        {"geometry objects", Repeat("{?OBJECT\nEND}\n", 4), [&] { return e.Geometry->Count(); }},
        {"meshes", "{?MESHLIST\nMeshFile=a.mesh;\nMeshFile=b.mesh;\nMeshFile=c.mesh;\nMeshFile=d.mesh;\nEND}\n",
         [&] { return e.Geometry->GetMeshList()->MeshCount(); }},
        {"mesh instances", "{?MESHLIST\n" + Repeat("Mesh=i;\n", 4) + "END}\n",
         [&] { return e.Geometry->GetMeshList()->MeshInfoCount(); }},
        {"scripts", Repeat(script, 4), [&] { return e.Scripts->Count(); }},
    };
    for (const KindCase& c : cases) {
        e.ClearMap();
        e.Lights->SetIDBound(3);
        e.Particles->SetIDBound(3);
        e.Sound->SetIDBound(3);
        e.Dummies->SetIDBound(3);
        e.Geometry->SetIDBound(3);
        e.Geometry->GetMeshList()->SetIDBounds(3, c.Kind == std::string("mesh instances") ? 3 : 100);
        e.Scripts->SetIDBound(3);
        Karst3DLogForm().Clear();
        e.LoadMapFromText(kVersion + c.Sections + "{?FOG\nEND}\n", "kind.map");
        EXPECT_EQ(c.Count(), 3) << c.Kind;
        EXPECT_EQ(ErrorLines(),
                  std::vector<std::string>{"ERROR> No free ID below 3 for " + std::string(c.Kind) + ": 1 refused"})
            << c.Kind;
        const auto& lines = Karst3DLogForm().Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "LOG> Map file loaded: kind.map"), lines.end()) << c.Kind;
    }
    Karst3DLogForm().Clear();
}

// A script that calls EngineLoadScript of a missing file adds an entry each call: on a full
// list each further call is refused with its own line and returns False.
TEST(Karst3DIDIndex, LoadingMissingScriptsStopsAtAFullRange)
{
    TestSupport::ScratchDir scratch;
    EngineScope engine(scratch.Str());
    engine->ScriptsOnLoad = true;
    engine->Scripts->SetIDBound(3);
    Karst3DLogForm().Clear();
    engine->LoadMapFromText(kVersion + "{?SCRIPT\nloader\nLevelScript\nvar i: Integer;\nbegin\n"
                                       "  for i := 1 to 5 do if EngineLoadScript('missing.pas') then Log('loaded');\n"
                                       "end.\n\nEND}\n",
                            "loader.map");
    EXPECT_EQ(engine->Scripts->Count(), 3);
    EXPECT_EQ(ErrorLines(), std::vector<std::string>(3, "ERROR> No free ID below 3 for scripts: 1 refused"));
    Karst3DLogForm().Clear();
}

// The taken-ID marks across word and level edges: the lowest free ID whatever the bound,
// none past the bound, and an ID freed in a full range is the one found.
TEST(Karst3DIDIndex, TheLowestFreeIDIsFoundAcrossWordEdges)
{
    for (int32_t bound : {1, 63, 64, 65, 4096, 4097, 300000}) {
        TKarst3D_IDRange range(bound);
        for (int32_t id = 0; id < bound; ++id) {
            ASSERT_EQ(range.FirstFree(), id) << bound;
            range.Mark(id);
        }
        EXPECT_TRUE(range.Full()) << bound;
        EXPECT_EQ(range.FirstFree(), -1) << bound;
        range.Mark(bound); // outside: ignored
        for (int32_t id : {bound - 1, bound / 2, 0}) {
            range.Unmark(id);
            EXPECT_EQ(range.FirstFree(), id) << bound;
        }
        EXPECT_FALSE(range.Full());
    }
}
