// What the harnesses share: a scratch folder of this process below the system's temporary
// folder (a link "Data" in it leads to the data set, read only), removed when the process
// ends; the fuzz input written to a file there for the readers that take file names; and
// the engine on the headless device with the scratch folder as its data path, made once.
// Boxes are swallowed and the application's end request is forgotten after every input.
#pragma once

#include "EngineScope.h"
#include "Karst3DAttachList.h"
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DFog.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DMapProperties.h"
#include "Karst3DParticles.h"
#include "Karst3DPhysics.h"
#include "Karst3DScripts.h"
#include "Karst3DSound.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "Karst3DTrigger.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace FuzzSupport
{
class Scratch
{
public:
    Scratch()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvale-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        Root = pattern;
        std::filesystem::create_directory_symlink(MORVALE_DATA_DIR, Root / "Data");
        std::filesystem::create_directory(Root / "Fuzz");
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::filesystem::path Root;
};

// The scratch folder with a trailing '/'.
inline std::string ScratchDir()
{
    static Scratch scratch;
    return scratch.Root.string() + "/";
}

// Writes the bytes to "Fuzz/<name>" in the scratch folder; returns the system name
// ("Fuzz\<name>", relative to the scratch folder).
inline std::string WriteInput(const std::string& name, const uint8_t* data, size_t size)
{
    Platform::WriteFile(ScratchDir() + "Fuzz/" + name, std::string_view(reinterpret_cast<const char*>(data), size));
    return "Fuzz\\" + name;
}

inline std::string Text(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

class SilentBoxes : public Platform::MessageBoxSink
{
public:
    void Show(const Platform::MessageBoxRequest& /*request*/) override {}
};

// Every list that draws IDs draws them below this, so an input of a few hundred items
// reaches the end of a range.
constexpr int32_t kIDBound = 256;

// The engine, initialised on the headless device (no window), held in EngineInstance; the
// boxes it would show are swallowed from before it is made.
class HeadlessEngine
{
public:
    HeadlessEngine()
    {
        Platform::SetMessageBoxSink(&Boxes);
        Scope.Create(ScratchDir());
        Scope->Initialize(nullptr, 64, 64, 32);
        Scope->Lights->SetIDBound(kIDBound);
        Scope->Particles->SetIDBound(kIDBound);
        Scope->Sound->SetIDBound(kIDBound);
        Scope->Dummies->SetIDBound(kIDBound);
        Scope->Geometry->SetIDBound(kIDBound);
        Scope->Geometry->GetMeshList()->SetIDBounds(kIDBound, kIDBound);
        Scope->Scripts->SetIDBound(kIDBound);
    }

    SilentBoxes Boxes;
    EngineScope Scope;
};

// The process's one engine, made at the first call.
inline TKarst3D_Engine& Engine()
{
    static HeadlessEngine engine;
    return *engine.Scope;
}

// One engine frame: updates, then drawing on the headless device.
inline void Frame()
{
    TKarst3D_Engine& engine = Engine();
    engine.BeginFrame();
    engine.Frame(0.016f);
    engine.EndFrame();
}

// The texture cache's slots after a map clear (the GUI's font, the editor icons).
inline int32_t BaseTextureCount()
{
    static const int32_t count = [] {
        Engine().ClearMap();
        return Engine().Textures->Count();
    }();
    return count;
}

// After every input: what the readers filled goes, and so do the log and the end request,
// so that every input meets the same engine. The engine's own map clear also rebuilds the
// GUI's fonts, whose atlas alone takes most of an input's time: it runs only when the
// input added textures.
inline void Reset()
{
    TKarst3D_Engine& engine = Engine();
    if (engine.Textures->Count() != BaseTextureCount()) {
        engine.ClearMap();
    } else {
        engine.Geometry->Clear(); // and its mesh list
        engine.Lights->Clear();
        engine.Particles->Clear();
        engine.Fog->Reset();
        engine.MapProperties->Clear();
        engine.Triggers->Clear();
        engine.Dummies->Clear();
        engine.CameraList->Clear();
        engine.Terrain->Clear();
        engine.Scripts->Clear(false);
        engine.Sound->Clear();
        engine.Physics->Clear();
        engine.AttachList->Clear();
    }
    Karst3DLogForm().Clear();
    Platform::Application::Instance().ClearTerminate();
}

// A texture cache of its own for one input, on the engine's device, shader list and
// renderer, for the readers whose file name the engine's cache would find from an earlier input.
class FreshCache
{
public:
    FreshCache() : Cache(ScratchDir())
    {
        Cache.Initialize(Engine().Screen, Engine().ShaderList.get());
        Cache.SetRender(Engine().Render.get());
    }
    TKarst3D_Textures Cache;
};

// Runs a reader of the engine's; a conversion error is the answer the reader documents
// for bad input, anything else that escapes is a fault. Then a frame draws what was read.
template <typename Reader> void ReadThenDraw(Reader read)
{
    BaseTextureCount();
    try {
        read();
    } catch (const Platform::EConvertError&) {}
    Frame();
    Reset();
}
}
