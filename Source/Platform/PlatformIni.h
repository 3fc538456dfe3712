// INI files with the Windows profile semantics the system relies on: sections and keys
// match without regard to case (the first match wins), values are trimmed and lose one
// pair of surrounding quotes, lines starting with ';' are comments, a key present with an
// empty value reads as "", an unreadable integer gives the default, a Boolean is an integer.
// A missing file reads as empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform
{
class IniFile
{
public:
    // Reads the file through ResolvePath.
    explicit IniFile(std::string_view path);
    static IniFile FromText(std::string_view text);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Decimal, or hex after "0x" or "$"; anything else gives the fallback.
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // ReadInteger(section, key, fallback ? 1 : 0) != 0.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The key names of a section in file order.
    std::vector<std::string> ReadSection(std::string_view section) const;

private:
    IniFile() = default;
    void Parse(std::string_view text);
    const std::string* Find(std::string_view section, std::string_view key) const;

    struct Entry
    {
        std::string Key;
        std::string Value;
    };
    struct Section
    {
        std::string Name;
        std::vector<Entry> Entries;
    };
    std::vector<Section> Sections;
};
}
