// Synth: the sound generators' shared pieces: the sample rate, a biquad filter, silence
// and time helpers, soft clipping and the mono RIFF/WAVE writer and its file output.
#pragma once

#include "DataGen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace DataGen
{
constexpr int kRate = 22050;
constexpr float kPi = 3.14159265f;

using Samples = std::vector<float>;

// RBJ biquad; Set* recomputes the coefficients (cheap enough to do per sample for sweeps).
class Biquad
{
public:
    void SetBandPass(float freq, float q)
    {
        float w = 2 * kPi * std::clamp(freq, 20.0f, kRate * 0.45f) / kRate, alpha = std::sin(w) / (2 * q);
        Assign(alpha, 0, -alpha, 1 + alpha, -2 * std::cos(w), 1 - alpha);
    }
    void SetLowPass(float freq, float q)
    {
        float w = 2 * kPi * std::clamp(freq, 20.0f, kRate * 0.45f) / kRate, alpha = std::sin(w) / (2 * q),
              c = std::cos(w);
        Assign((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    void SetHighPass(float freq, float q)
    {
        float w = 2 * kPi * std::clamp(freq, 20.0f, kRate * 0.45f) / kRate, alpha = std::sin(w) / (2 * q),
              c = std::cos(w);
        Assign((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
    }
    float Run(float x)
    {
        float y = B0 * x + B1 * X1 + B2 * X2 - A1 * Y1 - A2 * Y2;
        X2 = X1;
        X1 = x;
        Y2 = Y1;
        Y1 = y;
        return y;
    }

private:
    void Assign(float b0, float b1, float b2, float a0, float a1, float a2)
    {
        B0 = b0 / a0;
        B1 = b1 / a0;
        B2 = b2 / a0;
        A1 = a1 / a0;
        A2 = a2 / a0;
    }
    float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0, X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
};

inline Samples Silence(float seconds) { return Samples(static_cast<size_t>(seconds * kRate), 0.0f); }

inline float Time(size_t i) { return static_cast<float>(i) / kRate; }

// Normalises to the peak, fades the ends and writes a RIFF/WAVE PCM file.
inline std::vector<uint8_t> Wave(Samples s, float peak, float fadeIn, float fadeOut)
{
    float maxAbs = 0;
    for (float v : s)
        maxAbs = std::max(maxAbs, std::fabs(v));
    float gain = maxAbs > 0 ? peak / maxAbs : 0;
    size_t in = static_cast<size_t>(fadeIn * kRate), out = static_cast<size_t>(fadeOut * kRate);
    for (size_t i = 0; i < s.size(); ++i) {
        float k = gain;
        if (i < in)
            k *= static_cast<float>(i) / in;
        if (i + out > s.size())
            k *= static_cast<float>(s.size() - i) / out;
        s[i] *= k;
    }
    uint32_t dataBytes = static_cast<uint32_t>(s.size() * 2);
    std::vector<uint8_t> file;
    file.reserve(44 + dataBytes);
    auto u32 = [&](uint32_t v) {
        for (int b = 0; b < 4; ++b)
            file.push_back(static_cast<uint8_t>(v >> (8 * b)));
    };
    auto u16 = [&](uint16_t v) {
        file.push_back(static_cast<uint8_t>(v));
        file.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) {
        for (int k = 0; k < 4; ++k)
            file.push_back(static_cast<uint8_t>(t[k]));
    };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(kRate);
    u32(kRate * 2); // bytes per second
    u16(2);         // block alignment
    u16(16);        // bits per sample
    tag("data");
    u32(dataBytes);
    for (float v : s)
        u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
    return file;
}

inline float SoftClip(float x) { return std::tanh(x); }

// Writes the wave (and, when previewing, its waveform and sonogram).
void WriteSound(Output& out, const std::string& name, const std::vector<uint8_t>& wave);
}
