// The engine object: one instance, held in EngineInstance, which the game sets right
// after the constructor returns (nothing may use the global during construction). It
// creates every engine module in a fixed order (with the data path where they read files),
// hands them the screen and each other in Initialize (no module looks the engine up through
// the global; the scripts' engine routines and the game do), runs the frame in three calls
// (BeginFrame, Frame, EndFrame), empties the map content (ClearMap), reads maps (LoadMap,
// in Karst3DEngine_Map.cpp), resets the device after a resize, detects the graphics adapter
// and offers 22 numbered options (TKarst3D_Option). Every module opens a name from a map, a
// script or the game through Platform::ResolveBelow: a file outside the data folder is
// refused like a missing one, with an Error line naming it (the file layer reports into the
// log, as it does a file too large to read).
//
// Frame order: BeginFrame begins the scene, applies the main camera and clears; Frame runs
// the updates (input, sound, scripts, physics, attachments), then, only while the screen is
// ready, the drawing steps; EndFrame ends the scene and presents. Frame does nothing while
// a map is loading, before Initialize, or when called again from inside itself.
#pragma once

#include "D3DXMath.h"
#include "Karst3DOptions.h"
#include "PlatformComponent.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Render;
struct TKarst3D_UVQuad;
class TKarst3D_GlobalVars;
class TKarst3D_Camera;
class TKarst3D_CameraList;
class TKarst3D_Textures;
class TKarst3D_ShaderList;
class TKarst3D_Geometry;
class TKarst3D_ParticleEngine;
class TKarst3D_TriggerList;
class TKarst3D_DummyActorList;
class TKarst3D_DummyActor;
class TKarst3D_Physics;
class TKarst3D_Sound;
class TKarst3D_ModelList;
class TKarst3D_Music;
class TKarst3D_Lights;
class TKarst3D_AttachList;
class TKarst3D_Lightmapper;
class TKarst3D_TerrainEngine;
class TKarst3D_GUI;
class TKarst3D_GUIConsole;
class TKarst3D_ScriptList;
class TKarst3D_Input;
class TKarst3D_Network;
class TKarst3D_Fog;
class TKarst3D_Effects;
class TKarst3D_MapProperties;
class TKarst3D_PostEffects;
class TKarst3D_EngineHooks;

// MapSection values: the open section of the map reader.
enum : uint8_t
{
    msMapInfo = 0,
    msNone = 1,
    msObject = 2,
    msScript = 3,
    msMeshList = 4,
    msTriggers = 5,
    msLights = 6,
    msEmitters = 7,
    msSounds = 8,
    msTexture = 9,
    msDummys = 10,
    msTerrain = 11,
    msFog = 12
};

// Hands one whole section (header to "END}", a line break after each line) to its reader.
using TKarst3D_SectionReader = std::function<void(const std::string& sectionText)>;

class TKarst3D_Engine final : public TKarst3D_EngineOptions
{
public:
    // Creates the log console and the 27 modules; owner (the main window) owns the screen,
    // or the engine does when owner is nullptr. Ends with DetectAdapter.
    TKarst3D_Engine(Platform::TComponent* owner, const std::string& baseFolder);
    // The main form destroys the engine at exit, after the game and the menu and with
    // EngineInstance already cleared; tests destroy theirs. Clears EngineInstance when it
    // still points here, so nothing reaches the engine once it is gone. An owner must
    // outlive the engine.
    ~TKarst3D_Engine();
    TKarst3D_Engine(const TKarst3D_Engine&) = delete;
    TKarst3D_Engine& operator=(const TKarst3D_Engine&) = delete;

