/*
 * Decodes music and video files through FFmpeg, whose functions are looked up at run time the
 * first time a file is opened. Both decoders sit on a StreamReader, which pulls packets from the
 * file into the codec and yields one frame at a time. The audio side converts frames to 16-bit
 * stereo at a fixed rate and buffers them until Read hands them out. The video side only stamps a
 * frame in NextFrame and leaves the scaling to BGRA to ShowFrame, so frames can be passed over
 * cheaply. Failures while opening are thrown as EVexelMediaError, and rewinding seeks or, failing
 * that, opens the file anew.
 */
#include "VexelMedia.h"

#include "PlatformFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
#include <libavformat/version.h>
#include <libavcodec/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

// Handed to FFmpeg as its format whitelist: a file in a container not named here fails to open,
// even if the installed libraries could read it.
const char* const kVexelMediaDemuxers = "wav,w64,aiff,au,voc,caf,mp3,ogg,flac,wv,aac,ac3,asf,avi,mpeg,mpegts,"
                                        "mpegvideo,m4v,mov,matroska";

namespace
{
// FFmpeg is opened on first use, not linked: its libraries and theirs are a third of what
// the game's start-up would load, and only music and video files need them.
// clang-format off
#define VEXEL_MEDIA_FUNCTIONS(X) \
    X(av_channel_layout_compare) X(av_channel_layout_copy) X(av_channel_layout_default) \
    X(av_channel_layout_uninit) X(av_dict_free) X(av_dict_set) \
    X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free) \
    X(av_frame_unref) X(av_guess_frame_rate) X(av_log_set_level) \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) \
    X(av_pix_fmt_desc_get) X(av_read_frame) X(av_seek_frame) \
    X(av_strerror) X(avcodec_alloc_context3) X(avcodec_flush_buffers) \
    X(avcodec_free_context) X(avcodec_open2) X(avcodec_parameters_to_context) \
    X(avcodec_receive_frame) X(avcodec_send_packet) X(avformat_close_input) \
    X(avformat_find_stream_info) X(avformat_open_input) X(swr_alloc_set_opts2) \
    X(swr_convert) X(swr_free) X(swr_get_out_samples) \
    X(swr_init) X(sws_freeContext) X(sws_getCachedContext) \
    X(sws_scale)
// clang-format on

struct MediaLibrary
{
// The types come from FFmpeg's headers through decltype, which names the functions without
// creating a link dependency. A function called through Media() has to be in the list above.
#define VEXEL_MEDIA_POINTER(name) decltype(&::name) name = nullptr;
    VEXEL_MEDIA_FUNCTIONS(VEXEL_MEDIA_POINTER)
#undef VEXEL_MEDIA_POINTER
    bool Complete = false;
};

MediaLibrary LoadMediaLibrary()
{
    // The file names carry the major versions of the headers compiled against, because structure
    // layouts and signatures hold only within one major version.
    static const char* const kFiles[] = {
        "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
        "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
        "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
        "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
        "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    };
    std::vector<void*> handles;
    // A library that fails to open is just left out; its functions are then not found and Complete
    // turns False. The handles are not closed, which keeps the function pointers valid.
    for (const char* file : kFiles)
        if (void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL))
            handles.push_back(handle);
    auto find = [&handles](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name))
                return symbol;
        return nullptr;
    };
    MediaLibrary library;
    library.Complete = true;
