// The live-ID indexes beside the lists that draw random IDs: a draw that a live item holds
// is drawn again, a freed ID can be drawn again, and the mesh instances' look-up by ID
// keeps the last match when placeholders that stayed share an ID.
#include "Karst3DGeometry.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DParticles.h"
#include "PlatformConvert.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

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
    const ListCase cases[] = {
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
    const int32_t first = DrawWithSeed(4242, 999999);
    Platform::SetRandSeed(4242);
    EXPECT_EQ(lights.GetLight(lights.Add("l", false))->ID, first) << "a clear frees every ID";
    Platform::SetRandSeed(4242);
    EXPECT_EQ(geometry.AddObject("o"), first);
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
