/*
 * Builds, wires and drives the engine's modules. The constructor creates them before there is a
 * device, Initialize then starts the screen and passes the modules pointers to one another, and
 * BeginFrame, Frame and EndFrame carry one picture from an open scene to its end. The flags
 * Loading, Initialized and InFrame gate that path. The numbered options reach into the renderer,
 * the glow effect, the screen and the console through SetOption and GetOption. Volatile textures
 * are released and restored around a device reset, by ResetDevice or through the hooks the screen
 * calls.
 */
#include "Karst3DEngine.h"

#include "Karst3DAttachList.h"
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEffects.h"
#include "Karst3DFog.h"
#include "Karst3DGUI.h"
#include "Karst3DGUIConsole.h"
#include "Karst3DGeometry.h"
#include "Karst3DGlobalVars.h"
#include "Karst3DInput.h"
#include "Karst3DLight.h"
#include "Karst3DLightmapper.h"
#include "Karst3DLog.h"
#include "Karst3DMapProperties.h"
#include "Karst3DModels.h"
#include "Karst3DMusic.h"
#include "Karst3DNetwork.h"
#include "Karst3DParticles.h"
#include "Karst3DPhysics.h"
#include "Karst3DPostEffects.h"
#include "Karst3DRender.h"
#include "Karst3DScripts.h"
#include "Karst3DShader.h"
#include "Karst3DSound.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "Karst3DTrigger.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "D3DXTexture.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelScreen.h"

TKarst3D_Engine* EngineInstance = nullptr;

namespace
{
constexpr const char* kScreenTextureName = "@System\\$SCREEN_TEXTURE";
// Holds only while eoConsole stays the last option; one placed after it would be rejected by
// OptionAvailable.
constexpr int32_t kOptionCount = eoConsole + 1;

int32_t SwitchValue(bool on) { return on ? 1 : 0; }

// An index beyond the table is no option; the screen texture, glow and full-screen options
// need the device or the glow effect and are inert before Initialize.
bool OptionAvailable(int32_t index, bool initialized)
{
    if (index < 0 || index >= kOptionCount)
        return false;
    bool needsDevice = index == eoScreenTexture || index == eoGlowPassesA || index == eoGlowPassesB ||
                       index == eoGlow || index == eoFullScreen;
    return initialized || !needsDevice;
}

}

// What the screen calls back into the engine for.
class TKarst3D_EngineHooks : public TVexelEngineHooks
{
public:
    explicit TKarst3D_EngineHooks(TKarst3D_Engine& engine) : Engine(engine) {}
    // The global qualifier matters: a plain WriteLog here would name this method and call itself
    // without end.
    void WriteLog(const std::string& text) override { ::WriteLog(text); }
    void ReleaseVolatile() override { Engine.Textures->ReleaseVolatile(); }
    void RestoreVolatile() override { Engine.Textures->RestoreVolatile(); }
    bool DisplayModeExists(int32_t width, int32_t height, int32_t bpp) override
    {
        return ::DisplayModeExists(width, height, bpp);
    }

private:
    TKarst3D_Engine& Engine;
};

TKarst3D_Engine::TKarst3D_Engine(Platform::TComponent* owner, const std::string& baseFolder)
{
    DataPath = Platform::IncludeTrailingPathDelimiter(baseFolder);
    Karst3DLogForm().InitConsole(DataPath);
    // The log outlives every engine, so the report stays with it.
    Platform::SetFileReport([](const std::string& text) { Karst3DLogForm().Error(text); });
    InitVertexFormats();
    CreateModules(owner);
    InstallSectionReaders();
    Hooks = std::make_unique<TKarst3D_EngineHooks>(*this);
    SetVexelEngineHooks(Hooks.get());
    // Comes last because it asks the screen for Direct3D and sets the result on Lights, both made
    // by CreateModules.
    DetectAdapter();
}

TKarst3D_Engine::~TKarst3D_Engine()
{
    // Compared first, because an engine built later may have put its own hooks there, and those
    // must stay.
    if (GetVexelEngineHooks() == Hooks.get())
        SetVexelEngineHooks(nullptr);
    // The lambda in OnUnInit captures this, and a screen with an owner outlives the engine, so a
    // later uninitialise would reach a dead object. Clearing it before OwnedScreen.reset also
    // keeps the teardown of an engine-owned screen from calling ScreenUnInit.
    if (Screen != nullptr)
        Screen->OnUnInit = nullptr;
    OwnedScreen.reset();
    Karst3DLogForm().ReleaseConsole();
    if (EngineInstance == this)
        EngineInstance = nullptr;
}

