// Helpers shared by the test programs: fixture paths and scratch folders.
#pragma once

#include <filesystem>
#include <string>

namespace TestSupport
{
// Folder of the committed test fixtures (tests/Fixtures), with a trailing '/'.
std::string FixtureDir();

// The repository's own game data folder (Data/), with a trailing '/'.
std::string GameDataDir();

// A fresh, empty folder under the system temp folder; removed when the object dies.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    // Path as text with a trailing '/'.
    std::string Str() const { return Root.string() + "/"; }
    // Writes a file (creating parent folders) below the scratch folder.
    void Write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path Root;
};
}
