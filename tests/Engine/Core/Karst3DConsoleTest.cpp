/*
 * The tests drive the console the way a user does: a command line goes into ExecuteConsoleCommand,
 * its output lands as lines in the log form, and the test compares those lines with the console's
 * current path, the variable list or files on disk. The log form is shared by the whole process,
 * so the fixture clears it and makes a new console around each test. Tests that touch files work
 * in a scratch folder, either by changing into it or by giving it to an engine as its data folder.
 * The two tests at the end do without the fixture and read the shared log as they find it.
 */
#include "Karst3DEngine.h"
#include "Karst3DGlobalVars.h"
#include "Karst3DLog.h"
#include "PlatformApplication.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace
{
// Starts with the closing quote because the tests put the opening quote and the refused word in
// front of it.
const std::string kUnknown = "\" is not recognized as an internal or external command. Please type \"help\" for a "
                             "list of commands.";

// A fresh log with its console (and the commands of the console variables).
class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Karst3DLogForm().InitConsole("");
        // Comes after InitConsole, which makes the console that takes these commands; this is also
        // why "set" and "add" end the help listing.
        Vars.RegisterCommands();
    }
    void TearDown() override
    {
        // Runs before the fixture's members are destroyed, so the commands that work on Vars are
        // gone before Vars is.
        Karst3DLogForm().ReleaseConsole();
        Karst3DLogForm().Clear();
    }
    // The lines a command writes.
    std::vector<std::string> Run(const std::string& line)
    {
        // The new lines are found by position, so this holds only while the log stays below its
        // bounds: once old lines are dropped, the size no longer grows with each append.
        size_t before = Karst3DLogForm().Lines().size();
        ExecuteConsoleCommand(line);
        const auto& lines = Karst3DLogForm().Lines();
        return {lines.begin() + static_cast<long>(before), lines.end()};
    }
    TKarst3D_GlobalVars Vars;
};

using Lines = std::vector<std::string>;

// Runs the body inside a folder of its own (the folder commands work below the current one).
class InFolder
{
public:
    // With a null buffer getcwd allocates the string itself, and the destructor frees it. The old
    // folder is read in the initializer list, before chdir changes it.
    explicit InFolder(const std::string& path) : Previous(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(path.c_str()), 0); }
    ~InFolder()
    {
        EXPECT_EQ(chdir(Previous), 0);
        free(Previous);
    }
    // A copy would free the same buffer a second time.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    char* Previous;
};
}

TEST_F(ConsoleTest, UnknownWordsAndCaseOfCommands)
{
    // An empty or blank line is not skipped: it is reported as an unknown command whose word is
    // empty.
    EXPECT_EQ(Run(""), Lines{"LOG> \"" + kUnknown});
    EXPECT_EQ(Run("   \t "), Lines{"LOG> \"" + kUnknown});
    EXPECT_EQ(Run("Nosuch a b"), Lines{"LOG> \"nosuch" + kUnknown});
    // At the root the current path is empty, so "pwd" writes just the prefix.
    for (const char* word : {"PWD", "Pwd", " pwd  "})
        EXPECT_EQ(Run(word), Lines{"LOG> "}) << word;
}

TEST_F(ConsoleTest, HelpListsEveryCommandInRegistrationOrder)
{
    // The command is found whatever its case, but the heading repeats the name as it was typed.
    EXPECT_EQ(Run("Help CD"), (Lines{"LOG> Help for CD", "LOG> cd <path> - Change directory to a path"}));
    // The rule of 26 dashes is as wide as the heading "-- Karst3D Console help --".
    Lines listing = {"LOG> -- Karst3D Console help --",
                     "LOG> help - this help screen",
                     "LOG> help <command> - help for a command",
                     "LOG> " + std::string(26, '-'),
                     "LOG> help",
                     "LOG> cd",
                     "LOG> dir",
                     "LOG> pwd",
                     "LOG> dump",
                     "LOG> set",
                     "LOG> add"};
    EXPECT_EQ(Run("help"), listing);
    // A name that is not registered falls back to the whole listing instead of an error.
    EXPECT_EQ(Run("help nosuch"), listing);
    // Only one blank separates the command from its parameter, so the parameter is " dump": the
    // heading shows the extra blank, while the look-up ignores it.
    EXPECT_EQ(Run("help  dump "), (Lines{"LOG> Help for  dump", "LOG> Dump log to a file. (Default is Console.txt)."}));
}

