/*
 * Opens the default OpenAL device with one context and hands it out through shared pointers.
 * AcquireAudioDevice returns the live device if somebody holds it; otherwise it makes one and
 * publishes it in Shared once Open has succeeded. Shared is weak, so the last holder's release
 * runs the destructor.
 */
#include "VexelAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <mutex>

namespace
{
constexpr ALCint kMixingRate = 44100;
constexpr ALCint kMonoSources = 1024;
constexpr ALCint kStereoSources = 64;

std::mutex DeviceLock;
std::weak_ptr<TVexelAudioDevice> Shared;

ALCdevice* AsDevice(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* AsContext(void* context) { return static_cast<ALCcontext*>(context); }
}

bool TVexelAudioDevice::Open()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        return false;
    Device = device;
    const ALCint attributes[] = {ALC_FREQUENCY, kMixingRate,        ALC_MONO_SOURCES,
                                 kMonoSources,  ALC_STEREO_SOURCES, kStereoSources,
                                 ALC_HRTF_SOFT, ALC_FALSE,          0};
    ALCcontext* context = alcCreateContext(device, attributes);
    // Device is already stored, so after a failure here the destructor closes it; the context is
    // not stored yet and has to be destroyed on the spot.
    if (context == nullptr || alcMakeContextCurrent(context) == ALC_FALSE) {
        if (context != nullptr)
            alcDestroyContext(context);
        return false;
    }
    Context = context;
    return true;
}

TVexelAudioDevice::~TVexelAudioDevice()
{
    if (Context != nullptr) {
        // A current context has to be detached before it is destroyed, and the device can close
        // only after its context is gone.
        if (alcGetCurrentContext() == AsContext(Context))
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(AsContext(Context));
    }
    if (Device != nullptr)
        alcCloseDevice(AsDevice(Device));
}

const char* TVexelAudioDevice::Name() const
{
    const ALCchar* name = alcGetString(AsDevice(Device), ALC_DEVICE_SPECIFIER);
    return name != nullptr ? name : "";
}

std::shared_ptr<TVexelAudioDevice> AcquireAudioDevice()
{
    std::lock_guard<std::mutex> hold(DeviceLock);
    if (std::shared_ptr<TVexelAudioDevice> device = Shared.lock())
        return device;
    std::shared_ptr<TVexelAudioDevice> device(new TVexelAudioDevice());
    if (!device->Open())
        return nullptr;
    Shared = device;
    return device;
}
