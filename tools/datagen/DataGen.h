// DataGen: the game-data generator. One aspect per source file (figures, levels, menus,
// text files, sounds); each writes its files below the output root through Output.
// Reads only the system's bold sans font and its licence; everything else is drawn or synthesised.
#pragma once

#include "Canvas.h"

#include <string>
#include <vector>

namespace DataGen
{
// Where files go. Relative names use '/', with the letter case the game's names use.
class Output
{
public:
    Output(std::string root, std::string previewDir);

    void Text(const std::string& relative, const std::string& content);
    void Jpg(const std::string& relative, const Canvas& picture, int quality);
    void Tga(const std::string& relative, const Canvas& picture);
    void Bytes(const std::string& relative, const std::vector<uint8_t>& content);
    void Copy(const std::string& source, const std::string& relative);
    // Writes a PNG into the preview folder when one was asked for (for looking at the art).
    void Preview(const std::string& name, const Canvas& picture) const;
    bool Previewing() const { return !PreviewDir.empty(); }

    int FileCount() const { return Files; }
    bool Failed() const { return Failure; }

private:
    std::string Prepare(const std::string& relative);

    std::string Root;
    std::string PreviewDir;
    int Files = 0;
    bool Failure = false;
};

// The bold sans font every piece of lettering uses (copied into the data set as well).
extern const char* const kFontSource;
extern const char* const kFontLicence;

void WriteTextFiles(Output& out); // meshes, material, bindings, animation lists, levels, maps
void WriteFigures(Output& out);   // player and zombie frames, gibs, bullet, blood, white-grey
void WriteLevels(Output& out);    // world-sprite pictures and their collision images
void WriteMenus(Output& out);     // backgrounds, buttons, check boxes, credits, game over
void WriteSounds(Output& out);    // shots, hits and groans
void WriteMedia(Output& out);     // music loops, ambient sounds, the broadcast video
// A level's map music ("mapmusic") and its placed sounds ("{?SOUNDS" section).
std::string LevelMusic(const std::string& level);
std::string LevelSounds(const std::string& level, const std::vector<float>& lamps);
void WriteWorld(Output& out); // editor icons, the proving-ground map and its textures
// The marker sections of a level map: player start, spawn ground, exit, lamp lights.
std::string LevelMarkers(float playX, float playW, const std::vector<float>& lamps, uint32_t lampColour);
void WriteScripts(Output& out); // the main script of the maps' level scripts
// A level's "{?SCRIPT" section (its title card) for its engine map.
std::string LevelScriptSection(const std::string& level, const std::string& title);
// With --preview: pictures of the levels as the game shows them, from the files in root.
void WriteScenePreview(Output& out, const std::string& root);
}
