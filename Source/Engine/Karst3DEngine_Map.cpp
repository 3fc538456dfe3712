// The map reader of the engine object: version check, sectioning, dispatch to the module
// that owns each section, and the post-load steps chosen by the load-time switches.
#include "Karst3DDummyActor.h"
#include "Karst3DDummyAssign.h"
#include "Karst3DEngine.h"
#include "Karst3DFog.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DLightmapper.h"
#include "Karst3DLog.h"
#include "Karst3DMapProperties.h"
#include "Karst3DMusic.h"
#include "Karst3DParticles.h"
#include "Karst3DPhysics.h"
#include "Karst3DScripts.h"
#include "Karst3DSound.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "Karst3DTrigger.h"
#include "PlatformApplication.h"
#include "PlatformFiles.h"

#include <chrono>

namespace
{
constexpr const char* kCurrentVersion = "Karst3D v0.9 (DX9.2006)";
constexpr const char* kOldVersion = "Karst3D v0.1 Alpha (DX9.2005)";

struct SectionHeader
{
    const char* Line;
    uint8_t Section;
};

// Headers are compared as whole lines, so a leading blank or any text after the name makes the
// line ordinary content.
constexpr SectionHeader kHeaders[] = {
    {"{?MAPINFO", msMapInfo},   {"{?OBJECT", msObject}, {"{?SCRIPT", msScript},     {"{?MESHLIST", msMeshList},
    {"{?TRIGGERS", msTriggers}, {"{?LIGHTS", msLights}, {"{?EMITTERS", msEmitters}, {"{?SOUNDS", msSounds},
    {"{?TEXTURE", msTexture},   {"{?DUMMYS", msDummys}, {"{?TERRAIN", msTerrain},   {"{?FOG", msFog},
};

// Pending window messages during a load: at the first line, then whenever kPumpInterval has
// passed since the last time, so the window stays as responsive while a long map reads
// without paying for the message queue on every line.
class MessagePump
{
public:
    void Poll()
    {
        const auto now = std::chrono::steady_clock::now();
        // Pumped tells whether Last holds a real time; until the first pump the interval is not
        // tested.
        if (Pumped && now - Last < kPumpInterval)
            return;
        Platform::Application::Instance().ProcessMessages();
        Pumped = true;
        // The clock is read again after the messages, so time spent handling them does not count:
        // if they take 30 ms, the next pump still waits a further 10 ms.
        Last = std::chrono::steady_clock::now();
    }

private:
    static constexpr std::chrono::milliseconds kPumpInterval{10};
    bool Pumped = false;
    std::chrono::steady_clock::time_point Last;
};

// The section number of a header line; msNone for any other line.
uint8_t HeaderSection(const std::string& line)
{
    for (const SectionHeader& header : kHeaders)
        if (line == header.Line)
            return header.Section;
    return msNone;
}

}

void TKarst3D_Engine::InstallSectionReaders()
{
    SectionReaders[msMapInfo] = [this](const std::string& t) { MapProperties->LoadFromText(t); };
    SectionReaders[msObject] = [this](const std::string& t) { Geometry->LoadFromText(t); };
    SectionReaders[msScript] = [this](const std::string& t) { Scripts->LoadFromText(t); };
    SectionReaders[msMeshList] = [this](const std::string& t) { Geometry->GetMeshList()->LoadFromText(t); };
    SectionReaders[msTriggers] = [this](const std::string& t) { Triggers->LoadFromText(t); };
    SectionReaders[msLights] = [this](const std::string& t) { Lights->LoadFromText(t); };
    SectionReaders[msEmitters] = [this](const std::string& t) { Particles->LoadFromText(t); };
    SectionReaders[msSounds] = [this](const std::string& t) { Sound->LoadFromText(t); };
    // Each texture section makes one new static texture and fills it; Add returns the index that
    // Get then looks up.
    SectionReaders[msTexture] = [this](const std::string& t) {
        if (auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(Textures->Get(Textures->Add(tkStatic))))
            texture->LoadFromText(t);
    };
    SectionReaders[msDummys] = [this](const std::string& t) {
        Dummies->LoadFromText(t);
        // Classes are applied once the dummies are read, and again over the whole list if the map
        // has another dummy section.
        ApplyDummyClasses(*this);
    };
    SectionReaders[msTerrain] = [this](const std::string& t) { Terrain->LoadFromText(t); };
    SectionReaders[msFog] = [this](const std::string& t) { Fog->LoadFromText(t); };
}

