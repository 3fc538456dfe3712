/*
 * Lets the console list, show, change and create named text values. Both commands trim their
 * parameters and split them at the first blank into name and value, then go through IndexOfName,
 * which ignores case. Add is the one place that appends, and it searches first, which keeps the
 * names unique.
 */
#include "Karst3DGlobalVars.h"

#include "Karst3DConsole.h"
#include "Karst3DLog.h"
#include "PlatformConvert.h"

void TKarst3D_GlobalVars::RegisterCommands()
{
    // The console must exist by now, so InitConsole has to run first. A later InitConsole replaces
    // the console and drops these commands, which then need registering again. The handlers hold
    // this object, so it must outlive the console.
    TKarst3D_Console* console = Karst3DLogForm().GetConsole();
    if (console == nullptr)
        return;
    console->AddCommand("set", "Sets a variable", [this](const std::string& c, const std::string& p) { CmdSet(c, p); });
    console->AddCommand("add", "Adds a variable", [this](const std::string& c, const std::string& p) { CmdAdd(c, p); });
}

// Adding "Speed" and then "SPEED" leaves one variable, "speed", with the second value.
void TKarst3D_GlobalVars::Add(const std::string& name, const std::string& value)
{
    int index = IndexOfName(name);
    if (index >= 0)
        Vars[static_cast<size_t>(index)].Value = value;
    else
        Vars.push_back({Platform::LowerCase(name), value});
}

int TKarst3D_GlobalVars::IndexOfName(const std::string& name) const
{
    std::string lower = Platform::LowerCase(name);
    for (size_t i = 0; i < Vars.size(); ++i)
        if (Vars[i].Name == lower)
            return static_cast<int>(i);
    return -1;
}

void TKarst3D_GlobalVars::SetValue(const std::string& name, const std::string& value)
{
    int index = IndexOfName(name);
    if (index >= 0)
        Vars[static_cast<size_t>(index)].Value = value;
}

void TKarst3D_GlobalVars::ListVars() const
{
    WriteLog("--- Var list: ---");
    for (const TKarst3D_GlobalVar& var : Vars)
        WriteLog("   " + var.Name + " = " + var.Value);
}

// Both forms look the variable up by the trimmed name.
void TKarst3D_GlobalVars::CmdSet(const std::string& /*command*/, const std::string& params)
{
    if (params.empty()) {
        ListVars();
        return;
    }
    std::string name, value;
    bool hasValue = SplitAtFirstBlank(Platform::Trim(params), name, value);
    int index = IndexOfName(name);
    if (index < 0) {
        WriteLog("   " + name + " not found!");
        return;
    }
    TKarst3D_GlobalVar& var = Vars[static_cast<size_t>(index)];
    // A name alone is a query: "set speed" prints the value, "set speed 5" changes it.
    if (!hasValue) {
        WriteLog("   " + name + " = " + var.Value);
        return;
    }
    var.Value = value;
    WriteLog("   " + name + " set to " + value);
}

// Trimmed like "set", so stray blanks never make a variable with an empty name;
// a name without a value gets the empty value.
void TKarst3D_GlobalVars::CmdAdd(const std::string& /*command*/, const std::string& params)
{
    std::string trimmed = Platform::Trim(params);
    if (trimmed.empty()) {
        WriteLog("Unable to add var!");
        return;
    }
    std::string name, value;
    SplitAtFirstBlank(trimmed, name, value);
    Add(name, value);
}
