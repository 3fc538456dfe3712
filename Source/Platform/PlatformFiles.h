// Files as the system names them. The data speaks Windows paths ("Data\Textures\x.jpg",
// any letter case); every loader opens files through ResolvePath, which maps '\' to '/'
// and finds each path component without regard to case (an exact match wins).
// Text files end their lines in CR, LF or CR LF; no reader sees a stray CR.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform
{
// The path on disk for a system path: the existing entry found component by component,
// or, when some component does not exist, the path with '/' separators as given.
std::string ResolvePath(std::string_view path);

// True for an existing regular file (a directory never counts as a file).
bool FileExists(std::string_view path);
bool DirectoryExists(std::string_view path);

// The whole file as bytes; nullopt when it is missing or cannot be read.
std::optional<std::string> ReadFile(std::string_view path);
// Replaces the file; false when it cannot be written.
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
