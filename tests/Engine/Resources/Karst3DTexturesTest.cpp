// The texture cache on a headless device behind a recorder: loading once by name, the
// three remembered values, blend modes, stage operations, materials with lightmaps,
// clearing and the device reset.
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "Karst3DShader.h"
#include "Karst3DTextures.h"
#include "PlatformConvert.h"
#include "TestSupport.h"
#include "TextureTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace
{
// Fixture for one cache on its own device and folder. Tests usually clear the recorded calls, do
// one cache operation and compare the calls with an exact list, so both the order of the writes
// and the absence of needless ones are checked.
class TexturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, which would otherwise read calls
        // through a null recorder.
        ASSERT_NE(Device.Recorder, nullptr);
        // The log form is shared by the tests in the process, so it is emptied before and after
        // each one; otherwise Logged would count lines left by another test.
        Karst3DLogForm().Clear();
        Cache.Initialize(Device.Screen.get(), &Shaders);
        // The cache starts as if slot 0 were bound; the engine's frame unbinds first.
        Cache.SetTexture(-1);
        // Drops the calls made by the unbind above, so a test's list starts with its own first
        // call.
        Calls().clear();
    }
    void TearDown() override { Karst3DLogForm().Clear(); }

    std::vector<DeviceCall>& Calls() { return Device.Recorder->Calls; }
    // Counts whole lines, prefix included: "LOG> x" and "DEBUG> x" are different lines here.
    int Logged(const std::string& line) const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    // An empty static texture in a new slot.
    int32_t AddStatic(const std::string& name)
    {
        // The slot comes first and is empty; CreateEmpty then gives it a 4x4 texture and its name.
        // No file is read, so binding tests need nothing in the scratch folder.
        const int32_t index = Cache.Add(tkStatic);
        auto* texture = static_cast<TKarst3D_StaticTexture*>(Cache.Get(index));
        EXPECT_TRUE(texture->CreateEmpty(Device.Screen.get(), 4, 4, name));
        return index;
    }
    IDirect3DBaseTexture9* StageTextureOf(int32_t index) { return Cache.Get(index)->StageTexture(); }
    // The cast is unchecked: the index must belong to a slot that holds a material.
    TKarst3D_MultiTexture& Material(int32_t index) { return static_cast<TKarst3D_MultiTexture&>(*Cache.Get(index)); }
    // Asks the inner device for the value it holds now. The recorded calls only show what was
    // written, so this is the way to check a state after a call that wrote nothing.
    DWORD RenderState(D3DRENDERSTATETYPE state)
    {
        DWORD value = 0;
        Device.Inner->GetRenderState(state, &value);
        return value;
    }

    // The order of these members matters. Scratch must exist before Shaders and Cache, which take
    // its path in their initializers, and since members are destroyed in reverse, the cache goes
    // before the device its textures came from.
    HeadlessTextureDevice Device;
    TestSupport::ScratchDir Scratch;
    TKarst3D_ShaderList Shaders{Scratch.Str()};
    TKarst3D_Textures Cache{Scratch.Str()};
};

TEST_F(TexturesTest, LoadReadsANameOnceWhateverItsCase)
{
    Scratch.Write("Data/A.bmp", SolidBmp(2, 2, 255, 0, 0));
    // The file was written with a forward slash and is asked for with a backslash; the slot keeps
    // the name as it was asked for, backslash included.
    const int32_t first = Cache.Load("Data\\A.bmp");
    ASSERT_EQ(first, 0);
    EXPECT_TRUE(Cache.Get(first)->Loaded);
    EXPECT_EQ(Cache.Get(first)->Name, "Data\\A.bmp");
    EXPECT_EQ(Logged("DEBUG> Texture loaded Data\\A.bmp"), 0); // debug lines are off

    // The second load never touches the file system.
    std::filesystem::remove(Scratch.Path() / "Data/A.bmp");
    // With the file gone, a load that went to disk would give -1, as for a missing file. Getting
    // the old index back shows that the name was matched in memory, without regard to case.
    EXPECT_EQ(Cache.Load("data\\a.BMP"), first);
    EXPECT_EQ(Cache.IndexOfName("DATA\\A.BMP"), first);
    EXPECT_EQ(Cache.Count(), 1);
    EXPECT_EQ(Cache.Load(""), -1);

    // Cleared, the name is read again into slot 0.
    Scratch.Write("Data/A.bmp", SolidBmp(2, 2, 0, 255, 0));
    Cache.Clear();
    EXPECT_EQ(Cache.Count(), 0);
    EXPECT_EQ(Cache.Load("Data\\A.bmp"), 0);
    EXPECT_TRUE(Cache.Get(0)->Loaded);
}

