// The log and its window. The window is never shown: it is the store of the log lines
// (the memo), the status label with the last line, and the command line that feeds the
// console it owns. Every module writes the log through WriteLog and the window's Log,
// Debug, Error and CriticalError. Debug lines are dropped (nothing turns them on).
// Dump writes the lines to a text file in the data path the engine hands to InitConsole.
//
// The memo keeps the newest lines only: at most kMaxLines lines and kMaxBytes bytes of
// line text, whichever bound comes first. Once older lines have gone, the first line says
// how many ("LOG> <n> older log lines dropped"), and it counts among the kMaxLines. Adding
// a line costs the same however full the memo is; the newest line is always kept whole.
#pragma once

#include "Karst3DConsole.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

// The memo's lines, oldest first.
using TKarst3D_LogLines = std::deque<std::string>;

class TKarst3DLogForm
{
public:
    static constexpr size_t kMaxLines = 100000;
    static constexpr size_t kMaxBytes = size_t(16) << 20;

    // FormCreate: an empty memo, debug lines off.
    TKarst3DLogForm();

    void Log(std::string_view text);   // "LOG> " + text
    void Debug(std::string_view text); // "DEBUG> " + text, only while DebugEnabled
    void Error(std::string_view text); // "ERROR> " + text
    // A modal box "Critical error: " + text, then asks the application to end and returns.
    // Writes no log line.
    void CriticalError(const std::string& text);
    // The label shows "Last log: " + line; a line holding line breaks adds one memo line per
    // part. The oldest lines go as the bounds require.
    void AddLine(std::string_view line) { AddLine({}, line); }
    // Empties the memo and forgets the dropped lines.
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

    const TKarst3D_LogLines& Lines() const { return Memo1; }
    const std::string& LabelCaption() const { return Label1; }
    // The lines added since the last Clear, dropped ones included: a mark for FirstLineAfter.
    uint64_t LinesAdded() const { return Dropped + Memo1.size() - (Dropped > 0 ? 1 : 0); }
    // The index in Lines of the first line added after the mark LinesAdded gave (the first
    // kept line when that one was dropped since; Lines().size() when none was added).
    size_t FirstLineAfter(uint64_t mark) const;

    std::string Edit1;
    bool Visible = false;
    bool DebugEnabled = false;

private:
    // AddLine of prefix + text.
    void AddLine(std::string_view prefix, std::string_view text);
    void Append(std::string_view part);
    void DropOldest();

    TKarst3D_LogLines Memo1;
    size_t Bytes = 0;     // text of the kept lines, the notice left out
    uint64_t Dropped = 0; // lines gone from the front; the notice stands first while non-zero
    std::string Label1 = "Label1";
    std::unique_ptr<TKarst3D_Console> Console;
    std::string DataPath; // where "Dump" writes; given with the console
};

// The one log window; it exists from the first call on and lives until the process ends.
TKarst3DLogForm& Karst3DLogForm();

// Karst3DLogForm().Log(text).
void WriteLog(std::string_view text);
// Karst3DLogForm().ExecuteCommand(line); used by the in-game console window.
void ExecuteConsoleCommand(const std::string& line);
