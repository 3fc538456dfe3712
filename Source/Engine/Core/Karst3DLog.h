// The log and its window. The window is never shown: it is the store of the log lines
// (the memo), the status label with the last line, and the command line that feeds the
// console it owns. Every module writes the log through WriteLog and the window's Log,
// Debug, Error and CriticalError. Debug lines are dropped (nothing turns them on).
// Dump writes the lines to a text file in the data path the engine hands to InitConsole.
#pragma once

#include "Karst3DConsole.h"

#include <memory>
#include <string>
#include <vector>

class TKarst3DLogForm
{
public:
    // FormCreate: an empty memo, debug lines off.
    TKarst3DLogForm();

    void Log(const std::string& text);   // "LOG> " + text
    void Debug(const std::string& text); // "DEBUG> " + text, only while DebugEnabled
    void Error(const std::string& text); // "ERROR> " + text
    // A modal box "Critical error: " + text, then asks the application to end and returns.
    // Writes no log line.
    void CriticalError(const std::string& text);
    // The label shows "Last log: " + line; a line holding line breaks adds one memo line per part.
    void AddLine(const std::string& line);
    void Clear();
    // Console.Execute(line) once the console exists; nothing before.
    void ExecuteCommand(const std::string& line);
    // Creates the console (replacing an earlier one) and registers "Dump", which writes into
    // dataPath (the engine's data path, with its trailing delimiter).
    void InitConsole(const std::string& dataPath);
    // Drops the console, its commands and the data path (for an engine that goes away).
    void ReleaseConsole();
    TKarst3D_Console* GetConsole() const { return Console.get(); }
    // Handler of "Dump": <data path><params>.txt, or <data path>Console.txt; params must be
    // a plain file name (else an Error line and no file). Throws when the file cannot be written.
    void DumpLog(const std::string& command, const std::string& params);

    // The command line: Enter (13) runs the edit's text and empties it; the key is swallowed.
    void Edit1KeyPress(char& key);
    // The Close button: hides the window.
    void Button1Click() { Visible = false; }

    const std::vector<std::string>& Lines() const { return Memo1; }
    const std::string& LabelCaption() const { return Label1; }

    std::string Edit1;
    bool Visible = false;
    bool DebugEnabled = false;

private:
    std::vector<std::string> Memo1;
    std::string Label1 = "Label1";
    std::unique_ptr<TKarst3D_Console> Console;
    std::string DataPath; // where "Dump" writes; given with the console
};

// The one log window; it exists from the first call on and lives until the process ends.
TKarst3DLogForm& Karst3DLogForm();

// Karst3DLogForm().Log(text).
void WriteLog(const std::string& text);
// Karst3DLogForm().ExecuteCommand(line); used by the in-game console window.
void ExecuteConsoleCommand(const std::string& line);