// One missing function is enough to make the whole set incomplete, so callers need no null checks
// of their own.
#define VEXEL_MEDIA_FIND(name)                                                                                         \
    library.name = reinterpret_cast<decltype(&::name)>(find(#name));                                                   \
    library.Complete = library.Complete && library.name != nullptr;
    VEXEL_MEDIA_FUNCTIONS(VEXEL_MEDIA_FIND)
#undef VEXEL_MEDIA_FIND
    return library;
}

// The loaded functions; EVexelMediaError when the libraries or one of them is missing.
const MediaLibrary& Media()
{
    // Loaded once, on the first call, even with several threads. A failed load is remembered too:
    // later calls throw again without another attempt.
    static const MediaLibrary library = LoadMediaLibrary();
    if (!library.Complete)
        throw EVexelMediaError("the FFmpeg libraries cannot be loaded");
    return library;
}

// These three limits are checked on each decoded frame, since rate, channels and size can change
// in the middle of a stream; frames beyond them are skipped.
constexpr int kMaxSampleRate = 768000;
constexpr int kMaxChannels = 64;
constexpr int kMaxFrameEdge = 16384;
constexpr double kFallbackFrameRate = 25.0;

// The closers let unique_ptr own FFmpeg objects. Most of FFmpeg's free functions take the address
// of a pointer and null it, which here affects only the parameter. Media() cannot throw in them,
// because an object to close exists only after the library has loaded.
struct FormatCloser
{
    void operator()(AVFormatContext* context) const { Media().avformat_close_input(&context); }
};
struct CodecCloser
{
    void operator()(AVCodecContext* context) const { Media().avcodec_free_context(&context); }
};
struct FrameCloser
{
    void operator()(AVFrame* frame) const { Media().av_frame_free(&frame); }
};
struct PacketCloser
{
    void operator()(AVPacket* packet) const { Media().av_packet_free(&packet); }
};
struct ResamplerCloser
{
    void operator()(SwrContext* context) const { Media().swr_free(&context); }
};
struct ScalerCloser
{
    void operator()(SwsContext* context) const { Media().sws_freeContext(context); }
};
using FormatHolder = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecHolder = std::unique_ptr<AVCodecContext, CodecCloser>;
using FrameHolder = std::unique_ptr<AVFrame, FrameCloser>;
using PacketHolder = std::unique_ptr<AVPacket, PacketCloser>;
using ResamplerHolder = std::unique_ptr<SwrContext, ResamplerCloser>;
using ScalerHolder = std::unique_ptr<SwsContext, ScalerCloser>;

std::string ErrorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    Media().av_strerror(code, text, sizeof text);
    return text;
}

// FFmpeg's own messages stay quiet: every failure reaches the caller as an error text.
void QuietLibraries()
{
    static std::once_flag once;
    // If Media() throws, the flag stays unset and the error goes on to the caller, so missing
    // libraries are reported here, before the file is touched.
    std::call_once(once, [] { Media().av_log_set_level(AV_LOG_FATAL); });
}

FormatHolder OpenMediaFile(const std::string& fileName)
{
    QuietLibraries();
    // The explicit prefix stops FFmpeg from taking a colon in the file name for a protocol.
    const std::string url = "file:" + Platform::ResolvePath(fileName);
    AVDictionary* options = nullptr;
    // Keeps FFmpeg to local files, also when a container refers to other resources.
    Media().av_dict_set(&options, "protocol_whitelist", "file", 0);
    Media().av_dict_set(&options, "format_whitelist", kVexelMediaDemuxers, 0);
    AVFormatContext* context = nullptr;
    int result = Media().avformat_open_input(&context, url.c_str(), nullptr, &options);
    // Opening leaves the options it did not use in the dictionary, so it is freed before the
    // result is tested, on success and failure alike.
    Media().av_dict_free(&options);
    if (result < 0)
        throw EVexelMediaError(fileName + ": " + ErrorText(result));
    // Ownership starts only here: a failed open has already freed the context, while a failure
    // from now on is cleaned up by the holder.
    FormatHolder format(context);
    result = Media().avformat_find_stream_info(context, nullptr);
    if (result < 0)
        throw EVexelMediaError(fileName + ": " + ErrorText(result));
    return format;
}

