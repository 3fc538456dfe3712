// Media: the data that needs an encoder or belongs to the levels' sound: the music loops
// of The Works and Saint Morva's Yard (Ogg Vorbis), the ambient sounds the maps place
// (mono PCM waves), and the emergency broadcast the video tests play (MPEG-1 video).
//
// Encoding goes through libavcodec and libavformat with every bit-exact switch on, one
// thread, fixed quality and no processor-specific code paths, so the same generator makes
// the same bytes on every machine that has the same libraries.
#include "DataGen.h"
#include "Lettering.h"
#include "Synth.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace DataGen
{
namespace
{
constexpr int kVideoWidth = 640, kVideoHeight = 360, kVideoRate = 25, kVideoFrames = 100;
constexpr int kVideoQuality = 5; // MPEG quantiser
constexpr int kMusicQuality = 3; // Vorbis quality
constexpr float kLoop = 24, kFade = 3;

struct Stereo
{
    Samples L, R;
};

Stereo StereoSilence(float seconds) { return {Silence(seconds), Silence(seconds)}; }

void Pan(Stereo& s, size_t i, float v, float pan) // pan -1 left .. 1 right
{
    s.L[i] += v * std::sqrt(0.5f * (1 - pan));
    s.R[i] += v * std::sqrt(0.5f * (1 + pan));
}

// The last kFade seconds fade into the first ones, then the tail goes: a seamless loop.
void CloseLoop(Samples& s)
{
    size_t loop = static_cast<size_t>(kLoop * kRate), fade = static_cast<size_t>(kFade * kRate);
    for (size_t i = 0; i < fade; ++i) {
        float k = static_cast<float>(i) / fade;
        s[i] = s[i] * k + s[loop + i] * (1 - k);
    }
    s.resize(loop);
}

// A struck metal or bell: inharmonic partials (ratio, level, decay per second).
float Strike(float t, float hz, const float (*partials)[3], int count)
{
    float v = 0;
    for (int k = 0; k < count; ++k)
        v += std::sin(2 * kPi * hz * partials[k][0] * t) * partials[k][1] * std::exp(-t * partials[k][2]);
    return v * std::min(1.0f, t * 400);
}

const float kClank[4][3] = {{1, 1.0f, 9}, {2.76f, 0.6f, 14}, {5.4f, 0.35f, 20}, {8.93f, 0.2f, 30}};
const float kBell[5][3] = {
    {0.5f, 0.5f, 0.25f}, {1, 1.0f, 0.4f}, {1.19f, 0.45f, 0.6f}, {2.0f, 0.35f, 0.8f}, {2.7f, 0.25f, 1.2f}};

// The Works: a machine drone, a pulse on every beat, hammer clanks across the stereo field,
// steam hissing every other bar and a sparse minor figure, at 100 beats a minute.
Stereo Works()
{
    const float beat = 0.6f;
    Stereo s = StereoSilence(kLoop + kFade);
    Biquad drone, hiss;
    Random r(701);
    for (size_t i = 0; i < s.L.size(); ++i) {
        float t = Time(i);
        float saw = 0;
        for (float hz : {55.0f, 55.25f, 82.5f}) {
            float ph = hz * t;
            saw += 2 * (ph - std::floor(ph)) - 1;
        }
        drone.SetLowPass(180 + 120 * std::sin(2 * kPi * t / 12), 1.5f);
        float d = drone.Run(saw) * 0.25f;
        float bar = std::fmod(t, beat * 8) / (beat * 8);
        hiss.SetHighPass(2500, 0.7f);
        float steam = bar > 0.75f ? hiss.Run(r.Range(-1, 1)) * 0.12f * std::sin(kPi * (bar - 0.75f) * 4) : hiss.Run(0);
        float u = std::fmod(t, beat);
        float pulse = std::sin(2 * kPi * (41 + 30 * std::exp(-u * 30)) * u) * std::exp(-u * 9) * 0.5f;
        s.L[i] = d + pulse + steam * 0.8f;
        s.R[i] = d + pulse + steam;
    }
    const float hits[] = {0, 1.5f, 2, 3};
    for (int bar = 0; bar * 4 * beat < kLoop + kFade; ++bar)
        for (int h = 0; h < 4; ++h) {
            float start = (bar * 4 + hits[h]) * beat, pan = h % 2 == 0 ? -0.6f : 0.6f;
            float hz = h == 3 ? 392 : 311;
            for (size_t i = static_cast<size_t>(start * kRate); i < s.L.size() && Time(i) < start + 0.8f; ++i)
                Pan(s, i, Strike(Time(i) - start, hz, kClank, 4) * 0.22f, pan);
        }
    const float figure[][2] = {{2, 220},  {4, 261.63f},  {6.5f, 246.94f}, {10, 196},
                               {14, 220}, {18, 293.66f}, {20.5f, 261.63f}};
    for (const auto& note : figure)
        for (size_t i = static_cast<size_t>(note[0] * kRate); i < s.L.size() && Time(i) < note[0] + 2; ++i) {
            float u = Time(i) - note[0];
            float v = (std::sin(2 * kPi * note[1] * u) + 0.3f * std::sin(4 * kPi * note[1] * u)) * std::exp(-u * 2.5f);
            Pan(s, i, v * 0.16f * std::min(1.0f, u * 300), 0.2f);
        }
    CloseLoop(s.L);
    CloseLoop(s.R);
    return s;
}

// Saint Morva's Yard: an organ holding D minor, B flat, F and C for six seconds each, a
// bell tolling at every change, wind through the stones.
Stereo Vigil()
{
    Stereo s = StereoSilence(kLoop + kFade);
    const float chords[4][3] = {{146.83f, 174.61f, 220.0f},
                                {116.54f, 146.83f, 174.61f},
                                {174.61f, 220.0f, 261.63f},
                                {130.81f, 164.81f, 196.0f}};
    const float drawbars[4] = {1.0f, 0.5f, 0.3f, 0.15f};
    Biquad wind;
    Random r(702);
    for (size_t i = 0; i < s.L.size(); ++i) {
        float t = Time(i);
        int chord = static_cast<int>(t / 6) % 4;
        float within = std::fmod(t, 6.0f), swell = std::min(1.0f, within / 1.5f) * std::min(1.0f, (6 - within) / 1.0f);
        float left = 0, right = 0;
        for (int n = 0; n < 3; ++n)
            for (int k = 0; k < 4; ++k) {
                float v = std::sin(2 * kPi * chords[chord][n] * (k + 1) * t * (1 + 0.0015f * n)) * drawbars[k];
                (n == 1 ? right : left) += v;
                (n == 1 ? left : right) += v * 0.5f;
            }
        float tremolo = 1 + 0.06f * std::sin(2 * kPi * 5.2f * t);
        wind.SetBandPass(400 + 250 * std::sin(2 * kPi * t / kLoop) + 120 * std::sin(2 * kPi * t / 5), 2.5f);
        float w = wind.Run(r.Range(-1, 1)) * 0.12f * (0.6f + 0.4f * std::sin(2 * kPi * t / 8 + 0.7f));
        s.L[i] = left * 0.06f * swell * tremolo + w;
        s.R[i] = right * 0.06f * swell * tremolo + w * 0.9f;
    }
    for (float toll = 0; toll < kLoop + kFade; toll += 6)
        for (size_t i = static_cast<size_t>(toll * kRate); i < s.L.size() && Time(i) < toll + 6; ++i)
            Pan(s, i, Strike(Time(i) - toll, 196, kBell, 5) * 0.3f, -0.3f);
    CloseLoop(s.L);
    CloseLoop(s.R);
    return s;
}

// A street lamp's mains hum: 100 Hz and its harmonics, wavering, with a crackle now and
// then; three seconds that loop.
Samples LampBuzz()
{
    Samples s = Silence(3);
    Random r(711);
    Biquad crackle;
    crackle.SetHighPass(3000, 0.7f);
    for (size_t i = 0; i < s.size(); ++i) {
        float t = Time(i), hum = 0;
        for (int k = 1; k <= 6; ++k)
            hum += std::sin(2 * kPi * 100 * k * t) / k;
        float spark = r.Unit() < 0.0006f ? r.Range(-1, 1) * 6 : 0;
        s[i] = hum * (0.8f + 0.2f * std::sin(2 * kPi * t / 1.5f)) * 0.3f + crackle.Run(spark) * 0.3f;
    }
    return s;
}

// Water dripping into a puddle inside a pipe: falling plinks with a short echo.
Samples Drip()
{
    Samples s = Silence(4);
    const float drops[] = {0.2f, 1.1f, 1.6f, 2.7f, 3.3f};
    for (float at : drops)
        for (size_t i = static_cast<size_t>(at * kRate); i < s.size(); ++i) {
            float u = Time(i) - at;
            float hz = 900 + 1400 * std::exp(-u * 40);
            s[i] += std::sin(2 * kPi * hz * u) * std::exp(-u * 35);
        }
    for (size_t i = s.size() - 1; i >= 2205; --i)
        s[i] += s[i - 2205] * 0.35f;
    return s;
}

// One toll of the chapel bell.
Samples Bell()
{
    Samples s = Silence(5);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = Strike(Time(i), 164.81f, kBell, 5);
    return s;
}

// Encodes a stream and its container into memory: the codec is opened by setUp, frames go
// through Send, Finish gives the file.
class Encoder
{
public:
    Encoder(const char* muxer, const AVCodec* codec, const std::function<void(AVCodecContext&)>& setUp)
    {
        avformat_alloc_output_context2(&Format, nullptr, muxer, nullptr);
        Stream = Format != nullptr ? avformat_new_stream(Format, nullptr) : nullptr;
        Codec = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
        Packet = av_packet_alloc();
        if (Stream == nullptr || Codec == nullptr || Packet == nullptr)
            return;
        Format->flags |= AVFMT_FLAG_BITEXACT;
        Codec->flags |= AV_CODEC_FLAG_BITEXACT | AV_CODEC_FLAG_QSCALE;
        Codec->thread_count = 1;
        setUp(*Codec);
        if (Format->oformat->flags & AVFMT_GLOBALHEADER)
            Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Ready = avcodec_open2(Codec, codec, nullptr) >= 0 &&
                avcodec_parameters_from_context(Stream->codecpar, Codec) >= 0 && avio_open_dyn_buf(&Format->pb) >= 0;
        Stream->time_base = Codec->time_base;
        Ready = Ready && avformat_write_header(Format, nullptr) >= 0;
    }
    ~Encoder()
    {
        if (Format != nullptr && Format->pb != nullptr) {
            uint8_t* bytes = nullptr;
            avio_close_dyn_buf(Format->pb, &bytes);
            av_free(bytes);
        }
        avformat_free_context(Format);
        avcodec_free_context(&Codec);
        av_packet_free(&Packet);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    AVCodecContext& Context() { return *Codec; }
    bool IsReady() const { return Ready; }

    // nullptr drains the encoder.
    void Send(AVFrame* frame)
    {
        if (!Ready || avcodec_send_frame(Codec, frame) < 0) {
            Ready = false;
            return;
        }
        while (avcodec_receive_packet(Codec, Packet) == 0) {
            av_packet_rescale_ts(Packet, Codec->time_base, Stream->time_base);
            Packet->stream_index = Stream->index;
            Ready = av_interleaved_write_frame(Format, Packet) >= 0 && Ready;
        }
    }

    // The file; empty when anything failed.
    std::vector<uint8_t> Finish()
    {
        Send(nullptr);
        if (!Ready || av_write_trailer(Format) < 0)
            return {};
        uint8_t* bytes = nullptr;
        int size = avio_close_dyn_buf(Format->pb, &bytes);
        Format->pb = nullptr;
        std::vector<uint8_t> file(bytes, bytes + std::max(size, 0));
        av_free(bytes);
        return file;
    }

private:
    AVFormatContext* Format = nullptr;
    AVStream* Stream = nullptr;
    AVCodecContext* Codec = nullptr;
    AVPacket* Packet = nullptr;
    bool Ready = false;
};

void WriteEncoded(Output& out, const std::string& name, const std::vector<uint8_t>& file)
{
    if (file.empty())
        std::fprintf(stderr, "datagen: cannot encode %s\n", name.c_str());
    out.Bytes(name, file);
}

// Ogg Vorbis, stereo at the effects' rate, each channel normalised together to the peak.
std::vector<uint8_t> Vorbis(const Stereo& s, float peak)
{
    float maxAbs = 1e-6f;
    for (const Samples* channel : {&s.L, &s.R})
        for (float v : *channel)
            maxAbs = std::max(maxAbs, std::fabs(v));
    const AVCodec* codec = avcodec_find_encoder_by_name("libvorbis");
    Encoder encoder("ogg", codec, [](AVCodecContext& c) {
        c.sample_rate = kRate;
        c.sample_fmt = AV_SAMPLE_FMT_FLTP;
        c.time_base = {1, kRate};
        c.global_quality = FF_QP2LAMBDA * kMusicQuality;
        av_channel_layout_default(&c.ch_layout, 2);
    });
    if (!encoder.IsReady())
        return {};
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = kRate;
    av_channel_layout_default(&frame->ch_layout, 2);
    const int block = encoder.Context().frame_size > 0 ? encoder.Context().frame_size : 1024;
    frame->nb_samples = block;
    av_frame_get_buffer(frame, 0);
    for (size_t at = 0; at < s.L.size(); at += static_cast<size_t>(block)) {
        av_frame_make_writable(frame);
        int count = static_cast<int>(std::min(s.L.size() - at, static_cast<size_t>(block)));
        frame->nb_samples = count;
        for (int k = 0; k < count; ++k) {
            reinterpret_cast<float*>(frame->data[0])[k] = s.L[at + static_cast<size_t>(k)] * peak / maxAbs;
            reinterpret_cast<float*>(frame->data[1])[k] = s.R[at + static_cast<size_t>(k)] * peak / maxAbs;
        }
        frame->pts = static_cast<int64_t>(at);
        encoder.Send(frame);
    }
    av_frame_free(&frame);
    return encoder.Finish();
}

// The broadcast's fixed parts, drawn once.
struct BroadcastArt
{
    Canvas Title{kVideoWidth, 50};
    Canvas Warning{kVideoWidth, 50};
    Canvas Ticker{2400, 36};
    Canvas Caption{kVideoWidth, 16};
};

BroadcastArt PaintBroadcastArt()
{
    BroadcastArt art;
    Lettering font(kFontSource);
    auto solid = [](Rgba c) { return [c](float, float) { return c; }; };
    font.DrawCentred(art.Title, "EMERGENCY BROADCAST", 34, kVideoWidth / 2.0f, 38, solid(Hex(0xffffff)));
    font.DrawCentred(art.Warning, "STAY INDOORS", 40, kVideoWidth / 2.0f, 42, solid(Hex(0xffd040)));
    font.Draw(art.Ticker,
              "ATTACKS REPORTED ON ASH STREET  +++  THE WORKS ARE CLOSED  +++  KEEP AWAY FROM SAINT MORVA'S YARD  +++  "
              "LOCK YOUR DOORS  +++",
              24, 8, 27, solid(Hex(0xffe000)));
    font.Draw(art.Caption, "MORVALE CIVIL DEFENCE   CH 3", 12, 12, 12, solid(Hex(0xa0a0a0)));
    return art;
}

// One frame: test bars, the red title band, the blinking warning, the ticker and a bar at
// the bottom that fills from left to right over the clip.
Canvas BroadcastFrame(const BroadcastArt& art, int frame)
{
    Canvas c(kVideoWidth, kVideoHeight, Hex(0x0b0d12));
    const uint32_t bars[8] = {0xffffff, 0xffff00, 0x00ffff, 0x00ff00, 0xff00ff, 0xff0000, 0x0000ff, 0x000000};
    for (int b = 0; b < 8; ++b)
        c.FillRect(b * 80.0f, 0, (b + 1) * 80.0f, 144, Hex(bars[b]));
    c.FillRect(0, 144, kVideoWidth, 208, Hex(0x9a0000));
    c.Draw(art.Title, 0, 151);
    if ((frame / 12) % 2 == 0)
        c.Draw(art.Warning, 0, 214);
    c.FillRect(0, 272, kVideoWidth, 320, Hex(0x000000));
    c.Draw(art.Ticker, kVideoWidth - frame * 8, 278);
    c.Draw(art.Caption, 0, 326);
    c.FillRect(0, 348, kVideoWidth, 360, Hex(0x303030));
    c.FillRect(0, 348, kVideoWidth * (frame + 1.0f) / kVideoFrames, 360, Hex(0xffffff));
    return c;
}

// BT.601 studio range, chroma averaged over 2 x 2 pixels.
void ToYuv(const Canvas& picture, AVFrame& frame)
{
    std::vector<uint8_t> rgb = picture.Bytes(false);
    auto at = [&](int x, int y, int channel) {
        return rgb[(static_cast<size_t>(y) * kVideoWidth + x) * 3 + channel] / 255.0f;
    };
    auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    for (int y = 0; y < kVideoHeight; ++y)
        for (int x = 0; x < kVideoWidth; ++x)
            frame.data[0][y * frame.linesize[0] + x] =
                byte(16 + 65.481f * at(x, y, 0) + 128.553f * at(x, y, 1) + 24.966f * at(x, y, 2));
    for (int y = 0; y < kVideoHeight / 2; ++y)
        for (int x = 0; x < kVideoWidth / 2; ++x) {
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                r += at(2 * x + k % 2, 2 * y + k / 2, 0) / 4;
                g += at(2 * x + k % 2, 2 * y + k / 2, 1) / 4;
                b += at(2 * x + k % 2, 2 * y + k / 2, 2) / 4;
            }
            frame.data[1][y * frame.linesize[1] + x] = byte(128 - 37.797f * r - 74.203f * g + 112 * b);
            frame.data[2][y * frame.linesize[2] + x] = byte(128 + 112 * r - 93.786f * g - 18.214f * b);
        }
}

std::vector<uint8_t> Broadcast()
{
    Encoder encoder("mpeg", avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO), [](AVCodecContext& c) {
        c.width = kVideoWidth;
        c.height = kVideoHeight;
        c.time_base = {1, kVideoRate};
        c.framerate = {kVideoRate, 1};
        c.pix_fmt = AV_PIX_FMT_YUV420P;
        c.gop_size = kVideoFrames;
        c.bit_rate = 1000000; // the multiplexer's rate; the quantiser fixes the quality
        c.rc_max_rate = 2000000;
        c.rc_buffer_size = 2000000;
        c.max_b_frames = 0;
        c.global_quality = FF_QP2LAMBDA * kVideoQuality;
        c.dct_algo = FF_DCT_INT;
        c.idct_algo = FF_IDCT_INT;
    });
    if (!encoder.IsReady())
        return {};
    BroadcastArt art = PaintBroadcastArt();
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = kVideoWidth;
    frame->height = kVideoHeight;
    av_frame_get_buffer(frame, 0);
    for (int i = 0; i < kVideoFrames; ++i) {
        av_frame_make_writable(frame);
        ToYuv(BroadcastFrame(art, i), *frame);
        frame->pts = i;
        encoder.Send(frame);
    }
    av_frame_free(&frame);
    return encoder.Finish();
}

std::string Fixed(float v) { return std::to_string(std::lround(v * 100000)); }

std::string SoundLine(const std::string& name, float x, float y, float z, int volume, const std::string& file)
{
    return "Sound=" + name + ";Pos=(" + Fixed(x) + "," + Fixed(y) + "," + Fixed(z) + ");Vol=" + std::to_string(volume) +
           ";File=Data\\Sound\\Ambient\\" + file + ";\n";
}
}