// Order matters where a constructor takes something made earlier: DataPath is already set, and
// Screen must exist before Fog is given it. Most other links are made later by WireModules.
void TKarst3D_Engine::CreateModules(Platform::TComponent* owner)
{
    GlobalVars = std::make_unique<TKarst3D_GlobalVars>();
    if (owner != nullptr) {
        Screen = new TVexelScreen(owner);
    } else {
        OwnedScreen = std::make_unique<TVexelScreen>(nullptr);
        Screen = OwnedScreen.get();
    }
    Camera = std::make_unique<TKarst3D_Camera>();
    CameraList = std::make_unique<TKarst3D_CameraList>();
    Textures = std::make_unique<TKarst3D_Textures>(DataPath);
    ShaderList = std::make_unique<TKarst3D_ShaderList>(DataPath);
    Geometry = std::make_unique<TKarst3D_Geometry>(DataPath);
    Render = std::make_unique<TKarst3D_Render>();
    Particles = std::make_unique<TKarst3D_ParticleEngine>();
    Triggers = std::make_unique<TKarst3D_TriggerList>();
    Dummies = std::make_unique<TKarst3D_DummyActorList>();
    Physics = std::make_unique<TKarst3D_Physics>();
    Sound = std::make_unique<TKarst3D_Sound>(owner, DataPath);
    ModelList = std::make_unique<TKarst3D_ModelList>();
    Music = std::make_unique<TKarst3D_Music>(DataPath, owner);
    Lights = std::make_unique<TKarst3D_Lights>();
    AttachList = std::make_unique<TKarst3D_AttachList>();
    Lightmapper = std::make_unique<TKarst3D_Lightmapper>(owner);
    Terrain = std::make_unique<TKarst3D_TerrainEngine>();
    GUI = std::make_unique<TKarst3D_GUI>(DataPath);
    Scripts = std::make_unique<TKarst3D_ScriptList>(owner, DataPath);
    Input = std::make_unique<TKarst3D_Input>(owner);
    Network = std::make_unique<TKarst3D_Network>();
    // Fog is given the address of Ambient, not its value, so it can reach the engine's own field,
    // which FrameDrawing copies to the renderer.
    Fog = std::make_unique<TKarst3D_Fog>(Screen, &Ambient);
    Effects = std::make_unique<TKarst3D_Effects>();
    MapProperties = std::make_unique<TKarst3D_MapProperties>();
    PostEffects = std::make_unique<TKarst3D_PostEffects>();
}

void TKarst3D_Engine::Initialize(Platform::WindowHandle window, int32_t width, int32_t height, int32_t bitsPerPixel)
{
    WriteLog("Initializing Karst3D v0.9 (DX9.2006)");
    Screen->RenderMode = rmHardware;
    Screen->SetWindow(window);
    Screen->Width = width;
    Screen->Height = height;
    Screen->Setbpp(bitsPerPixel);
    Screen->OnUnInit = [this](TVexelScreen&) { ScreenUnInit(); };
    Screen->Initialize();
    WireModules();
    // Set last, so Frame, ResetDevice and the device-bound options stay inert until the modules
    // have their pointers.
    Initialized = true;
}

// Hands out raw pointers, not ownership: the engine's members keep the modules alive. Replacing a
// module after this would leave the others with a dead pointer.
void TKarst3D_Engine::WireModules()
{
    Textures->Initialize(Screen, ShaderList.get());
    Textures->SetRender(Render.get());
    CameraList->Initialize(Textures.get(), Render.get());
    Geometry->Initialize(Screen, Textures.get(), Physics.get());
    Sound->Initialize();
    Music->Initialize();
    Particles->SetMeshList(Geometry->GetMeshList());
    Particles->SetTextures(Textures.get());
    Triggers->SetScripts(Scripts.get());
    Dummies->SetTextures(Textures.get());
    Physics->Initialize(Geometry.get(), Terrain.get());
    Lights->SetScreen(Screen);
    Terrain->Initialize(Screen, Lights.get(), Textures.get());
    ShaderList->SetScreen(Screen);
    Lightmapper->Initialize(Lights.get(), Geometry.get(), Screen, Textures.get());
    GUI->Initialize(Textures.get(), Screen, Render.get(), this);
    Render->Initialize({.Screen = Screen,
                        .Textures = Textures.get(),
                        .Fog = Fog.get(),
                        .Shaders = ShaderList.get(),
                        .Dummies = Dummies.get(),
                        .Terrain = Terrain.get(),
                        .Sound = Sound.get(),
                        .Lights = Lights.get(),
                        .Models = ModelList.get(),
                        .Particles = Particles.get(),
                        .Geometry = Geometry.get(),
                        .Triggers = Triggers.get()});
    Input->Initialize();
    PostEffects->Initialize({.Screen = Screen, .Textures = Textures.get(), .GUI = GUI.get(), .Options = this});
    GlobalVars->RegisterCommands();
}

