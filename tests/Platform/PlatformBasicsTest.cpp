// Conversions, paths, text lines, INI files, the random generator, message boxes, the loop
// and its stop signals.
#include "PlatformApplication.h"
#include "PlatformComponent.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformIni.h"
#include "PlatformMessageBox.h"
#include "PlatformRandom.h"
#include "PlatformStartupHeap.h"
#include "TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>

using namespace Platform;

TEST(PlatformConvert, IntegerSyntaxOfTheFramework)
{
    struct Case
    {
        const char* text;
        bool ok;
        int32_t value;
    };
    // The sign stands before the hex prefix, so "-$10" is -16. Leading spaces pass, but a trailing
    // space or a leading tab fails, as does a prefix or sign without digits.
    const Case cases[] = {
        {"150000", true, 150000},
        {" 5", true, 5},
        {"-200000", true, -200000},
        {"+7", true, 7},
        {"$10", true, 16},
        {"0x10", true, 16},
        {"x10", true, 16},
        {"-$10", true, -16},
        {"$ff", true, 255},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"", false, 0},
        {"1.5", false, 0},
        {"5 ", false, 0},
        {"abc", false, 0},
        {".", false, 0},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
        {"$", false, 0},
        {"-", false, 0},
        {"\t5", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << c.text;
        // The value is compared only after a success, so the table pins nothing about what a
        // failed conversion leaves behind.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_THROW(StrToInt("1.5"), EConvertError);
    EXPECT_EQ(StrToIntDef("zz", 30), 30);
    int64_t wide = 0;
    // The negative range reaches one further than the positive: the same digits pass with a minus
    // and fail without one. Parsing them as a positive int64_t and negating afterwards would
    // overflow.
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", wide));
    EXPECT_EQ(wide, INT64_MIN);
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", wide));
}

TEST(PlatformConvert, RealsAndText)
{
    double value = 0;
    // Reals are laxer than integers about spaces, taking trailing ones too, but the decimal sign
    // must be a point and "nan", which strtod would accept, is refused.
    EXPECT_TRUE(TryStrToFloat(" 2.5 ", value));
    EXPECT_DOUBLE_EQ(value, 2.5);
    EXPECT_TRUE(TryStrToFloat("-1e3", value));
    EXPECT_DOUBLE_EQ(value, -1000);
    EXPECT_FALSE(TryStrToFloat("2,5", value));
    EXPECT_FALSE(TryStrToFloat("", value));
    EXPECT_FALSE(TryStrToFloat("nan", value));
    EXPECT_THROW(StrToFloat("yes"), EConvertError);
    EXPECT_EQ(Trim("\t a b \r"), "a b");
    // Only ASCII letters are folded; the byte above 0x7F comes back unchanged.
    EXPECT_EQ(LowerCase("AbC\xC4"), "abc\xC4");
    EXPECT_TRUE(SameText("Data\\A.JPG", "data\\a.jpg"));
}

TEST(PlatformFiles, ResolvesWindowsPathsWithoutRegardToCase)
{
    TestSupport::ScratchDir dir;
    dir.Write("Data/Textures/Cave01.jpg", "x");
    std::filesystem::create_directories(dir.Path() / "Data/Maps.map");
    std::string root = dir.Str();
    EXPECT_EQ(ResolvePath(root + "data\\TEXTURES\\cave01.JPG"), root + "Data/Textures/Cave01.jpg");
    EXPECT_TRUE(FileExists(root + "DATA\\textures\\CAVE01.jpg"));
    EXPECT_FALSE(FileExists(root + "Data\\Textures\\missing.jpg"));
    EXPECT_FALSE(FileExists(root + "Data\\Maps.map")); // a directory is never a file
    EXPECT_TRUE(DirectoryExists(root + "data\\maps.MAP"));
    // Names that are found as given take one look, with the same answers.
    EXPECT_TRUE(FileExists(root + "Data/Textures/Cave01.jpg"));
    EXPECT_TRUE(FileExists(root + "Data\\Textures\\Cave01.jpg"));
    EXPECT_FALSE(DirectoryExists(root + "Data/Textures/Cave01.jpg"));
    EXPECT_TRUE(DirectoryExists(root + "Data\\Maps.map"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(DirectoryExists(""));
    EXPECT_EQ(ReadFile(root + "data/textures/cave01.jpg").value_or(""), "x");
    EXPECT_FALSE(ReadFile(root + "nothing").has_value());
}

TEST(PlatformFiles, LinesAndNames)
{
    using Lines = std::vector<std::string>;
    // CR LF counts as one break, and a lone CR or LF as one each. A break ends a line rather than
    // separating two, so "a\r\n\r\n" gives "a" and one empty line, with no third.
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd"), (Lines{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (Lines{"a", ""}));
    EXPECT_EQ(SplitLines(""), Lines{});
    EXPECT_EQ(SplitLines("\n"), Lines{""});
    // The extension is sought in the last component only; otherwise the dot in "Tex.dir" would
    // give the second path an extension. Both kinds of slash end a component.
    EXPECT_EQ(ExtractFileExt("Data\\Tex.dir\\a.JPG"), ".JPG");
    EXPECT_EQ(ExtractFileExt("Data\\Tex.dir\\a"), "");
    EXPECT_EQ(ExtractFileName("Data\\Meshes/Gun.mesh"), "Gun.mesh");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/game"), "/opt/game/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/opt/game/"), "/opt/game/");
}

namespace
{
// The file layer's reports while it lives.
class RecordedReports
{
public:
    RecordedReports()
    {
        SetFileReport([this](const std::string& text) { Lines.push_back(text); });
    }
    ~RecordedReports() { SetFileReport(nullptr); }
    RecordedReports(const RecordedReports&) = delete;
    RecordedReports& operator=(const RecordedReports&) = delete;

    std::vector<std::string> Lines;
};

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}

// A game folder whose Data/ is a link to the real data folder, with links that lead out of both.
TEST(PlatformFiles, NamesStayInsideTheirFolderAndItsDataFolder)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchDir dir;
    dir.Write("game/Scripts/a.pas", "a");
    dir.Write("data/Maps/b.map", "b");
    dir.Write("outside/evil.map", "evil");
    fs::create_directory_symlink(dir.Path() / "data", dir.Path() / "game/Data");
    fs::create_symlink(dir.Path() / "outside/evil.map", dir.Path() / "game/Scripts/evil.pas");
    fs::create_symlink(dir.Path() / "outside/evil.map", dir.Path() / "data/Maps/evil.map");
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "data/Out");
    fs::create_symlink("Maps/b.map", dir.Path() / "data/Out2");
    const std::string game = dir.Str() + "game/";
    struct Case
    {
        const char* name;
        const char* found; // below the game folder; nullptr: refused
    };
    const Case cases[] = {
        {"Scripts\\a.pas", "Scripts/a.pas"},
        {"scripts\\..\\SCRIPTS\\.\\A.PAS", "Scripts/a.pas"},
        {"\\Scripts\\a.pas", "Scripts/a.pas"},
        {"..\\game\\Scripts\\a.pas", "../game/Scripts/a.pas"},
        {"Data\\Maps\\b.map", "Data/Maps/b.map"},
        {"Data\\Maps\\..\\..\\Data\\maps\\B.MAP", "Data/Maps/b.map"},
        {"Data\\Out2", "Data/Out2"},
        {"Data\\Out\\..\\Maps\\b.map", "Data/Maps/b.map"},
        {"Scripts\\missing.pas", "Scripts/missing.pas"},
        {"..\\outside\\evil.map", nullptr},
        {"Scripts\\..\\..\\outside\\evil.map", nullptr},
        {"Data\\..\\..\\outside\\evil.map", nullptr},
        {"Scripts\\evil.pas", nullptr},
        {"Data\\Maps\\evil.map", nullptr},
        {"Data\\Out\\evil.map", nullptr},
        {"Data\\..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd", nullptr},
        {"..", nullptr},
    };
    for (const Case& c : cases) {
        RecordedReports reports;
        const std::string path = ResolveBelow(game, c.name);
        if (c.found != nullptr) {
            EXPECT_EQ(path, game + c.found) << c.name;
            EXPECT_TRUE(reports.Lines.empty()) << c.name;
        } else {
            EXPECT_EQ(path, "") << c.name;
            EXPECT_EQ(reports.Lines,
                      std::vector<std::string>{std::string("Refused a file outside the data folder: ") + c.name});
        }
    }
    // A name with a NUL byte in it names no file: the system would read it only up to there.
    for (std::string_view name :
         {std::string_view("..\0x", 4), std::string_view("..\0\1\0.)/", 8), std::string_view("Scripts\\a.pas\0", 14)}) {
        RecordedReports reports;
        EXPECT_EQ(ResolveBelow(game, name), "") << name.size();
        EXPECT_EQ(reports.Lines.size(), 1u) << name.size();
    }
    // "" is the current folder; the name alone is the folder itself.
    EXPECT_EQ(ResolveBelow("", ""), ".");
    EXPECT_EQ(ResolveBelow(game, "Scripts\\.."), game);
    EXPECT_FALSE(FileExists(ResolveBelow(game, "..\\outside\\evil.map")));
    // A game folder that is itself a link keeps what lies in it.
    fs::create_directory_symlink(dir.Path() / "game", dir.Path() / "linked");
    EXPECT_EQ(ResolveBelow(dir.Str() + "linked", "Data\\Maps\\b.map"), dir.Str() + "linked/Data/Maps/b.map");
}

// Folders found once are found again as they are now: a folder turned into a link out of the
// game, or put back, changes what is refused.
TEST(PlatformFiles, FoldersChangedBetweenNamesAreResolvedAnew)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchDir dir;
    dir.Write("data/Maps/b.map", "b");
    dir.Write("outside/Maps/b.map", "evil");
    fs::create_directories(dir.Path() / "game");
    fs::create_directory_symlink(dir.Path() / "data", dir.Path() / "game/Data");
    const std::string game = dir.Str() + "game/";
    EXPECT_EQ(ResolveBelow(game, "Data\\Maps\\b.map"), game + "Data/Maps/b.map");
    // A folder of the data turned into a link out of it: its files are refused.
    fs::remove_all(dir.Path() / "data/Maps");
    fs::create_directory_symlink(dir.Path() / "outside/Maps", dir.Path() / "data/Maps");
    {
        RecordedReports reports;
        EXPECT_EQ(ResolveBelow(game, "Data\\Maps\\b.map"), "");
        EXPECT_EQ(reports.Lines.size(), 1u);
    }
    // The game folder's own, likewise.
    dir.Write("game/Maps/a.map", "a");
    EXPECT_EQ(ResolveBelow(game, "Maps\\a.map"), game + "Maps/a.map");
    fs::remove_all(dir.Path() / "game/Maps");
    dir.Write("outside/Maps/a.map", "evil");
    fs::create_directory_symlink(dir.Path() / "outside/Maps", dir.Path() / "game/Maps");
    {
        RecordedReports reports;
        EXPECT_EQ(ResolveBelow(game, "Maps\\a.map"), "");
    }
    // A link put back by a real folder serves again.
    fs::remove(dir.Path() / "game/Maps");
    dir.Write("game/Maps/a.map", "a");
    EXPECT_EQ(ResolveBelow(game, "Maps\\a.map"), game + "Maps/a.map");
}

