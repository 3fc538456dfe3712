// The engine's sound module: the sound sources a map places ("{?SOUNDS" section), the
// effect files the game and scripts play by name, each source with its own 3D sound.
//
// Owns: Infos (the sources, in creation order) and Buffers (their sounds, in creation
// order; not parallel to Infos: a source whose file is missing has none); the device
// component when there is no owner to own it.
// Calls: Karst3DSoundEngine (device component, sounds), the log, the process-wide random
// generator (IDs and placeholder names), the item-line helpers.
// Reads: mono RIFF/WAVE files named relative to BasePath (any letter case, '\' or '/').
//
// Map sources are silent until something plays them; PlayFile keeps one source and one
// sound per file, so playing a file again restarts it and one file never plays twice at
// once. File names are compared exactly, as given. Without a device every operation does
// nothing (map sources are still read and kept).
#pragma once

#include "D3DXMath.h"
#include "Karst3DDefaultActor.h"
#include "Karst3DIDIndex.h"
#include "Karst3DSoundEngine.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One placed sound source. Of the actor base it uses Name, ID, Rot and Scale; its place is
// Position (the base's Pos is not used).
class TKarst3D_SoundInfo : public TKarst3D_DefaultActor
{
public:
    TKarst3D_SoundInfo(int32_t id, const std::string& name);

    // Keys "sound", "pos", "rot", "scale", "vol" (decimal), "file"; others are ignored.
    // Always True; a malformed number raises EConvertError.
    bool LoadFromString(const std::string& line) override;
    // "Sound=", "Pos=", "Rot=", "Scale=", "Vol=", "File=", each pair ended by ";".
    std::string SaveToString() const override;
    int32_t GetBufferIndex() const { return BufferIndex; }
    void SetBufferIndex(int32_t index) { BufferIndex = index; }

    int32_t BufferIndex = -1; // its sound in Buffers; -1 while it has none
    std::string File;         // relative to the data path
    int32_t Volume = 0;       // percent, 0 to 100 (outside values count as the nearer end)
    bool Looped = false;      // play looping; nothing sets it
    D3DXVECTOR3 Position{0, 0, 0};
    D3DXVECTOR3 Velocity{0, 0, 0};
    // Where File was last found on disk, and the File it was found for: a play looks there
    // first, so that playing a sound again does not resolve its path again.
    std::string FoundFile, FoundPath;
};

class TKarst3D_Sound
{
public:
    static constexpr int32_t kIDBound = 999999;

    // Creates the device component with the owner (owned here without one); when it
    // cannot be created the module is disabled with the log line "Sound disabled".
    TKarst3D_Sound(Platform::TComponent* owner, const std::string& basePath);
    ~TKarst3D_Sound();
    TKarst3D_Sound(const TKarst3D_Sound&) = delete;
    TKarst3D_Sound& operator=(const TKarst3D_Sound&) = delete;

    // Both do nothing (the listener never moves).
    void Initialize();
    void Update(const D3DXMATRIX& view, float dt);
    // Reads one "{?SOUNDS" section into new sources; True once its "END}" line is read. A
    // non-empty line without "=" ends the reading; conversion errors propagate.
    bool LoadFromText(const std::string& sectionText);
    // After a map load: every source without a sound gets one (nothing while disabled).
    void CreateBuffers();
    // A sound for the source's file (minimum distance 0, maximum 10000, its volume),
    // placed at its position and not playing; its index in Buffers. -1 while disabled or
    // when the file is missing; -1 with "Error loading sound. Check if <file> is mono."
    // when it cannot be loaded.
    int32_t CreateBuffer(TKarst3D_SoundInfo& source);
    // Plays source i's sound (looping when Looped); nothing while disabled, for an index
    // out of range, a missing file or a source without a sound.
    void Play(int32_t index);
    // Moves source i's sound (not its Position); see TDXSoundLoop3D::SetPosition.
    void SetPosition(int32_t index, const D3DXVECTOR3& position);
    // Plays the file's source, making it on first use; its index, or -1 while disabled
    // or when the file is missing (an error line). The flag and position are not used.
    int32_t PlayFile(const std::string& fileName, bool looped, const D3DXVECTOR3& position);
    // A new source for an existing file; its ID, or -1 with a log line when the file is
    // missing or every ID is in use.
    int32_t AddSound(const std::string& name, const std::string& file, const D3DXVECTOR3& position, int32_t volume,
                     const std::string& unused = {});
    // A new, empty source; its index, or -1 (nothing added) when every ID is in use.
    int32_t Add(const std::string& name);
    int32_t Count() const { return static_cast<int32_t>(Infos.size()); }
    // The last source with exactly that Name, File or ID; -1 when none.
    int32_t IndexOfName(const std::string& name) const;
    int32_t IndexOfFile(const std::string& file) const;
    int32_t IndexOfID(int32_t id) const;
    // Reseeds the random generator from the clock and draws below 999999 until the ID is
    // free (bounded: Karst3DIDIndex.h); -1 when none is.
    int32_t NewID();
    // Test seam: IDs drawn below bound instead of kIDBound; the list must be empty.
    void SetIDBound(int32_t bound) { IDs.SetBound(bound); }
    // Stops every sound (nothing while disabled).
    void StopAll();
    // Stops and frees every sound and source (on a map clear).
    void Clear();

    std::string BasePath;
    std::vector<std::unique_ptr<TDXSoundLoop3D>> Buffers;
    TDirectSound3D* Device = nullptr; // owned by the owner (or by OwnedDevice); nullptr while disabled
    std::vector<std::unique_ptr<TKarst3D_SoundInfo>> Infos;
    bool Enabled = true;

private:
    bool FileExists(const std::string& file) const;
    // FileExists for a source's file, looked for first where it was last found.
    bool SourceFileExists(TKarst3D_SoundInfo& source) const;
    int32_t Append(std::unique_ptr<TKarst3D_SoundInfo> source);
    std::unique_ptr<TDirectSound3D> OwnedDevice;
    TKarst3D_IDIndex<TKarst3D_SoundInfo> IDs{kIDBound}; // of the sources in Infos
};
