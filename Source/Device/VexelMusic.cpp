/*
 * Streams music files through OpenAL sources: callers start, stop and query songs while a second
 * thread tops up their buffers, and one mutex in the player guards the stream state both touch.
 * Samples go from the decoder through Fill, which applies the balance, into buffers that Prime
 * queues; Refill takes played buffers back and primes again. A song must be loaded and prepared
 * before Play has any effect. Stop gives up decoder and source but keeps the rest of the graph, so
 * that Play can reopen the file. Feed, the Apply functions and those ending in Locked expect the
 * mutex to be held already; it is not recursive.
 */
#include "VexelMusic.h"

#include "VexelAudio.h"
#include "VexelMedia.h"
#include "VexelScreen.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <deque>
#include <limits>

namespace
{
// Four buffers of 4096 frames hold 16384 frames, about 372 ms at 44100 Hz, so the feeding thread
// can miss several 20 ms rounds before a source runs dry.
constexpr int kBufferCount = 4;
constexpr size_t kBufferFrames = 4096; // about 93 ms at the decoder's rate
constexpr auto kFeedPeriod = std::chrono::milliseconds(20);
constexpr int32_t kSilent = -10000;
constexpr double kRate = TVexelAudioDecoder::kRate;

float GainOf(int32_t hundredthsOfDecibel)
{
    // -600 gives 10^-0.3, about 0.501, and 0 gives 1. The lowest value is cut to an exact 0, where
    // the formula would leave 0.00001.
    return hundredthsOfDecibel <= kSilent ? 0.0f : static_cast<float>(std::pow(10.0, hundredthsOfDecibel / 2000.0));
}

int16_t Scaled(int16_t sample, float gain)
{
    // Halves round away from zero: 1001 at gain 0.5 becomes 501. The clamp keeps the narrowing
    // cast within 16 bits.
    return static_cast<int16_t>(std::clamp(std::lround(sample * gain), -32768L, 32767L));
}
}

int32_t VolumeToDirectShow(int32_t volume)
{
    if (volume <= 0)
        return kSilent;
    // 50 gives log10(0.5) x 1000 = -301, which GainOf turns into about 0.707; 1 gives -2000, a
    // gain of 0.1.
    return static_cast<int32_t>(RoundHalfAway(std::log10(volume * 0.01L) * 1000.0f));
}

int32_t PanToDirectShow(int32_t pan)
{
    if (pan == 0)
        return 0;
    // Both ends return before the formulas below, which would take the logarithm of 0 at -100 and
    // 100.
    if (pan < -99)
        return -10000;
    if (pan >= 100)
        return 10000;
    // -50 gives -301 and 50 gives 301: the same attenuation, with the sign telling ApplyPan which
    // channel gets it.
    if (pan < 0)
        return static_cast<int32_t>(RoundHalfAway(std::log10(std::abs(pan + 100) * 0.01L) * 1000.0f));
    return static_cast<int32_t>(-RoundHalfAway(std::log10(std::abs(pan - 100) * 0.01L) * 1000.0f));
}

// What a song's filter graph stands for: its decoder and its OpenAL source with the
// buffers queued on it. All of it is touched under the player's lock only.
struct TSongStream
{
    ~TSongStream() { Release(); }

    bool Holds() const { return Decoder != nullptr; }