// A sparse file one byte over the cap is refused at once, as a missing file is, with its size.
TEST(PlatformFiles, FilesReadWholeAreCapped)
{
    TestSupport::ScratchDir dir;
    dir.Write("Maps/Huge.map", "");
    std::filesystem::resize_file(dir.Path() / "Maps/Huge.map", kMaxTextFileSize + 1);
    dir.Write("ten.txt", "0123456789");
    RecordedReports reports;
    EXPECT_FALSE(ReadFile(dir.Str() + "Maps/Huge.map").has_value());
    EXPECT_FALSE(ReadLines(dir.Str() + "maps\\huge.map").has_value());
    EXPECT_EQ(IniFile(dir.Str() + "Maps/Huge.map").ReadInteger("a", "b", 3), 3);
    ASSERT_EQ(reports.Lines.size(), 3u);
    EXPECT_EQ(reports.Lines[0],
              "Refused a file too large to read: " + dir.Str() + "Maps/Huge.map (268435457 bytes, at most 268435456)");
    EXPECT_EQ(ReadFile(dir.Str() + "ten.txt", 10), "0123456789");
    EXPECT_FALSE(ReadFile(dir.Str() + "ten.txt", 9).has_value());
    EXPECT_EQ(reports.Lines.size(), 4u);
}

