/*
 * Collects the log lines in memory and passes typed commands to the console. Log, Debug and Error
 * add a prefix and meet in AddLine, which updates the label and the memo; CriticalError bypasses
 * both and shows a box. The console exists only between InitConsole and ReleaseConsole, and its
 * "Dump" command writes the memo to disk.
 */
#include "Karst3DLog.h"

#include "PlatformApplication.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"

#include <stdexcept>

namespace
{
// The parts of a text between CR, LF or CR LF; a final line break adds no part, "" is one part.
std::vector<std::string> MemoLines(const std::string& text)
{
    std::vector<std::string> parts = Platform::SplitLines(text);
    if (parts.empty())
        parts.emplace_back();
    return parts;
}

// Refuses path separators, drive colons and "..", so the dump stays in the data path. An empty
// name passes, and DumpLog then uses its default name.
bool IsPlainFileName(const std::string& name)
{
    return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}
}

TKarst3DLogForm::TKarst3DLogForm()
{
    Clear();
    DebugEnabled = false;
}

void TKarst3DLogForm::Log(const std::string& text) { AddLine("LOG> " + text); }

void TKarst3DLogForm::Debug(const std::string& text)
{
    if (DebugEnabled)
        AddLine("DEBUG> " + text);
}

void TKarst3DLogForm::Error(const std::string& text) { AddLine("ERROR> " + text); }

void TKarst3DLogForm::CriticalError(const std::string& text)
{
    Platform::ShowMessageBox("Error", "Critical error: " + text, Platform::MessageBoxKind::mkError,
                             Platform::MessageBoxButtons::mbOk);
    Platform::Application::Instance().Terminate();
}

// Only the first part carries the prefix: logging "a\nb" adds "LOG> a" and "b" to the memo, while
// the label keeps the whole text.
void TKarst3DLogForm::AddLine(const std::string& line)
{
    Label1 = "Last log: " + line;
    for (std::string& part : MemoLines(line))
        Memo1.push_back(std::move(part));
}

void TKarst3DLogForm::Clear() { Memo1.clear(); }

void TKarst3DLogForm::ExecuteCommand(const std::string& line)
{
    if (Console)
        Console->Execute(line);
}

void TKarst3DLogForm::InitConsole(const std::string& dataPath)
{
    DataPath = dataPath;
    Console = std::make_unique<TKarst3D_Console>();
    Console->AddCommand("Dump", "Dump log to a file. (Default is Console.txt).",
                        [this](const std::string& c, const std::string& p) { DumpLog(c, p); });
}

void TKarst3DLogForm::ReleaseConsole()
{
    Console.reset();
    DataPath.clear();
}

void TKarst3DLogForm::DumpLog(const std::string& /*command*/, const std::string& params)
{
    if (!IsPlainFileName(params)) {
        Error("Unable to dump the log: \"" + params + "\" is not a plain file name");
        return;
    }
    // With the data path "Data/", the parameter "run1" gives "Data/run1.txt".
    std::string fileName = DataPath + (params.empty() ? std::string("Console.txt") : params + ".txt");
    std::string text;
    for (const std::string& line : Memo1)
        text += line + "\r\n";
    if (!Platform::WriteFile(Platform::ResolvePath(fileName), text))
        throw std::runtime_error("Cannot create file \"" + fileName + "\"");
}

void TKarst3DLogForm::Edit1KeyPress(char& key)
{
    if (key == 8) {
        if (!Edit1.empty())
            Edit1.pop_back();
        return;
    }
    if (key != 13) {
        // Control characters are dropped. The cast keeps bytes from 128 up, which would be
        // negative where char is signed.
        if (static_cast<unsigned char>(key) >= 32)
            Edit1 += key;
        return;
    }
    key = 0;
    std::string line = Edit1;
    // The edit is emptied before the command runs, so it is already clear if the command throws.
    Edit1.clear();
    ExecuteCommand(line);
}

TKarst3DLogForm& Karst3DLogForm()
{
    static TKarst3DLogForm form;
    return form;
}

void WriteLog(const std::string& text) { Karst3DLogForm().Log(text); }

void ExecuteConsoleCommand(const std::string& line) { Karst3DLogForm().ExecuteCommand(line); }
