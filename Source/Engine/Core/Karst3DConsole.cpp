/*
 * Runs typed command lines: each is cut into a word and its parameters, the word is looked up in
 * the command list, and the handler found there does the work. The built-in help and folder
 * commands are registered in that same list by the constructor, so they take the same path as
 * commands added later. The folder commands share CurrentPath, which is kept as text and turned
 * into a disk path only when a folder is tested or read. Handlers return nothing; what they have
 * to say goes to the log.
 */
#include "Karst3DConsole.h"

#include "Karst3DLog.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace
{
// ListFolder takes an empty result to mean that there is no folder to open.
std::string OnDisk(const std::string& consolePath) { return Platform::ResolveBelow("", consolePath); }
}

bool SplitAtFirstBlank(const std::string& text, std::string& before, std::string& after)
{
    // text must be a different string from before, because after is cut from it once before has
    // been written. "set a b" gives "set" and "a b".
    size_t blank = text.find(' ');
    before = blank == std::string::npos ? text : text.substr(0, blank);
    after = blank == std::string::npos ? std::string() : text.substr(blank + 1);
    return blank != std::string::npos;
}

void TKarst3D_ConsoleUserCmd::Execute(const std::string& command, const std::string& params) const
{
    if (Handler)
        Handler(command, params);
}

TKarst3D_Console::TKarst3D_Console()
{
    // The handlers hold this, so the console must stay at its address while they can be called.
    AddCommand("help", "help <command> - help for a command",
               [this](const std::string& c, const std::string& p) { HelpCommand(c, p); });
    AddFileCommands();
}

bool TKarst3D_Console::AddCommand(const std::string& name, const std::string& helpText, TKarst3D_ConsoleHandler handler)
{
    // Names are compared in lower case, so the first registration wins: a later "HELP" leaves
    // "help" as it is.
    if (IndexOfName(name) >= 0)
        return true;
    // Each command has its own heap object, so a handler that registers more commands may make the
    // list grow without moving the command being run.
    auto command = std::make_unique<TKarst3D_ConsoleUserCmd>();
    command->Name = Platform::LowerCase(name);
    command->HelpText = helpText;
    command->Handler = std::move(handler);
    Commands.push_back(std::move(command));
    return false;
}

int TKarst3D_Console::IndexOfName(const std::string& name) const
{
    std::string lower = Platform::LowerCase(name);
    for (int i = Count() - 1; i >= 0; --i)
        if (Commands[static_cast<size_t>(i)]->Name == lower)
            return i;
    return -1;
}

void TKarst3D_Console::Execute(const std::string& line)
{
    std::string word, params;
    // Trimming first keeps leading blanks from producing an empty word. Blanks after the first one
    // inside the line survive: "cd  maps" passes " maps" on.
    SplitAtFirstBlank(Platform::Trim(line), word, params);
    word = Platform::LowerCase(word);
    int index = IndexOfName(word);
    if (index < 0) {
        WriteLog("\"" + word +
                 "\" is not recognized as an internal or external command. Please type \"help\" for a list of "
                 "commands.");
        return;
    }
    // The handler may register commands; keep the command alive by index, not by reference.
    Commands[static_cast<size_t>(index)]->Execute(word, params);
}

void TKarst3D_Console::AddFileCommands()
{
    // One handler serves all three names; FileCommand tells them apart by the word Execute passes
    // on.
    auto handler = [this](const std::string& c, const std::string& p) { FileCommand(c, p); };
    AddCommand("cd", "cd <path> - Change directory to a path", handler);
    AddCommand("dir", "dir - List directory contents", handler);
    AddCommand("pwd", "pwd - Shows current path", handler);
}

void TKarst3D_Console::HelpCommand(const std::string& /*command*/, const std::string& params)
{
    if (params.empty()) {
        ShowHelp();
        return;
    }
    // "help  cd" arrives here as " cd", which would match no name untrimmed.
    int index = IndexOfName(Platform::Trim(params));
    if (index < 0) {
        ShowHelp();
        return;
    }
    std::string helpText = Commands[static_cast<size_t>(index)]->HelpText;
    WriteLog("Help for " + params);
    WriteLog(helpText);
}

void TKarst3D_Console::ShowHelp()
{
    WriteLog("-- Karst3D Console help --");
    WriteLog("help - this help screen");
    WriteLog("help <command> - help for a command");
    // As many dashes as the heading line has characters.
    WriteLog(std::string(26, '-'));
    for (const auto& command : Commands)
        WriteLog(command->Name);
}

void TKarst3D_Console::FileCommand(const std::string& command, const std::string& params)
{
    // The comparison is exact, so a direct caller must pass the word in lower case, as Execute
    // does.
    if (command == "pwd")
        WriteLog(CurrentPath);
    else if (command == "cd")
        ChangeFolder(params);
    else if (command == "dir")
        ListFolder();
}

// A typed "/" counts as "\", the separator the path is kept and shown with.
void TKarst3D_Console::ChangeFolder(const std::string& typed)
{
    std::string params = typed;
    std::replace(params.begin(), params.end(), '/', '\\');
    if (params == "\\") {
        CurrentPath.clear();
        return;
    }
    if (params == "..") {
        // The search starts before the closing '\', so "maps\old\" becomes "maps\" and "maps\"
        // becomes "". The size test keeps size() - 2 from wrapping round on an empty path.
        size_t cut = CurrentPath.size() < 2 ? std::string::npos : CurrentPath.rfind('\\', CurrentPath.size() - 2);
        CurrentPath = cut == std::string::npos ? std::string() : CurrentPath.substr(0, cut + 1);
        return;
    }
    // A typed path is taken as relative to the current one. If it is refused, CurrentPath stays
    // unchanged and nothing is logged.
    std::string target = CurrentPath + params;
    if (params.empty() || !Platform::DirectoryExists(OnDisk(target)))
        return;
    CurrentPath = target;
    // Later names are appended directly, so the separator must be there: "maps" is kept as
    // "maps\", while "maps\" gets no second one.
    if (CurrentPath.back() != '\\')
        CurrentPath += '\\';
}

// Every folder shows as "[name]" (the file system has no attribute bits to tell them
// apart otherwise), everything else as " name"; "." is skipped, ".." kept.
void TKarst3D_Console::ListFolder()
{
    // Written before the folder is opened, so the heading appears even when no entries can follow.
    WriteLog("Directory listing of \"Root:\\" + CurrentPath + "\"");
    std::string folder = OnDisk(CurrentPath);
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == ".")
            continue;
        struct stat info
        {};
        // The entry holds a bare name, so the folder goes in front. stat follows links: a link to
        // a folder shows as a folder, one whose target is gone as a plain entry.
        bool isFolder = ::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        WriteLog(isFolder ? "[" + name + "]" : " " + name);
    }
    ::closedir(dir);
}
