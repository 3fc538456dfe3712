// Media files through FFmpeg, for the music player and the video textures: the one safe
// way to open a local media file, a decoder of its first audio stream and a decoder of
// its best video stream.
//
// Owns: each decoder its demuxer, codec, converter and buffers.
// Calls: libavformat, libavcodec, libswresample, libswscale; Platform::ResolvePath.
// Reads: the named file only; the engine names it by the path Platform::ResolveBelow kept
// inside the data folder ("" for one refused, which fails to open like a missing file).
//
// A media file is media, never a pointer to more media: a name is resolved by the
// system's path resolver (backslashes, any letter case) and opened as a "file:" URL with
// "file" the only protocol FFmpeg may use, through ordinary container demuxers only.
// Playlists, concatenation lists, image sequences and streaming manifests, which would
// open further files or URLs, are refused like any file that is not media.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

// A file that cannot be opened or decoded; the text says why.
class EVexelMediaError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The demuxers a media file may use (FFmpeg names, comma separated).
extern const char* const kVexelMediaDemuxers;

// The first audio stream as interleaved 16-bit stereo at kRate frames a second, whatever
// its own rate and channels.
class TVexelAudioDecoder
{
public:
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    // Opens the file; EVexelMediaError when it cannot be opened or has no audio stream
    // that can be decoded.
    explicit TVexelAudioDecoder(const std::string& fileName);
    ~TVexelAudioDecoder();
    TVexelAudioDecoder(const TVexelAudioDecoder&) = delete;
    TVexelAudioDecoder& operator=(const TVexelAudioDecoder&) = delete;

    // Writes up to frameCount frames (2 samples each) and returns how many; fewer only at
    // the end of the stream, after which every call gives 0. A packet that cannot be
    // decoded is skipped.
    size_t Read(int16_t* frames, size_t frameCount);
    // Seconds of the stream as the file states them; +infinity when it does not.
    double Duration() const;
    // Starts again from the beginning (seeking, or opening the file anew where the file
    // cannot seek). False when neither works; the decoder then stays at its end.
    bool Rewind();

private:
    struct Impl;
    std::unique_ptr<Impl> P;
};

// The best video stream as pictures of B, G, R, A bytes (alpha 255), Width x Height,
// top row first, rows 4 x Width bytes apart.
class TVexelVideoDecoder
{
public:
    // Pictures larger than this in either direction are refused.
    static constexpr int kMaxSize = 4096;

    // Opens the file; EVexelMediaError when it cannot be opened, has no video stream that
    // can be decoded, or its pictures are empty or too large.
    explicit TVexelVideoDecoder(const std::string& fileName);
    ~TVexelVideoDecoder();
    TVexelVideoDecoder(const TVexelVideoDecoder&) = delete;
    TVexelVideoDecoder& operator=(const TVexelVideoDecoder&) = delete;

    int Width() const;
    int Height() const;
    // Decodes the next frame (not yet into the picture); False at the end of the stream.
    // Frames that cannot be converted are skipped.
    bool NextFrame();
    // Seconds from the start of the stream at which the decoded frame is due; 0 before
    // the first. Frames without a time stamp follow the one before at the frame rate.
    double FrameTime() const;
    // Seconds one frame lasts at the stream's frame rate.
    double FrameDuration() const;
    // Converts the decoded frame into the picture (scaled to Width x Height when its size
    // differs). False when there is none or it cannot be converted.
    bool ShowFrame();
    // The last frame shown; opaque black before the first.
    const uint8_t* Picture() const;
    // Starts again from the beginning, as TVexelAudioDecoder::Rewind. The picture is kept.
    bool Rewind();

private:
    struct Impl;
    std::unique_ptr<Impl> P;
};
