// The map's own header section "{?MAPINFO": file name, author, copyrights, name,
// description, music file, extra info and screenshot, kept until the next clear.
#pragma once

#include <string>

class TKarst3D_MapProperties
{
public:
    std::string FileName; // the name under which the map was loaded
    std::string Author;
    std::string Copyrights;
    std::string MapName;
    std::string Description; // line breaks decoded
    std::string MusicFile;   // below the data path; played after a load when MusicOnLoad is set
    std::string ExtraInfo;
    std::string Screenshot;

    // Empties all eight texts.
    void Clear();
    // Every line after the header is split at its first "="; known keys (any case) set
    // their field, the later of two wins; values are taken unchanged.
    void LoadFromText(const std::string& sectionText);
    // Cuts at every "%n" and joins the pieces with a line break after each, the last included.
    static std::string DecodeLineBreaks(const std::string& text);
};