TEST_F(TexturesTest, LoadFailures)
{
    const std::string missing =
        "Error loading texture " + Scratch.Str() + "Data\\missing.jpg, No such file or directory";
    // A missing file takes no slot and the failure is not remembered: both calls try the disk and
    // both log, hence the count of 2.
    EXPECT_EQ(Cache.Load("Data\\missing.jpg"), -1);
    EXPECT_EQ(Cache.Load("Data\\missing.jpg"), -1);
    EXPECT_EQ(Logged("LOG> " + missing), 2);

    Scratch.Write("x.gif", "GIF89a");
    EXPECT_EQ(Cache.Load("x.gif"), -1);
    EXPECT_EQ(Logged("LOG> Unable to load texture " + Scratch.Str() + "x.gif, unsupported file format!"), 1);
    EXPECT_EQ(Cache.Count(), 0);

    // An image that does not decode keeps its slot, unloaded and without a name, so the
    // next load of the name tries again in a new slot.
    Scratch.Write("broken.png", "not an image");
    EXPECT_EQ(Cache.Load("broken.png"), 0);
    EXPECT_FALSE(Cache.Get(0)->Loaded);
    EXPECT_EQ(Cache.Get(0)->Name, "");
    EXPECT_EQ(Cache.Load("broken.png"), 1);

    // A video file that does not open takes a slot that keeps its name, so it is not tried
    // again.
    Scratch.Write("Intro.AVI", "RIFF");
    // The upper-case extension still selects the video kind.
    const int32_t video = Cache.Load("Intro.AVI");
    EXPECT_EQ(Cache.Get(video)->Kind, tkVideo);
    EXPECT_FALSE(Cache.Get(video)->Loaded);
    EXPECT_EQ(Cache.Load("intro.avi"), video);

    // Add refuses kind 4 with -1, and Get gives a null pointer just outside the valid range, which
    // is 0 to Count() - 1.
    EXPECT_EQ(Cache.Add(4), -1);
    EXPECT_EQ(Cache.Get(-1), nullptr);
    EXPECT_EQ(Cache.Get(Cache.Count()), nullptr);
}

// The look-up by name goes through an index; it keeps the first slot of a name in any
// case and follows a slot renamed by hand once a look-up meets it.
TEST_F(TexturesTest, NameLookUpKeepsTheFirstMatchAndFollowsRenames)
{
    // Two slots whose names differ only in case; the lower index wins the look-up.
    const int32_t first = AddStatic("Same.bmp");
    const int32_t second = AddStatic("same.BMP");
    EXPECT_EQ(Cache.IndexOfName("SAME.bmp"), first);
    // Name is written directly, so the index is not told. The next look-up has to notice that the
    // first slot no longer matches, fall through to the second, and still find the first under its
    // new name.
    Cache.Get(first)->Name = "Other";
    EXPECT_EQ(Cache.IndexOfName("same.bmp"), second);
    EXPECT_EQ(Cache.IndexOfName("OTHER"), first);
    const int32_t late = Cache.Add(tkStatic);
    Cache.Get(late)->Name = "Late"; // named by its maker before the next look-up
    EXPECT_EQ(Cache.IndexOfName("late"), late);
    // Clear has to empty the name index along with the slots, or the look-up below would return an
    // index that no longer exists.
    Cache.Clear();
    EXPECT_EQ(Cache.IndexOfName("same.bmp"), -1);
}

TEST_F(TexturesTest, BindingTheSameIndexAgainCostsNothing)
{
    const int32_t a = AddStatic("a");
    Calls().clear();
    Cache.SetTexture(a);
    // The first bind writes the texture, then the whole blend state. A plain texture uses blend
    // mode 0, source alpha over inverse source alpha, with the alpha test off and depth writes on.
    const std::vector<DeviceCall> firstBind = {TEX(0, StageTextureOf(a)),
                                               RS(D3DRS_ALPHATESTENABLE, 0),
                                               RS(D3DRS_ZWRITEENABLE, 1),
                                               RS(D3DRS_ALPHABLENDENABLE, 1),
                                               RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
                                               RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)};
    EXPECT_EQ(Calls(), firstBind);
    EXPECT_EQ(Cache.LastStage, 0);
    Calls().clear();
    // The remembered index equals the requested one, so the call ends before it reaches the
    // device.
    Cache.SetTexture(a);
    EXPECT_TRUE(Calls().empty());

    // -1 and indices past the end unbind; then the texture binds again.
    Cache.SetTexture(-1);
    // Unbinding also sets the remembered blend to -1. That is why the bind further down writes the
    // blend factors again, which its last recorded call confirms.
    EXPECT_EQ(Calls().front(), TEX(0, nullptr));
    EXPECT_EQ(Cache.LastStage, -1);
    EXPECT_EQ(Cache.CurrentBlend, -1);
    Cache.SetTexture(a);
    EXPECT_EQ(Calls().back(), RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
    Calls().clear();
    // The list has a single slot at this point, so 99 is far past its end and takes the same path
    // as -1.
    Cache.SetTexture(99);
    EXPECT_EQ(Calls().front(), TEX(0, nullptr));

    // An unloaded slot changes nothing on the device but is remembered.
    const int32_t unloaded = Cache.Add(tkStatic);
    Calls().clear();
    Cache.SetTexture(unloaded);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(Cache.GetCurrent(), unloaded);
}

