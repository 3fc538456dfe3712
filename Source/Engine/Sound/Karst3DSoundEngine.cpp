/*
 * Turns wave files into OpenAL buffers and plays each through a source of its own, keeping
 * DirectSound's units and axes towards the caller. A TDirectSound3D must exist before a
 * TDXSoundLoop3D is made: it opens the device and, through InitDirectSound, sets the rate limits
 * that loading checks. LoadWaveFile reads the bytes, ReadWave finds the samples and BufferFormat
 * picks the OpenAL format. Each sound's Active flag decides whether a move may restart it.
 */
#include "Karst3DSoundEngine.h"

#include "PlatformFiles.h"
#include "VexelAudio.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <optional>

std::shared_ptr<TVexelAudioDevice> DirectSoundInstance;
uint32_t MinSecondaryRate = 0, MaxSecondaryRate = 0;
TDirectSound3D* CurrentSoundDevice = nullptr;

namespace
{
constexpr uint32_t kLowestRate = 100;
constexpr uint32_t kHighestRate = 200000;
constexpr int32_t kSilent = -10000;
constexpr long double kVolumeScale = 2171.472412109375L;
constexpr size_t kFormatRecordBytes = 18;
constexpr uint16_t kFormatPcm = 1;

// The bytes are little-endian: 44 AC (hex) gives AC44, or 44100. The cast to uint8_t keeps bytes
// from 80 (hex) up from turning negative. The caller must make sure that at + 1 is in range.
uint32_t ReadU16(std::string_view bytes, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
}

uint32_t ReadU32(std::string_view bytes, size_t at) { return ReadU16(bytes, at) | ReadU16(bytes, at + 2) << 16; }

// The first min(size, 18) bytes of a "fmt " chunk over a cleared record.
TWaveFormat ReadFormat(std::string_view chunk)
{
    // Clearing first makes missing fields read as zero; a 16-byte chunk gives ExtraSize 0.
    char record[kFormatRecordBytes] = {};
    chunk.copy(record, std::min(chunk.size(), kFormatRecordBytes));
    const std::string_view r(record, kFormatRecordBytes);
    TWaveFormat format;
    format.FormatTag = static_cast<uint16_t>(ReadU16(r, 0));
    format.Channels = static_cast<uint16_t>(ReadU16(r, 2));
    format.SamplesPerSec = ReadU32(r, 4);
    format.AvgBytesPerSec = ReadU32(r, 8);
    format.BlockAlign = static_cast<uint16_t>(ReadU16(r, 12));
    format.BitsPerSample = static_cast<uint16_t>(ReadU16(r, 14));
    format.ExtraSize = static_cast<uint16_t>(ReadU16(r, 16));
    return format;
}

// The OpenAL format for the record; nullopt for one no buffer can hold.
std::optional<ALenum> BufferFormat(const TWaveFormat& format)
{
    // For 16-bit stereo BlockAlign must be 2 x 16 / 8 = 4. A format that passes all the tests has
    // a BlockAlign of at least 1, so LoadWaveFile can divide by it.
    if (format.FormatTag != kFormatPcm || format.SamplesPerSec < MinSecondaryRate ||
        format.SamplesPerSec > MaxSecondaryRate || format.BlockAlign != format.Channels * format.BitsPerSample / 8)
        return std::nullopt;
    if (format.Channels == 1 && format.BitsPerSample == 8)
        return AL_FORMAT_MONO8;
    if (format.Channels == 1 && format.BitsPerSample == 16)
        return AL_FORMAT_MONO16;
    if (format.Channels == 2 && format.BitsPerSample == 8)
        return AL_FORMAT_STEREO8;
    if (format.Channels == 2 && format.BitsPerSample == 16)
        return AL_FORMAT_STEREO16;
    return std::nullopt;
}

// DirectSound's left-handed world in OpenAL's right-handed one.
void SetSourceVector(ALuint source, ALenum parameter, float x, float y, float z)
{
    alSource3f(source, parameter, x, y, -z);
}
}

bool InitDirectSound()
{
    DirectSoundInstance = AcquireAudioDevice();
    MinSecondaryRate = kLowestRate;
    MaxSecondaryRate = kHighestRate;
    return DirectSoundInstance != nullptr;
}

int32_t MasterVolumeToDirectSound(TVolume volume)
{
    const long double v = std::clamp(volume, 0, 99);
    // Adding 1 gives volume 0 the logarithm 0, hence -10000. Volume 49 gives ln(50) x the scale =
    // 8495, so -1505, and 99 gives 0.
    return static_cast<int32_t>(std::nearbyintl(std::log(v + 1) * kVolumeScale)) - 10000;
}