TEST_F(ConsoleTest, AddCommandKeepsTheFirstRegistration)
{
    TKarst3D_Console& console = *Karst3DLogForm().GetConsole();
    std::string received;
    // The result tells whether the name was already there: false for a new command, true for the
    // second try, which leaves the first help text and handler in place.
    EXPECT_FALSE(console.AddCommand("Echo", "first",
                                    [&](const std::string& c, const std::string& p) { received = c + "|" + p; }));
    EXPECT_TRUE(console.AddCommand("ECHO", "second", nullptr));
    EXPECT_EQ(console.Command(console.IndexOfName("echo")).HelpText, "first");
    // The handler gets the name in lower case and the rest after one separating blank. The outer
    // blanks are cut and the inner ones stay, which gives "echo" and " two  words".
    Run("  ECHO  two  words ");
    EXPECT_EQ(received, "echo| two  words");
    console.AddCommand("silent", "no handler", nullptr);
    EXPECT_TRUE(Run("silent").empty());
}

TEST_F(ConsoleTest, FolderCommands)
{
    TestSupport::ScratchDir scratch;
    scratch.Write("a/b/file.txt", "x");
    scratch.Write("sub/.keep", "");
    // Declared after the scratch folder, so it is destroyed first and the process has left the
    // folder before that goes away.
    InFolder inside(scratch.Path().string());
    TKarst3D_Console& console = *Karst3DLogForm().GetConsole();

    // At the root ".." has nothing to take off, and the path stays empty.
    Run("cd ..");
    EXPECT_EQ(console.CurrentPath, "");
    Run("cd sub");
    EXPECT_EQ(console.CurrentPath, "sub\\");
    Run("cd ..");
    EXPECT_EQ(console.CurrentPath, "");
    Run("cd a");
    Run("cd b");
    EXPECT_EQ(Run("pwd"), Lines{"LOG> a\\b\\"});
    Lines listing = Run("dir");
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing[0], "LOG> Directory listing of \"Root:\\a\\b\\\"");
    // The order of folder entries is not fixed, so all but the heading is sorted. "LOG>  file.txt"
    // then comes first, because a blank sorts before "[".
    std::sort(listing.begin() + 1, listing.end());
    EXPECT_EQ(listing, (Lines{"LOG> Directory listing of \"Root:\\a\\b\\\"", "LOG>  file.txt", "LOG> [..]"}));
    Run("cd ..");
    EXPECT_EQ(console.CurrentPath, "a\\");
    // A folder that does not exist leaves the path alone and writes nothing, unlike a refused one.
    EXPECT_TRUE(Run("cd nosuch").empty());
    EXPECT_EQ(console.CurrentPath, "a\\");
    Run("cd");
    EXPECT_EQ(console.CurrentPath, "a\\");
    Run("cd \\");
    EXPECT_EQ(console.CurrentPath, "");
    // The folders on disk are in lower case: they are found anyway, and the path keeps the typed
    // case.
    Run("cd A\\B");
    EXPECT_EQ(console.CurrentPath, "A\\B\\");
    Run("cd /");
    EXPECT_EQ(console.CurrentPath, "");
    // Forward slashes are accepted, but the path is stored with backslashes.
    Run("cd a/b");
    EXPECT_EQ(console.CurrentPath, "a\\b\\");
}

