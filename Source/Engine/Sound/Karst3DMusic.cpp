/*
 * Plays music files through one player component. PlayFile adds a looping song to the player's
 * list and returns its index, which callers pass back to Play, Stop and the queries. If the player
 * cannot be created, Enabled turns false and these calls do nothing or return -1 or False. Music
 * library errors while a song is loaded or played are caught and logged here.
 */
#include "Karst3DMusic.h"

#include "Karst3DCallTrace.h"
#include "Karst3DLog.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelMusic.h"

namespace
{
bool IsMidi(const std::string& fileName)
{
    // Judged by extension alone, in any letter case, so "Theme.MID" counts.
    const std::string extension = Platform::LowerCase(Platform::ExtractFileExt(fileName));
    return extension == ".mid" || extension == ".midi" || extension == ".rmi";
}
}

TKarst3D_Music::TKarst3D_Music(const std::string& basePath, Platform::TComponent* owner) : BasePath(basePath)
{
    try {
        Player = Platform::CreateComponent(owner, OwnedPlayer);
    } catch (const EVexelMusicError&) {
        Enabled = false;
        WriteLog("Music Disabled");
    }
}

TKarst3D_Music::~TKarst3D_Music() = default;

void TKarst3D_Music::Initialize()
{
    TraceCall("Music.Initialize");
    if (Enabled)
        Player->PrepareAll();
}

int32_t TKarst3D_Music::PlayFile(const std::string& fileName)
{
    TraceCall("Music.PlayFile");
    if (!Enabled || fileName.empty())
        return -1;
    const std::string path = Platform::ResolveBelow(BasePath, fileName);
    if (path.empty())
        return -1; // outside the data folder: the file layer's report names it
    if (!Platform::FileExists(path)) {
        Karst3DLogForm().Error("Error loading music: " + fileName + " not found.");
        return -1;
    }
    if (IsMidi(fileName)) {
        WriteLog("Unable to play music " + fileName + ": MIDI files cannot be played");
        return -1;
    }
    TSongListItem& song = Player->Songs.Add();
    song.Loop = true;
    song.Name = path;
    try {
        song.LoadFile(path);
        song.Prepare();
        song.Play();
    } catch (const EVexelMusicError& error) {
        LogSongError(song, error);
        // The failed song keeps its entry in the list, so the next one gets a higher index.
        return -1;
    }
    return LastIndex();
}

// The loading errors name the file already; the others get it added.
void TKarst3D_Music::LogSongError(const TSongListItem& song, const std::exception& error)
{
    std::string text = error.what();
    // Looks for the full path, which PlayFile stored as the song's name before loading.
    if (text.find(song.Name) == std::string::npos)
        text += ": " + song.Name;
    Karst3DLogForm().Error(text);
}

int32_t TKarst3D_Music::LastIndex() const { return Enabled ? Player->Songs.Count() - 1 : -1; }

bool TKarst3D_Music::IsPlaying(int32_t index) const
{
    // Null covers both a disabled player and an index without a song.
    const TSongListItem* song = Enabled ? Player->Songs.GetItem(index) : nullptr;
    return song != nullptr && song->IsPlaying();
}

bool TKarst3D_Music::IsLooped(int32_t index) const
{
    const TSongListItem* song = Enabled ? Player->Songs.GetItem(index) : nullptr;
    return song != nullptr && song->Loop;
}

void TKarst3D_Music::Play(int32_t index)
{
    TraceCall("Music.Play");
    TSongListItem* song = Enabled ? Player->Songs.GetItem(index) : nullptr;
    if (song == nullptr)
        return;
    try {
        song->Play();
    } catch (const EVexelMusicError& error) {
        LogSongError(*song, error);
        // A song that failed to start is not left half playing.
        song->Stop();
    }
}

void TKarst3D_Music::Stop(int32_t index)
{
    if (TSongListItem* song = Enabled ? Player->Songs.GetItem(index) : nullptr)
        song->Stop();
}

void TKarst3D_Music::StopAll()
{
    TraceCall("Music.StopAll");
    if (!Enabled)
        return;
    // Songs stay in the list when stopped, so their indexes remain usable for Play. An empty list
    // gives a LastIndex of -1 and no pass.
    for (int32_t i = 0; i <= LastIndex(); ++i)
        if (IsPlaying(i))
            Stop(i);
}
