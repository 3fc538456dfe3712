/*
 * Keeps one OpenAL device per process alive for as long as somebody holds it. AcquireAudioDevice
 * first tries the weak reference, then joins an open started ahead, and otherwise opens a device
 * on the calling thread; OpenAudioDeviceAhead starts that early open and publishes nothing itself.
 * Both run under one mutex, so callers on several threads end up with the same device.
 */
#include "VexelAudio.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <mutex>
#include <thread>

namespace
{
constexpr ALCint kMixingRate = 44100;
constexpr ALCint kMonoSources = 1024;
constexpr ALCint kStereoSources = 64;

std::mutex DeviceLock;
std::weak_ptr<TVexelAudioDevice> Shared;

// The open started ahead; its thread writes Device, which is read only after the join. The
// device goes to the first AcquireAudioDevice (nullptr when the open failed), or at exit.
struct AheadOpen
{
    // Destroying a joinable std::thread terminates the program, and the join also ends the write
    // to Device before that member goes.
    ~AheadOpen()
    {
        if (Opener.joinable())
            Opener.join();
    }
    std::thread Opener;
    std::shared_ptr<TVexelAudioDevice> Device;
};

AheadOpen& Ahead()
{
    static AheadOpen ahead;
    return ahead;
}

ALCdevice* AsDevice(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* AsContext(void* context) { return static_cast<ALCcontext*>(context); }
}

bool TVexelAudioDevice::Open()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (device == nullptr)
        return false;
    // Stored before the context is made, so that a failure below leaves the closing to the
    // destructor.
    Device = device;
    const ALCint attributes[] = {ALC_FREQUENCY, kMixingRate,        ALC_MONO_SOURCES,
                                 kMonoSources,  ALC_STEREO_SOURCES, kStereoSources,
                                 ALC_HRTF_SOFT, ALC_FALSE,          0};
    ALCcontext* context = alcCreateContext(device, attributes);
    if (context == nullptr || alcMakeContextCurrent(context) == ALC_FALSE) {
        if (context != nullptr)
            alcDestroyContext(context);
        return false;
    }
    Context = context;
    return true;
}

std::shared_ptr<TVexelAudioDevice> TVexelAudioDevice::OpenNew()
{
    std::shared_ptr<TVexelAudioDevice> device(new TVexelAudioDevice());
    return device->Open() ? device : nullptr;
}

TVexelAudioDevice::~TVexelAudioDevice()
{
    // The context goes before the close, since OpenAL refuses to close a device that still has
    // contexts.
    if (Context != nullptr) {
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

void OpenAudioDeviceAhead()
{
    std::lock_guard<std::mutex> hold(DeviceLock);
    AheadOpen& ahead = Ahead();
    if (ahead.Opener.joinable() || !Shared.expired())
        return;
    ahead.Opener = std::thread([&ahead, open = &TVexelAudioDevice::OpenNew] { ahead.Device = open(); });
}

std::shared_ptr<TVexelAudioDevice> AcquireAudioDevice()
{
    std::lock_guard<std::mutex> hold(DeviceLock);
    if (std::shared_ptr<TVexelAudioDevice> device = Shared.lock())
        return device;
    if (AheadOpen& ahead = Ahead(); ahead.Opener.joinable()) {
        ahead.Opener.join(); // this call's own open, made earlier: its result, failure included
        // Moved out because a copy left in the static would keep the device open until exit. A
        // null result leaves Shared empty, so the next call tries a fresh open.
        std::shared_ptr<TVexelAudioDevice> device = std::move(ahead.Device);
        Shared = device;
        return device;
    }
    std::shared_ptr<TVexelAudioDevice> device = TVexelAudioDevice::OpenNew();
    Shared = device;
    return device;
}
