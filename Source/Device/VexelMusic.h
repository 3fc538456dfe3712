// The music player: songs that play whole music files, each decoded by FFmpeg
// (VexelMedia) into an OpenAL Soft streaming source on the process's one audio device
// (VexelAudio). The player has no timer and no events: its users poll whether a song
// still plays.
//
// Owns: the song collection, each song its decoder, source and queued buffers, and one
// streaming thread that keeps every running song's queue filled (about every 20 ms, also
// while the main thread is busy loading a map). The main thread only sets and polls; both
// threads work on the songs under the player's lock.
// Reads: the music files the songs name (any format VexelMedia opens; not MIDI).
//
// Volumes and balances are kept in hundredths of a decibel as the system's numbers are
// (VolumeToDirectShow, PanToDirectShow); the source gain is 10^(value / 2000) and the
// balance attenuates one channel the same way as the song is fed (so a change is heard
// after the queued audio, about 0.4 s). A song's position runs from 0 to its duration;
// it reaches the duration exactly once every sample of the file has played.
//
// A stopped song keeps its place and its duration but lets go of its decoder and source;
// Play opens them again. A song that failed to load answers position and duration 0.
#pragma once

#include "PlatformComponent.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TVexelAudioDevice;
class TVexelMusic;
struct TSongStream;

// The player's failures, with the system's own texts.
class EVexelMusicError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Volume 0..100 in hundredths of a decibel: -10000 for 0 and below, else
// RoundHalfAway(Log10(v x 0.01) x 1000).
int32_t VolumeToDirectShow(int32_t volume);
// Balance -100..100: 0 for 0, -10000 below -99, 10000 from 100 up, else
// -+RoundHalfAway(Log10(|p +- 100| x 0.01) x 1000).
int32_t PanToDirectShow(int32_t pan);

class TSongListItem
{
public:
    // Volume 100, Pan 0, no graph, not loaded, not prepared.
    explicit TSongListItem(TVexelMusic& player);
    ~TSongListItem();
    TSongListItem(const TSongListItem&) = delete;
    TSongListItem& operator=(const TSongListItem&) = delete;

    int32_t GetVolume() const { return Volume; }
    // Clamps to 0..100 and hands the song's graph the converted value.
    void SetVolume(int32_t volume);
    int32_t GetPan() const { return Pan; }
    // Clamps to -100..100 and hands the song's graph the converted value.
    void SetPan(int32_t pan);

    // Builds a new graph for the file: "Failed to initialise DirectShow. DirectX 8 may not be
    // installed" when no source can be had, "Error loading file: " + name when the file
    // cannot be decoded (the song then keeps its graph, not loaded). An empty name does nothing.
    void LoadFile(const std::string& fileName);
    // Loads FileName when not loaded and hands over Volume and Pan; then Prepared. A load
    // error leaves it unprepared.
    void Prepare();
    // From the start; nothing unless prepared and loaded. "Error playing sound" when the
    // file or a source cannot be had again.
    void Play();
    // Stops and rewinds; nothing without a graph.
    void Stop();
    // The position lies before the duration: a stopped or never started song plays; one
    // without a graph, or at its end, does not.
    bool IsPlaying() const;
    // Seconds; nothing without a loaded file.
    void SetPosition(double seconds);
    // Seconds; 0 without a loaded file.
    double GetPosition() const;
    double GetDuration() const;

    bool GetLoaded() const { return Loaded; }
    bool GetPrepared() const { return Prepared; }
    // The song has a graph: media control and position answer.
    bool HasGraph() const;
    // The song holds an open decoder and an OpenAL source now.
    bool HoldsStream() const;
    // The gain its source plays at (0 to 1); 0 without a source.
    float SourceGain() const;

    std::string FileName;
    std::string Name;
    bool Loop = false; // read by the player's users; the player itself does not loop

private:
    friend class TVexelMusic;
    // On the streaming thread, under the player's lock: refills the running song's queue.
    void Feed();
    void ApplyVolume();
    void ApplyPan();
    void SeekLocked(double seconds);
    double PositionLocked() const;
    double DurationLocked() const;

    TVexelMusic& Player;
    int32_t Volume = 100;
    int32_t Pan = 0;
    bool Loaded = false;
    bool Prepared = false;
    std::unique_ptr<TSongStream> Graph;
};

// The ordered songs of a player, indexed from 0; songs are never removed.
class TSongListCollection
{
public:
    explicit TSongListCollection(TVexelMusic& owner) : Owner(owner) {}

    // Appends a new song with the defaults and returns it.
    TSongListItem& Add();
    // The song at index; nullptr outside the collection.
    TSongListItem* GetItem(int32_t index) const;
    int32_t Count() const;

private:
    friend class TVexelMusic;
    TVexelMusic& Owner;
    std::vector<std::unique_ptr<TSongListItem>> Items;
};

class TVexelMusic : public Platform::TComponent
{
public:
    // Opens the shared audio device and starts the streaming thread; "Failed to initialise
    // COM" when no audio device can be opened.
    explicit TVexelMusic(Platform::TComponent* owner);
    // Stops the thread, then frees every song.
    ~TVexelMusic() override;

    // Prepare for every song in index order (the first load error propagates).
    void PrepareAll();

    TSongListCollection Songs{*this};

    // The streaming thread's name, as the system shows it (for profilers and benchmarks).
    static constexpr const char* kThreadName = "VexelMusic";

private:
    friend class TSongListItem;
    friend class TSongListCollection;
    void Stream();

    std::shared_ptr<TVexelAudioDevice> Device;
    mutable std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    std::thread Streamer;
};
