// Sounds: the game's effects synthesised as mono 16-bit PCM at 22050 Hz: shots (a crack,
// a thump and a noise tail), hits (thuds and grunts), wet impacts and zombie groans
// (a buzzing voice through moving vowel formants). Every sound is normalised below full
// scale and faded in and out, so none clicks or clips.
#include "DataGen.h"
#include "Synth.h"

#include <algorithm>
#include <cmath>

namespace DataGen
{
namespace
{
// A gunshot: a bright crack, a falling thump and a filtered noise tail.
Samples Shot(float thumpHigh, float thumpLow, float tailCutoff, float length, float drive, uint32_t seed)
{
    Random r(seed);
    Samples s = Silence(length);
    Biquad tail, crack;
    crack.SetHighPass(1800, 0.7f);
    float phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = Time(i);
        float noise = r.Range(-1, 1);
        tail.SetLowPass(tailCutoff * std::exp(-t * 6) + 300, 0.8f);
        float c = crack.Run(noise) * std::exp(-t * 180) * 1.6f;
        float freq = thumpLow + (thumpHigh - thumpLow) * std::exp(-t * 30);
        phase += 2 * kPi * freq / kRate;
        float thump = std::sin(phase) * std::exp(-t * 22) * 1.1f;
        float n = tail.Run(noise) * std::exp(-t * 9) * 0.9f;
        s[i] = SoftClip((c + thump + n) * drive);
    }
    return s;
}

// A buzzing voice through three formants moving from vowel a to vowel b.
struct Voice
{
    float PitchStart, PitchEnd, Length;
    float F1a, F2a, F3a, F1b, F2b, F3b;
    float Rough;  // subharmonic and jitter amount
    float Breath; // noise share
    uint32_t Seed;
};

Samples Speak(const Voice& v)
{
    Random r(v.Seed);
    Samples s = Silence(v.Length);
    Biquad f1, f2, f3;
    float phase = 0, jitter = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = Time(i), u = t / v.Length;
        float glide = u * u * (3 - 2 * u);
        if ((i & 63) == 0)
            jitter = r.Range(-1, 1) * v.Rough * 0.08f;
        float pitch =
            (v.PitchStart + (v.PitchEnd - v.PitchStart) * glide) * (1 + jitter + 0.03f * std::sin(2 * kPi * 5.5f * t));
        phase += pitch / kRate;
        phase -= std::floor(phase);
        float saw = 2 * phase - 1;
        float sub = std::sin(kPi * phase + kPi * std::floor(t * pitch) * 0.5f) * v.Rough; // growl
        float gargle = 1 - v.Rough * 0.45f * (0.5f + 0.5f * std::sin(2 * kPi * 27 * t));  // throat rattle
        float source = (saw * (1 - 0.4f * v.Rough) + sub * 0.5f) * gargle + r.Range(-1, 1) * v.Breath;
        f1.SetBandPass(v.F1a + (v.F1b - v.F1a) * glide, 5);
        f2.SetBandPass(v.F2a + (v.F2b - v.F2a) * glide, 7);
        f3.SetBandPass(v.F3a + (v.F3b - v.F3a) * glide, 9);
        float voiced = f1.Run(source) * 1.0f + f2.Run(source) * 0.6f + f3.Run(source) * 0.25f;
        float envelope = std::min(1.0f, u * 8) * std::pow(1 - u, 0.6f);
        s[i] = voiced * envelope;
    }
    return s;
}

// A body blow: a low thud with a little noise.
void Thud(Samples& s, float freq, float strength, uint32_t seed)
{
    Random r(seed);
    Biquad low;
    low.SetLowPass(500, 0.9f);
    float phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = Time(i);
        phase += 2 * kPi * freq * (1 + std::exp(-t * 40)) / kRate;
        s[i] += (std::sin(phase) * std::exp(-t * 28) + low.Run(r.Range(-1, 1)) * std::exp(-t * 40) * 0.8f) * strength;
    }
}

// A wet impact: a resonant splat sweeping down, and a few squelching drops after it.
Samples Splat(float length, float sweep, float drops, uint32_t seed)
{
    Random r(seed);
    Samples s = Silence(length);
    Biquad body, drip;
    float dropTime = 0.08f, dropFreq = 900;
    for (size_t i = 0; i < s.size(); ++i) {
        float t = Time(i);
        float noise = r.Range(-1, 1);
        body.SetBandPass(sweep * std::exp(-t * 14) + 180, 2.5f);
        float splat = body.Run(noise) * std::exp(-t * 16) * 2.2f;
        if (t > dropTime && r.Unit() < drops / kRate) {
            dropTime = t + r.Range(0.02f, 0.06f);
            dropFreq = r.Range(500, 1400);
        }
        float since = t - dropTime;
        drip.SetBandPass(dropFreq * (1 + 0.8f * std::max(0.0f, since) * 10), 8);
        float d = since > 0 && since < 0.04f ? drip.Run(noise) * std::exp(-since * 60) * 1.2f : drip.Run(0);
        s[i] = SoftClip(splat + d);
    }
    Thud(s, 70, 0.7f, seed + 1);
    return s;
}
}