TEST_F(TexturesTest, BlendModeTable)
{
    // Source and destination D3DBLEND factors for modes 0 to 13, as raw numbers. Row 0 is 5 and 6,
    // source alpha and inverse source alpha; row 1 is 2 and 2, one and one, which adds.
    const DWORD pairs[][2] = {{5, 6}, {2, 2}, {5, 2},  {3, 4}, {3, 2}, {1, 3}, {1, 5},
                              {1, 4}, {1, 6}, {10, 1}, {3, 3}, {9, 9}, {4, 4}, {10, 10}};
    // Runs through -2 to 15 and then jumps by 84 to 99. The modes -2, 14, 15 and 99 are not in the
    // table and are expected to behave as mode 0.
    for (int mode = -2; mode <= 99; mode += (mode == 15 ? 84 : 1)) {
        // Going back to -1 switches blending off, so every round starts from the same state and
        // mode -1 itself becomes a repeat that writes nothing. Without this step the write that
        // enables blending would be missing from the second listed mode on.
        Cache.SetBlend(-1, true, false);
        Calls().clear();
        Cache.SetBlend(mode, true, false);
        const bool listed = mode >= 0 && mode <= 13;
        const DWORD* pair = pairs[listed ? mode : 0];
        if (mode == -1) {
            EXPECT_TRUE(Calls().empty());
            continue;
        }
        const std::vector<DeviceCall> expected = {RS(D3DRS_ALPHATESTENABLE, 0), RS(D3DRS_ZWRITEENABLE, 1),
                                                  RS(D3DRS_ALPHABLENDENABLE, 1), RS(D3DRS_SRCBLEND, pair[0]),
                                                  RS(D3DRS_DESTBLEND, pair[1])};
        EXPECT_EQ(Calls(), expected) << "mode " << mode;
    }
    Calls().clear();
    // The loop ended on mode 99, so -1 is a real change here. It writes the alpha test, the depth
    // writes and the disabled blend, but no factors, as they have no effect while blending is off.
    Cache.SetBlend(-1, false, true);
    EXPECT_EQ(Calls(), (std::vector<DeviceCall>{RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ZWRITEENABLE, 0),
                                                RS(D3DRS_ALPHABLENDENABLE, 0)}));

    // The same mode again returns at once: its Z-write and alpha-test arguments are lost.
    Cache.SetBlend(3, true, false);
    Calls().clear();
    Cache.SetBlend(3, false, true);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), DWORD(FALSE));
    // From one mode to another the blend stays enabled without being written again.
    Calls().clear();
    // Four calls instead of five: alpha test, depth write and the two factors, without the enable.
    Cache.SetBlend(4, true, false);
    EXPECT_EQ(Calls().size(), 4u);
}