    // A source with its buffers, at the listener, never attenuated by distance, its two
    // channels going straight to the two speakers.
    bool MakeSource()
    {
        // Clears any older error, so that the checks below see only what these calls raise.
        alGetError();
        alGenSources(1, &Source);
        if (alGetError() != AL_NO_ERROR) {
            Source = 0;
            return false;
        }
        alGenBuffers(kBufferCount, Buffers.data());
        if (alGetError() != AL_NO_ERROR) {
            // Without buffers the source goes too. A nonzero Source therefore means that its
            // buffers exist as well, which Release relies on.
            alDeleteSources(1, &Source);
            Source = 0;
            return false;
        }
        FreeBuffers.assign(Buffers.begin(), Buffers.end());
        alSourcei(Source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(Source, AL_POSITION, 0, 0, 0);
        alSourcef(Source, AL_ROLLOFF_FACTOR, 0);
        alSourcei(Source, AL_LOOPING, AL_FALSE);
        if (alIsExtensionPresent("AL_SOFT_direct_channels"))
            alSourcei(Source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        // Gain outlives Release, so a reopened source starts at the volume last applied, even one
        // set while the song was stopped.
        alSourcef(Source, AL_GAIN, Gain);
        return true;
    }

    // Opens the file and a source, primed at the start. False (holding nothing) on failure.
    bool Open()
    {
        try {
            Decoder = std::make_unique<TVexelAudioDecoder>(FileName);
        } catch (const EVexelMediaError&) {
            return false;
        }
        if (!MakeSource()) {
            Decoder.reset();
            return false;
        }
        Restart(0);
        return true;
    }

    // The order matters: OpenAL refuses to delete buffers still attached to a source, so the
    // source is stopped, emptied and deleted first. A second call finds Source 0 and does no harm.
    // FileName, Duration and the gains stay for the next Open.
    void Release()
    {
        if (Source != 0) {
            alSourceStop(Source);
            alSourcei(Source, AL_BUFFER, 0);
            alDeleteSources(1, &Source);
            alDeleteBuffers(kBufferCount, Buffers.data());
            Source = 0;
        }
        Queued.clear();
        FreeBuffers.clear();
        Decoder.reset();
    }

    // Position bookkeeping for a queue that starts at base seconds.
    void Restart(double base)
    {
        // Expects an empty queue, all buffers in FreeBuffers and the decoder standing at base.
        // DecoderEnded has to be cleared before Prime, which queues nothing while it is set.
        Base = base;
        FramesPlayed = 0;
        FramesDecoded = 0;
        DecoderEnded = false;
        Prime();
    }

    // Decodes the next stretch into the buffer with the balance applied; its frame count
    // (0 at the end of the file, which also fixes an unknown duration).
    size_t Fill(ALuint buffer)
    {
        Scratch.resize(kBufferFrames * TVexelAudioDecoder::kChannels);
        const size_t frames = Decoder->Read(Scratch.data(), kBufferFrames);
        if (frames == 0) {
            DecoderEnded = true;
            // An unknown duration is infinite until here, so the position stays below it. With
            // Base 0 and 441000 frames decoded it becomes 10 s.
            if (!std::isfinite(Duration))
                Duration = Base + static_cast<double>(FramesDecoded) / kRate;
            return 0;
        }
        FramesDecoded += static_cast<int64_t>(frames);
        if (LeftGain != 1 || RightGain != 1)
            for (size_t i = 0; i < frames; ++i) {
                Scratch[2 * i] = Scaled(Scratch[2 * i], LeftGain);
                Scratch[2 * i + 1] = Scaled(Scratch[2 * i + 1], RightGain);
            }
        // A frame is two 16-bit samples, 4 bytes, so a full buffer takes 16384 bytes; the last one
        // of a file may be shorter.
        alBufferData(buffer, AL_FORMAT_STEREO16, Scratch.data(), static_cast<ALsizei>(frames * 4),
                     static_cast<ALsizei>(kRate));
        return frames;
    }

    void Prime()
    {
        while (!FreeBuffers.empty() && !DecoderEnded) {
            // The buffer is only looked at here and leaves the free list once it has data, so the
            // end of the file does not lose it.
            const ALuint buffer = FreeBuffers.back();
            const size_t frames = Fill(buffer);
            if (frames == 0)
                break;
            FreeBuffers.pop_back();
            alSourceQueueBuffers(Source, 1, &buffer);
            Queued.push_back(frames);
        }
    }

    // Takes played buffers off the queue, fills them again and plays on a source that ran
    // dry before the end of the file.
    void Refill()
    {
        ALint processed = 0;
        alGetSourcei(Source, AL_BUFFERS_PROCESSED, &processed);
        // Queued mirrors the source's queue, oldest first, so its front is the length of the
        // buffer just taken off. Those frames move into FramesPlayed, which keeps Position
        // continuous.
        for (; processed > 0 && !Queued.empty(); --processed) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(Source, 1, &buffer);
            FramesPlayed += static_cast<int64_t>(Queued.front());
            Queued.pop_front();
            FreeBuffers.push_back(buffer);
        }
        Prime();
        ALint state = 0;
        alGetSourcei(Source, AL_SOURCE_STATE, &state);
        // OpenAL stops a source that runs out of buffers and does not restart it when more are
        // queued. After the end of the file the queue drains to empty and the source is left
        // alone.
        if (state != AL_PLAYING && !Queued.empty())
            alSourcePlay(Source);
    }

    // Every sample of the file has played.
    bool Finished() const
    {
        // Before the decoder's end, a stopped source has only run dry and Refill will start it
        // again.
        if (!DecoderEnded)
            return false;
        ALint state = 0;
        alGetSourcei(Source, AL_SOURCE_STATE, &state);
        return Queued.empty() || state == AL_STOPPED;
    }

    double Position() const
    {
        // Returns Duration itself rather than a computed time, so that the comparison in IsPlaying
        // turns false exactly at the end.
        if (Finished())
            return Duration;
        ALint offset = 0;
        // The offset counts from the oldest buffer still queued, played ones included. Offset 5000
        // with nothing taken off and offset 904 after one buffer of 4096 both give frame 5000,
        // about 0.113 s past Base.
        alGetSourcei(Source, AL_SAMPLE_OFFSET, &offset);
        return Base + static_cast<double>(FramesPlayed + std::max(offset, 0)) / kRate;
    }

    std::string FileName;
    std::unique_ptr<TVexelAudioDecoder> Decoder; // nullptr while released
    ALuint Source = 0;
    std::array<ALuint, kBufferCount> Buffers{};
    std::vector<ALuint> FreeBuffers;
    std::deque<size_t> Queued; // frames of each queued buffer, oldest first
    std::vector<int16_t> Scratch;
    bool Running = false;
    bool DecoderEnded = false;
    int64_t FramesPlayed = 0;  // frames of the buffers taken off the queue since Base
    int64_t FramesDecoded = 0; // frames decoded since Base
    double Base = 0;           // seconds at which the queue started
    double Duration = 0;
    double Parked = 0; // the position of a released song
    float Gain = 1;
    float LeftGain = 1, RightGain = 1;
};

TSongListItem::TSongListItem(TVexelMusic& player) : Player(player) {}

// Defined here because deleting Graph needs the full TSongStream, which the header only declares.
TSongListItem::~TSongListItem() = default;

void TSongListItem::SetVolume(int32_t volume)
{
    Volume = std::clamp(volume, 0, 100);
    std::lock_guard<std::mutex> hold(Player.Lock);
    ApplyVolume();
}

void TSongListItem::SetPan(int32_t pan)
{
    Pan = std::clamp(pan, -100, 100);
    std::lock_guard<std::mutex> hold(Player.Lock);
    ApplyPan();
}

void TSongListItem::ApplyVolume()
{
    // Without a graph the value just stays in Volume; Prepare applies it after loading.
    if (!Graph)
        return;
    Graph->Gain = GainOf(VolumeToDirectShow(Volume));
    if (Graph->Source != 0)
        alSourcef(Graph->Source, AL_GAIN, Graph->Gain);
}

// Negative balances attenuate the right channel, positive ones the left.
void TSongListItem::ApplyPan()
{
    if (!Graph)
        return;
    const int32_t balance = PanToDirectShow(Pan);
    // Fill multiplies these into the samples, so buffers already queued keep the old balance.
    Graph->LeftGain = balance > 0 ? GainOf(-balance) : 1.0f;
    Graph->RightGain = balance < 0 ? GainOf(balance) : 1.0f;
}

void TSongListItem::LoadFile(const std::string& fileName)
{
    if (fileName.empty())
        return;
    std::lock_guard<std::mutex> hold(Player.Lock);
    Graph.reset();
    Loaded = false;
    if (alcGetCurrentContext() == nullptr)
        throw EVexelMusicError("Failed to initialise DirectX Audio. DirectX 8 may not be installed");
    auto graph = std::make_unique<TSongStream>();
    if (!graph->MakeSource())
        throw EVexelMusicError("Failed to initialise DirectShow. DirectX 8 may not be installed");
    graph->FileName = fileName;
    // The song takes the graph before decoding starts, so a file that fails to decode still leaves
    // a graph, with its source released and Loaded false.
    Graph = std::move(graph);
    try {
        Graph->Decoder = std::make_unique<TVexelAudioDecoder>(fileName);
    } catch (const EVexelMediaError&) {
        Graph->Release();
        throw EVexelMusicError("Error loading file: " + fileName);
    }
    Graph->Duration = Graph->Decoder->Duration();
    Graph->Restart(0);
    Loaded = true;
}

void TSongListItem::Prepare()
{
    if (!Loaded) {
        // LoadFile takes the lock itself, so it has to return before the lock is taken here. It
        // primes the first buffers before ApplyPan runs; the seek in Play decodes them again with
        // the balance.
        LoadFile(FileName);
        std::lock_guard<std::mutex> hold(Player.Lock);
        ApplyVolume();
        ApplyPan();
    }
    Prepared = true;
}

void TSongListItem::Play()
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    if (!Prepared || !Graph || !Loaded)
        return;
    // A song that still holds its stream is rewound; one released by Stop opens its file and
    // source again, primed at 0.
    if (Graph->Holds())
        SeekLocked(0);
    else if (!Graph->Open())
        throw EVexelMusicError("Error playing sound");
    // Stays set when the file runs out, so a later seek back plays on without another Play.
    Graph->Running = true;
    alGetError();
    alSourcePlay(Graph->Source);
    if (alGetError() != AL_NO_ERROR)
        throw EVexelMusicError("Error playing sound");
}

