// The process's one OpenAL device and context, shared by the engine's 3D sounds and the
// music player.
//
// Owns: the OpenAL Soft device and its context, made current for the whole process, so
// every thread (the music stream's too) plays through it.
// Calls: OpenAL Soft's ALC functions.
// Reads: OpenAL Soft's own configuration (ALSOFT_DRIVERS, ALSOFT_CONF) when it opens.
//
// The device opens with the first holder and closes with the last: a holder keeps it
// alive. Mixing format: 44100 Hz, no HRTF (plain panning, as the engine's 3D sound wants),
// up to 1024 sources.
#pragma once

#include <memory>

class TVexelAudioDevice
{
public:
    TVexelAudioDevice(const TVexelAudioDevice&) = delete;
    TVexelAudioDevice& operator=(const TVexelAudioDevice&) = delete;
    ~TVexelAudioDevice();

    // The device's name as OpenAL reports it.
    const char* Name() const;

private:
    friend std::shared_ptr<TVexelAudioDevice> AcquireAudioDevice();
    friend void OpenAudioDeviceAhead();
    TVexelAudioDevice() = default;
    bool Open();
    // A new device, open; nullptr when it cannot be opened.
    static std::shared_ptr<TVexelAudioDevice> OpenNew();

    void* Device = nullptr;
    void* Context = nullptr;
};

// Starts opening the shared device on a thread of its own, for a program that acquires it
// soon: the next AcquireAudioDevice takes that open's result (waiting for it if need be) in
// place of opening the device itself. Nothing when the device is open or an open is started.
void OpenAudioDeviceAhead();
// The shared device, opened if no holder has it open; nullptr when no device can be opened
// (no back end, no sound card) or no context made.
std::shared_ptr<TVexelAudioDevice> AcquireAudioDevice();
