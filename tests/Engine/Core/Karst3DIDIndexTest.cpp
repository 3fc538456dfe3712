// The live-ID indexes beside the lists that draw random IDs or names: a draw that a live
// item holds is drawn again, a freed ID can be drawn again, and the mesh instances' look-up
// by ID keeps the last match when placeholders that stayed share an ID.
#include "Karst3DDummyActor.h"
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

#include <functional>
#include <set>
#include <string>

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