// A false result means that a scene was already open or that none could be begun; either way this
// call opened nothing for EndFrame to close.
bool TKarst3D_Engine::BeginFrame()
{
    if (Screen->InScene())
        return false;
    Screen->BeginScene();
    if (!Screen->InScene())
        return false;
    Camera->SetProjection(Screen);
    Camera->Apply(Screen);
    Screen->Clear(0, 0, 0, 255);
    Textures->ResetStages();
    return true;
}

void TKarst3D_Engine::Frame(float dt)
{
    // Loading keeps a frame from running on a half-read map, and InFrame stops a call nested
    // inside a running frame.
    if (Loading || !Initialized || InFrame)
        return;
    InFrame = true;
    // Clears InFrame on the early return below and on an exception too; otherwise one frame
    // without a ready screen would block all later ones.
    ClearOnExit leaveFrame(InFrame);
    FrameUpdates(dt);
    // Sound, scripts and physics have already advanced by now, so the world keeps running while
    // the screen is not ready.
    if (!Screen->IsReady())
        return;
    FrameDrawing(dt);
}

void TKarst3D_Engine::FrameUpdates(float dt)
{
    Input->Update();
    D3DXMATRIX view;
    // Sound uses the last view applied, normally the one from BeginFrame, because scripts and
    // Camera->Update have not run yet in this frame.
    Camera->GetViewMatrix(view);
    Sound->Update(view, dt);
    Scripts->Update(dt);
    if (PhysicsEnabled)
        Physics->Update(dt);
    // Attachments come after scripts and physics, so they work from this frame's state, and they
    // update even with physics switched off.
    AttachList->Update();
    Textures->SetTexture(-1);
}

void TKarst3D_Engine::FrameDrawing(float dt)
{
    GUI->SetCamera();
    Textures->Update(dt);
    Textures->SetTextureWithLightmap(-1, -1);
    Particles->Update(dt);
    Render->Ambient = Ambient;
    CameraList->Update(dt);
    // Only depth is reset, to the far value 1.0, so nothing drawn earlier in the frame can hide
    // the main view; the colour cleared in BeginFrame is left alone.
    if (Screen->Device != nullptr)
        Screen->Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Camera->Update(dt);
    Render->Render(Camera.get());
    PostEffects->Render();
    Textures->SetTextureWithLightmap(-1, -1);
    GUI->Update(dt);
    GUI->Render();
    if (Console)
        Console->Draw(GUI->DesktopRect());
    RestartLoopedSongs();
}

// Looping works by polling: a looped song found stopped is started again. Stopping a song that is
// still marked as looped therefore lasts only until the next drawn frame, unless music is
// disabled.
void TKarst3D_Engine::RestartLoopedSongs()
{
    if (!Music->Enabled)
        return;
    for (int i = 0; i <= Music->LastIndex(); ++i)
        if (Music->IsLooped(i) && !Music->IsPlaying(i))
            Music->Play(i);
}

void TKarst3D_Engine::EndFrame()
{
    // The picture is taken before EndScene presents the frame. The flag drops first, so a failed
    // save is logged once and not tried again every frame.
    if (ScreenshotPending) {
        ScreenshotPending = false;
        SaveScreenshot();
    }
    Screen->EndScene();
}

// The render target is copied into an opaque off-screen surface, which is written as an
// image file of ScreenshotFormat (BMP 0, JPG 1, TGA 2, PNG 3, DDS 4) named ScreenshotFile.
void TKarst3D_Engine::SaveScreenshot()
{
    IDirect3DDevice9* device = Screen->Device;
    ComPtr<IDirect3DSurface9> target, copy;
    D3DSURFACE_DESC desc;
    // Each step runs only if the one before succeeded, so one HRESULT carries the first failure to
    // the log line at the end. A null device starts the chain as E_FAIL.
    HRESULT result = device != nullptr ? device->GetRenderTarget(0, target.ReleaseAndGetAddressOf()) : E_FAIL;
    if (SUCCEEDED(result))
        result = target->GetDesc(&desc);
    if (SUCCEEDED(result))
        result = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                     copy.ReleaseAndGetAddressOf(), nullptr);
    if (SUCCEEDED(result))
        result = device->GetRenderTargetData(target.Get(), copy.Get());
    if (SUCCEEDED(result))
        result = D3DXSaveSurfaceToFileA(ScreenshotFile.c_str(), static_cast<D3DXIMAGE_FILEFORMAT>(ScreenshotFormat),
                                        copy.Get(), nullptr, nullptr);
    if (FAILED(result))
        Karst3DLogForm().Error("Unable to save the screenshot " + ScreenshotFile);
}

