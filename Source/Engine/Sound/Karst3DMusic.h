// The engine's music module: one looping song per map with music, through the device
// layer's music player. The engine frame restarts looping songs that have ended.
//
// Owns: the player when there is no owner to own it (else the owner does).
// Calls: TVexelMusic and its songs; the log.
// Reads: music files named relative to BasePath (any letter case, '\' or '/').
//
// Songs are never removed: each map with music adds one, and the stopped ones stay (they
// let go of their decoders). A music file costs only its own song: one that is missing,
// that the player cannot load or start (a list or anything else that is not music), or a
// MIDI file, is refused with one log line naming it, and the caller goes on without music.
#pragma once

#include "PlatformComponent.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

class TSongListItem;
class TVexelMusic;

class TKarst3D_Music
{
public:
    // Creates the player with the owner (owned here without one); when it cannot be
    // created the module is disabled with the log line "Music Disabled".
    TKarst3D_Music(const std::string& basePath, Platform::TComponent* owner);
    ~TKarst3D_Music();
    TKarst3D_Music(const TKarst3D_Music&) = delete;
    TKarst3D_Music& operator=(const TKarst3D_Music&) = delete;

    // The player prepares all its songs.
    void Initialize();
    // A new looped song for the file below BasePath, loaded, prepared and playing; its index.
    // -1 while disabled, for an empty name, or for one outside the data folder (the file
    // layer reports it); -1 with an Error line for a missing file ("Error loading music: " +
    // file + " not found.") or the player's error text for one it cannot load or play (that
    // song stays, silent); -1 and a log line for a MIDI file.
    int32_t PlayFile(const std::string& fileName);
    // The highest song index; -1 when disabled or without songs.
    int32_t LastIndex() const;
    // Song i's playing test and loop flag; False while disabled or for no such song.
    bool IsPlaying(int32_t index) const;
    bool IsLooped(int32_t index) const;
    // Song i's Play or Stop; nothing while disabled or for no such song. A song that cannot
    // start again logs the player's error and is stopped, so the frame does not retry it.
    void Play(int32_t index);
    void Stop(int32_t index);
    // Stops every song that plays (on a map clear).
    void StopAll();

    TVexelMusic* Player = nullptr; // owned by the owner (or by OwnedPlayer); nullptr while disabled
    std::string BasePath;
    bool Enabled = true;

private:
    std::unique_ptr<TVexelMusic> OwnedPlayer;

    // Logs the player's error for the song (naming its file) as an Error line.
    static void LogSongError(const TSongListItem& song, const std::exception& error);
};