// The target keeps its old bytes unless the new ones are all written; a link stays a link.
TEST(PlatformFiles, WriteReplacesAFileWholeOrNotAtAll)
{
    namespace fs = std::filesystem;
    TestSupport::ScratchDir dir;
    dir.Write("old.txt", "old bytes");
    fs::permissions(dir.Path() / "old.txt", fs::perms(0640));
    EXPECT_TRUE(WriteFile(dir.Str() + "OLD.TXT", "new"));
    EXPECT_EQ(ReadFile(dir.Str() + "old.txt"), "new");
    EXPECT_EQ(fs::status(dir.Path() / "old.txt").permissions(), fs::perms(0640));
    // Through a link to a file: the file gets the bytes.
    dir.Write("real/target.txt", "before");
    fs::create_symlink(dir.Path() / "real/target.txt", dir.Path() / "link.txt");
    EXPECT_TRUE(WriteFile(dir.Str() + "link.txt", "after"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.txt"));
    EXPECT_EQ(ReadFile(dir.Str() + "real/target.txt"), "after");
    // A full disk: through a link to /dev/full, and a file that cannot grow past 4 KiB.
    fs::create_symlink("/dev/full", dir.Path() / "full.txt");
    EXPECT_FALSE(WriteFile(dir.Str() + "full.txt", "lost"));
    EXPECT_EQ(fs::read_symlink(dir.Path() / "full.txt"), "/dev/full");
    {
        TestSupport::FileSizeLimit limit(4096);
        EXPECT_FALSE(WriteFile(dir.Str() + "old.txt", std::string(8192, 'x')));
    }
    EXPECT_EQ(ReadFile(dir.Str() + "old.txt"), "new");
    EXPECT_FALSE(WriteFile(dir.Str() + "missing/x.txt", "x"));
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::string>{"full.txt", "link.txt", "old.txt", "real"}));
}

