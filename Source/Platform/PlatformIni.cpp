/*
 * Parses INI text once into an ordered list of sections and entries, then answers each read from
 * that list without going back to the file. Both ways to build an object end in Parse, and the
 * value reads rest on Find, with the caller's fallback standing in for a missing key. Sections
 * that repeat a name stay separate in the list but read as one.
 */
#include "PlatformIni.h"

#include "PlatformConvert.h"
#include "PlatformFiles.h"

namespace Platform
{
namespace
{
std::string Unquote(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}
}

IniFile::IniFile(std::string_view path)
{
    if (auto bytes = ReadFile(path))
        Parse(*bytes);
}

IniFile IniFile::FromText(std::string_view text)
{
    IniFile ini;
    ini.Parse(text);
    return ini;
}

void IniFile::Parse(std::string_view text)
{
    Section* current = nullptr;
    for (const std::string& raw : SplitLines(text)) {
        std::string line = Trim(raw);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[') {
            size_t close = line.find(']');
            std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // The push may move the sections already stored, so current is taken anew right after
            // it.
            Sections.push_back({name, {}});
            current = &Sections.back();
            continue;
        }
        size_t equals = line.find('=');
        if (current == nullptr || equals == std::string::npos)
            continue;
        // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c". Trimming before
        // unquoting keeps the spaces inside quotes.
        current->Entries.push_back({Trim(line.substr(0, equals)), Unquote(Trim(line.substr(equals + 1)))});
    }
}

// A matching section without the key does not end the search; later sections of that name are
// tried too.
const std::string* IniFile::Find(std::string_view section, std::string_view key) const
{
    for (const Section& s : Sections) {
        if (!SameText(s.Name, section))
            continue;
        for (const Entry& e : s.Entries)
            if (SameText(e.Key, key))
                return &e.Value;
    }
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const
{
    const std::string* value = Find(section, key);
    return value ? *value : std::string(fallback);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const
{
    const std::string* value = Find(section, key);
    if (value == nullptr)
        return fallback;
    std::string text = *value;
    // Rewrites the prefix to the "$" form: "0x1F" becomes "$1F" and reads as 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.replace(0, 2, 1, '$');
    return StrToIntDef(text, fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    // A word such as "true" is no integer, so it gives the fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const
{
    for (const Section& s : Sections)
        if (SameText(s.Name, section))
            return true;
    return false;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const
{
    return Find(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    for (const Section& s : Sections)
        if (SameText(s.Name, section))
            for (const Entry& e : s.Entries)
                keys.push_back(e.Key);
    return keys;
}
}
