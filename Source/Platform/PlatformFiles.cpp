/*
 * Gives file access through paths written with either slash and in any ASCII letter case.
 * ResolvePath maps such a path to the names found on disk, and the existence tests, ReadFile and
 * WriteFile all go through it. ReadLines is ReadFile followed by SplitLines. Missing or unreadable
 * files are reported as an empty optional or false. The functions that take names apart work on
 * the text alone and do not touch the disk.
 */
#include "PlatformFiles.h"

#include "PlatformConvert.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace Platform
{
namespace
{
bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

bool Exists(const std::string& path)
{
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0;
}

// The entry of folder whose name equals name without regard to case; "" when none.
std::string FindEntry(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return {};
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        // If several entries differ only in case, the first one readdir delivers wins, and that
        // order is not sorted.
        if (SameText(entry->d_name, name)) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
}

std::string ResolvePath(std::string_view path)
{
    std::string converted(path);
    for (char& c : converted)
        if (c == '\\')
            c = '/';
    // A path that exists as spelled is returned before any folder is scanned, so an exact match
    // beats one in another case.
    if (converted.empty() || Exists(converted))
        return converted;

    // Rebuilds the path one component at a time. With data/A.tga on disk, "DATA\a.TGA" first
    // becomes "DATA/a.TGA"; "DATA" does not exist, the scan of the current folder finds "data",
    // and the scan of "data" finds "A.tga".
    std::string resolved = converted.front() == '/' ? "/" : "";
    size_t pos = resolved.size();
    while (pos <= converted.size()) {
        size_t next = converted.find('/', pos);
        if (next == std::string::npos)
            next = converted.size();
        std::string component = converted.substr(pos, next - pos);
        // After the last component next is the size, so pos ends one past it and stops the loop.
        pos = next + 1;
        if (component.empty() || component == "." || component == "..") {
            // Dot components are carried over without a lookup; empty ones, from doubled or
            // trailing slashes, are dropped.
            if (!component.empty())
                resolved = Join(resolved, component);
            continue;
        }
        std::string exact = Join(resolved, component);
        if (Exists(exact)) {
            resolved = exact;
            continue;
        }
        std::string match = FindEntry(resolved, component);
        // One unmatched component discards the partial result: the caller gets its own spelling
        // back with only the slashes changed, which lets WriteFile create a new file under the
        // name it was given.
        if (match.empty())
            return converted;
        resolved = Join(resolved, match);
    }
    return resolved;
}

bool FileExists(std::string_view path)
{
    if (path.empty())
        return false;
    struct stat info
    {};
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return ::stat(ResolvePath(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(std::string_view path)
{
    if (path.empty())
        return false;
    struct stat info
    {};
    return ::stat(ResolvePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::string> ReadFile(std::string_view path)
{
    if (!FileExists(path))
        return std::nullopt;
    std::ifstream in(ResolvePath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only the input stream is checked. Copying an empty file sets the fail bit on bytes, not on
    // in, so it yields an empty string and not nullopt.
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

bool WriteFile(std::string_view path, std::string_view bytes)
{
    std::ofstream out(ResolvePath(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        // A CR LF pair counts as one break, while a lone CR or LF also ends a line.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Text after the last break is a line of its own, but a final break adds no empty one:
    // "a\r\nb\n" gives "a" and "b", and "\n\n" gives two empty lines.
    if (start < text.size())
        lines.emplace_back(text.substr(start));
    return lines;
}

std::optional<std::vector<std::string>> ReadLines(std::string_view path)
{
    auto bytes = ReadFile(path);
    if (!bytes)
        return std::nullopt;
    return SplitLines(*bytes);
}

std::string ExtractFileExt(std::string_view path)
{
    size_t dot = path.find_last_of('.');
    size_t delimiter = path.find_last_of("\\/");
    // A dot before the last delimiter belongs to a folder, so "maps.v1/readme" has no extension.
    // Otherwise the result keeps its dot, as in ".tga".
    if (dot == std::string_view::npos || (delimiter != std::string_view::npos && dot < delimiter))
        return {};
    return std::string(path.substr(dot));
}

std::string ExtractFileName(std::string_view path)
{
    size_t delimiter = path.find_last_of("\\/");
    return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

std::string IncludeTrailingPathDelimiter(std::string_view path)
{
    if (!path.empty() && IsDelimiter(path.back()))
        return std::string(path);
    return std::string(path) + "/";
}

std::string ExecutableFolder()
{
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0)
        return ".";
    // readlink does not terminate the buffer, so the string is built from the returned length.
    std::string exe(buffer, static_cast<size_t>(length));
    size_t slash = exe.find_last_of('/');
    // For a program directly in the root, cutting at the slash would leave an empty string.
    return slash == 0 ? "/" : exe.substr(0, slash);
}
}