TEST(PlatformIni, ProfileSemantics)
{
    auto ini = IniFile::FromText("; comment\r\n[Mapinfo]\r\nMapname=\r\n NextMap = Data\\x.zombie \r\n"
                                 "ZombieCount1=0x10\r\nZombieCount2=abc\r\nZombieCount3=$10\r\nQuoted=\"a b\"\r\n"
                                 "[mapinfo]\r\nMapname=second\r\n[Objects]\r\nObject0=a,b\r\n");
    // The key is present with nothing after the equals sign, so the result is empty and not the
    // default. The later [mapinfo] section, equal but for case, does not override the first one
    // with "second".
    EXPECT_EQ(ini.ReadString("MAPINFO", "mapname", "Defaultzombielevel"), "");
    EXPECT_EQ(ini.ReadString("Mapinfo", "NextMap", "d"), "Data\\x.zombie");
    EXPECT_EQ(ini.ReadString("Mapinfo", "Missing", "Defaultzombielevel"), "Defaultzombielevel");
    EXPECT_EQ(ini.ReadString("Mapinfo", "Quoted", ""), "a b");
    // Numbers follow the same syntax as TryStrToInt, so 0x10 and $10 both read as 16. Text that
    // does not convert, "abc" or an empty value, falls back to the caller's default.
    EXPECT_EQ(ini.ReadInteger("Mapinfo", "ZombieCount1", 30), 16);
    EXPECT_EQ(ini.ReadInteger("Mapinfo", "ZombieCount2", 20), 20);
    EXPECT_EQ(ini.ReadInteger("Mapinfo", "ZombieCount3", 10), 16);
    EXPECT_EQ(ini.ReadInteger("Mapinfo", "Mapname", 7), 7);
    // The value is 16, so a number other than 1 counts as true as well.
    EXPECT_TRUE(ini.ReadBool("Mapinfo", "ZombieCount1", false));
    EXPECT_FALSE(ini.ReadBool("Objects", "None", false));
    EXPECT_TRUE(ini.ValueExists("objects", "OBJECT0"));
    EXPECT_EQ(ini.ReadSection("Objects"), std::vector<std::string>{"Object0"});
    // A file that cannot be found behaves as an empty one: reads give the default and nothing is
    // thrown.
    EXPECT_EQ(IniFile("/nonexistent/x.ini").ReadInteger("a", "b", 3), 3);
}

TEST(PlatformRandom, SeededAndBounded)
{
    SetRandSeed(12345);
    std::vector<int32_t> first;
    for (int i = 0; i < 100; ++i)
        first.push_back(Random(10));
    // Setting the same seed again must restart the sequence from its first number, whatever was
    // drawn in between.
    SetRandSeed(12345);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(Random(10), first[static_cast<size_t>(i)]);
    for (int32_t v : first) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
    // A zero or negative bound leaves no number to choose from; the answer is then 0.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    for (int i = 0; i < 1000; ++i) {
        // The bound lies beyond 32 bits, so the 1 must be widened before the shift; shifting a
        // plain int by 40 is undefined.
        int64_t big = Random64(int64_t{1} << 40);
        EXPECT_GE(big, 0);
        EXPECT_LT(big, int64_t{1} << 40);
        double unit = RandomUnit();
        EXPECT_GE(unit, 0.0);
        EXPECT_LT(unit, 1.0);
    }
}

