// Files as the system names them. The data speaks Windows paths ("Data\Textures\x.jpg",
// any letter case); every loader opens files through ResolvePath, which maps '\' to '/'
// and finds each path component without regard to case (an exact match wins).
// Text files end their lines in CR, LF or CR LF; no reader sees a stray CR. A name from
// outside input (a map, a script, a level file, the console) is opened through ResolveBelow,
// which keeps it inside its folder. Files read whole are capped in size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform
{
// The path on disk for a system path: the existing entry found component by component,
// or, when some component does not exist, the path with '/' separators as given.
std::string ResolvePath(std::string_view path);

// The path on disk for a name below the folder base ("" is the current folder), kept inside
// it: '\' counts as '/', a leading delimiter as none, "." and ".." are taken by their text
// (as Windows takes them), and the rest is found as ResolvePath finds it. Refused ("", and a
// report naming it) when the file it names lies, after "..", and after its links, outside the
// real path of base and of the "Data" folder in base (either may be a link: the build links
// Data/ in). Every reader takes "" for a missing file; a missing file gives its path. With
// report false a refusal is not reported (for a look ahead of the read that reports it).
std::string ResolveBelow(std::string_view base, std::string_view name, bool report = true);

// Where the file layer reports a file it refuses (outside its folder, too large), one line
// each; the engine hands in its log. Empty (the default): refusals go unreported.
void SetFileReport(std::function<void(const std::string& text)> report);

// True for an existing regular file (a directory never counts as a file).
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);

// Files read whole are refused above a size, so that no file takes the memory: text files
// (maps, scripts, level and item files, INI) above 256 MiB, images and sounds above 1 GiB
// (the largest resource the device makes).
inline constexpr uint64_t kMaxTextFileSize = uint64_t(256) << 20;
inline constexpr uint64_t kMaxBinaryFileSize = uint64_t(1) << 30;

// The whole file as bytes; nullopt when it is missing or cannot be read, and (reported, with
// its size, unless report is false) when it holds more than maxSize bytes.
std::optional<std::string> ReadFile(std::string_view path, uint64_t maxSize = kMaxTextFileSize, bool report = true);
// Replaces the file whole or not at all: the bytes go to a new file beside it, which is
// renamed over it once written and closed. A link is written where it points and stays a
// link; an existing file that is no regular file (a device) is written in place. False, the
// old file as it was, when any step fails.
bool WriteFile(std::string_view path, std::string_view bytes);

// Splits at CR, LF or CR LF. A final line break adds no empty line; "" gives no line.
std::vector<std::string> SplitLines(std::string_view text);
// The lines of a text file; nullopt when it is missing or cannot be read.
std::optional<std::vector<std::string>> ReadLines(std::string_view path);

// The text after the last '.' that follows the last '\' or '/', with the dot; "" when none.
std::string ExtractFileExt(std::string_view path);
// The text after the last '\' or '/'.
std::string ExtractFileName(std::string_view path);
// The path with a trailing '/' (unless it already ends in '/' or '\').
std::string IncludeTrailingPathDelimiter(std::string_view path);

// The folder that holds the running executable, without a trailing delimiter.
std::string ExecutableFolder();
}