void TSongListItem::Stop()
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    if (!Graph)
        return;
    Graph->Running = false;
    Graph->Release();
    Graph->Parked = 0;
}

bool TSongListItem::IsPlaying() const
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    return PositionLocked() < DurationLocked();
}

void TSongListItem::SetPosition(double seconds)
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    if (!Graph || !Loaded)
        return;
    // std::max would pass NaN through, and converting that to a frame number in SeekLocked is
    // undefined.
    seconds = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    if (Graph->Holds())
        SeekLocked(seconds);
    else
        Graph->Parked = seconds;
}

double TSongListItem::GetPosition() const
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    return PositionLocked();
}

double TSongListItem::GetDuration() const
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    return DurationLocked();
}

bool TSongListItem::HasGraph() const
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    return Graph != nullptr;
}

bool TSongListItem::HoldsStream() const
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    return Graph && Graph->Holds();
}

float TSongListItem::SourceGain() const
{
    std::lock_guard<std::mutex> hold(Player.Lock);
    if (!Graph || Graph->Source == 0)
        return 0;
    ALfloat gain = 0;
    alGetSourcef(Graph->Source, AL_GAIN, &gain);
    return gain;
}

double TSongListItem::PositionLocked() const
{
    if (!Graph || !Loaded)
        return 0;
    return Graph->Holds() ? Graph->Position() : Graph->Parked;
}

