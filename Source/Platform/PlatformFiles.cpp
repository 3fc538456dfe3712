#include "PlatformFiles.h"

#include "PlatformConvert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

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

std::function<void(const std::string&)>& FileReport()
{
    static std::function<void(const std::string&)> report;
    return report;
}

void Report(const std::string& text)
{
    if (FileReport())
        FileReport()(text);
}

// The texts between the separators, empty ones included.
std::vector<std::string_view> Components(std::string_view path, const char* separators)
{
    std::vector<std::string_view> components;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find_first_of(separators, pos);
        if (next == std::string_view::npos)
            next = path.size();
        components.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return components;
}

// A name with '/' separators and its "." and ".." taken by their text, as Windows takes
// them; the ".." that climb above the name's own folders stay in front.
std::string NormalName(std::string_view name)
{
    std::vector<std::string_view> parts;
    size_t climbs = 0;
    for (std::string_view part : Components(name, "/\\")) {
        if (part.empty() || part == ".")
            continue;
        if (part != "..")
            parts.push_back(part);
        else if (parts.empty())
            ++climbs;
        else
            parts.pop_back();
    }
    std::string normal;
    for (size_t i = 0; i < climbs; ++i)
        normal += i == 0 ? ".." : "/..";
    for (std::string_view part : parts) {
        if (!normal.empty())
            normal += '/';
        normal += part;
    }
    return normal;
}

std::optional<std::string> RealPath(const std::string& path)
{
    char* real = ::realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (real == nullptr)
        return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

// The real path of a folder. Each is kept with the device and inode it named then, and taken
// again while the folder's path still leads to that directory (one stat in place of a walk
// through every link above it); a folder moved, or replaced by a link elsewhere, is resolved
// anew. At most 64 are kept.
std::optional<std::string> RealFolder(const std::string& folder)
{
    struct Known
    {
        dev_t Device;
        ino_t Inode;
        std::string Real;
    };
    static std::mutex lock;
    static std::unordered_map<std::string, Known> known;
    const std::string at = folder.empty() ? "." : folder;
    struct stat info
    {};
    if (::stat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return RealPath(folder);
    {
        std::lock_guard<std::mutex> guard(lock);
        auto found = known.find(at);
        if (found != known.end() && found->second.Device == info.st_dev && found->second.Inode == info.st_ino)
            return found->second.Real;
    }
    std::optional<std::string> real = RealPath(folder);
    struct stat resolved
    {};
    if (!real || ::stat(real->c_str(), &resolved) != 0)
        return real;
    std::lock_guard<std::mutex> guard(lock);
    if (known.size() >= 64)
        known.clear();
    known[at] = Known{resolved.st_dev, resolved.st_ino, *real};
    return real;
}

// The real path of a file: its folder's, and its own name when that is no link.
std::optional<std::string> RealFile(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..")
        return RealPath(path);
    struct stat info
    {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (S_ISLNK(info.st_mode))
        return RealPath(path);
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
    const std::optional<std::string> real = RealFolder(folder);
    if (!real)
        return RealPath(path);
    return *real == "/" ? "/" + name : *real + "/" + name;
}

bool IsWithin(const std::string& path, const std::optional<std::string>& root)
{
    if (!root)
        return false;
    if (*root == "/")
        return true;
    return path.compare(0, root->size(), *root) == 0 && (path.size() == root->size() || path[root->size()] == '/');
}

// The folder part of a path, with its trailing '/'; "" for a bare name.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where a path leads after its links (at most 40, as the kernel follows), even when the last
// one leads nowhere yet; the path itself when it is no link.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info
        {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        char buffer[PATH_MAX];
        ssize_t length = ::readlink(path.c_str(), buffer, sizeof(buffer));
        if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer))
            return path;
        std::string target(buffer, static_cast<size_t>(length));
        path = target.front() == '/' ? target : FolderOf(path) + target;
    }
    return path;
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// A device cannot be replaced: it is written as it stands (never waiting for a reader).
bool WriteInPlace(const std::string& path, std::string_view bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, bytes);
    return ::close(fd) == 0 && written;
}