// A source set takes the clock's place until it is taken away again.
TEST(PlatformRandom, RandomizeTakesItsSeedsFromTheSourceSet)
{
    static uint32_t made = 0;
    SetRandomizeSource([] { return 1000 + made++; });
    Randomize();
    EXPECT_EQ(GetRandSeed(), 1000u);
    Randomize();
    EXPECT_EQ(GetRandSeed(), 1001u);
    SetRandomizeSource(nullptr);
    made = 0;
    Randomize();
    EXPECT_EQ(made, 0u);
}

TEST(PlatformMessageBox, RecordingSinkTakesEveryBox)
{
    ScopedRecordingMessageBoxes boxes;
    ShowMessageBox("Error", "Critical error: x", MessageBoxKind::mkError, MessageBoxButtons::mbOkCancel);
    // An assertion that ends the test, because the lines below index Shown and would read past an
    // empty vector.
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Critical error: x");
    EXPECT_EQ(boxes.Shown[0].Buttons, MessageBoxButtons::mbOkCancel);
}

// The system's box runs in a child process, as SDL's does; when the game is killed or
// terminated while the box waits, the box's process must end too (and with it its window).
TEST(PlatformMessageBox, ABoxInAChildProcessEndsWithTheGame)
{
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // orphans come here, so their end is seen
    // SIGKILL cannot be caught, so a handler in the game could not end the box; SIGTERM covers the
    // ordinary request to stop.
    for (int signal : {SIGKILL, SIGTERM}) {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t game = fork();
        ASSERT_GE(game, 0);
        if (game == 0) {
            RunBoundToProcess([&] {
                const pid_t box = fork();
                if (box == 0) {
                    // The pid tells the test which process to watch, and its arrival shows that
                    // the box is running, so the signal is not sent too early.
                    const pid_t self = getpid();
                    (void)!write(channel[1], &self, sizeof self);
                    pause(); // waits for a user who never comes
                    _exit(0);
                }
                // The game blocks here for as long as the box is open, so the signal finds it in
                // the middle of its wait.
                waitpid(box, nullptr, 0);
            });
            _exit(0);
        }
        pid_t box = 0;
        ASSERT_EQ(read(channel[0], &box, sizeof box), ssize_t(sizeof box));
        close(channel[0]);
        close(channel[1]);
        kill(game, signal);
        // The game has to be gone before the box is waited for. Until then the box is not this
        // process's child, and waitpid on it would return -1, which would also end the loop below.
        ASSERT_EQ(waitpid(game, nullptr, 0), game);
        int status = 0;
        pid_t ended = 0;
        // WNOHANG gives 0 while the box still runs. With 500 rounds of 10 ms the test waits about
        // five seconds before it gives up.
        for (int wait = 0; wait < 500 && ended == 0; ++wait) {
            ended = waitpid(box, &status, WNOHANG);
            if (ended == 0)
                usleep(10000);
        }
        // A box that survived is killed and reaped so that a failing run leaves no process behind.
        // Both ended and status stay 0, so the expectations below still fail.
        if (ended == 0) {
            kill(box, SIGKILL);
            waitpid(box, nullptr, 0);
        }
        EXPECT_EQ(ended, box) << "the box outlived the game (signal " << signal << ")";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << signal;
    }
    // The setting belongs to the whole process and would otherwise hold for the tests that run
    // after this one.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(PlatformApplication, IdleSpinsWhileAskedAndExceptionsGoOn)
{
    ScopedRecordingMessageBoxes boxes;
    Application& app = Application::Instance();
    app.Title = "Morvale";
    // The application object is shared by the tests of this process, so a terminate request left
    // by an earlier one has to be dropped before Run.
    app.ClearTerminate();
    int idles = 0;
    // Pass 1 asks for another at once through done. Passes 2 and 3 throw before they reach that
    // line, so each posts an event first to end the wait. Passes 4 and 5 spin again, and pass 6
    // terminates.
    app.OnIdle = [&](bool& done) {
        ++idles;
        if (idles == 2) {
            app.PostUserEvent(8); // wakes the wait that follows a failed idle pass
            throw std::runtime_error("boom");
        }
        if (idles == 3) {
            app.PostUserEvent(9);
            throw 3; // no message of its own: still shown, and the loop goes on
        }
        done = false;
        if (idles == 6)
            app.Terminate();
    };
    int pumped = 0;
    int id = app.AddEventListener([&](const SDL_Event& e) {
        // Other SDL events may be in the queue too, so only those of the application's own type
        // are counted.
        if (e.type == app.UserEventType())
            ++pumped;
    });
    app.PostUserEvent(7);
    app.ProcessMessages(); // delivers the event, never idles
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(idles, 0);
    app.Run();
    EXPECT_EQ(idles, 6);
    // One box for each throwing pass, in order; the title serves as the caption.
    ASSERT_EQ(boxes.Shown.size(), 2u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Morvale");
    EXPECT_EQ(boxes.Shown[0].Text, "boom");
    EXPECT_EQ(boxes.Shown[1].Text, "Unknown exception");
    // The listener and the idle handler capture locals of this test by reference, so neither may
    // stay registered once it returns.
    app.RemoveEventListener(id);
    app.OnIdle = nullptr;
    app.ClearTerminate();
}

// Children for the stop-signal test: SDL's events up and the second-signal way out set,
// then a loop that runs in order, or one that hangs and never reads an event.
namespace
{
int StopSignalChild(bool hung)
{
    if (SDL_Init(SDL_INIT_EVENTS) != 0)
        return 2;
    EndOnSecondStopSignal();
    std::printf("ready\n");
    std::fflush(stdout);
    if (hung)
        for (;;)
            pause();
    Application& app = Application::Instance();
    app.OnIdle = [](bool& done) { done = false; };
    app.Run();
    SDL_Quit();
    return 0;
}
const TestSupport::Scenario kRunningChild("PlatformApplication.Running", [] { return StopSignalChild(false); });
const TestSupport::Scenario kHungChild("PlatformApplication.Hung", [] { return StopSignalChild(true); });
}

TEST(PlatformApplication, TheFirstStopSignalQuitsInOrderTheSecondAtOnce)
{
    using namespace std::chrono_literals;
    for (int signal : {SIGTERM, SIGINT}) {
        TestSupport::ChildProcess running(TestSupport::ScenarioCommand("PlatformApplication.Running"),
                                          TestSupport::EnvironmentWithout({}));
        ASSERT_TRUE(running.WaitForOutput("ready", 10s)) << running.Output();
        running.Signal(signal);
        std::optional<int> status = running.WaitForExit(5s);
        ASSERT_TRUE(status) << signal;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << signal; // the loop's quit event

        TestSupport::ChildProcess hung(TestSupport::ScenarioCommand("PlatformApplication.Hung"),
                                       TestSupport::EnvironmentWithout({}));
        ASSERT_TRUE(hung.WaitForOutput("ready", 10s)) << hung.Output();
        hung.Signal(signal);
        EXPECT_FALSE(hung.WaitForExit(300ms)) << signal; // the quit event waits for a loop that never comes
        hung.Signal(signal);
        status = hung.WaitForExit(5s);
        ASSERT_TRUE(status) << "a second signal did not end a hung process: " << signal;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal) << signal;
    }
}

TEST(PlatformComponent, OwnerDestroysAndNotifies)
{
    struct Probe : TComponent
    {
        Probe(TComponent* owner, int& inserts, int& destroyed)
            : TComponent(owner), Inserts(inserts), Destroyed(destroyed)
        {}
        ~Probe() override { ++Destroyed; }
        // Only insertions are counted; removal notices sent during destruction add 0.
        void Notification(TComponent*, TOperation op) override { Inserts += op == TOperation::opInsert; }
        int& Inserts;
        int& Destroyed;
    };
    // The probes hold references to these counters, so they are declared outside the block in
    // which the owner dies and can be read after it.
    int inserts = 0, destroyed = 0;
    {
        TComponent owner(nullptr);
        // The owner deletes the probe; freeing it here as well would destroy it twice.
        new Probe(&owner, inserts, destroyed);
        new Probe(&owner, inserts, destroyed);
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(inserts, 1); // the first hears of the second; one under construction hears nothing
        // An index past the last component gives null rather than an error.
        EXPECT_EQ(owner.GetComponent(5), nullptr);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(PlatformStartupHeap, HoldsTheBlockUntilReleasedOnce)
{
    {
        StartupHeap heap(size_t(4) << 20);
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
        EXPECT_TRUE(heap.Holding()); // sanitizers' allocators take no glibc settings
#endif
        heap.Release();
        EXPECT_FALSE(heap.Holding());
        heap.Release();
    }
    StartupHeap unreleased(size_t(1) << 20); // its worker is joined and the block freed at the end
    StartupHeap none(0);
    EXPECT_FALSE(none.Holding());
}
