/*
 * Collects prefixed log lines in a list bounded by line count and bytes, and passes typed lines to
 * the console. A message goes through AddLine, which cuts it into parts, to Append, which makes
 * room with DropOldest before storing each one. Once something has been dropped, the first entry
 * is a notice and not a logged line; code that counts or indexes the entries must allow for it.
 * Bytes covers the logged lines without that notice.
 */
#include "Karst3DLog.h"

#include "PlatformApplication.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"

#include <charconv>
#include <cstring>
#include <stdexcept>

namespace
{
// The first CR or LF at or after from; npos when there is none.
size_t LineBreakAt(std::string_view text, size_t from)
{
    // from must not exceed the text's size, or the unsigned rest would wrap round.
    const char* begin = text.data() + from;
    const size_t rest = text.size() - from;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', rest));
    const size_t beforeLf = lf != nullptr ? static_cast<size_t>(lf - begin) : rest;
    // Looking for CR only before the LF makes the nearer of the two win.
    const char* cr = static_cast<const char*>(std::memchr(begin, '\r', beforeLf));
    if (cr != nullptr)
        return from + static_cast<size_t>(cr - begin);
    return lf != nullptr ? from + beforeLf : std::string_view::npos;
}

bool IsPlainFileName(const std::string& name)
{
    // Keeps separators, colons and ".." out of the path DumpLog builds. An empty name passes and
    // selects the default file.
    return name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}
}

TKarst3DLogForm::TKarst3DLogForm()
{
    Clear();
    DebugEnabled = false;
}

void TKarst3DLogForm::Log(std::string_view text) { AddLine("LOG> ", text); }

void TKarst3DLogForm::Debug(std::string_view text)
{
    if (DebugEnabled)
        AddLine("DEBUG> ", text);
}

void TKarst3DLogForm::Error(std::string_view text) { AddLine("ERROR> ", text); }

void TKarst3DLogForm::CriticalError(const std::string& text)
{
    // The text goes to the box alone, not to the log lines or the label.
    Platform::ShowMessageBox("Error", "Critical error: " + text, Platform::MessageBoxKind::mkError,
                             Platform::MessageBoxButtons::mbOk);
    Platform::Application::Instance().Terminate();
}

// The parts between CR, LF or CR LF each make a line; a final line break adds no part and
// "" is one part. They are cut from the label's copy, which holds still while lines drop
// (the text may even be one of them).
void TKarst3DLogForm::AddLine(std::string_view prefix, std::string_view text)
{
    constexpr std::string_view kLabel = "Last log: ";
    // text must not point into Label1, which is overwritten before text is read. The prefix
    // becomes part of the line being cut, so only the first part carries it: "a\nb" logs "LOG> a"
    // and "b".
    Label1.assign(kLabel).append(prefix).append(text);
    const std::string_view line = std::string_view(Label1).substr(kLabel.size());
    size_t start = 0;
    for (size_t end = LineBreakAt(line, 0); end != std::string_view::npos; end = LineBreakAt(line, start)) {
        Append(line.substr(start, end - start));
        start = end + (line[end] == '\r' && end + 1 < line.size() && line[end + 1] == '\n' ? 2 : 1);
    }
    if (start < line.size() || start == 0)
        Append(line.substr(start));
}

void TKarst3DLogForm::Append(std::string_view part)
{
    // The notice is never dropped, and a part larger than the byte limit is still stored once the
    // other lines are gone. The first overflow by count takes two drops, since the notice fills
    // the first place: with a limit of 3, adding D to A, B, C leaves the notice (2 dropped), C and
    // D.
    while (Memo1.size() > (Dropped > 0 ? 1u : 0u) && (Memo1.size() >= kMaxLines || Bytes + part.size() > kMaxBytes))
        DropOldest();
    Bytes += part.size();
    Memo1.emplace_back(part);
}

// The first drop turns the oldest line into the notice; later ones take the line after it.
void TKarst3DLogForm::DropOldest()
{
    if (Dropped == 0) {
        Bytes -= Memo1.front().size();
        std::string().swap(Memo1.front()); // its buffer goes now, not when the notice outgrows it
    } else {
        Bytes -= Memo1[1].size();
        // The swap moves the notice into the second place, so removing the front removes the old
        // line.
        Memo1[0].swap(Memo1[1]);
        Memo1.pop_front();
    }
    ++Dropped;
    char count[24];
    // to_chars writes no closing zero, so the length is carried along.
    const size_t digits = static_cast<size_t>(std::to_chars(count, count + sizeof count, Dropped).ptr - count);
    Memo1.front().assign("LOG> ").append(count, digits).append(" older log lines dropped");
}

void TKarst3DLogForm::Clear()
{
    Memo1.clear();
    Memo1.shrink_to_fit();
    Bytes = 0;
    Dropped = 0;
}

size_t TKarst3DLogForm::FirstLineAfter(uint64_t mark) const
{
    const size_t notice = Dropped > 0 ? 1 : 0;
    if (mark <= Dropped)
        return notice;
    const uint64_t kept = mark - Dropped;
    return kept >= Memo1.size() - notice ? Memo1.size() : notice + static_cast<size_t>(kept);
}

void TKarst3DLogForm::ExecuteCommand(const std::string& line)
{
    // Before InitConsole and after ReleaseConsole a typed line is ignored.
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
    // Every command registered with this console goes with it and must be added again after the
    // next InitConsole.
    Console.reset();
    DataPath.clear();
}

void TKarst3DLogForm::DumpLog(const std::string& /*command*/, const std::string& params)
{
    if (!IsPlainFileName(params)) {
        Error("Unable to dump the log: \"" + params + "\" is not a plain file name");
        return;
    }
    // No separator is put between the two, so DataPath must bring its own.
    std::string fileName = DataPath + (params.empty() ? std::string("Console.txt") : params + ".txt");
    std::string text;
    // Two bytes per line for the CR LF, and the notice added because Bytes leaves it out.
    text.reserve(Bytes + Memo1.size() * 2 + (Dropped > 0 ? Memo1.front().size() : 0));
    for (const std::string& line : Memo1)
        text.append(line).append("\r\n");
    // Unlike a refused name, a failed write is raised through the console to whoever ran the
    // command.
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
        // The cast keeps characters above 127, which are negative where char is signed.
        if (static_cast<unsigned char>(key) >= 32)
            Edit1 += key;
        return;
    }
    key = 0;
    // The input is emptied before the command runs, so it is clear even if the handler throws.
    std::string line = Edit1;
    Edit1.clear();
    ExecuteCommand(line);
}

TKarst3DLogForm& Karst3DLogForm()
{
    // Built at the first call, so code that logs during start-up finds it ready.
    static TKarst3DLogForm form;
    return form;
}

void WriteLog(std::string_view text) { Karst3DLogForm().Log(text); }

void ExecuteConsoleCommand(const std::string& line) { Karst3DLogForm().ExecuteCommand(line); }