// "cd" keeps below the current folder: a folder outside it, reached by ".." or through a link,
// is refused with a line that names it and changes nothing; the Data folder may be a link.
TEST_F(ConsoleTest, FolderCommandsStayBelowTheCurrentFolder)
{
    TestSupport::ScratchDir scratch;
    scratch.Write("game/sub/file.txt", "x");
    scratch.Write("data/Maps/level.map", "x");
    scratch.Write("outside/secret.txt", "x");
    std::filesystem::create_directory_symlink(scratch.Path() / "outside", scratch.Path() / "game/out");
    std::filesystem::create_directory_symlink(scratch.Path() / "data", scratch.Path() / "game/Data");
    std::filesystem::create_directory_symlink(scratch.Path() / "outside", scratch.Path() / "data/Out");
    TKarst3D_Engine engine(nullptr, (scratch.Path() / "game").string()); // the file layer reports into the log
    InFolder inside((scratch.Path() / "game").string());
    TKarst3D_Console& console = *Karst3DLogForm().GetConsole();
    // Four ways out: a plain climb, a climb after an existing folder, a link straight to the
    // outside, and a link inside the linked Data folder, which shows that the exception for Data
    // does not extend to links below it.
    for (const char* refused : {"..\\outside", "sub\\..\\..\\outside", "out", "Data\\Out"}) {
        EXPECT_EQ(Run(std::string("cd ") + refused),
                  Lines{std::string("ERROR> Refused a file outside the data folder: ") + refused});
        EXPECT_EQ(console.CurrentPath, "") << refused;
    }
    // ".." within the path is accepted as long as the result is still below the current folder;
    // the path is stored as typed, not shortened.
    Run("cd sub\\..\\sub");
    EXPECT_EQ(console.CurrentPath, "sub\\..\\sub\\");
    Lines listing = Run("dir");
    std::sort(listing.begin() + 1, listing.end());
    EXPECT_EQ(listing, (Lines{"LOG> Directory listing of \"Root:\\sub\\..\\sub\\\"", "LOG>  file.txt", "LOG> [..]"}));
    Run("cd \\");
    Run("cd Data\\Maps");
    EXPECT_EQ(console.CurrentPath, "Data\\Maps\\");
}

TEST_F(ConsoleTest, ConsoleVariables)
{
    Run("add Speed 10");
    EXPECT_EQ(Run("set speed"), Lines{"LOG>    speed = 10"});
    // The reply repeats the name as typed, while the variable keeps the name it was added with, as
    // the next listing shows.
    EXPECT_EQ(Run("set SPEED 20"), Lines{"LOG>    SPEED set to 20"});
    EXPECT_EQ(Run("set"), (Lines{"LOG> --- Var list: ---", "LOG>    speed = 20"}));
    EXPECT_EQ(Run("set  speed"), Lines{"LOG>    speed = 20"}); // looked up by the trimmed name
    Run("add name two words");
    EXPECT_EQ(Vars.Vars[static_cast<size_t>(Vars.IndexOfName("NAME"))].Value, "two words");
    EXPECT_EQ(Run("set nosuch 1"), Lines{"LOG>    nosuch not found!"});
    EXPECT_EQ(Run("set nosuch"), Lines{"LOG>    nosuch not found!"});
    EXPECT_EQ(Run("add"), Lines{"LOG> Unable to add var!"});
    Run("add  flag");
    // Stops the test here if an entry is missing, since the next lines index the third one: speed,
    // name and flag.
    ASSERT_EQ(Vars.Vars.size(), 3u);
    EXPECT_EQ(Vars.Vars[2].Name, "flag");
    EXPECT_EQ(Vars.Vars[2].Value, "");
    // Adding a name that exists replaces its value and makes no second entry.
    Run("add speed 30");
    EXPECT_EQ(Vars.Vars.size(), 3u);
    EXPECT_EQ(Vars.Vars[0].Value, "30");
}

TEST_F(ConsoleTest, LogLinesLabelAndDebug)
{
    TKarst3DLogForm& log = Karst3DLogForm();
    log.Error("x");
    EXPECT_EQ(log.LabelCaption(), "Last log: ERROR> x");
    // A debug line reaches neither the label nor, as the comparison of all lines below shows, the
    // list.
    log.Debug("hidden");
    EXPECT_EQ(log.LabelCaption(), "Last log: ERROR> x");
    // Both kinds of line break split the text, and only the first piece gets the prefix.
    WriteLog("one\r\ntwo\nthree");
    EXPECT_EQ(log.Lines(), (TKarst3D_LogLines{"ERROR> x", "LOG> one", "two", "three"}));
    WriteLog("");
    EXPECT_EQ(log.Lines().back(), "LOG> ");

    log.Edit1.clear();
    for (char c : std::string("pwd")) {
        char key = c;
        log.Edit1KeyPress(key);
    }
    char enter = 13;
    // The key is passed by reference: Enter runs the collected text, empties the edit line and
    // sets the key to 0 to mark it as handled.
    log.Edit1KeyPress(enter);
    EXPECT_EQ(enter, 0);
    EXPECT_EQ(log.Edit1, "");
    EXPECT_EQ(log.Lines().back(), "LOG> ");
}

