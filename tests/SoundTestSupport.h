// Sound fixtures for the tests: PCM wave files made on the spot, waiting for what plays in
// real time, and what a scenario played (TestSupport::RecordScenario) read back as 44100 Hz
// 16-bit stereo.
#pragma once

#include "VexelMedia.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport
{
// Polls until done (sounds play in real time); False when seconds pass first.
inline bool WaitUntil(const std::function<bool()>& done, double seconds = 3)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A RIFF/WAVE PCM file of a sine tone (both channels alike), 16-bit unless bits is 8.
inline std::string ToneWave(float seconds, int rate = 22050, int channels = 1, float hz = 440, int amplitude = 12000,
                            int bits = 16)
{
    const int bytesPerSample = bits / 8;
    const auto frames = static_cast<uint32_t>(seconds * static_cast<float>(rate));
    const uint32_t dataBytes = frames * static_cast<uint32_t>(channels * bytesPerSample);
    std::string file;
    auto u16 = [&file](uint32_t v) { file += static_cast<char>(v & 0xFF), file += static_cast<char>((v >> 8) & 0xFF); };
    auto u32 = [&u16](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    file += "RIFF";
    u32(36 + dataBytes);
    file += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(static_cast<uint32_t>(channels));
    u32(static_cast<uint32_t>(rate));
    u32(static_cast<uint32_t>(rate * channels * bytesPerSample));
    u16(static_cast<uint32_t>(channels * bytesPerSample));
    u16(static_cast<uint32_t>(bits));
    file += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * 3.141592653589793 * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 8)
                file += static_cast<char>(static_cast<uint8_t>(128 + std::lround(v / 256)));
            else
                u16(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(std::lround(v)))));
        }
    }
    return file;
}

struct SoundRecording
{
    std::vector<int16_t> Samples; // L, R, L, R, ...

    double Seconds() const { return static_cast<double>(Samples.size() / 2) / TVexelAudioDecoder::kRate; }
    // Root mean square of one channel (0 left, 1 right) from..to seconds, in sample units.
    double Level(int channel, double from, double to) const
    {
        const auto first = static_cast<size_t>(std::max(from, 0.0) * TVexelAudioDecoder::kRate);
        const auto last = std::min(static_cast<size_t>(to * TVexelAudioDecoder::kRate), Samples.size() / 2);
        double sum = 0;
        for (size_t i = first; i < last; ++i)
            sum +=
                double(Samples[2 * i + static_cast<size_t>(channel)]) * Samples[2 * i + static_cast<size_t>(channel)];
        return last > first ? std::sqrt(sum / static_cast<double>(last - first)) : 0;
    }
};

// The recording; empty when the file cannot be read.
inline SoundRecording ReadRecording(const std::string& path)
{
    SoundRecording recording;
    try {
        TVexelAudioDecoder decoder(path);
        std::vector<int16_t> block(8192);
        while (size_t frames = decoder.Read(block.data(), block.size() / 2))
            recording.Samples.insert(recording.Samples.end(), block.begin(), block.begin() + long(frames * 2));
    } catch (const EVexelMediaError&) {}
    return recording;
}
}
