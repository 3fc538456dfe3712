/*
 * Fills the map's descriptive fields from the "key=value" lines of its section; a key that is
 * absent leaves its field as it was, so values of an earlier map stay until Clear.
 */
#include "Karst3DMapProperties.h"

#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

void TKarst3D_MapProperties::Clear() { *this = TKarst3D_MapProperties(); }

void TKarst3D_MapProperties::LoadFromText(const std::string& sectionText)
{
    std::vector<std::string> lines = Platform::SplitLines(sectionText);
    std::string key, value;
    // Starts at 1 to skip the header. The "END}" line has no "=", so its key is empty and matches
    // no field.
    for (size_t i = 1; i < lines.size(); ++i) {
        SplitKeyValue(lines[i], key, value);
        key = Platform::LowerCase(key);
        if (key == "mapname")
            MapName = value;
        else if (key == "mapmusic")
            MusicFile = value;
        else if (key == "mapauthor")
            Author = value;
        else if (key == "mapcopyrights")
            Copyrights = value;
        else if (key == "mapdescription")
            Description = DecodeLineBreaks(value);
        else if (key == "mapextrainfo")
            ExtraInfo = value;
        else if (key == "mapscreenshot")
            Screenshot = value;
    }
}

std::string TKarst3D_MapProperties::DecodeLineBreaks(const std::string& text)
{
    std::string result;
    size_t start = 0;
    for (size_t found = text.find("%n"); found != std::string::npos; found = text.find("%n", start)) {
        result += text.substr(start, found - start) + "\n";
        // Steps over the two characters of "%n". "a%nb" becomes "a\nb\n", and an empty text
        // becomes a single line break.
        start = found + 2;
    }
    return result + text.substr(start) + "\n";
}