TEST_F(ConsoleTest, DumpWritesTheLinesIntoTheDataPath)
{
    TestSupport::ScratchDir scratch;
    TKarst3D_Engine engine(nullptr, scratch.Path().string());
    // Drops whatever was logged while the engine was made, so the dump holds just the lines below.
    Karst3DLogForm().Clear();
    WriteLog("first");
    Karst3DLogForm().Error("second");
    Karst3DLogForm().Debug("never");
    // The old text is longer than the new dump, so any part of it left behind would show in the
    // comparison.
    scratch.Write("Console.txt", "an older dump that is longer than this one");
    ExecuteConsoleCommand("dump");
    EXPECT_EQ(Platform::ReadFile(scratch.Str() + "Console.txt"), "LOG> first\r\nERROR> second\r\n");
    ExecuteConsoleCommand("Dump run1");
    EXPECT_EQ(Platform::ReadFile(scratch.Str() + "run1.txt"), "LOG> first\r\nERROR> second\r\n");
    size_t lines = Karst3DLogForm().Lines().size();
    // A path that leaves the data folder is answered with one error line and no exception.
    ExecuteConsoleCommand("dump ../outside");
    EXPECT_FALSE(Platform::FileExists(scratch.Str() + "../outside.txt"));
    EXPECT_EQ(Karst3DLogForm().Lines().size(), lines + 1);
    EXPECT_EQ(Karst3DLogForm().Lines().back().rfind("ERROR> ", 0), 0u);
}

// A flood keeps the newest lines: the first line counts the dropped ones, an append past
// the bound drops one line, and Dump writes what is kept.
TEST_F(ConsoleTest, TheLogKeepsTheNewestLinesUpToItsLineBound)
{
    TKarst3DLogForm& log = Karst3DLogForm();
    // The notice takes one of the kMaxLines places, so five lines too many drop six: 0 to 5 go,
    // and "LOG> 6" is the first one kept.
    const size_t written = TKarst3DLogForm::kMaxLines + 5;
    for (size_t i = 0; i < written; ++i)
        WriteLog(std::to_string(i));
    ASSERT_EQ(log.Lines().size(), TKarst3DLogForm::kMaxLines);
    EXPECT_EQ(log.Lines().front(), "LOG> 6 older log lines dropped");
    EXPECT_EQ(log.Lines()[1], "LOG> 6");
    EXPECT_EQ(log.Lines().back(), "LOG> " + std::to_string(written - 1));
    EXPECT_EQ(log.LinesAdded(), written);
    const uint64_t mark = log.LinesAdded();
    // Two lines push out two more, 6 and 7. LinesAdded also counts dropped lines, so a mark taken
    // earlier still leads to the right line after the list has shifted.
    WriteLog("one\ntwo");
    EXPECT_EQ(log.Lines().front(), "LOG> 8 older log lines dropped");
    EXPECT_EQ(log.Lines()[log.FirstLineAfter(mark)], "LOG> one");
    EXPECT_EQ(log.FirstLineAfter(0), 1u) << "the first kept line";

    TestSupport::ScratchDir scratch;
    // Makes the console again with the scratch folder as its path; the lines already in the log
    // stay.
    log.InitConsole(scratch.Str());
    ExecuteConsoleCommand("dump");
    const std::string dump = Platform::ReadFile(scratch.Str() + "Console.txt").value_or("");
    EXPECT_EQ(dump.rfind("LOG> 8 older log lines dropped\r\nLOG> 8\r\n", 0), 0u);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), static_cast<long>(TKarst3DLogForm::kMaxLines));

    log.Clear();
    WriteLog("fresh");
    EXPECT_EQ(log.Lines(), TKarst3D_LogLines{"LOG> fresh"});
}