int32_t BufferVolumeToDirectSound(float volume)
{
    // NaN would pass through std::clamp and has no integer value, so it is taken as 0. A volume of
    // 0.5 gives ln(50.5) x the scale = 8516, so -1484.
    const long double v = std::isnan(volume) ? 0.0f : std::clamp(volume, 0.0f, 1.0f);
    const int32_t value = static_cast<int32_t>(std::nearbyintl(std::log(v * 99 + 1) * kVolumeScale)) - 10000;
    return std::clamp(value, kSilent, 0);
}

float DirectSoundToGain(int32_t hundredthsOfDecibel)
{
    // -2000 is -20 dB, a gain of 0.1. The formula alone would leave 0.00001 at -10000, so silence
    // is a case of its own.
    return hundredthsOfDecibel <= kSilent ? 0.0f : static_cast<float>(std::pow(10.0, hundredthsOfDecibel / 2000.0));
}

TWaveData ReadWave(std::string_view bytes, uint32_t flags)
{
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        throw ESoundError("Only .wav files can be used as DX sounds");
    TWaveData wave;
    size_t at = 12;
    for (;;) {
        // The position starts at 12 in at least 12 bytes and moves on only within them, so this
        // unsigned subtraction cannot wrap.
        if (bytes.size() - at < 8)
            throw ESoundError("No data chunk");
        const std::string_view id = bytes.substr(at, 4);
        const size_t size = ReadU32(bytes, at + 4);
        at += 8;
        if (id == "data") {
            // The walk ends at the first data chunk, so a format chunk counts only before it.
            // Without one the record stays zero and the wave is refused later.
            wave.Samples = bytes.substr(at, std::min(size, bytes.size() - at));
            break;
        }
        if (id == "fmt ")
            wave.Format = ReadFormat(bytes.substr(at, std::min(size, kFormatRecordBytes)));
        // Chunks are padded to an even length: one of 5 bytes takes 6. A chunk that reaches the
        // end of the file leaves no room for a data chunk.
        const size_t padded = size + (size & 1);
        if (padded >= bytes.size() - at)
            throw ESoundError("No data chunk");
        at += padded;
    }
    if ((flags & kDSBCaps3D) != 0 && wave.Format.Channels != 1)
        throw ESoundError("3D sounds cannot be stereo");
    return wave;
}

uint32_t LoadWaveFile(const std::string& fileName, uint32_t flags)
{
    const std::optional<std::string> bytes = Platform::ReadFile(fileName, Platform::kMaxBinaryFileSize);
    if (!bytes)
        throw ESoundError("Cannot read " + fileName);
    // Samples points into bytes, which must live until alBufferData has copied them.
    const TWaveData wave = ReadWave(*bytes, flags);
    const std::optional<ALenum> format = BufferFormat(wave.Format);
    if (!format)
        throw ESoundError("No sound buffer holds the format of " + fileName);
    const size_t whole = wave.Samples.size() - wave.Samples.size() % wave.Format.BlockAlign;
    if (whole == 0)
        throw ESoundError(fileName + " holds no samples");
    // Clears an error left by earlier calls, which the test below would take for its own.
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        throw ESoundError("No sound buffer can be had for " + fileName);
    alBufferData(buffer, *format, wave.Samples.data(), static_cast<ALsizei>(whole),
                 static_cast<ALsizei>(wave.Format.SamplesPerSec));
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buffer);
        throw ESoundError("No sound buffer holds the samples of " + fileName);
    }
    return buffer;
}

TDirectSound3D::TDirectSound3D(Platform::TComponent* owner) : Platform::TComponent(owner)
{
    if (!DirectSoundInstance && !InitDirectSound())
        throw ESoundError("No sound device");
    Device = DirectSoundInstance;
    SetMasterVolume(99);
    SetDopplerFactor(1.0f);
    CurrentSoundDevice = this;
}

TDirectSound3D::~TDirectSound3D()
{
    // A component created later may have taken this place, and then keeps it.
    if (CurrentSoundDevice == this)
        CurrentSoundDevice = nullptr;
    DirectSoundInstance.reset();
}

void TDirectSound3D::SetMasterVolume(TVolume volume)
{
    MasterVolume = std::clamp(volume, 0, 99);
    alListenerf(AL_GAIN, DirectSoundToGain(MasterVolumeToDirectSound(MasterVolume)));
}

void TDirectSound3D::SetDopplerFactor(float factor)
{
    DopplerFactor = factor;
    if (factor >= 0)
        alDopplerFactor(factor);
}