// A new file beside target, open for writing; -1 when none can be made.
int CreateTempBeside(const std::string& target, std::string& temp)
{
    static std::atomic<unsigned> counter{0};
    // The name stays short of the longest a folder entry may have.
    const std::string stem =
        FolderOf(target) + "." + ExtractFileName(target).substr(0, 200) + "." + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = stem + std::to_string(counter++) + ".tmp";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

std::string TooLarge(const std::string& path, uint64_t size, uint64_t maxSize)
{
    return "Refused a file too large to read: " + path + " (" + std::to_string(size) + " bytes, at most " +
           std::to_string(maxSize) + ")";
}

std::string WithSlashes(std::string_view path)
{
    std::string converted(path);
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return converted;
}

// ResolvePath of a path with '/' separators that names nothing as it stands.
std::string SearchPath(const std::string& converted)
{
    std::string resolved = converted.front() == '/' ? "/" : "";
    for (std::string_view part : Components(std::string_view(converted).substr(resolved.size()), "/")) {
        const std::string component(part);
        if (component.empty() || component == "." || component == "..") {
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
        if (match.empty())
            return converted;
        resolved = Join(resolved, match);
    }
    return resolved;
}
}

std::string ResolvePath(std::string_view path)
{
    std::string converted = WithSlashes(path);
    if (converted.empty() || Exists(converted))
        return converted;
    return SearchPath(converted);
}

std::string ResolveBelow(std::string_view base, std::string_view name, bool report)
{
    // The system reads a name only up to a NUL byte: what it would open is not what is checked.
    if (name.find('\0') != std::string_view::npos) {
        if (report)
            Report("Refused a file outside the data folder: " + std::string(name.substr(0, name.find('\0'))));
        return {};
    }
    const std::string folder = base.empty() ? std::string() : IncludeTrailingPathDelimiter(base);
    const std::string relative = NormalName(name);
    const std::string path = ResolvePath(relative.empty() ? (folder.empty() ? "." : folder) : folder + relative);
    const std::optional<std::string> real = RealFile(path);
    if (!real)
        return path; // missing: every reader finds nothing there
    if (IsWithin(*real, RealFolder(folder)))
        return path;
    const std::string data = ResolvePath(folder + "Data");
    if (DirectoryExists(data) && IsWithin(*real, RealFolder(data)))
        return path;
    if (report)
        Report("Refused a file outside the data folder: " + std::string(name));
    return {};
}

void SetFileReport(std::function<void(const std::string& text)> report) { FileReport() = std::move(report); }

namespace
{
// The mode of what the path names, found as ResolvePath finds it: one stat when the path
// exists as given, the search only when it does not.
std::optional<mode_t> ModeOf(std::string_view path)
{
    if (path.empty())
        return std::nullopt;
    const std::string converted = WithSlashes(path);
    struct stat info
    {};
    if (::stat(converted.c_str(), &info) == 0)
        return info.st_mode;
    const std::string resolved = SearchPath(converted);
    if (resolved != converted && ::stat(resolved.c_str(), &info) == 0)
        return info.st_mode;
    return std::nullopt;
}
}

bool FileExists(std::string_view path)
{
    const std::optional<mode_t> mode = ModeOf(path);
    return mode && S_ISREG(*mode);
}

bool DirectoryExists(std::string_view path)
{
    const std::optional<mode_t> mode = ModeOf(path);
    return mode && S_ISDIR(*mode);
}

// The size is taken from the open file, and the read stops one byte past the cap, so a file
// that grows while it is read is refused too.
std::optional<std::string> ReadFile(std::string_view path, uint64_t maxSize, bool report)
{
    if (!FileExists(path))
        return std::nullopt;
    const std::string onDisk = ResolvePath(path);
    int fd = ::open(onDisk.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size > maxSize) {
        ::close(fd);
        if (report)
            Report(TooLarge(onDisk, size, maxSize));
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    size_t used = 0;
    bool failed = false;
    while (used <= maxSize) {
        if (used == bytes.size())
            bytes.resize(static_cast<size_t>(std::min<uint64_t>(uint64_t(used) * 2, maxSize + 1)));
        ssize_t got = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        used += static_cast<size_t>(got);
    }
    ::close(fd);
    if (failed)
        return std::nullopt;
    if (used > maxSize) {
        if (report)
            Report(TooLarge(onDisk, used, maxSize));
        return std::nullopt;
    }
    bytes.resize(used);
    return bytes;
}

bool WriteFile(std::string_view path, std::string_view bytes)
{
    const std::string target = FollowLinks(ResolvePath(path));
    if (target.empty() || target.back() == '/')
        return false;
    struct stat old
    {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode))
        return WriteInPlace(target, bytes);
    std::string temp;
    int fd = CreateTempBeside(target, temp);
    if (fd < 0)
        return false;
    bool written = WriteAll(fd, bytes) && (!exists || ::fchmod(fd, old.st_mode & 07777) == 0);
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temp.c_str(), target.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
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
