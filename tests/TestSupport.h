// Helpers shared by the test programs: fixture paths, scratch folders, scenarios that run in
// a fresh copy of the test program whose sound is recorded, an X server of the tests' own,
// and child processes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport
{
// Folder of the committed test fixtures (tests/Fixtures), with a trailing '/'.
std::string FixtureDir();

// The repository's own game data folder (Data/), with a trailing '/'.
std::string GameDataDir();

// A fresh, empty folder under the system temp folder; removed when the object dies.
class ScratchDir
{
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& Path() const { return Root; }
    // Path as text with a trailing '/'.
    std::string Str() const { return Root.string() + "/"; }
    // Writes a file (creating parent folders) below the scratch folder.
    void Write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path Root;
};

// While it lives, no file of this process grows past bytes (writes beyond fail with EFBIG
// instead of raising SIGXFSZ): a disk that fills in the middle of a write.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    uint64_t Previous = 0;
    void (*PreviousHandler)(int) = nullptr;
};

// A scenario: code that plays something and returns 0 when it got as far as it should.
// It runs in a child process (RecordScenario), never inside the test that asks for it,
// because OpenAL Soft picks its back end once per process and the test programs use the
// null one.
using ScenarioFunction = int (*)();

// Registers a scenario under a name (a static object in the test source).
class Scenario
{
public:
    Scenario(const char* name, ScenarioFunction run);
};

// Runs the scenario in a copy of this test program with OpenAL Soft's wave back end (44100
// Hz, 16-bit stereo) writing into wavePath. The child's exit code: the scenario's result,
// 127 for an unknown scenario, -1 when it could not be started or did not end normally.
int RecordScenario(const std::string& name, const std::string& wavePath);

// In the child: runs the scenario named on the command line after setting up the wave
// back end and returns its result; ran is False when the command line names none.
int RunScenarioFromCommandLine(int argc, char** argv, bool& ran);

// An X server of its own (Xvfb, on the first free display number), stopped when the object dies.
class XServer
{
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N" once the server is up; empty when it could not be started, and Error says why.
    const std::string& Display() const { return Name; }
    const std::string& Error() const { return Why; }

private:
    int Pid = -1;
    std::string Name, Why;
};

// The X server this run draws on: set only in a child of PassOnXvfb (null elsewhere).
const char* TestDisplay();

// For the tests that must also hold in a real X11 window: runs the tests of this program that
// the GoogleTest filter names in a child on SDL's X11 driver, on an X server of its own. The
// calling test fails when the child fails or runs no test, and is skipped, saying why, only when
// no X server can be started (or when it already runs on one).
void PassOnXvfb(const std::string& filter);

// A program run in a child process with its standard output and error in one pipe; killed
// and reaped if it still runs when the object dies.
class ChildProcess
{
public:
    // arguments[0] is the program's path.
    ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return Id > 0; }
    void Signal(int signal) const;
    // Reads what the child writes until it holds text; false when the time runs out first.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // The child's wait status once it has ended; nullopt while it still runs after timeout.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
    const std::string& Output() const { return Text; }

private:
    void ReadSome(int milliseconds);
    pid_t Id = -1;
    int Pipe = -1;
    std::optional<int> Status;
    std::string Text;
};

// This process's environment without the given variables, as NAME=VALUE entries.
std::vector<std::string> EnvironmentWithout(std::initializer_list<const char*> names);
// The command line that runs a scenario (Scenario) in a copy of this test program, with no
// sound recorded.
std::vector<std::string> ScenarioCommand(const std::string& name);
}