TDXSoundLoop3D::TDXSoundLoop3D(const std::string& fileName, float minDistance, float maxDistance, uint32_t priority)
    : Priority(priority), MaxDistanceSq(maxDistance * maxDistance)
{
    Buffer = LoadWaveFile(fileName, kDSBCapsEngineSound);
    alGetError();
    alGenSources(1, &Source);
    if (alGetError() != AL_NO_ERROR) {
        // The destructor does not run when the constructor throws, so the buffer is deleted here.
        alDeleteBuffers(1, &Buffer);
        throw ESoundError("No sound source can be had for " + fileName);
    }
    ALint rate = 0;
    alGetBufferi(Buffer, AL_FREQUENCY, &rate);
    BaseFrequency = static_cast<uint32_t>(std::max(rate, 0));
    Frequency = BaseFrequency;
    alSourcei(Source, AL_BUFFER, static_cast<ALint>(Buffer));
    alSourcef(Source, AL_REFERENCE_DISTANCE, std::max(minDistance, 0.0f));
    alSourcef(Source, AL_MAX_DISTANCE, std::max(maxDistance, 0.0f));
}

TDXSoundLoop3D::~TDXSoundLoop3D()
{
    alSourceStop(Source);
    // The source goes first, since OpenAL refuses to delete a buffer that is still attached to
    // one.
    alDeleteSources(1, &Source);
    alDeleteBuffers(1, &Buffer);
}

void TDXSoundLoop3D::Play()
{
    Active = true;
    // An earlier PlayLooped may have left looping on.
    alSourcei(Source, AL_LOOPING, AL_FALSE);
    alSourceRewind(Source);
    alSourcePlay(Source);
}

void TDXSoundLoop3D::PlayLooped()
{
    Active = true;
    // A sound still playing once is left as it is and does not become looping.
    if (IsPlaying())
        return;
    alSourcei(Source, AL_LOOPING, AL_TRUE);
    alSourceRewind(Source);
    alSourcePlay(Source);
}

void TDXSoundLoop3D::Stop()
{
    alSourceStop(Source);
    Active = false;
}

void TDXSoundLoop3D::SetPosition(float x, float y, float z, float vx, float vy, float vz)
{
    SetSourceVector(Source, AL_POSITION, x, y, z);
    SetSourceVector(Source, AL_VELOCITY, vx, vy, vz);
    if (!Active)
        return;
    // Squared distances are compared, which needs no root. With a maximum of 10000, a sound (6000,
    // 8000, 0) away from the listener gives 36000000 + 64000000 = 100000000, exactly the limit, so
    // it stops.
    const D3DXVECTOR3 listener = CurrentSoundDevice != nullptr ? CurrentSoundDevice->ListenerPosition : D3DXVECTOR3{};
    const float dx = x - listener.x, dy = y - listener.y, dz = z - listener.z;
    if (dx * dx + dy * dy + dz * dz >= MaxDistanceSq)
        alSourceStop(Source);
    else
        PlayLooped();
}

void TDXSoundLoop3D::SetPositionVelocity(const D3DXVECTOR3& position, const D3DXVECTOR3& velocity)
{
    SetPosition(position.x, position.y, position.z, velocity.x, velocity.y, velocity.z);
}

void TDXSoundLoop3D::SetVolume(float volume)
{
    Attenuation = BufferVolumeToDirectSound(volume);
    alSourcef(Source, AL_GAIN, DirectSoundToGain(Attenuation));
}

// The product wraps like the unsigned rate it stands for, so a negative factor gives the
// highest rate.
void TDXSoundLoop3D::SetSpeed(float factor)
{
    const double wanted = std::nearbyint(static_cast<double>(BaseFrequency) * factor);
    // A base rate of 22050 with factor 1.5 gives 33075 and pitch 1.5; with 0.001 it gives 22,
    // which is raised to 100. The clamp to 4e18 keeps the 64-bit conversion defined, and infinity
    // or NaN counts as 0.
    const int64_t whole = std::isfinite(wanted) ? static_cast<int64_t>(std::clamp(wanted, -4e18, 4e18)) : 0;
    Frequency = std::clamp(static_cast<uint32_t>(whole), MinSecondaryRate, MaxSecondaryRate);
    if (BaseFrequency > 0)
        alSourcef(Source, AL_PITCH, static_cast<float>(Frequency) / static_cast<float>(BaseFrequency));
}

bool TDXSoundLoop3D::IsPlaying() const
{
    ALint state = 0;
    alGetSourcei(Source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}