// The levels' music: a dark 32 s loop at 60 beats a minute: a slow drone on D and A through
// a breathing filter, a heartbeat, far bells in D minor and wind. Every drone frequency is
// a whole number of cycles over the loop, and the last seconds cross-fade into the first,
// so the loop has no seam.
Samples Night()
{
    constexpr float kLoop = 32, kFade = 4;
    Samples s = Silence(kLoop + kFade);
    auto looped = [&](float hz) { return std::round(hz * kLoop) / kLoop; };
    const float drone[] = {looped(73.42f), looped(73.42f) + 2 / kLoop, looped(110.0f), looped(110.0f) - 3 / kLoop,
                           looped(146.83f)};
    Biquad pad, wind;
    Random r(601);
    for (size_t i = 0; i < s.size(); ++i) {
        float t = Time(i);
        float sum = 0;
        for (size_t k = 0; k < 5; ++k) {
            float ph = drone[k] * t;
            ph -= std::floor(ph);
            sum += (2 * ph - 1) * (k == 4 ? 0.4f : 1.0f);
        }
        pad.SetLowPass(260 + 180 * std::sin(2 * kPi * t / 16), 1.2f);
        float breathe = 0.75f + 0.25f * std::sin(2 * kPi * t / 8);
        wind.SetBandPass(500 + 300 * std::sin(2 * kPi * t / kLoop) + 150 * std::sin(2 * kPi * t / 4.0f), 3);
        float gust = 0.5f + 0.5f * std::sin(2 * kPi * t / 16 + 1.3f);
        s[i] = pad.Run(sum) * 0.22f * breathe + wind.Run(r.Range(-1, 1)) * 0.10f * gust;
    }
    // Heartbeat: lub-dub every two beats.
    for (float beat = 0; beat < kLoop; beat += 2)
        for (float offset : {0.0f, 0.28f}) {
            float start = beat + offset, strength = offset == 0 ? 0.55f : 0.35f, phase = 0;
            for (size_t i = static_cast<size_t>(start * kRate); i < s.size() && Time(i) < start + 0.4f; ++i) {
                float u = Time(i) - start;
                phase += 2 * kPi * (48 + 40 * std::exp(-u * 25)) / kRate;
                s[i] += std::sin(phase) * std::exp(-u * 12) * strength;
            }
        }
    // Far bells: inharmonic partials with long decays.
    struct Note
    {
        float Beat, Hz;
    };
    const Note bells[] = {{1, 293.66f},  {5, 349.23f},  {7, 261.63f}, {9, 293.66f},  {13, 440.0f},  {15, 392.0f},
                          {17, 293.66f}, {21, 349.23f}, {23, 392.0f}, {25, 349.23f}, {29, 261.63f}, {30.5f, 220.0f}};
    for (const Note& n : bells) {
        const float partials[3][3] = {
            {1, 1.0f, 2.2f}, {2.76f, 0.45f, 4.0f}, {5.4f, 0.25f, 7.0f}}; // ratio, level, decay
        for (size_t i = static_cast<size_t>(n.Beat * kRate); i < s.size(); ++i) {
            float u = Time(i) - n.Beat;
            float v = 0;
            for (const auto& p : partials)
                v += std::sin(2 * kPi * n.Hz * p[0] * u) * p[1] * std::exp(-u * p[2] / 3);
            s[i] += v * 0.09f * std::min(1.0f, u * 200);
        }
    }
    size_t loop = static_cast<size_t>(kLoop * kRate), fade = static_cast<size_t>(kFade * kRate);
    for (size_t i = 0; i < fade; ++i) {
        float k = static_cast<float>(i) / fade;
        s[i] = s[i] * k + s[loop + i] * (1 - k);
    }
    s.resize(loop);
    return s;
}

// Waveform above, sonogram (0 to 5.5 kHz) below: a picture to check a sound's shape by.
Canvas SoundPicture(const std::vector<uint8_t>& wave)
{
    size_t count = (wave.size() - 44) / 2;
    auto sample = [&](size_t i) { return static_cast<int16_t>(wave[44 + 2 * i] | (wave[45 + 2 * i] << 8)) / 32768.0f; };
    int columns = static_cast<int>(count / 110) + 1;
    Canvas c(columns, 240, Hex(0x101010));
    for (int x = 0; x < columns; ++x) {
        float lo = 0, hi = 0;
        for (size_t i = static_cast<size_t>(x) * 110; i < std::min(count, static_cast<size_t>(x + 1) * 110); ++i) {
            lo = std::min(lo, sample(i));
            hi = std::max(hi, sample(i));
        }
        c.FillRect(static_cast<float>(x), 40 - hi * 40, x + 1.0f, 40 - lo * 40 + 1, Hex(0x60d060));
        for (int bin = 0; bin < 128; ++bin) {
            float re = 0, im = 0, freq = bin * 5500.0f / 128;
            for (int k = 0; k < 256; ++k) {
                size_t i = static_cast<size_t>(x) * 110 + static_cast<size_t>(k);
                if (i >= count)
                    break;
                float w = 0.5f - 0.5f * std::cos(2 * kPi * k / 255), v = sample(i) * w;
                re += v * std::cos(2 * kPi * freq * k / kRate);
                im += v * std::sin(2 * kPi * freq * k / kRate);
            }
            float db = std::clamp((20 * std::log10(std::sqrt(re * re + im * im) + 1e-6f) + 40) / 60, 0.0f, 1.0f);
            c.FillRect(static_cast<float>(x), 239.0f - bin * 1.5f, x + 1.0f, 240.0f - bin * 1.5f,
                       Rgba{db, db * db, db * 0.3f, 1});
        }
    }
    return c;
}