// Long lines meet the byte bound first; a line larger than the bound is kept alone.
TEST_F(ConsoleTest, TheLogKeepsAtMostItsByteBoundOfText)
{
    TKarst3DLogForm& log = Karst3DLogForm();
    const std::string mebibyte(size_t(1) << 20, 'x');
    for (int i = 0; i < 20; ++i)
        WriteLog(mebibyte);
    ASSERT_EQ(log.Lines().size(), 16u) << "the notice and 15 lines of 1 MiB and 5 bytes";
    EXPECT_EQ(log.Lines().front(), "LOG> 5 older log lines dropped");
    size_t bytes = 0;
    // Starts at 1 because the notice does not count towards the byte bound.
    for (size_t i = 1; i < log.Lines().size(); ++i)
        bytes += log.Lines()[i].size();
    EXPECT_LE(bytes, TKarst3DLogForm::kMaxBytes);

    // With its five-character prefix the line has kMaxBytes + 6 bytes. It pushes out the 15 lines
    // still kept, 20 in all, and the short line after it pushes this one out as the 21st.
    WriteLog(std::string(TKarst3DLogForm::kMaxBytes + 1, 'y'));
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines().back().size(), TKarst3DLogForm::kMaxBytes + 6);
    WriteLog("short");
    EXPECT_EQ(log.Lines(), (TKarst3D_LogLines{"LOG> 21 older log lines dropped", "LOG> short"}));
}

TEST_F(ConsoleTest, DumpThatCannotWriteRaises)
{
    TKarst3D_Engine engine(nullptr, "/nonexistent-folder-for-dump");
    // A failed write raises, whereas a refused path only logs an error line.
    EXPECT_THROW(ExecuteConsoleCommand("dump"), std::exception);
}

// A dump that cannot be written whole raises the file layer's error and loses nothing: through
// a link to a full disk (the link stays), and over an older dump when the disk fills midway.
TEST_F(ConsoleTest, DumpThatFailsRaisesAndKeepsTheOldFile)
{
    TestSupport::ScratchDir scratch;
    TKarst3D_Engine engine(nullptr, scratch.Path().string());
    // /dev/full can be opened, but each write to it fails for lack of space.
    std::filesystem::create_symlink("/dev/full", scratch.Path() / "Console.txt");
    scratch.Write("run1.txt", "the older dump");
    for (int i = 0; i < 100; ++i)
        WriteLog("a line that makes the dump longer than the disk holds");
    // Turns the outcome into text, so a dump that wrongly succeeds shows up as "no error" in the
    // comparison.
    auto failure = [](const std::string& line) {
        try {
            ExecuteConsoleCommand(line);
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(failure("dump"), "Cannot create file \"" + scratch.Str() + "Console.txt\"");
    EXPECT_EQ(std::filesystem::read_symlink(scratch.Path() / "Console.txt"), "/dev/full");
    {
        // The hundred lines make about 6000 bytes, far past this limit. The block ends it before
        // the files are checked.
        TestSupport::FileSizeLimit limit(64);
        EXPECT_EQ(failure("dump run1"), "Cannot create file \"" + scratch.Str() + "run1.txt\"");
    }
    EXPECT_EQ(Platform::ReadFile(scratch.Str() + "run1.txt"), "the older dump");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Just the two known names remain, so a failed dump leaves no partial file beside them.
    EXPECT_EQ(names, (Lines{"Console.txt", "run1.txt"}));
}

TEST(Karst3DLog, CriticalErrorShowsTheBoxAsksToEndAndReturns)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    // The application object is shared, so a request to end left from earlier would make the check
    // below pass by itself; the clear at the end keeps this one from later tests.
    Platform::Application::Instance().ClearTerminate();
    size_t lines = Karst3DLogForm().Lines().size();
    Karst3DLogForm().CriticalError("Error in map file!");
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Error in map file!");
    EXPECT_EQ(boxes.Shown[0].Kind, Platform::MessageBoxKind::mkError);
    EXPECT_EQ(boxes.Shown[0].Buttons, Platform::MessageBoxButtons::mbOk);
    // The message goes to the box alone and adds no line to the log.
    EXPECT_EQ(Karst3DLogForm().Lines().size(), lines);
    EXPECT_TRUE(Platform::Application::Instance().Terminated());
    Platform::Application::Instance().ClearTerminate();
}

TEST(Karst3DLog, CommandsBeforeTheConsoleDoNothing)
{
    // Another test may have left a console behind. Without one the command is dropped silently,
    // with not even the line for an unknown word.
    Karst3DLogForm().ReleaseConsole();
    size_t lines = Karst3DLogForm().Lines().size();
    ExecuteConsoleCommand("help");
    EXPECT_EQ(Karst3DLogForm().Lines().size(), lines);
}