    // Creates the device (the screen ends the process when it cannot) and wires the modules.
    void Initialize(Platform::WindowHandle window, int32_t width, int32_t height, int32_t bitsPerPixel);
    // True when this call began a scene.
    bool BeginFrame();
    void Frame(float dt);
    void EndFrame();
    void ClearMap();
    // After a window resize: render targets released, device reset, targets restored.
    void ResetDevice();
    // Index (a TKarst3D_Option): low seven bits; above 21 ignored. A switch is on only for the value 1.
    void SetOption(int32_t index, int32_t value) override;
    // Switches read 1 or 0; an index above 21 gives fallback.
    int32_t GetOption(int32_t index, int32_t fallback) const override;
    const std::string& GetDataPath() const { return DataPath; }
    bool GetScreenTextureEnabled() const override { return ScreenTextureEnabled; }
    int32_t GetScreenTextureIndex() const override { return ScreenTextureIndex; }
    // On: the screen-sized render target "@System\$SCREEN_TEXTURE" (made when missing).
    void SetScreenTexture(bool on) override;
    // Creates or releases the in-game console window; twice does nothing the second time.
    void ShowConsole(bool on);
    void RenderCamera(TKarst3D_Camera* camera);
    void SetSkybox(const std::shared_ptr<TKarst3D_DummyActor>& dummy);
    void DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour);
    void DrawQuad(const D3DXVECTOR3& position, const D3DXVECTOR3& rotation, const D3DXVECTOR3& scale);
    void DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                    const D3DXVECTOR3& scale);
    // The screen's uninitialise event: render targets and cube maps are released.
    void ScreenUnInit();
    // Logs the adapter 0 description and sets the lights' ATI workaround from it.
    void DetectAdapter();
    // Steps 2 to 4 of the detection for a description that was read.
    void ApplyAdapterDescription(const std::string& description);

    // Reads the map named below DataPath; True when every section was read. A missing file (or
    // one refused: outside the data folder, too large): an Error line.
    bool LoadMap(const std::string& mapName);
    // Reads a map held in memory (version line, sections), then runs the post-load steps.
    bool LoadMapFromText(const std::string& text, const std::string& mapName);
    // True for either version line; the older one also logs that it is still compatible.
    bool CheckMapVersion(const std::string& line);
    // Replaces the reader of one section kind (tests record what each reader receives).
    void SetSectionReader(uint8_t section, TKarst3D_SectionReader reader);

    bool Initialized = false;
    std::unique_ptr<TKarst3D_Render> Render;
    std::string DataPath;
    bool Loading = false;
    float LoadProgress = 0;
    uint8_t MapSection = msNone;
    bool InFrame = false;
    // A screenshot EndFrame saves first, once: ScreenshotFile (a path on disk), written in
    // ScreenshotFormat (an image file format number: BMP 0, JPG 1, TGA 2, PNG 3, DDS 4).
    bool ScreenshotPending = false;
    int32_t ScreenshotFormat = 0;
    std::string ScreenshotFile;
    bool ScreenTextureEnabled = false;
    int32_t ScreenTextureIndex = -1;
    std::unique_ptr<TKarst3D_GUIConsole> Console; // the in-game console window while shown
    bool LightmapOnLoad = false, ScriptsOnLoad = false, SpareSwitch = false, MusicOnLoad = false, PhysicsOnLoad = false;
    bool PhysicsEnabled = true;
    D3DCOLORVALUE Ambient{};

    TVexelScreen* Screen = nullptr; // owned by the owner form (or by the engine without one)
    std::unique_ptr<TKarst3D_Textures> Textures;
    std::unique_ptr<TKarst3D_ShaderList> ShaderList;
    std::unique_ptr<TKarst3D_Geometry> Geometry;
    std::unique_ptr<TKarst3D_ModelList> ModelList;
    std::unique_ptr<TKarst3D_ParticleEngine> Particles;
    std::unique_ptr<TKarst3D_Camera> Camera;
    std::unique_ptr<TKarst3D_CameraList> CameraList;
    std::unique_ptr<TKarst3D_TriggerList> Triggers;
    std::unique_ptr<TKarst3D_DummyActorList> Dummies;
    std::unique_ptr<TKarst3D_Physics> Physics;
    std::unique_ptr<TKarst3D_Sound> Sound;
    std::unique_ptr<TKarst3D_Music> Music;
    std::unique_ptr<TKarst3D_Lights> Lights;
    std::unique_ptr<TKarst3D_AttachList> AttachList;
    std::unique_ptr<TKarst3D_Lightmapper> Lightmapper;
    std::unique_ptr<TKarst3D_TerrainEngine> Terrain;
    std::unique_ptr<TKarst3D_GUI> GUI;
    std::unique_ptr<TKarst3D_ScriptList> Scripts;
    std::unique_ptr<TKarst3D_Input> Input;
    std::unique_ptr<TKarst3D_Network> Network;
    std::unique_ptr<TKarst3D_Fog> Fog;
    std::unique_ptr<TKarst3D_Effects> Effects;
    std::unique_ptr<TKarst3D_PostEffects> PostEffects;
    std::unique_ptr<TKarst3D_GlobalVars> GlobalVars;
    std::unique_ptr<TKarst3D_MapProperties> MapProperties;

private:
    // Clears a flag on every way out of the scope.
    class ClearOnExit
    {
    public:
        explicit ClearOnExit(bool& flag) : Flag(flag) {}
        ~ClearOnExit() { Flag = false; }
        ClearOnExit(const ClearOnExit&) = delete;
        ClearOnExit& operator=(const ClearOnExit&) = delete;

    private:
        bool& Flag;
    };

    void CreateModules(Platform::TComponent* owner);
    void WireModules();
    void FrameUpdates(float dt);
    void FrameDrawing(float dt);
    void RestartLoopedSongs();
    void SaveScreenshot();
    // The flag behind a plain switch option; nullptr for the other options.
    bool* SwitchOption(int32_t index);
    const bool* SwitchOption(int32_t index) const { return const_cast<TKarst3D_Engine*>(this)->SwitchOption(index); }
    void InstallSectionReaders();
    bool ReadSections(const std::vector<std::string>& lines);
    void RunPostLoadSteps();

    std::unique_ptr<TVexelScreen> OwnedScreen;
    std::unique_ptr<TKarst3D_EngineHooks> Hooks;
    std::array<TKarst3D_SectionReader, 13> SectionReaders;
};

// The one engine; set by the main form right after construction, cleared before the engine
// is destroyed.
extern TKarst3D_Engine* EngineInstance;
