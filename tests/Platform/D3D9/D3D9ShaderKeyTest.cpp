// The pure parts of the device: the program key and generator, and the loss states.
#include "D3D9Internal.h"
#include "D3D9TestFixture.h"

using namespace D3D9Impl;

namespace
{
// Builds the key for a state with stage 0 bound to the given kind, the other stages at the zero
// value and an empty light list. Tests that need lights call BuildShaderKey themselves.
ShaderKey KeyOf(const StateStore& state, TextureKind stage0 = tk2D)
{
    std::array<TextureKind, kMaxStages> kinds{};
    kinds[0] = stage0;
    ShaderKey key;
    BuildShaderKey(state, kinds, {}, key);
    return key;
}
}

TEST(D3D9ShaderKey, OnlyStateThatShapesTheProgramChangesTheKey)
{
    StateStore state;
    state.SetDefaults(true);
    state.SetVertexFormat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const ShaderKey base = KeyOf(state);
    EXPECT_TRUE(ShaderKeyEqual()(base, KeyOf(state)));
    // Equal keys must also give the same text, since a program found by its key stands in for one
    // generated anew.
    EXPECT_EQ(GenerateProgram(base).Fragment, GenerateProgram(KeyOf(state)).Fragment);

    // Values that go in as uniforms, and stages past the first disabled one, leave it alone.
    StateStore same = state;
    same.Render[D3DRS_FOGSTART] = 0x3F000000;
    same.Render[D3DRS_AMBIENT] = 0xFF808080;
    same.Render[D3DRS_ALPHAREF] = 0x40;
    same.Stage[0][D3DTSS_BUMPENVMAT00] = 0x3F800000;
    // Stage 1 is off by default, and stages are read only up to the first disabled one, so an
    // operation on stage 2 is never reached.
    same.Stage[2][D3DTSS_COLOROP] = D3DTOP_ADD;
    same.Render[D3DRS_ALPHATESTENABLE] = TRUE; // with ALPHAFUNC ALWAYS: no test
    EXPECT_TRUE(ShaderKeyEqual()(base, KeyOf(same)));

    // Each change is applied to a fresh copy of the base state, so a key that differs can be put
    // down to that change alone. The lambdas capture nothing, which lets them be stored as plain
    // function pointers.
    const struct
    {
        const char* Name;
        void (*Change)(StateStore&);
    } changes[] = {
        {"colour operation", [](StateStore& s) { s.Stage[0][D3DTSS_COLOROP] = D3DTOP_ADD; }},
        {"stage 1 on", [](StateStore& s) { s.Stage[1][D3DTSS_COLOROP] = D3DTOP_MODULATE2X; }},
        {"lighting off", [](StateStore& s) { s.Render[D3DRS_LIGHTING] = FALSE; }},
        {"fog", [](StateStore& s) { s.Render[D3DRS_FOGENABLE] = TRUE, s.Render[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR; }},
        {"alpha test",
         [](StateStore& s) { s.Render[D3DRS_ALPHATESTENABLE] = TRUE, s.Render[D3DRS_ALPHAFUNC] = D3DCMP_GREATER; }},
        {"vertex format", [](StateStore& s) { s.SetVertexFormat(D3DFVF_XYZRHW | D3DFVF_DIFFUSE); }},
        {"coordinate generation", [](StateStore& s) { s.Stage[0][D3DTSS_TEXCOORDINDEX] = D3DTSS_TCI_SPHEREMAP; }},
        {"colour source", [](StateStore& s) { s.Render[D3DRS_COLORVERTEX] = FALSE; }},
    };
    for (const auto& c : changes) {
        StateStore changed = state;
        c.Change(changed);
        EXPECT_FALSE(ShaderKeyEqual()(base, KeyOf(changed))) << c.Name;
    }
    // The kind of texture is passed beside the state and is not part of it, so it is checked apart
    // from the table. A cube map needs another sampler and lookup than a 2D texture.
    EXPECT_FALSE(ShaderKeyEqual()(base, KeyOf(state, tkCube)));
}

// The engine's mesh vertex: position, normal, colour and one coordinate pair.
constexpr DWORD kMeshFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Checks the fragment text for each state: an input should be declared only if the stages read it,
// and be flat when its value cannot vary between vertices.
TEST(D3D9ShaderKey, ProgramsCarryOnlyWhatTheyRead)
{
    // A tinted sprite: lit by the ambient alone, specular on, the texture's alpha.
    StateStore sprite;
    sprite.SetDefaults(true);
    sprite.SetVertexFormat(kMeshFVF);
    sprite.Render[D3DRS_SPECULARENABLE] = TRUE;
    const D3DLIGHT9 light{D3DLIGHT_DIRECTIONAL, {1, 1, 1, 1}, {1, 1, 1, 1}, {}, {}, {0, 0, 1}};
    // Being in the state's list does not light anything here. The light counts only when its index
    // is passed to BuildShaderKey, which the Lit field of a case decides.
    sprite.Lights.push_back({light, true, true});

    // Has and HasNot are searched for as plain text. The leading newline in "\nin vec4 vDiffuse"
    // matters: "flat in vec4 vDiffuse" contains the rest, so without the newline an interpolated
    // input could not be told from a flat one.
    const struct
    {
        const char* Name;
        void (*Change)(StateStore&);
        bool Lit; // with the light on
        std::vector<const char*> Has, HasNot;
    } cases[] = {
        {"sprite", nullptr, false, {"flat in vec4 vDiffuse", "in vec2 vCoord0"}, {"vSpecular", "vFog", "specular.rgb"}},
        {"a light", nullptr, true, {"\nin vec4 vDiffuse", "in vec4 vSpecular", "+ specular.rgb"}, {"flat"}},
        {"specular off under a light",
         [](StateStore& s) { s.Render[D3DRS_SPECULARENABLE] = FALSE; },
         true,
         {"\nin vec4 vDiffuse"},
         {"vSpecular"}},
        {"alpha from the colour",
         [](StateStore& s) { s.Stage[0][D3DTSS_ALPHAOP] = D3DTOP_MODULATE; },
         false,
         {"\nin vec4 vDiffuse"},
         {"flat"}},
        {"alpha from the material",
         [](StateStore& s) {
             // Alpha now takes part of the diffuse colour, but the next line takes that colour
             // from the material. It is the same at every vertex, so the input stays flat, unlike
             // in the case before.
             s.Stage[0][D3DTSS_ALPHAOP] = D3DTOP_MODULATE;
             s.Render[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_MATERIAL;
         },
         false,
         {"flat in vec4 vDiffuse"},
         {}},
        {"ambient from the vertex",
         [](StateStore& s) { s.Render[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_COLOR1; },
         false,
         {"\nin vec4 vDiffuse"},
         {"flat"}},
        {"specular argument",
         [](StateStore& s) { s.Stage[0][D3DTSS_COLORARG2] = D3DTA_SPECULAR; },
         false,
         {"flat in vec4 vSpecular"},
         {"vDiffuse"}},
        {"fog",
         [](StateStore& s) { s.Render[D3DRS_FOGENABLE] = TRUE, s.Render[D3DRS_FOGVERTEXMODE] = D3DFOG_LINEAR; },
         false,
         {"in float vFog"},
         {}},
        {"unlit",
         [](StateStore& s) { s.Render[D3DRS_LIGHTING] = FALSE; },
         false,
         {"\nin vec4 vDiffuse"},
         {"vSpecular"}},
        {"unlit without a vertex colour",
         [](StateStore& s) {
             s.Render[D3DRS_LIGHTING] = FALSE;
             // With lighting off the diffuse colour would come from the vertex. This format has
             // none, so the program uses constant white and declares no input.
             s.SetVertexFormat(D3DFVF_XYZ | D3DFVF_TEX1);
         },
         false,
         {"vec4 diffuse = vec4(1.0)"},
         {"vDiffuse"}},
        {"nothing bound", nullptr, false, {}, {"vCoord0"}},
    };
    for (const auto& c : cases) {
        StateStore state = sprite;
        if (c.Change)
            c.Change(state);
        std::array<TextureKind, kMaxStages> kinds{};
        // The case is recognised by its name because texture bindings are not held in the state.
        // Renaming that row would silently give it a 2D texture.
        kinds[0] = std::string(c.Name) == "nothing bound" ? tkNone : tk2D;
        ShaderKey key;
        // The list holds indices into the state's lights, so {0} is the directional light added
        // above and an empty list means unlit by any light.
        BuildShaderKey(state, kinds, c.Lit ? std::vector<UINT>{0} : std::vector<UINT>{}, key);
        const ProgramText text = GenerateProgram(key);
        for (const char* part : c.Has)
            EXPECT_NE(text.Fragment.find(part), std::string::npos) << c.Name << ": " << part;
        for (const char* part : c.HasNot)
            EXPECT_EQ(text.Fragment.find(part), std::string::npos) << c.Name << ": " << part;
    }

    // Without a light the specular switch shapes nothing, so both share one program.
    StateStore dark = sprite;
    dark.Render[D3DRS_SPECULARENABLE] = FALSE;
    // KeyOf passes no lights, so there is no specular term to switch off. If the raw switch went
    // into the key, the same program would be built twice.
    EXPECT_TRUE(ShaderKeyEqual()(KeyOf(sprite), KeyOf(dark)));
}

TEST_F(D3D9Device, CommonProgramsAreBuiltAfterTheFirstFrameAndTexturesBindAfterOthersAreReleased)
{
    Create(4, 4);
    D3D9Statistics stats;
    Dev->GetStatistics(&stats);
    EXPECT_EQ(stats.ProgramsBuilt, 0u) << "the first frame waits for none";
    // The end of the first frame is the point where the common programs get built, so the counter
    // rises although nothing has been drawn yet.
    ASSERT_EQ(Dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Dev->GetStatistics(&stats);
    EXPECT_GT(stats.ProgramsBuilt, 0u);
    EXPECT_NE(Dev->DumpShaders().find("gl_FragColor"), std::string::npos);
    ComPtr<IDirect3DCubeTexture9> cube;
    Dev->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, cube.ReleaseAndGetAddressOf(),
                           nullptr);
    // The cube is still held by its pointer, so it has to appear in the list of live resources.
    // The text is matched as a whole, and a change to the dump's wording needs a change here.
    EXPECT_NE(Dev->DumpResources().find("cube texture 8x8 format 21, 1 levels, default pool, render target"),
              std::string::npos);

    // A texture deleted while the cache remembers its GL name; the next one must still bind
    // (the driver may hand out the same name again).
    PlainStates();
    auto first = SolidTexture(0xFFFF0000);
    Dev->SetTexture(0, first.Get());
    DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
    // The texture is unbound before its pointer is reset, so no reference is left at the device
    // and it is really deleted before the second one is made.
    Dev->SetTexture(0, nullptr);
    first.Reset();
    auto second = SolidTexture(0xFF00FF00);
    Dev->SetTexture(0, second.Get());
    DrawScreenQuad(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(ReadBack(), 1, 1), 0xFF00FF00u);
}

namespace
{
// The log sink is a plain function pointer and cannot carry data, so the lines it receives are
// kept in this variable at file level. KeepLine copies each one into a string of its own.
std::vector<std::string> DeviceLog;

void KeepLine(const char* line) { DeviceLog.emplace_back(line); }
}

// Fills every render, stage and sampler state with meaningless values and then draws. The device
// must still generate programs that compile, and any line it logs meanwhile counts as a failure.
TEST_F(D3D9Device, NonsenseStateStillGivesProgramsThatBuild)
{
    Create(4, 4);
    DeviceLog.clear();
    D3D9SetLogSink(KeepLine);
    auto texture = SolidTexture(0xFF808080);
    for (DWORD value : {DWORD(0xFFFFFFFF), DWORD(0x12345678), DWORD(7)}) {
        for (UINT state = 0; state < kD3DRenderStateCount; ++state)
            Dev->SetRenderState(D3DRENDERSTATETYPE(state), value);
        for (DWORD stage = 0; stage < 8; ++stage) {
            Dev->SetTexture(stage, stage % 2 ? texture.Get() : nullptr);
            // Mixing the type into the value gives neighbouring states different values: with 7,
            // type 1 gets 6 and type 2 gets 5.
            for (UINT type = 0; type < kD3DStageStateCount; ++type)
                Dev->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value ^ type);
            for (UINT type = 0; type < kD3DSamplerStateCount; ++type)
                Dev->SetSamplerState(stage, D3DSAMPLERSTATETYPE(type), value);
        }
        // The list ends with the nonsense value itself, used as a vertex format.
        for (DWORD fvf : {kScreenFVF, kColorFVF, kLitFVF, DWORD(0x152 | D3DFVF_SPECULAR | D3DFVF_TEX8), value}) {
            Dev->SetFVF(fvf);
            const float vertices[3 * 32] = {}; // 128-byte vertices hold any layout
            const HRESULT drawn = Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 128);
            // Only the first two nonsense values are refused as vertex formats. The value 7 is
            // accepted, and so are the real formats under every nonsense state.
            EXPECT_EQ(drawn, fvf == value && value != 7 ? D3DERR_INVALIDCALL : D3D_OK) << std::hex << fvf;
        }
    }
    // The sink is removed before the lines are reported, so later tests do not write into this
    // log.
    D3D9SetLogSink(nullptr);
    for (const std::string& line : DeviceLog)
        ADD_FAILURE() << line;
}

// The polls depend on each other: PollLoss keeps its progress in the two variables passed to it,
// so the steps only make sense in this order.
TEST(D3D9Loss, MinimisedFullScreenWindowsAndSimulatedLosses)
{
    LossState loss = lsNone;
    bool byWindow = false;
    // While the window stays minimised the answer stays lost. Once restored, it asks for a reset
    // on every poll and does not return to OK by itself.
    const struct
    {
        bool Minimised;
        HRESULT Expected;
    } minimised[] = {{false, D3D_OK},
                     {true, D3DERR_DEVICELOST},
                     {true, D3DERR_DEVICELOST},
                     {false, D3DERR_DEVICENOTRESET}, // restored: waits for Reset
                     {false, D3DERR_DEVICENOTRESET}};
    for (const auto& step : minimised)
        EXPECT_EQ(PollLoss(loss, byWindow, step.Minimised), step.Expected);

    // A simulated loss has no window to wait for, so byWindow is false. One poll reports the
    // device as lost, and the next already allows a reset.
    loss = lsLost; // SimulateLoss
    byWindow = false;
    EXPECT_EQ(PollLoss(loss, byWindow, false), D3DERR_DEVICELOST);
    EXPECT_EQ(PollLoss(loss, byWindow, false), D3DERR_DEVICENOTRESET);
    // Setting the state back to none is what ends the cycle, and the following poll reports OK
    // again.
    loss = lsNone; // Reset
    EXPECT_EQ(PollLoss(loss, byWindow, false), D3D_OK);
}
