// The command console: commands registered at run time by name (stored in lower case)
// with a help text and a handler; a typed line is cut into the command word and the rest,
// and the command's handler gets both. Owns "help" and the folder commands "cd", "dir"
// and "pwd", which browse below the process's current folder and never leave it (a folder
// that does, after ".." or links, is refused as Platform::ResolveBelow refuses it). Writes
// through WriteLog.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// before := the text before the first blank (all of it when there is none), after := the
// text after that blank (further blanks included); true when there was a blank.
bool SplitAtFirstBlank(const std::string& text, std::string& before, std::string& after);

// handler(command word in lower case, the rest of the line after the first blank).
using TKarst3D_ConsoleHandler = std::function<void(const std::string& command, const std::string& params)>;

class TKarst3D_ConsoleUserCmd
{
public:
    std::string Name;
    std::string HelpText;
    TKarst3D_ConsoleHandler Handler; // may be empty: the command then does nothing

    // Calls Handler when it is set.
    void Execute(const std::string& command, const std::string& params) const;
};

class TKarst3D_Console
{
public:
    // Registers "help", then "cd", "dir" and "pwd".
    TKarst3D_Console();

    // True (and nothing added) when the name is taken in any case; False when appended.
    bool AddCommand(const std::string& name, const std::string& helpText, TKarst3D_ConsoleHandler handler);
    // Index of the last command named like the lower-cased name; -1 when none.
    int IndexOfName(const std::string& name) const;
    // Interprets one typed line; an unknown word writes the "is not recognized" line.
    void Execute(const std::string& line);
    void AddFileCommands();
    void HelpCommand(const std::string& command, const std::string& params);
    void ShowHelp();
    void FileCommand(const std::string& command, const std::string& params);

    int Count() const { return static_cast<int>(Commands.size()); }
    const TKarst3D_ConsoleUserCmd& Command(int index) const { return *Commands.at(static_cast<size_t>(index)); }

    // Relative to the process's current folder with '\' separators; "" is that folder,
    // otherwise it ends with '\'.
    std::string CurrentPath;

private:
    void ChangeFolder(const std::string& typed);
    void ListFolder();

    std::vector<std::unique_ptr<TKarst3D_ConsoleUserCmd>> Commands;
};