double TSongListItem::DurationLocked() const { return Graph && Loaded ? Graph->Duration : 0; }

// Stops the source, rewinds the decoder and skips to the position, refills the queue and
// plays on when the song was running.
void TSongListItem::SeekLocked(double seconds)
{
    TSongStream& graph = *Graph;
    alSourceStop(graph.Source);
    // Detaching takes every buffer off the stopped source at once, so all of them are free again
    // and the list is rebuilt whole, without duplicates.
    alSourcei(graph.Source, AL_BUFFER, 0);
    graph.FreeBuffers.assign(graph.Buffers.begin(), graph.Buffers.end());
    graph.Queued.clear();
    if (!graph.Decoder->Rewind())
        throw EVexelMusicError("Error setting position");
    // Decodes and discards up to the target: 2.5 s is frame 110250, reached by 26 reads of 4096
    // and one of 3754.
    const auto target = static_cast<int64_t>(std::min(seconds, graph.Duration) * kRate);
    int64_t skipped = 0;
    graph.Scratch.resize(kBufferFrames * TVexelAudioDecoder::kChannels);
    while (skipped < target) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(target - skipped, kBufferFrames));
        const size_t got = graph.Decoder->Read(graph.Scratch.data(), want);
        if (got == 0)
            break;
        skipped += static_cast<int64_t>(got);
    }
    // Base comes from the frames really skipped, so a file that ends early reports its true place.
    // At the end Prime queues nothing and the song counts as finished.
    graph.Restart(static_cast<double>(skipped) / kRate);
    if (graph.Running && !graph.Queued.empty())
        alSourcePlay(graph.Source);
}

void TSongListItem::Feed()
{
    if (Graph && Graph->Holds() && Graph->Running)
        Graph->Refill();
}

TSongListItem& TSongListCollection::Add()
{
    auto song = std::make_unique<TSongListItem>(Owner);
    TSongListItem& added = *song;
    std::lock_guard<std::mutex> hold(Owner.Lock);
    // Growing the vector moves its elements, which must not happen while Stream walks it. The
    // songs live on the heap, so references returned earlier stay valid.
    Items.push_back(std::move(song));
    return added;
}

TSongListItem* TSongListCollection::GetItem(int32_t index) const
{
    return index >= 0 && index < Count() ? Items[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TSongListCollection::Count() const { return static_cast<int32_t>(Items.size()); }

TVexelMusic::TVexelMusic(Platform::TComponent* owner) : Platform::TComponent(owner), Device(AcquireAudioDevice())
{
    if (!Device)
        throw EVexelMusicError("Failed to initialise COM");
    // Started last, when everything the thread uses has been built.
    Streamer = std::thread(&TVexelMusic::Stream, this);
}

TVexelMusic::~TVexelMusic()
{
    {
        std::lock_guard<std::mutex> hold(Lock);
        // Set under the lock, so the thread cannot test the flag and then miss the wake-up.
        Stopping = true;
    }
    Wake.notify_all();
    if (Streamer.joinable())
        Streamer.join();
    // Songs is declared before Device and would be destroyed after it; clearing it here frees the
    // sources while the device is still held.
    Songs.Items.clear();
}

void TVexelMusic::PrepareAll()
{
    for (int32_t i = 0; i < Songs.Count(); ++i)
        Songs.GetItem(i)->Prepare();
}

void TVexelMusic::Stream()
{
    pthread_setname_np(pthread_self(), kThreadName);
    std::unique_lock<std::mutex> hold(Lock);
    while (!Stopping) {
        for (const auto& song : Songs.Items)
            song->Feed();
        // The wait gives up the lock, which lets the other thread's calls in between rounds, and
        // ends early on Stopping.
        Wake.wait_for(hold, kFeedPeriod, [this] { return Stopping; });
    }
}