TEST_F(TexturesTest, ApplyStageOperationsAndCoordinateSources)
{
    const int32_t t = AddStatic("t");
    // Applies one stage to device stage 2 and returns a copy of the calls. The matrix, scale and
    // offset get the distinct values 1 to 6, so two swapped fields would show up in the bump
    // check.
    auto stageCalls = [&](uint8_t operation, uint8_t coordinates) {
        TKarst3D_TextureStage stage;
        stage.Enabled = true;
        stage.TextureIndex = t;
        stage.BlendMode = operation;
        stage.TextureCoor = coordinates;
        stage.Mat00 = 1.0f, stage.Mat01 = 2.0f, stage.Mat10 = 3.0f, stage.Mat11 = 4.0f, stage.Scale = 5.0f;
        stage.Offset = 6.0f;
        Calls().clear();
        Cache.ApplyStage(stage, 2);
        return Calls();
    };
    // Indexed by the stage's BlendMode, giving the D3DTOP value: 0 gives 2 (select argument 1), 1
    // gives 4 (modulate). Modes 6 and 7 both give 9, and 11 (add smooth) is not reachable.
    const DWORD operations[] = {2, 4, 5, 6, 7, 8, 9, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
    for (uint8_t n = 0; n < 24; ++n) {
        std::vector<DeviceCall> calls = stageCalls(n, 0);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0], TEX(2, StageTextureOf(t)));
        EXPECT_EQ(calls[1], TSS(2, D3DTSS_COLOROP, operations[n])) << int(n);
        EXPECT_EQ(calls.back(), TSS(2, D3DTSS_TEXCOORDINDEX, 0));
        // Modes 19 and 20 are the two bump mapping operations, 22 and 23. They add six parameter
        // writes between the colour operation and the coordinate index: 3 + 6 = 9.
        EXPECT_EQ(calls.size(), n == 19 || n == 20 ? 9u : 3u) << int(n);
    }
    EXPECT_EQ(stageCalls(7, 0), stageCalls(6, 0));
    EXPECT_EQ(stageCalls(24, 0).size(), 2u); // no colour operation above 23

    const std::vector<DeviceCall> bump = stageCalls(19, 0);
    const D3DTEXTURESTAGESTATETYPE bumpStates[] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01,  D3DTSS_BUMPENVMAT10,
                                                   D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    // The six bump writes sit at positions 2 to 7. The device takes a DWORD, so a float must
    // arrive as its bit pattern; a numeric conversion would turn 1.0f into 1 instead of
    // 0x3F800000.
    for (int i = 0; i < 6; ++i) {
        const float value = float(i + 1);
        DWORD bits = 0;
        std::memcpy(&bits, &value, 4);
        EXPECT_EQ(bump[size_t(2 + i)], TSS(2, bumpStates[i], bits));
    }

    // Sources 1 to 4 are the generated coordinates, whose flag sits in the upper word of the
    // state. Source 5 is plain 1, the second coordinate set of the vertex.
    const DWORD sources[] = {0, 0x10000, 0x20000, 0x30000, 0x40000, 1};
    for (uint8_t c = 0; c < 6; ++c)
        EXPECT_EQ(stageCalls(0, c).back(), TSS(2, D3DTSS_TEXCOORDINDEX, sources[c])) << int(c);
    // Source 6 is outside the table: no coordinate index is written, so the colour operation stays
    // the last call.
    EXPECT_EQ(stageCalls(0, 6).back(), TSS(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1));

    TKarst3D_TextureStage disabled;
    Calls().clear();
    // Set by hand to show that ApplyStage clears it. The flag says that the stages hold their
    // defaults, and a stale true would make the next ResetStages skip its work.
    Cache.StagesReset = true;
    Cache.ApplyStage(disabled, 3);
    EXPECT_EQ(Calls(), (std::vector<DeviceCall>{TSS(3, D3DTSS_COLOROP, 1), TSS(3, D3DTSS_ALPHAOP, 1)}));
    EXPECT_FALSE(Cache.StagesReset);

    // A stage naming a slot outside the list binds nothing; a stage number outside 0..7
    // writes nothing at all.
    TKarst3D_TextureStage nowhere;
    nowhere.Enabled = true;
    nowhere.TextureIndex = -1;
    Calls().clear();
    Cache.ApplyStage(nowhere, 1);
    EXPECT_TRUE(Device.Recorder->Of("TEX").empty());
    Calls().clear();
    Cache.ApplyStage(nowhere, 8);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(TexturesTest, ResetStagesWritesTheDefaultsOnce)
{
    Cache.StagesReset = false;
    Cache.ResetStages();
    // Stage 0 takes five writes and stages 1 to 7 take three each, 26 in total. Position 5 is
    // therefore the first write of stage 1, which is disabled.
    ASSERT_EQ(Calls().size(), 5u + 7u * 3u);
    EXPECT_EQ(Calls()[0], TSS(0, D3DTSS_TEXCOORDINDEX, 0));
    EXPECT_EQ(Calls()[1], TSS(0, D3DTSS_COLOROP, D3DTOP_MODULATE));
    EXPECT_EQ(Calls()[3], TSS(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1));
    EXPECT_EQ(Calls()[5], TSS(1, D3DTSS_COLOROP, D3DTOP_DISABLE));
    EXPECT_EQ(Calls().back(), TSS(7, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
    Calls().clear();
    // The first call set StagesReset, so this one returns without writing.
    Cache.ResetStages();
    EXPECT_TRUE(Calls().empty());
}

// Adds two small image files for material texts to name. They are only written here; a test's
// material load is what brings them into the cache.
class MaterialsTest : public TexturesTest
{
protected:
    void SetUp() override
    {
        TexturesTest::SetUp();
        Scratch.Write("a.bmp", SolidBmp(2, 2, 255, 0, 0));
        Scratch.Write("b.bmp", SolidBmp(2, 2, 0, 0, 255));
    }
    // Goes through the ordinary Load, so the extension in the name decides what is made of the
    // text; the stage and frame textures are loaded along with it.
    int32_t LoadMaterial(const std::string& name, const std::string& text)
    {
        Scratch.Write(name, text);
        return Cache.Load(name);
    }
};

TEST_F(MaterialsTest, StagesAndLightmap)
{
    const int32_t m = LoadMaterial("two.ntx", "[Global]\nBlendMode=1\n"
                                              "[Stage0]\nEnabled=1\nTexture=a.bmp\nBlendMode=1\n"
                                              "[Stage1]\nEnabled=1\nTexture=b.bmp\nBlendMode=2\nTextureCoor=5\n");
    const int32_t lightmap = AddStatic("lightmap");
    const int32_t a = Cache.IndexOfName("a.bmp"), b = Cache.IndexOfName("b.bmp");
    EXPECT_EQ(Material(m).Stages[0].TextureIndex, a);
    EXPECT_EQ(Material(m).Stages[1].TextureIndex, b);
    EXPECT_EQ(Material(m).Stages[2].TextureIndex, 0); // no texture: slot 0, not none
    Calls().clear();
    // The material fills stages 0 and 1, so the lightmap goes to stage 2, one past LastStage.
    // LastStage itself stays 1: it counts the material's stages without the lightmap.
    Cache.SetTextureWithLightmap(m, lightmap);
    EXPECT_EQ(Cache.LastStage, 1);
    // ZWrite defaults to 1, which means: no depth writes while bound.
    EXPECT_EQ(Calls()[1], RS(D3DRS_ZWRITEENABLE, 0));
    const std::vector<DeviceCall> textures = Device.Recorder->Of("TEX");
    EXPECT_EQ(textures, (std::vector<DeviceCall>{TEX(0, StageTextureOf(a)), TEX(1, StageTextureOf(b)),
                                                 TEX(2, StageTextureOf(lightmap))}));
    // The lightmap's three calls come last. It doubles the product with the stages below and reads
    // the second coordinate set.
    const std::vector<DeviceCall> tail(Calls().end() - 3, Calls().end());
    EXPECT_EQ(tail,
              (std::vector<DeviceCall>{TEX(2, StageTextureOf(lightmap)), TSS(2, D3DTSS_COLOROP, D3DTOP_MODULATE2X),
                                       TSS(2, D3DTSS_TEXCOORDINDEX, 1)}));

    // Nothing bound: the lightmap is stage 0's texture, selected as it is.
    Cache.SetTexture(-1);
    Calls().clear();
    Cache.SetTextureWithLightmap(-1, lightmap);
    EXPECT_EQ(Calls(),
              (std::vector<DeviceCall>{TEX(0, StageTextureOf(lightmap)), TSS(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1),
                                       TSS(0, D3DTSS_TEXCOORDINDEX, 1)}));

    // All eight stages in use: no stage is left for the lightmap.
    std::string full = "[Global]\nZWrite=0\n";
    // Stages 0 to 7 each bind a.bmp, giving eight texture calls; a ninth would be the lightmap.
    // ZWrite=0 leaves depth writes on, the opposite of the default above.
    for (int n = 0; n < 8; ++n)
        full += "[Stage" + std::to_string(n) + "]\nEnabled=1\nTexture=a.bmp\n";
    const int32_t eight = LoadMaterial("eight.ntx", full);
    Calls().clear();
    Cache.SetTextureWithLightmap(eight, lightmap);
    EXPECT_EQ(Cache.LastStage, 7);
    EXPECT_EQ(Device.Recorder->Of("TEX").size(), 8u);
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), DWORD(TRUE));
}

