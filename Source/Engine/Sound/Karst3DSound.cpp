/*
 * Keeps a list of sound sources and a separate list of loaded sounds, joined by each source's
 * BufferIndex. Map text becomes sources first and CreateBuffers loads their files afterwards,
 * while PlayFile adds, loads and starts a source in one call. The ID index refers to the same
 * source objects as the list, so Append fills both and Clear empties both. A list index, a source
 * ID and a BufferIndex are three different numbers and must not be mixed.
 */
#include "Karst3DSound.h"

#include "Karst3DCallTrace.h"
#include "Karst3DLog.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"

#include <algorithm>

namespace
{
constexpr int32_t kPlaceholderRange = 99999;
constexpr float kMinDistance = 0.0f;
constexpr float kMaxDistance = 10000.0f;
constexpr uint32_t kPriority = 3;
constexpr const char* kSectionHeader = "{?SOUNDS";
constexpr const char* kSectionEnd = "END}";

std::string VectorText(const D3DXVECTOR3& v) { return Vec3ToStr(v.x, v.y, v.z); }
}

TKarst3D_SoundInfo::TKarst3D_SoundInfo(int32_t id, const std::string& name)
{
    ID = id;
    Name = name;
}

bool TKarst3D_SoundInfo::LoadFromString(const std::string& line)
{
    // A key the line lacks leaves its field as it was. For a new source without "vol" that is
    // Volume 0, which plays silent.
    ForEachItemPiece(line, [this](const std::string& key, const std::string& value) {
        if (key == "sound")
            Name = value;
        else if (key == "pos")
            StrToVec3(value, Position.x, Position.y, Position.z);
        else if (key == "vol")
            Volume = Platform::StrToInt(value);
        else if (key == "file")
            File = value;
        else if (key == "rot" || key == "scale")
            ReadPlacementKey(key, value);
    });
    return true;
}

std::string TKarst3D_SoundInfo::SaveToString() const
{
    // ID, Looped and Velocity are not written, so a source read back from this text gets a new ID
    // and default values.
    return "Sound=" + Name + ";Pos=" + VectorText(Position) + ";Rot=" + VectorText(Rot) +
           ";Scale=" + VectorText(Scale) + ";Vol=" + std::to_string(Volume) + ";File=" + File + ";";
}

TKarst3D_Sound::TKarst3D_Sound(Platform::TComponent* owner, const std::string& basePath) : BasePath(basePath)
{
    try {
        // When this throws ESoundError, Device keeps its nullptr and the module goes on without
        // sound; other exceptions leave the constructor.
        Device = Platform::CreateComponent(owner, OwnedDevice);
    } catch (const ESoundError&) {
        Enabled = false;
        WriteLog("Sound disabled");
    }
}

// The sounds go before the device component that holds the audio device.
TKarst3D_Sound::~TKarst3D_Sound()
{
    Buffers.clear();
    OwnedDevice.reset();
}

void TKarst3D_Sound::Initialize() { TraceCall("Sound.Initialize"); }

void TKarst3D_Sound::Update(const D3DXMATRIX& /*view*/, float /*dt*/) { TraceCall("Sound.Update"); }

bool TKarst3D_Sound::FileExists(const std::string& file) const
{
    return Platform::FileExists(Platform::ResolveBelow(BasePath, file));
}

bool TKarst3D_Sound::SourceFileExists(TKarst3D_SoundInfo& source) const
{
    // The remembered path counts only for the File it was found for, so a changed File is resolved
    // anew. The disk is still asked, so a file that has gone away is noticed.
    if (!source.FoundPath.empty() && source.FoundFile == source.File && Platform::FileExists(source.FoundPath))
        return true;
    std::string path = Platform::ResolveBelow(BasePath, source.File);
    if (!Platform::FileExists(path))
        return false;
    source.FoundFile = source.File;
    source.FoundPath = std::move(path);
    return true;
}

bool TKarst3D_Sound::LoadFromText(const std::string& sectionText)
{
    TraceCall("Sound.LoadFromText");
    TKarst3D_IDRefusals refusals("sound sources", IDs.GetBound());
    bool read = false;
    bool reading = false;
    for (const std::string& line : Platform::SplitLines(sectionText)) {
        if (line == kSectionHeader) {
            reading = true;
        } else if (line == kSectionEnd) {
            // An end line sets read even after a line without "=" has stopped the reading, so such
            // a section still returns true.
            reading = false;
            read = true;
        } else if (reading && !line.empty()) {
            if (line.find('=') == std::string::npos) {
                reading = false;
                continue;
            }
            // The name holds only until the line's "sound" key replaces it. Nothing keeps two of
            // these names from being equal.
            const std::string name = "$SoundCreateFromFile" + std::to_string(Platform::Random(kPlaceholderRange));
            const int32_t index = refusals.Check(Add(name));
            if (index >= 0)
                Infos[static_cast<size_t>(index)]->LoadFromString(line);
        }
    }
    return read;
}

void TKarst3D_Sound::CreateBuffers()
{
    TraceCall("Sound.CreateBuffers");
    if (!Enabled)
        return;
    // A source whose load fails keeps -1, so the next call tries it again; one that has a sound is
    // not loaded twice.
    for (const auto& source : Infos)
        if (source->BufferIndex == -1)
            source->BufferIndex = CreateBuffer(*source);
}