void TKarst3D_Engine::ClearMap()
{
    // The console lives in the GUI, which is reset below, so it is closed first and a new one is
    // opened afterwards if it was showing.
    bool consoleShown = GetOption(eoConsole, 0) == 1;
    if (consoleShown)
        SetOption(eoConsole, 0);
    Geometry->Clear();
    Textures->Clear();
    Physics->Clear();
    AttachList->Clear();
    CameraList->Clear();
    Lights->Clear();
    Particles->Clear();
    Triggers->Clear();
    Scripts->Clear(false);
    Dummies->Clear();
    // The texture list has just been cleared, so the stored index may be stale; this looks the
    // screen texture up again or makes a new one. With the option off it does nothing.
    SetScreenTexture(ScreenTextureEnabled);
    PostEffects->Clear();
    Sound->Clear();
    Music->StopAll();
    Terrain->Clear();
    ModelList->Clear();
    MapProperties->Clear();
    GUI->Reset();
    Fog->Reset();
    if (consoleShown)
        SetOption(eoConsole, 1);
    Render->LoadEditorIcons();
}

void TKarst3D_Engine::ResetDevice()
{
    if (!Initialized)
        return;
    // Direct3D 9 refuses Reset while resources in the default pool are alive, so they are released
    // before it and made again after it.
    Textures->ReleaseVolatile();
    Screen->Reset();
    Textures->RestoreVolatile();
    SetScreenTexture(ScreenTextureEnabled);
    // Reset also returns device states to their defaults, so the fog settings must be sent again.
    Fog->Reapply();
}

void TKarst3D_Engine::SetScreenTexture(bool on)
{
    ScreenTextureEnabled = on;
    if (!on)
        return;
    ScreenTextureIndex = Textures->IndexOfName(kScreenTextureName);
    if (ScreenTextureIndex < 0)
        ScreenTextureIndex = Textures->Add(tkRenderTarget);
    TKarst3D_Texture* texture = Textures->Get(ScreenTextureIndex);
    if (texture == nullptr)
        return;
    texture->Name = kScreenTextureName;
    // One already made at the screen's size serves (the map clear made it, the glow asks again).
    auto* target = dynamic_cast<TKarst3D_RenderTarget*>(texture);
    // A target is kept only if it has a texture, is loaded and matches both dimensions: an 800 by
    // 600 target on a 1024 by 768 screen is resized.
    if (target != nullptr &&
        !(target->Texture && target->Loaded && target->Width == Screen->Width && target->Height == Screen->Height))
        target->SetSize(Screen->Width, Screen->Height);
}

void TKarst3D_Engine::ShowConsole(bool on)
{
    if (on && !Console) {
        Console = std::make_unique<TKarst3D_GUIConsole>("Karst3D_Console", 0.0f, 0.0f, 100.0f, 50.0f);
        Console->SetGUI(GUI.get());
        Console->Setup();
    } else if (!on && Console) {
        // Its own edit may be handling the key that closes it: the GUI frees it when safe.
        Console->Release();
        // Moving Console out leaves it null at once, so GetOption reads 0 and a new console can be
        // created even before the GUI has freed this one.
        GUI->Discard(std::move(Console));
    }
}

// One table serves both directions: SetOption writes through the pointer and GetOption reads
// through it, so the two cannot disagree about a switch.
bool* TKarst3D_Engine::SwitchOption(int32_t index)
{
    switch (index) {
    case eoWireframe: return &Render->Wireframe;
    case eoUseLighting: return &Render->UseLighting;
    case eoUseTextures: return &Render->UseTextures;
    case eoShowEditorIcons: return &Render->ShowEditorIcons;
    case eoUseSkybox: return &Render->UseSkybox;
    case eoShowBones: return &Render->ShowBones;
    case eoShowOctree: return &Render->ShowOctree;
    case eoScriptsOnLoad: return &ScriptsOnLoad;
    case eoLightmapOnLoad: return &LightmapOnLoad;
    case eoSpareSwitch: return &SpareSwitch;
    case eoMusicOnLoad: return &MusicOnLoad;
    case eoPhysicsOnLoad: return &PhysicsOnLoad;
    case eoPhysicsEnabled: return &PhysicsEnabled;
    default: return nullptr;
    }
}