TEST_F(MaterialsTest, MissingTexturesOfStagesAndFrames)
{
    const int32_t m = LoadMaterial("m.ntx", "[Stage0]\nEnabled=1\nTexture=a.bmp\n[Stage1]\nTexture=gone.bmp\n"
                                            "[Animation0]\nTexture=gone.bmp\n[Animation1]\nTexture=b.bmp\n");
    // The two kinds of reference fail differently: a stage falls back to slot 0, while an
    // animation frame keeps -1. The missing file is tried once for each, so it is logged twice.
    EXPECT_EQ(Material(m).Stages[1].TextureIndex, 0);
    ASSERT_EQ(Material(m).Animation.size(), 2u);
    EXPECT_EQ(Material(m).Animation[0].TextureIndex, -1);
    EXPECT_EQ(Material(m).Animation[1].TextureIndex, Cache.IndexOfName("b.bmp"));
    EXPECT_EQ(Logged("LOG> Error loading texture " + Scratch.Str() + "gone.bmp, No such file or directory"), 2);
    Cache.LoadMaterialTextures(Cache.IndexOfName("a.bmp")); // not a material: nothing
    Cache.LoadMaterialTextures(-1);
}

TEST_F(MaterialsTest, AnimatedMaterialsShowTheirFrame)
{
    const int32_t m = LoadMaterial("anim.ntx", "[Global]\nUseAnimation=1\n[Animation0]\nTexture=a.bmp\nTimeToShow=100\n"
                                               "[Animation1]\nTexture=b.bmp\nTimeToShow=100\n");
    const int32_t b = Cache.IndexOfName("b.bmp");
    // 150 ms is past the first frame's 100 ms and within the second's, so b.bmp is showing.
    Cache.Update(0.15f);
    EXPECT_EQ(Material(m).CurrentFrameTexture, b);
    Calls().clear();
    Cache.SetTexture(m);
    // The current index is that of the texture finally bound, not that of the material asked for.
    EXPECT_EQ(Cache.GetCurrent(), b);
    EXPECT_EQ(Device.Recorder->Of("TEX"), (std::vector<DeviceCall>{TEX(0, StageTextureOf(b))}));

    // A stage naming the animated material binds its frame and writes its states twice.
    const int32_t holder = LoadMaterial("holder.ntx", "[Stage0]\nEnabled=1\nTexture=anim.ntx\nBlendMode=4\n");
    EXPECT_EQ(Material(holder).Stages[0].TextureIndex, m);
    Calls().clear();
    Cache.ApplyStage(Material(holder).Stages[0], 0);
    EXPECT_EQ(Calls(), (std::vector<DeviceCall>{TEX(0, StageTextureOf(b)), TSS(0, D3DTSS_COLOROP, D3DTOP_ADD),
                                                TSS(0, D3DTSS_TEXCOORDINDEX, 0), TSS(0, D3DTSS_COLOROP, D3DTOP_ADD),
                                                TSS(0, D3DTSS_TEXCOORDINDEX, 0)}));

    // Animation switched on with no frames: the cache's texture 0 (here the animated
    // material, which shows its own frame; 1.15 s is past its 200 ms cycle: frame 0).
    const int32_t none = LoadMaterial("none.ntx", "[Global]\nUseAnimation=1\n");
    Cache.Update(1.0f);
    EXPECT_EQ(Material(none).CurrentFrameTexture, 0);
    // Two steps: this material shows slot 0, and slot 0 shows a.bmp. GetCurrent reports the end of
    // the chain.
    Cache.SetTexture(none);
    EXPECT_EQ(Cache.GetCurrent(), Cache.IndexOfName("a.bmp"));
}