void WriteSound(Output& out, const std::string& name, const std::vector<uint8_t>& wave)
{
    out.Bytes(name, wave);
    if (out.Previewing())
        out.Preview(name, SoundPicture(wave));
}

void WriteSounds(Output& out)
{
    WriteSound(out, "Sound/gun01.wav", Wave(Shot(220, 70, 5200, 0.38f, 1.3f, 101), 0.89f, 0.0005f, 0.05f));
    WriteSound(out, "Sound/Gun02.wav", Wave(Shot(130, 40, 2600, 0.5f, 2.2f, 102), 0.89f, 0.0005f, 0.08f));

    // Player hits: a blow, then a short grunt; each with its own voice and vowel.
    const Voice grunts[6] = {
        {150, 110, 0.26f, 650, 1100, 2500, 500, 900, 2400, 0.2f, 0.15f, 201},
        {135, 95, 0.30f, 700, 1200, 2600, 600, 1000, 2500, 0.35f, 0.2f, 202},
        {170, 120, 0.22f, 550, 1700, 2600, 650, 1200, 2500, 0.15f, 0.1f, 203},
        {120, 90, 0.34f, 500, 900, 2400, 450, 800, 2300, 0.45f, 0.25f, 204},
        {160, 140, 0.20f, 750, 1250, 2700, 700, 1100, 2600, 0.25f, 0.3f, 205},
        {145, 100, 0.28f, 600, 1000, 2500, 400, 800, 2400, 0.3f, 0.12f, 206},
    };
    for (int i = 0; i < 6; ++i) {
        Samples s = Silence(0.04f);
        Samples voice = Speak(grunts[i]);
        s.insert(s.end(), voice.begin(), voice.end());
        Samples blow(s.size(), 0.0f);
        Thud(blow, 90 + 12 * i, 1.0f, 210 + static_cast<uint32_t>(i));
        for (size_t k = 0; k < s.size(); ++k)
            s[k] = s[k] * 1.2f + blow[k] * (0.6f + 0.08f * i);
        WriteSound(out, "Sound/PlayerHit" + std::to_string(i + 1) + ".wav", Wave(s, 0.85f, 0.001f, 0.04f));
    }

    const float splats[5][3] = {
        {0.28f, 2400, 30}, {0.32f, 1800, 45}, {0.25f, 3000, 20}, {0.38f, 1500, 60}, {0.30f, 2100, 38}};
    for (int i = 0; i < 5; ++i)
        WriteSound(out, "Sound/zombie_hit0" + std::to_string(i + 1) + ".wav",
                   Wave(Splat(splats[i][0], splats[i][1], splats[i][2], 300 + static_cast<uint32_t>(i)), 0.85f, 0.001f,
                        0.05f));

    // Groans: low, rough voices gliding between dark vowels.
    const Voice groans[7] = {
        {85, 62, 1.30f, 600, 950, 2400, 420, 750, 2300, 0.6f, 0.25f, 401},
        {70, 95, 1.10f, 450, 800, 2300, 680, 1050, 2500, 0.7f, 0.3f, 402},
        {100, 70, 1.50f, 700, 1150, 2500, 380, 700, 2200, 0.5f, 0.2f, 403},
        {62, 55, 1.60f, 400, 750, 2200, 520, 850, 2300, 0.8f, 0.35f, 404},
        {110, 80, 0.90f, 750, 1200, 2600, 500, 850, 2400, 0.45f, 0.4f, 405},
        {78, 88, 1.25f, 520, 900, 2350, 620, 1000, 2450, 0.9f, 0.3f, 406},
        {92, 58, 1.40f, 650, 1050, 2450, 350, 650, 2250, 0.65f, 0.45f, 407},
    };
    WriteSound(out, "Music/Night.wav", Wave(Night(), 0.7f, 0, 0)); // a loop: no fades at its ends
    for (int i = 0; i < 7; ++i)
        WriteSound(out, "Sound/zombie0" + std::to_string(i + 1) + ".wav", Wave(Speak(groans[i]), 0.8f, 0.08f, 0.2f));
}
}
