// The engine's thin sound layer, in the shape of the DirectSound layer the engine was
// written for, over OpenAL Soft: the device component TDirectSound3D (listener, master
// volume, Doppler factor) on the process's one audio device (VexelAudio), the wave
// reader, and TDXSoundLoop3D, one 3D sound (an OpenAL buffer and source) loaded whole
// from one mono PCM wave file.
//
// Owns: each sound its OpenAL buffer and source; the device component a hold on the device.
// Calls: OpenAL Soft (on the context VexelAudio made current), Platform::ReadFile.
// Reads: RIFF/WAVE files, 8- or 16-bit PCM.
//
// Units: volumes in hundredths of a decibel (-10000 silent, 0 full), as gain 10^(v / 2000).
// Positions in the engine's left-handed world (z away from the listener), which OpenAL's
// right-handed one gets with z negated. Every 3D setting applies at once: OpenAL defers
// nothing. A minimum distance of 0 means no distance attenuation; sounds beyond their
// maximum distance are stopped by SetPosition instead.
#pragma once

#include "D3DXMath.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

class TVexelAudioDevice;
class TDirectSound3D;

// A sound that cannot be loaded; the text says why.
class ESoundError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The process's audio device while a device component holds it; nullptr otherwise.
extern std::shared_ptr<TVexelAudioDevice> DirectSoundInstance;
// The sample rates a sound may have (Hz).
extern uint32_t MinSecondaryRate, MaxSecondaryRate;
// The device component last created; nullptr after its destruction.
extern TDirectSound3D* CurrentSoundDevice;

// A master volume, 0 to 99.
using TVolume = int32_t;

// Buffer flags: the 3D control flag, and the flags every sound of the engine is made with.
constexpr uint32_t kDSBCaps3D = 0x10;
constexpr uint32_t kDSBCapsEngineSound = 0x400B0;

// Opens the shared audio device into DirectSoundInstance and sets the rate limits.
// False when no device can be opened.
bool InitDirectSound();

// Master volume V (clamped to 0..99): Round(Ln(V + 1) x 2171.472412109375) - 10000.
int32_t MasterVolumeToDirectSound(TVolume volume);
// Buffer volume v (clamped to 0..1): Round(Ln(v x 99 + 1) x 2171.472412109375) - 10000,
// at most 0 and at least -10000. Halves round to even.
int32_t BufferVolumeToDirectSound(float volume);
// The OpenAL gain of a volume in hundredths of a decibel; 0 for -10000 and below.
float DirectSoundToGain(int32_t hundredthsOfDecibel);

// The 18-byte format record of a wave file.
struct TWaveFormat
{
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ExtraSize = 0;
};

struct TWaveData
{
    TWaveFormat Format;
    std::string_view Samples; // the "data" chunk's bytes present in the file
};

// Walks the chunks of a RIFF/WAVE file: "Only .wav files can be used as DX sounds" without
// the RIFF/WAVE header, "3D sounds cannot be stereo" for 3D flags and more than one channel,
// "No data chunk" when the chunks end first. A data chunk larger than the file holds what
// the file has. Samples points into bytes.
TWaveData ReadWave(std::string_view bytes, uint32_t flags);
// Reads the file and makes an OpenAL buffer of its samples; its name. ESoundError for a
// file that cannot be read or parsed, and for a format or size no buffer can hold (not
// PCM, not 8 or 16 bits, a rate outside the limits, no whole sample).
uint32_t LoadWaveFile(const std::string& fileName, uint32_t flags);

class TDirectSound3D : public Platform::TComponent
{
public:
    // Opens the device on first use (InitDirectSound), master volume 99, Doppler factor 1,
    // and becomes CurrentSoundDevice. ESoundError when no device can be opened.
    explicit TDirectSound3D(Platform::TComponent* owner);
    ~TDirectSound3D() override;

    TVolume GetMasterVolume() const { return MasterVolume; }
    // The listener's gain from the master volume formula.
    void SetMasterVolume(TVolume volume);
    float GetDopplerFactor() const { return DopplerFactor; }
    void SetDopplerFactor(float factor);

    // Where distances are measured from; nothing moves it (the listener stays at the origin).
    D3DXVECTOR3 ListenerPosition{0, 0, 0};

private:
    std::shared_ptr<TVexelAudioDevice> Device;
    TVolume MasterVolume = 99;
    float DopplerFactor = 1.0f;
};

class TDXSpeedAlterableSound
{
public:
    virtual ~TDXSpeedAlterableSound() = default;
    virtual void SetSpeed(float factor) = 0;
};

class TDXSoundLoop3D : public TDXSpeedAlterableSound
{
public:
    // Loads the file (LoadWaveFile with the engine's flags) into a new source with the two
    // distances. ESoundError when the file cannot be loaded or no source can be had.
    TDXSoundLoop3D(const std::string& fileName, float minDistance, float maxDistance, uint32_t priority);
    ~TDXSoundLoop3D() override;
    TDXSoundLoop3D(const TDXSoundLoop3D&) = delete;
    TDXSoundLoop3D& operator=(const TDXSoundLoop3D&) = delete;

    // Active; from the start, once.
    void Play();
    // Active; from the start and looping unless it is playing already.
    void PlayLooped();
    // Stops; not Active.
    void Stop();
    // Places the sound; while Active, stops it at or beyond the maximum distance from the
    // listener (Active stays) and otherwise PlayLooped, so an ended sound starts again.
    void SetPosition(float x, float y, float z, float vx, float vy, float vz);
    void SetPositionVelocity(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity);
    // Volume 0 to 1 through the buffer volume formula.
    void SetVolume(float volume);
    // Rate Round(BaseFrequency x factor) within the rate limits.
    void SetSpeed(float factor) override;
    bool IsPlaying() const;
    // The volume last set, in hundredths of a decibel.
    int32_t GetAttenuation() const { return Attenuation; }
    // The rate last set (Hz).
    uint32_t GetFrequency() const { return Frequency; }

    uint32_t BaseFrequency = 0;
    uint32_t Priority = 0; // kept; OpenAL has no voice priorities
    float MaxDistanceSq = 0;
    bool Active = false;

private:
    uint32_t Buffer = 0;
    uint32_t Source = 0;
    int32_t Attenuation = 0;
    uint32_t Frequency = 0;
};