TEST_F(MaterialsTest, MaterialsLeadingBackToThemselvesAreReportedOnce)
{
    // Loading alone cannot close this loop, because y.ntx is missing when x.ntx is read. The link
    // from x to y is therefore set by hand below, and the current frames too, as no Update runs to
    // choose them.
    LoadMaterial("x.ntx", "[Global]\nUseAnimation=1\n[Animation0]\nTexture=y.ntx\n");
    const int32_t x = Cache.IndexOfName("x.ntx"), y = Cache.IndexOfName("y.ntx");
    ASSERT_EQ(y, -1); // y.ntx does not exist yet
    LoadMaterial("y.ntx",
                 "[Global]\nUseAnimation=1\n[Animation0]\nTexture=x.ntx\n[Stage0]\nEnabled=1\nTexture=y.ntx\n");
    Material(x).Animation[0].TextureIndex = Cache.IndexOfName("y.ntx");
    Material(x).CurrentFrameTexture = Cache.IndexOfName("y.ntx");
    Material(Cache.IndexOfName("y.ntx")).CurrentFrameTexture = x;

    Cache.SetTexture(x);
    // Unbinding in between keeps the second bind from being skipped as a repeat, so the loop is
    // met twice and the single log line is a real result.
    Cache.SetTexture(-1);
    Cache.SetTexture(x);
    const auto& lines = Karst3DLogForm().Lines();
    // The rfind at position 0 tests for a prefix, so the material's name at the end of the line
    // does not matter.
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.rfind("ERROR> Material leads back to itself", 0) == 0; }),
        1);

    // A stage naming its own animated material, whose frame is the material again.
    const int32_t self = LoadMaterial("self.ntx", "[Global]\nUseAnimation=1\n[Animation0]\nTexture=self.ntx\n"
                                                  "[Stage0]\nEnabled=1\nTexture=self.ntx\n");
    Material(self).CurrentFrameTexture = self;
    // This enters the loop through a stage instead of SetTexture. The call has to return, and the
    // material has to be marked as reported.
    Cache.ApplyStage(Material(self).Stages[0], 0);
    EXPECT_TRUE(Material(self).CycleReported);
}