int32_t TKarst3D_Sound::CreateBuffer(TKarst3D_SoundInfo& source)
{
    if (!Enabled)
        return -1;
    const std::string path = Platform::ResolveBelow(BasePath, source.File);
    if (!Platform::FileExists(path))
        return -1;
    try {
        auto sound = std::make_unique<TDXSoundLoop3D>(path, kMinDistance, kMaxDistance, kPriority);
        sound->SetVolume(static_cast<float>(std::clamp(source.Volume, 0, 100)) / 100);
        // The new sound is not Active yet, so this only places it; on an Active one the same call
        // could start it.
        sound->SetPositionVelocity(source.Position, D3DXVECTOR3{0, 0, 0});
        Buffers.push_back(std::move(sound));
    } catch (const ESoundError&) {
        WriteLog("Error loading sound. Check if " + source.File + " is mono.");
        return -1;
    }
    return static_cast<int32_t>(Buffers.size()) - 1;
}

void TKarst3D_Sound::Play(int32_t index)
{
    if (!Enabled || index < 0 || index >= Count())
        return;
    TKarst3D_SoundInfo& source = *Infos[static_cast<size_t>(index)];
    if (source.BufferIndex < 0 || source.BufferIndex >= static_cast<int32_t>(Buffers.size()) ||
        !SourceFileExists(source))
        return;
    TDXSoundLoop3D& sound = *Buffers[static_cast<size_t>(source.BufferIndex)];
    if (source.Looped)
        sound.PlayLooped();
    else
        sound.Play();
}

void TKarst3D_Sound::SetPosition(int32_t index, const D3DXVECTOR3& position)
{
    if (index < 0 || index >= Count())
        return;
    const TKarst3D_SoundInfo& source = *Infos[static_cast<size_t>(index)];
    // Once the sound has been played, moving it can also stop it or start it looping, depending on
    // its distance.
    if (source.BufferIndex >= 0 && source.BufferIndex < static_cast<int32_t>(Buffers.size()))
        Buffers[static_cast<size_t>(source.BufferIndex)]->SetPositionVelocity(position, source.Velocity);
}

int32_t TKarst3D_Sound::PlayFile(const std::string& fileName, bool /*looped*/, const D3DXVECTOR3& /*position*/)
{
    int32_t index = IndexOfFile(fileName);
    if (index >= 0) {
        Play(index);
        WriteLog("Playing: " + Infos[static_cast<size_t>(index)]->Name);
        return index;
    }
    if (!Enabled)
        return -1;
    if (!FileExists(fileName)) {
        Karst3DLogForm().Error("Error loading sound: " + fileName + " not found.");
        return -1;
    }
    // AddSound returns an ID, which serves only as a success test here; the list index is taken
    // from the end, where Append puts the source.
    if (AddSound(fileName, fileName, D3DXVECTOR3{0, 0, 0}, 100) == -1)
        return -1;
    WriteLog("Loaded and playing: ");
    index = Count() - 1;
    TKarst3D_SoundInfo& source = *Infos[static_cast<size_t>(index)];
    // If the load fails, BufferIndex is -1 and Play does nothing, but the source stays and its
    // index is returned. Later calls then find it by file name and do not load it again.
    source.BufferIndex = CreateBuffer(source);
    Play(index);
    return index;
}

int32_t TKarst3D_Sound::AddSound(const std::string& name, const std::string& file, const D3DXVECTOR3& position,
                                 int32_t volume, const std::string& /*unused*/)
{
    if (!FileExists(file)) {
        WriteLog("Couldnt add soundinfo: File not found(" + file + ")");
        return -1;
    }
    const int32_t id = NewID();
    if (id < 0) {
        TKarst3D_IDRefusals("sound sources", IDs.GetBound()).Check(-1);
        return -1;
    }
    auto source = std::make_unique<TKarst3D_SoundInfo>(id, name);
    source->File = file;
    source->Position = position;
    source->Volume = volume;
    Append(std::move(source));
    Karst3DLogForm().Debug("Sound ID: " + std::to_string(id) + " ARRAY: " + std::to_string(Count() - 1) + " " + name +
                           " = " + file);
    return id;
}

int32_t TKarst3D_Sound::Add(const std::string& name)
{
    const int32_t id = NewID();
    return id < 0 ? -1 : Append(std::make_unique<TKarst3D_SoundInfo>(id, name));
}

int32_t TKarst3D_Sound::Append(std::unique_ptr<TKarst3D_SoundInfo> source)
{
    // The index gets the raw pointer before the move. Moving the unique_ptr does not move the
    // source itself, so the pointer stays good while the source is in Infos.
    IDs.Add(source->ID, source.get());
    Infos.push_back(std::move(source));
    return Count() - 1;
}

// The search runs from the end so that the newest of several equal names wins: with "a", "b", "a"
// in the list, "a" gives 2.
int32_t TKarst3D_Sound::IndexOfName(const std::string& name) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Infos[static_cast<size_t>(i)]->Name == name)
            return i;
    return -1;
}

int32_t TKarst3D_Sound::IndexOfFile(const std::string& file) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Infos[static_cast<size_t>(i)]->File == file)
            return i;
    return -1;
}

int32_t TKarst3D_Sound::IndexOfID(int32_t id) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Infos[static_cast<size_t>(i)]->ID == id)
            return i;
    return -1;
}

// Draws an ID without reserving it. It counts as used only after Append, so a source must be
// appended before the next draw.
int32_t TKarst3D_Sound::NewID()
{
    return IDs.DrawFreeID([](int32_t bound) {
        Platform::Randomize();
        return Platform::Random(bound);
    });
}

void TKarst3D_Sound::StopAll()
{
    if (!Enabled)
        return;
    // Stop also clears Active, so a later SetPosition does not start the sound again.
    for (const auto& sound : Buffers)
        sound->Stop();
}

void TKarst3D_Sound::Clear()
{
    TraceCall("Sound.Clear");
    if (Enabled) {
        StopAll();
        Buffers.clear();
    }
    // Both go together: entries left in IDs would refer to freed sources.
    Infos.clear();
    IDs.Clear();
}