std::string LevelMusic(const std::string& level)
{
    if (level == "level01")
        return "Data\\Music\\Works.ogg";
    if (level == "level02")
        return "Data\\Music\\Vigil.ogg";
    return "Data\\Music\\Night.wav";
}

// Street lamps hum where their bulbs hang; the works drip under theirs; the yard's chapel
// bell stands behind the far wall.
std::string LevelSounds(const std::string& level, const std::vector<float>& lamps)
{
    std::string section = "{?SOUNDS\n";
    const bool works = level == "level01";
    for (size_t i = 0; i < lamps.size(); ++i)
        section += SoundLine((works ? "drip" : "lamp") + std::to_string(i + 1), lamps[i] + 36, 214, 0, works ? 50 : 35,
                             works ? "Drip.wav" : "LampBuzz.wav");
    if (level == "level02")
        section += SoundLine("chapelbell", 2700, 700, 300, 70, "Bell.wav");
    return section + "END}\n";
}

void WriteMedia(Output& out)
{
    av_force_cpu_flags(0);
    av_log_set_level(AV_LOG_ERROR);
    WriteSound(out, "Sound/Ambient/LampBuzz.wav", Wave(LampBuzz(), 0.6f, 0, 0));
    WriteSound(out, "Sound/Ambient/Drip.wav", Wave(Drip(), 0.7f, 0, 0.05f));
    WriteSound(out, "Sound/Ambient/Bell.wav", Wave(Bell(), 0.8f, 0, 0.5f));
    WriteEncoded(out, "Music/Works.ogg", Vorbis(Works(), 0.7f));
    WriteEncoded(out, "Music/Vigil.ogg", Vorbis(Vigil(), 0.7f));
    WriteEncoded(out, "Video/Broadcast.mpg", Broadcast());
}
}