TEST_F(MaterialsTest, ClearUnbindsAndEmptiesTheShaderList)
{
    const int32_t a = AddStatic("a");
    Cache.SetTexture(a);
    // One entry in each list shows the difference: Clear drops the pixel shaders and leaves the
    // vertex shaders.
    Shaders.PixelShaders.push_back(std::make_unique<TKarst3D_ShaderEntry>());
    Shaders.VertexShaders.push_back(std::make_unique<TKarst3D_ShaderEntry>());
    Calls().clear();
    Cache.Clear();
    // Eight texture calls, one for each stage number from 0 to 7 that ApplyStage accepts, starting
    // with the unbind of stage 0.
    EXPECT_EQ(Device.Recorder->Of("TEX").size(), 8u);
    EXPECT_EQ(Device.Recorder->Of("TEX")[0], TEX(0, nullptr));
    EXPECT_EQ(Cache.Count(), 0);
    EXPECT_TRUE(Shaders.PixelShaders.empty());
    EXPECT_EQ(Shaders.VertexShaders.size(), 1u);
    // The first texture of the next map binds although it has the old index.
    const int32_t next = AddStatic("next");
    ASSERT_EQ(next, a);
    Calls().clear();
    Cache.SetTexture(next);
    EXPECT_EQ(Calls().front(), TEX(0, StageTextureOf(next)));
}

TEST_F(MaterialsTest, ReleaseAndRestoreAroundAReset)
{
    // The reference taken below is used after more slots are added and after the release and
    // restore, so the texture object must stay at its address while the list grows.
    const int32_t target = Cache.Add(tkRenderTarget);
    auto& rt = static_cast<TKarst3D_RenderTarget&>(*Cache.Get(target));
    rt.Name = "rt";
    rt.SetSize(16, 8);
    ASSERT_TRUE(rt.Loaded);
    // Never given a size, so there is nothing to rebuild it from later.
    const int32_t unsized = Cache.Add(tkRenderTarget);
    Scratch.Write("sky.ctx", "[Cube]\nSize=4\nTexture0=a.bmp\n");
    const int32_t cube = Cache.Load("sky.ctx");
    ASSERT_TRUE(static_cast<TKarst3D_CubeTexture&>(*Cache.Get(cube)).CubeTexture);
    // Bound on purpose: the device holds a reference to a bound texture, so the release has to
    // unbind it first. Direct3D 9 refuses a reset while resources of the default pool are alive.
    Cache.SetTexture(target);

    Calls().clear();
    Cache.ReleaseVolatile();
    EXPECT_EQ(Device.Recorder->Of("TEX")[0], TEX(0, nullptr)); // nothing keeps them alive
    EXPECT_FALSE(rt.Loaded);
    EXPECT_FALSE(rt.Texture);
    EXPECT_FALSE(static_cast<TKarst3D_CubeTexture&>(*Cache.Get(cube)).CubeTexture);
    // The size outlives the texture: the target comes back as 16 by 8 without another SetSize.
    Cache.RestoreVolatile();
    EXPECT_TRUE(rt.Loaded);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(rt.Texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 16u);
    EXPECT_EQ(desc.Height, 8u);
    EXPECT_FALSE(Cache.Get(unsized)->Loaded); // no size: no texture after the reset
    EXPECT_TRUE(Cache.Get(cube)->Loaded);
    EXPECT_TRUE(static_cast<TKarst3D_CubeTexture&>(*Cache.Get(cube)).CubeTexture);
    EXPECT_TRUE(std::none_of(Karst3DLogForm().Lines().begin(), Karst3DLogForm().Lines().end(),
                             [](const std::string& l) { return l.rfind("DEBUG> ", 0) == 0; }));

    // The screen unbinds stage 0 on every reset: the next bind must reach the device.
    Calls().clear();
    Cache.SetTexture(target);
    EXPECT_EQ(Device.Recorder->Of("TEX"), (std::vector<DeviceCall>{TEX(0, StageTextureOf(target))}));
}

