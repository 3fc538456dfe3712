// Console variables: name and value pairs in memory, reached only through the console
// commands "set" and "add". Names are stored in lower case and unique; values are free text.
#pragma once

#include <string>
#include <vector>

struct TKarst3D_GlobalVar
{
    std::string Name; // lower case
    std::string Value;
};

class TKarst3D_GlobalVars
{
public:
    std::vector<TKarst3D_GlobalVar> Vars;

    // Registers "set" and then "add" with the log window's console (nothing without one).
    void RegisterCommands();
    // Replaces the value of the variable of that name, or appends a new one.
    void Add(const std::string& name, const std::string& value);
    // Index of the variable of that name (any case); -1 when none.
    int IndexOfName(const std::string& name) const;
    // Replaces the value of an existing variable; nothing when there is none.
    void SetValue(const std::string& name, const std::string& value);
    void CmdSet(const std::string& command, const std::string& params);
    void CmdAdd(const std::string& command, const std::string& params);

private:
    void ListVars() const;
};