void TKarst3D_Engine::SetOption(int32_t index, int32_t value)
{
    // Only the low seven bits count, so 130 acts as option 2, and -1 becomes 127, which
    // OptionAvailable rejects.
    index &= 0x7F;
    // For switches every value except 1 means off, 2 and -1 included; filters and pass counts take
    // the value as it is.
    bool on = value == 1;
    if (!OptionAvailable(index, Initialized))
        return;
    if (bool* flag = SwitchOption(index)) {
        *flag = on;
        return;
    }
    switch (index) {
    case eoMinFilter: Render->MinFilter = value; break;
    case eoMagFilter: Render->MagFilter = value; break;
    case eoMipFilter: Render->MipFilter = value; break;
    case eoScreenTexture: SetScreenTexture(on); break;
    case eoGlowPassesA: PostEffects->Glow->PassCountA = value; break;
    case eoGlowPassesB: PostEffects->Glow->PassCountB = value; break;
    // The stored pass counts are handed back in, so switching the glow keeps what the two cases
    // above have set.
    case eoGlow: PostEffects->SetGlow(on, PostEffects->Glow->PassCountA, PostEffects->Glow->PassCountB); break;
    case eoFullScreen:
        // ToggleFullScreen flips the mode, so it may run only when the wanted state differs.
        if (on != Screen->FullScreen)
            Screen->ToggleFullScreen();
        break;
    case eoConsole: ShowConsole(on); break;
    default: break;
    }
}

int32_t TKarst3D_Engine::GetOption(int32_t index, int32_t fallback) const
{
    index &= 0x7F;
    if (!OptionAvailable(index, Initialized))
        return fallback;
    if (const bool* flag = SwitchOption(index))
        return SwitchValue(*flag);
    switch (index) {
    case eoMinFilter: return Render->MinFilter;
    case eoMagFilter: return Render->MagFilter;
    case eoMipFilter: return Render->MipFilter;
    case eoScreenTexture: return SwitchValue(ScreenTextureEnabled);
    case eoGlowPassesA: return PostEffects->Glow->PassCountA;
    case eoGlowPassesB: return PostEffects->Glow->PassCountB;
    case eoGlow: return SwitchValue(PostEffects->Glow->Enabled);
    case eoFullScreen: return SwitchValue(Screen->FullScreen);
    case eoConsole: return SwitchValue(Console != nullptr);
    default: return fallback;
    }
}

void TKarst3D_Engine::RenderCamera(TKarst3D_Camera* camera) { Render->Render(camera); }

void TKarst3D_Engine::SetSkybox(const std::shared_ptr<TKarst3D_DummyActor>& dummy) { Render->SkyboxDummy = dummy; }

void TKarst3D_Engine::DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour)
{
    Render->DrawLine(from, to, colour);
}

void TKarst3D_Engine::DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale)
{
    Render->DrawQuad(position, rotation, scale);
}

void TKarst3D_Engine::DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                                 const D3DXVECTOR3& scale)
{
    Render->DrawQuadUV(quad, position, rotation, scale);
}

void TKarst3D_Engine::ScreenUnInit() { Textures->ReleaseVolatile(); }

void TKarst3D_Engine::DetectAdapter()
{
    IDirect3D9* direct3D = Screen->GetDirect3D();
    D3DADAPTER_IDENTIFIER9 identifier;
    if (direct3D == nullptr || FAILED(direct3D->GetAdapterIdentifier(0, 0, &identifier)))
        return;
    // Guarantees a terminated string even if the description fills the whole array.
    identifier.Description[sizeof identifier.Description - 1] = '\0';
    ApplyAdapterDescription(identifier.Description);
}

// "ati" matches anywhere, also inside a word; the switch changes no light operation.
void TKarst3D_Engine::ApplyAdapterDescription(const std::string& description)
{
    WriteLog("Video device: " + description);
    // Starts from off, so a second call with another description does not keep an earlier result.
    Lights->SetAtiLightFix(false);
    std::string lower = Platform::LowerCase(description);
    auto contains = [&lower](const char* word) { return lower.find(word) != std::string::npos; };
    // Must come before the test for "ati": "NVIDIA Corporation" holds those letters inside
    // "corporation" and would otherwise turn the fix on.
    if (contains("nvidia") || contains("geforce"))
        return;
    if (contains("ati") || contains("radeon")) {
        Lights->SetAtiLightFix(true);
        WriteLog("It seems you have an ATI card. ATI light fix will be enabled!");
    }
}