// The decoder of the best stream of the type; every other stream is discarded unread.
CodecHolder OpenDecoder(AVFormatContext* format, AVMediaType type, int& streamIndex, const std::string& fileName)
{
    const AVCodec* codec = nullptr;
    const int index = Media().av_find_best_stream(format, type, -1, -1, &codec, 0);
    const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : "video";
    // A stream without a decoder in the installed library counts the same as no stream at all.
    if (index < 0 || codec == nullptr)
        throw EVexelMediaError(fileName + ": no " + kind + " stream that can be decoded");
    CodecHolder context(Media().avcodec_alloc_context3(codec));
    if (!context || Media().avcodec_parameters_to_context(context.get(), format->streams[index]->codecpar) < 0)
        throw EVexelMediaError(fileName + ": the " + kind + " decoder cannot be set up");
    // Has to be set before avcodec_open2, which fixes the threading of the decoder.
    context->thread_count = 1;
    if (Media().avcodec_open2(context.get(), codec, nullptr) < 0)
        throw EVexelMediaError(fileName + ": the " + kind + " decoder cannot be opened");
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            format->streams[i]->discard = AVDISCARD_ALL;
    streamIndex = index;
    return context;
}

// One decoded stream of a file: demuxer, decoder and the packet and frame they share.
struct StreamReader
{
    StreamReader(const std::string& fileName, AVMediaType type)
        : Format(OpenMediaFile(fileName)), Codec(OpenDecoder(Format.get(), type, Stream, fileName)),
          Packet(Media().av_packet_alloc()), Frame(Media().av_frame_alloc())
    {
        if (!Packet || !Frame)
            throw std::bad_alloc();
    }

    AVStream* GetStream() const { return Format->streams[Stream]; }

    // The next decoded frame into Frame: True, or False at the end of the stream. Packets
    // the decoder refuses are skipped; a decoder that fails for good ends the stream.
    bool Receive()
    {
        // Drops the previous frame first, so its data is valid only until the next Receive.
        Media().av_frame_unref(Frame.get());
        for (;;) {
            const int result = Media().avcodec_receive_frame(Codec.get(), Frame.get());
            if (result == 0)
                return true;
            // EAGAIN means that the decoder wants more input. Any other error, including the
            // end-of-file code after draining, ends the stream, and so does EAGAIN once there is
            // no input left.
            if (result != AVERROR(EAGAIN) || InputEnded)
                return false;
            if (Media().av_read_frame(Format.get(), Packet.get()) < 0) {
                InputEnded = true;
                // An empty packet puts the decoder into draining mode, so the frames it still
                // holds come out before the end is reported. A read error is treated like the end
                // of the file.
                Media().avcodec_send_packet(Codec.get(), nullptr);
                continue;
            }
            if (Packet->stream_index == Stream)
                Media().avcodec_send_packet(Codec.get(), Packet.get());
            // The packet is reused for the next read, so its data is released whether or not it
            // belonged to this stream.
            Media().av_packet_unref(Packet.get());
        }
    }

    // Back to the start of the file; False when the demuxer cannot seek. Time 0 lies at or
    // before the first packet of streams that start later (seeking to their start time
    // would land after the first key frame).
    bool Seek()
    {
        // With stream index -1 the time is in AV_TIME_BASE units. A file starting at 1400000 is
        // sought to 0, one starting at -23000 to -23000.
        const int64_t start = Format->start_time != AV_NOPTS_VALUE ? std::min<int64_t>(Format->start_time, 0) : 0;
        if (Media().av_seek_frame(Format.get(), -1, start, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        // Without the flush the decoder would still hold frames from before the seek, or stay in
        // draining mode and refuse new packets.
        Media().avcodec_flush_buffers(Codec.get());
        InputEnded = false;
        return true;
    }

    FormatHolder Format;
    // Must stay declared between Format and Codec: OpenDecoder reads the format and writes the
    // index while Codec is being initialised, and a later declaration would set it back to -1.
    // Destruction in reverse order frees the codec before the format.
    int Stream = -1;
    CodecHolder Codec;
    PacketHolder Packet;
    FrameHolder Frame;
    bool InputEnded = false;
};

double Seconds(int64_t value, AVRational base)
{
    // Not-a-number marks an unknown time; Duration filters it out with isfinite.
    if (value == AV_NOPTS_VALUE || base.den == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) * av_q2d(base);
}
}

struct TVexelAudioDecoder::Impl
{
    explicit Impl(const std::string& fileName) : FileName(fileName), Reader(fileName, AVMEDIA_TYPE_AUDIO) {}