// msNone and numbers of 13 or more are ignored. An empty reader is accepted, and ReadSections then
// skips that kind of section.
void TKarst3D_Engine::SetSectionReader(uint8_t section, TKarst3D_SectionReader reader)
{
    if (section < SectionReaders.size() && section != msNone)
        SectionReaders[section] = std::move(reader);
}

bool TKarst3D_Engine::CheckMapVersion(const std::string& line)
{
    if (line == kCurrentVersion)
        return true;
    if (line != kOldVersion)
        return false;
    WriteLog("Old file version, but still compatible");
    return true;
}

bool TKarst3D_Engine::LoadMap(const std::string& mapName)
{
    // LoadMapFromText sets and clears the flag as well, for callers that start there; the guard
    // here covers the file reading and the failed return.
    Loading = true;
    ClearOnExit endLoad(Loading);
    LoadProgress = 0;
    std::string fileName = Platform::ResolveBelow(DataPath, mapName);
    std::optional<std::string> text;
    if (Platform::FileExists(fileName))
        text = Platform::ReadFile(fileName);
    // The text stays unset for an absent file and for one that could not be read, so both end in
    // the same Error line.
    if (!text) {
        Karst3DLogForm().Error("Unable to find file " + mapName);
        return false;
    }
    return LoadMapFromText(*text, mapName);
}

bool TKarst3D_Engine::LoadMapFromText(const std::string& text, const std::string& mapName)
{
    Loading = true;
    ClearOnExit endLoad(Loading);
    std::vector<std::string> lines = Platform::SplitLines(text);
    if (lines.empty()) {
        Karst3DLogForm().CriticalError("Incomplete file!");
        return false;
    }
    if (!CheckMapVersion(lines[0])) {
        Karst3DLogForm().CriticalError("Incompatible file version!");
        return false;
    }
    MapProperties->FileName = mapName;
    bool result = false;
    try {
        ReadSections(lines);
        // Waits until the sections are in, so a texture section may stand after the objects that
        // use it.
        Geometry->ResolveTextures();
        WriteLog("Map file loaded: " + mapName);
        result = true;
    } catch (...) {
        // An exception from a reader ends the reading here. Sections already read stay loaded and
        // the post-load steps still run, but the result is false.
        MapSection = msNone;
        Karst3DLogForm().CriticalError("Error in map file!");
    }
    RunPostLoadSteps();
    return result;
}

// A header met inside an open section switches it to the new kind and keeps the lines
// collected so far; a section left open at the end is not read (an Error line says so).
bool TKarst3D_Engine::ReadSections(const std::vector<std::string>& lines)
{
    MessagePump pump;
    std::string block;
    std::string openHeader;
    MapSection = msNone;
    const size_t count = lines.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string& line = lines[i];
        uint8_t header = HeaderSection(line);
        // For example, the four lines {?FOG, x, {?LIGHTS and END} give a single call to the lights
        // reader, with all four in its text.
        if (header != msNone) {
            MapSection = header;
            openHeader = line;
        }
        // Placed after the header check, so the header itself lands in the block, and before the
        // END} check, so the closing line does too.
        if (MapSection != msNone)
            block += line + "\n";
        if (line == "END}") {
            if (MapSection != msNone && SectionReaders[MapSection])
                SectionReaders[MapSection](block);
            block.clear();
            MapSection = msNone;
        }
        // The share of lines before this one, in percent: with 4 lines it goes 0, 25, 50, 75.
        LoadProgress = static_cast<float>(static_cast<double>(i) / static_cast<double>(count) * 100.0);
        // Handling messages lets window code run in the middle of a load; Loading is set, so a
        // Frame call from there returns at once.
        pump.Poll();
    }
    if (MapSection == msNone)
        return true;
    Karst3DLogForm().Error("Section " + openHeader + " has no END} line and was not read");
    MapSection = msNone;
    return false;
}

// Only the sound step is unconditional. Lightmaps are computed before the scripts start, so they
// come from the map as it was read.
void TKarst3D_Engine::RunPostLoadSteps()
{
    Sound->CreateBuffers();
    if (LightmapOnLoad)
        Lightmapper->Compute();
    if (ScriptsOnLoad)
        Scripts->StartAll();
    if (PhysicsOnLoad)
        Physics->BuildStaticWorld();
    if (MusicOnLoad)
        Music->PlayFile(MapProperties->MusicFile);
}