TEST(Karst3DShaderList, LookupsEndWithNone)
{
    TestSupport::ScratchDir scratch;
    Karst3DLogForm().Clear();
    TKarst3D_ShaderList shaders(scratch.Str());
    // The file is looked for before the list, and a missing one is logged under the name as given,
    // without the folder.
    EXPECT_EQ(shaders.GetShader("Shaders\\glow.nps"), -1);
    EXPECT_EQ(Karst3DLogForm().Lines().back(), "LOG> Shader file not exists: Shaders\\glow.nps");
    scratch.Write("Shaders/glow.nps", "ps");
    scratch.Write("Shaders/wave.NVS", "vs");
    scratch.Write("Shaders/other.txt", "");
    // Two entries with the same name, at 0 and 1. Unlike the texture cache, which keeps the first
    // match, this list answers with the last.
    shaders.PixelShaders.push_back(std::make_unique<TKarst3D_ShaderEntry>(TKarst3D_ShaderEntry{"shaders\\glow.nps"}));
    shaders.PixelShaders.push_back(std::make_unique<TKarst3D_ShaderEntry>(TKarst3D_ShaderEntry{"shaders\\glow.nps"}));
    EXPECT_EQ(shaders.GetShader("Shaders\\GLOW.nps"), 1); // the last match
    // The file exists, but no entry was added for it, so the answer is -1; an extension that is
    // neither kind of shader ends the same way.
    EXPECT_EQ(shaders.GetShader("Shaders\\wave.NVS"), -1);
    EXPECT_EQ(shaders.GetShader("Shaders\\other.txt"), -1);
    Karst3DLogForm().Clear();
}
}

namespace
{
TEST_F(MaterialsTest, AFaceThatFailsToReadDoesNotStopTheRestore)
{
    // Power is not a number, so reading this material throws. The error passes through the cube
    // that names it and out of Load, yet the cube's slot stays in the cache.
    Scratch.Write("bad.ntx", "[Material]\nPower=x\n");
    Scratch.Write("sky.ctx", "[Cube]\nSize=4\nTexture0=bad.ntx\nTexture1=a.bmp\n");
    EXPECT_THROW(Cache.Load("sky.ctx"), Platform::EConvertError);
    // Added after the cube, so it has the higher index. Finding it loaded at the end shows that
    // the restore went on past the cube that failed.
    const int32_t target = Cache.Add(tkRenderTarget);
    static_cast<TKarst3D_RenderTarget&>(*Cache.Get(target)).SetSize(8, 8);
    Cache.ReleaseVolatile();
    EXPECT_NO_THROW(Cache.RestoreVolatile());
    EXPECT_TRUE(Cache.Get(target)->Loaded);
    // RestoreVolatile catches the error and logs it with the cube's name; only the start of the
    // line is compared, as the cause follows it.
    EXPECT_EQ(Karst3DLogForm().Lines().back().rfind("ERROR> Cube texture not rebuilt: sky.ctx, ", 0), 0u);
}
}

namespace
{
// The screen's own reset of a lost device, in the middle of a map: the screen texture and
// an inline texture come back, and the next bind reaches the device.
TEST(Karst3DTexturesReset, LostDeviceInTheMiddleOfAMap)
{
    TestSupport::ScratchDir scratch;
    Karst3DLogForm().Clear();
    EngineScope engine(scratch.Str());
    engine->Initialize(nullptr, 64, 64, 32);
    ASSERT_NE(engine->Screen->Device, nullptr);
    ASSERT_TRUE(engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?TEXTURE\nname=t\nwidth=2\nheight=2\ndata=\n"
                                        "col=WW\nEND}\n",
                                        "reset.map"));
    // Makes the engine create its screen texture, a render target that has to be rebuilt after the
    // loss.
    engine->SetScreenTexture(true);
    TKarst3D_Textures& cache = *engine->Textures;
    auto* screenTexture = dynamic_cast<TKarst3D_RenderTarget*>(cache.Get(engine->GetScreenTextureIndex()));
    ASSERT_NE(screenTexture, nullptr);
    const int32_t inlineTexture = cache.IndexOfName("t");
    ASSERT_GE(inlineTexture, 0);
    // Bound before the loss, so the cache remembers this index. If the reset did not make it
    // forget, the same call after the reset would be skipped and stage 0 would stay empty.
    cache.SetTexture(inlineTexture);

    engine->Screen->Device->SimulateLoss();
    // BeginFrame does the recovery, so the loop body is empty. It gets up to three tries and stops
    // at the first success, which leaves the scene open until EndFrame below; if all three fail,
    // the next assertion ends the test.
    for (int frame = 0; frame < 3 && !engine->BeginFrame(); ++frame) {}
    ASSERT_TRUE(engine->Screen->InScene());
    EXPECT_TRUE(screenTexture->Loaded);
    EXPECT_TRUE(screenTexture->Texture);
    EXPECT_TRUE(cache.Get(inlineTexture)->Loaded);
    cache.SetTexture(inlineTexture);
    ComPtr<IDirect3DBaseTexture9> bound;
    // Reads stage 0 from the device instead of trusting the cache's remembered index. GetTexture
    // adds a reference, which the ComPtr releases.
    engine->Screen->Device->GetTexture(0, bound.ReleaseAndGetAddressOf());
    EXPECT_EQ(bound.Get(), cache.Get(inlineTexture)->StageTexture());
    engine->EndFrame();
    Karst3DLogForm().Clear();
}
}