    // Fills Pending from the next decoded frame, or from the converter's tail at the end.
    // False once everything has been handed out.
    bool Refill()
    {
        // Only called once Pending has been handed out in full, as the rest would be lost here.
        // True does not promise samples: a skipped frame or an empty tail leaves Pending empty,
        // and Read simply asks again.
        Pending.clear();
        PendingAt = 0;
        if (Reader.Receive()) {
            Convert(Reader.Frame.get());
            return true;
        }
        if (TailDone)
            return false;
        // The first call after the last frame fetches what the converter still buffers and returns
        // True; the call after that returns False.
        TailDone = true;
        if (Resampler)
            Resample(nullptr, 0);
        return true;
    }

    // A frame whose format cannot be converted is skipped.
    void Convert(const AVFrame* frame)
    {
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->sample_rate > kMaxSampleRate ||
            frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > kMaxChannels)
            return;
        // The converter is kept as long as format, rate and channel layout stay the same, since it
        // carries samples over from one frame to the next.
        if (!SameInput(frame) && !MakeResampler(frame))
            return;
        Resample(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    bool SameInput(const AVFrame* frame) const
    {
        return Resampler && frame->format == InFormat && frame->sample_rate == InRate &&
               Media().av_channel_layout_compare(&frame->ch_layout, &InLayout) == 0;
    }

    bool MakeResampler(const AVFrame* frame)
    {
        // Reset first, so that after a failure below SameInput is False and the next frame tries
        // again.
        Resampler.reset();
        Media().av_channel_layout_uninit(&InLayout);
        if (Media().av_channel_layout_copy(&InLayout, &frame->ch_layout) < 0)
            return false;
        AVChannelLayout in = {};
        // A layout that does not name its channels in a standard way is replaced by the default
        // for its channel count: two unspecified channels are taken as stereo.
        if (InLayout.order == AV_CHANNEL_ORDER_NATIVE || InLayout.order == AV_CHANNEL_ORDER_AMBISONIC)
            Media().av_channel_layout_copy(&in, &InLayout);
        else
            Media().av_channel_layout_default(&in, InLayout.nb_channels);
        // The output is two interleaved channels, so kChannels has to be 2 for the buffer sizes in
        // Resample to fit.
        AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
        SwrContext* context = nullptr;
        int result =
            Media().swr_alloc_set_opts2(&context, &out, AV_SAMPLE_FMT_S16, kRate, &in,
                                        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        Media().av_channel_layout_uninit(&in);
        // Takes ownership before the result is tested, so a context that cannot be initialised is
        // freed on return.
        ResamplerHolder holder(context);
        if (result < 0 || Media().swr_init(context) < 0)
            return false;
        Resampler = std::move(holder);
        InFormat = frame->format;
        InRate = frame->sample_rate;
        return true;
    }

    void Resample(const uint8_t** input, int sampleCount)
    {
        // An upper bound in samples per channel, including those buffered from earlier calls. A
        // null input with count 0 drains the buffer.
        const int capacity = Media().swr_get_out_samples(Resampler.get(), sampleCount);
        if (capacity <= 0)
            return;
        Pending.resize(static_cast<size_t>(capacity) * kChannels);
        uint8_t* output = reinterpret_cast<uint8_t*>(Pending.data());
        const int made = Media().swr_convert(Resampler.get(), &output, capacity, input, sampleCount);
        // Shrinks to what was really produced; a negative error code leaves Pending empty.
        Pending.resize(static_cast<size_t>(std::max(made, 0)) * kChannels);
    }

    std::string FileName;
    StreamReader Reader;
    ResamplerHolder Resampler;
    AVChannelLayout InLayout = {};
    int InFormat = -1, InRate = 0;
    std::vector<int16_t> Pending; // converted samples not yet handed out
    // Counts single values, not frames: it moves on by kChannels for each frame handed out.
    size_t PendingAt = 0;
    bool TailDone = false;
    bool Ended = false;

    ~Impl() { Media().av_channel_layout_uninit(&InLayout); }
};

TVexelAudioDecoder::TVexelAudioDecoder(const std::string& fileName) : P(std::make_unique<Impl>(fileName)) {}

TVexelAudioDecoder::~TVexelAudioDecoder() = default;

// Returns fewer frames than asked for only at the end of the stream. For 1000 frames with 600
// pending it copies 600, refills, then copies 400 from the next batch. Once Ended is set it
// returns 0 until Rewind.
size_t TVexelAudioDecoder::Read(int16_t* frames, size_t frameCount)
{
    size_t written = 0;
    while (written < frameCount && !P->Ended) {
        const size_t available = (P->Pending.size() - P->PendingAt) / kChannels;
        if (available == 0) {
            P->Ended = !P->Refill();
            continue;
        }
        const size_t take = std::min(available, frameCount - written);
        std::memcpy(frames + written * kChannels, P->Pending.data() + P->PendingAt, take * kChannels * sizeof(int16_t));
        P->PendingAt += take * kChannels;
        written += take;
    }
    return written;
}

// Prefers the stream's own length, then the container's, and gives infinity if neither is known.
double TVexelAudioDecoder::Duration() const
{
    const AVStream* stream = P->Reader.GetStream();
    const double own = Seconds(stream->duration, stream->time_base);
    if (std::isfinite(own) && own > 0)
        return own;
    const AVFormatContext* format = P->Reader.Format.get();
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return static_cast<double>(format->duration) / AV_TIME_BASE;
    return std::numeric_limits<double>::infinity();
}

bool TVexelAudioDecoder::Rewind()
{
    if (P->Reader.Seek()) {
        // Drops the samples the converter still holds from before the seek, which would otherwise
        // sound at the new start; the next frame builds a new one.
        P->Resampler.reset();
        P->Pending.clear();
        P->PendingAt = 0;
        P->TailDone = false;
        P->Ended = false;
        return true;
    }
    try {
        // The new Impl is complete before the old one is replaced, so if opening throws, the
        // decoder stays as it was.
        P = std::make_unique<Impl>(P->FileName);
        return true;
    } catch (const EVexelMediaError&) {
        return false;
    }
}

struct TVexelVideoDecoder::Impl
{
    explicit Impl(const std::string& fileName) : FileName(fileName), Reader(fileName, AVMEDIA_TYPE_VIDEO)
    {
        const AVCodecContext* codec = Reader.Codec.get();
        Width = codec->width;
        Height = codec->height;
        if (Width <= 0 || Height <= 0 || Width > kMaxSize || Height > kMaxSize)
            throw EVexelMediaError(fileName + ": pictures of " + std::to_string(Width) + " x " +
                                   std::to_string(Height) + " cannot be shown");
        Picture.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 4, 0);
        // Each pixel is four bytes with alpha last, so the picture is opaque black until the first
        // ShowFrame.
        for (size_t i = 3; i < Picture.size(); i += 4)
            Picture[i] = 255;
        AVStream* stream = Reader.GetStream();
        const AVRational rate = Media().av_guess_frame_rate(Reader.Format.get(), stream, nullptr);
        // An unknown rate falls back to 25 frames a second, a duration of 0.04 seconds. The clamp
        // below keeps durations between a millisecond and a second.
        const double fps = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : kFallbackFrameRate;
        FrameDuration = 1.0 / std::clamp(fps, 1.0, 1000.0);
        StartTime = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    }

    // A frame of a size that cannot be converted is skipped.
    bool Next()
    {
        // A frame that was never shown is given up here, without having been scaled.
        Pending = false;
        while (Reader.Receive()) {
            const AVFrame* frame = Reader.Frame.get();
            if (frame->width <= 0 || frame->height <= 0 || frame->width > kMaxFrameEdge ||
                frame->height > kMaxFrameEdge || frame->format < 0)
                continue;
            Stamp(frame);
            Pending = true;
            return true;
        }
        return false;
    }

    bool Scale(const AVFrame* frame)
    {
        const auto format = static_cast<AVPixelFormat>(frame->format);
        // sws_getCachedContext takes over the old context and returns it, or frees it and makes
        // another when size or format changed. That is why it is released and not just passed.
        // Frames of another size are scaled to the fixed Width and Height.
        Scaler.reset(Media().sws_getCachedContext(Scaler.release(), frame->width, frame->height, format, Width, Height,
                                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!Scaler)
            return false;
        uint8_t* planes[4] = {Picture.data(), nullptr, nullptr, nullptr};
        int strides[4] = {Width * 4, 0, 0, 0};
        if (Media().sws_scale(Scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
            return false;
        // A source with an alpha channel would bring its transparency into the picture, so alpha
        // is set back to opaque.
        const AVPixFmtDescriptor* description = Media().av_pix_fmt_desc_get(format);
        if (description != nullptr && (description->flags & AV_PIX_FMT_FLAG_ALPHA) != 0)
            for (size_t i = 3; i < Picture.size(); i += 4)
                Picture[i] = 255;
        return true;
    }

    // Frames without a time stamp follow the one before at the stream's frame rate.
    void Stamp(const AVFrame* frame)
    {
        const int64_t stamp = frame->best_effort_timestamp;
        const AVRational base = Reader.GetStream()->time_base;
        // Times count from the start of the stream: stamp 93600 with start 90000 and a base of
        // 1/90000 gives 0.04 seconds. A first frame without a stamp keeps time 0.
        if (stamp != AV_NOPTS_VALUE && base.den != 0)
            Time = (static_cast<double>(stamp) - static_cast<double>(StartTime)) * av_q2d(base);
        else if (Shown)
            Time += FrameDuration;
        Shown = true;
    }

    std::string FileName;
    StreamReader Reader;
    ScalerHolder Scaler;
    int Width = 0, Height = 0;
    std::vector<uint8_t> Picture;
    int64_t StartTime = 0;
    double Time = 0;
    double FrameDuration = 0;
    bool Shown = false;   // a frame has been decoded since the start
    bool Pending = false; // the decoded frame has not been converted yet
};

TVexelVideoDecoder::TVexelVideoDecoder(const std::string& fileName) : P(std::make_unique<Impl>(fileName)) {}

TVexelVideoDecoder::~TVexelVideoDecoder() = default;

int TVexelVideoDecoder::Width() const { return P->Width; }

int TVexelVideoDecoder::Height() const { return P->Height; }

bool TVexelVideoDecoder::NextFrame() { return P->Next(); }

double TVexelVideoDecoder::FrameTime() const { return P->Shown ? P->Time : 0; }

double TVexelVideoDecoder::FrameDuration() const { return P->FrameDuration; }

bool TVexelVideoDecoder::ShowFrame()
{
    if (!P->Pending)
        return false;
    // Cleared before scaling, so a second call for the same frame returns False, also after a
    // failed conversion.
    P->Pending = false;
    return P->Scale(P->Reader.Frame.get());
}

const uint8_t* TVexelVideoDecoder::Picture() const { return P->Picture.data(); }

bool TVexelVideoDecoder::Rewind()
{
    if (P->Reader.Seek()) {
        // Picture is left alone, so the last image shown stays until the next ShowFrame.
        P->Time = 0;
        P->Shown = false;
        P->Pending = false;
        return true;
    }
    try {
        auto fresh = std::make_unique<Impl>(P->FileName);
        // The picture size must not change under the caller, so a file replaced by one of another
        // size is refused and the old state kept.
        if (fresh->Width != P->Width || fresh->Height != P->Height)
            return false;
        // Moving the vector keeps both the last image and its storage, so a pointer obtained from
        // Picture() earlier still holds.
        fresh->Picture = std::move(P->Picture);
        P = std::move(fresh);
        return true;
    } catch (const EVexelMediaError&) {
        return false;
    }
}
