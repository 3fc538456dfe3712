/*
 * Gives tests scratch folders, a file size limit and child processes. For sound, Scenario objects
 * register functions by name, RecordScenario starts this same program again with flags, and
 * RunScenarioFromCommandLine finds and runs the function there. PassOnXvfb also reruns the
 * program, with a test filter and an environment variable naming the X server, which TestDisplay
 * reads in the child. ChildProcess collects a program's two output streams through one pipe, which
 * is read only while a caller waits.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace TestSupport
{
std::string FixtureDir() { return std::string(MORVALE_FIXTURE_DIR) + "/"; }

std::string GameDataDir() { return std::string(MORVALE_SOURCE_DIR) + "/Data/"; }

ScratchDir::ScratchDir()
{
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("morvale-test-" + std::to_string(rd()));
        // False means that the folder exists already, perhaps from another test process, so
        // another number is tried. Other errors throw.
        if (std::filesystem::create_directory(candidate)) {
            Root = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a scratch folder");
}

ScratchDir::~ScratchDir()
{
    std::error_code ec;
    // With an error code the call reports failure without throwing, which a destructor must not
    // do; a folder that cannot be removed is left behind.
    std::filesystem::remove_all(Root, ec);
}

void ScratchDir::Write(const std::string& relative, const std::string& content) const
{
    auto target = Root / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out << content;
}

FileSizeLimit::FileSizeLimit(uint64_t bytes)
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is changed. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again in the destructor.
    Previous = limit.rlim_cur;
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with EFBIG, which the tested code can see.
    PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        throw std::runtime_error("cannot limit the file size");
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = Previous;
    setrlimit(RLIMIT_FSIZE, &limit);
    // Put back after the limit is raised, so the low limit never meets the default handler.
    std::signal(SIGXFSZ, PreviousHandler);
}

namespace
{
constexpr const char* kScenarioFlag = "--morvale-scenario=";
constexpr const char* kWaveFlag = "--morvale-wave=";

std::map<std::string, ScenarioFunction>& Scenarios()
{
    // Made on first use, so Scenario constructors that run during static initialisation find the
    // map ready in whatever order the files are initialised.
    static std::map<std::string, ScenarioFunction> scenarios;
    return scenarios;
}

std::string FlagValue(int argc, char** argv, const char* flag)
{
    // Starts after the program's name. A flag with nothing behind it gives the same empty string
    // as no flag.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return argv[i] + std::strlen(flag);
    return {};
}

// OpenAL Soft's configuration for the child: the wave back end writing the file.
void UseWaveOutput(const std::string& wavePath)
{
    const std::string config = wavePath + ".conf";
    std::ofstream out(config);
    out << "[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\n[wave]\nfile=" << wavePath
        << "\n";
    // Closed here so that the whole text is in the file before OpenAL reads it.
    out.close();
    // Replaces the null driver that main sets, so it has to come after that and before the
    // scenario opens OpenAL.
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", config.c_str(), 1);
}
}

// A second scenario with the same name replaces the first.
Scenario::Scenario(const char* name, ScenarioFunction run) { Scenarios()[name] = run; }

int RecordScenario(const std::string& name, const std::string& wavePath)
{
    // The link names the running program, whatever argv[0] or the working folder is.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string scenario = kScenarioFlag + name, wave = kWaveFlag + wavePath;
    char* arguments[] = {self.data(), scenario.data(), wave.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return -1;
    int status = 0;
    // A child ended by a signal gives -1, like one that did not start; otherwise the result is its
    // exit code, 127 for an unknown scenario.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int RunScenarioFromCommandLine(int argc, char** argv, bool& ran)
{
    const std::string name = FlagValue(argc, argv, kScenarioFlag);
    ran = !name.empty();
    if (!ran)
        return 0;
    const std::string wave = FlagValue(argc, argv, kWaveFlag);
    if (!wave.empty())
        UseWaveOutput(wave);
    auto found = Scenarios().find(name);
    return found == Scenarios().end() ? 127 : found->second();
}

namespace
{
constexpr const char* kDisplayVariable = "MORVALE_TEST_DISPLAY";
constexpr int kServerStartMs = 20000;

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The texts as a null-ended array for exec (they must outlive it).
std::vector<char*> Pointers(const std::vector<std::string>& texts)
{
    // The cast only fits exec's parameter type. The pointers lead into the strings' own buffers,
    // so the strings must not change either.
    std::vector<char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// Spawns a program with its output (both streams) in a file; -1 when it cannot start.
pid_t Spawn(const std::vector<std::string>& arguments, char** environment, const std::string& outputPath)
{
    std::vector<char*> argv = Pointers(arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order added: stderr becomes a copy of the opened stdout, so both
    // share one file position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t child = -1;
    // The p variant searches PATH, so a bare "Xvfb" is found. The error is the return value, not
    // errno.
    const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environment);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : child;
}

// Asks with SIGTERM, waits up to about 5 seconds (500 times 10 ms), then kills. Each path waits
// for the child, so no zombie stays. A pid of 0 or less must not reach kill, which would then
// signal a whole group of processes.
void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}
}

XServer::XServer()
{
    int fds[2];
    // Close-on-exec keeps both ends out of spawned programs. It is lifted below for the write end
    // alone, because Xvfb must inherit the descriptor whose number it gets as an argument.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        Why = "no pipe";
        return;
    }
    fcntl(fds[1], F_SETFD, 0); // the server writes its display number here
    const std::string log = (std::filesystem::temp_directory_path() / "morvale-xvfb-XXXXXX").string();
    std::vector<char> logName(log.begin(), log.end());
    logName.push_back('\0');
    // Fills in the X's in place, so it needs a writable, null-ended array. The file is closed
    // again because Spawn opens it by name.
    const int logFile = mkstemp(logName.data());
    if (logFile >= 0)
        close(logFile);
    Pid = Spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        environ, logName.data());
    // While this copy stayed open, a server that died would give no end of file, and the loop
    // below would wait out its 20 seconds.
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerStartMs);
    char c = 0;
    while (Pid > 0 && std::chrono::steady_clock::now() < until) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // The timeout is at least 1 ms because poll takes a negative one as endless. Bytes come
        // singly: "99" and a newline leave 99 in number and stop the loop.
        if (poll(&wait, 1, int(std::max<long>(left.count(), 1))) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    // Only the newline shows that the number is complete; digits cut off by a timeout or a dead
    // server do not count.
    if (Pid > 0 && c == '\n' && !number.empty()) {
        Name = ":" + number;
    } else {
        // Pid becomes -1, so the destructor has nothing to stop. The server is ended before its
        // log is read, so the log is complete.
        Stop(std::exchange(Pid, -1));
        const std::string said = ReadWhole(logName.data());
        Why = said.empty() ? "Xvfb is not installed or did not start" : "Xvfb said: " + said.substr(0, 400);
    }
    // A running server keeps writing to its open log; the removed file's space is freed when the
    // last descriptor closes.
    std::filesystem::remove(logName.data());
}

XServer::~XServer() { Stop(Pid); }

const char* TestDisplay() { return std::getenv(kDisplayVariable); }

void PassOnXvfb(const std::string& filter)
{
    // The child has the variable set, so a calling test that runs there skips and does not start
    // servers and children without end.
    if (TestDisplay() != nullptr)
        GTEST_SKIP() << "runs on the test display already";
    XServer server;
    if (server.Display().empty())
        GTEST_SKIP() << "Xvfb cannot be started, so nothing ran in an X11 window: " << server.Error();
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, kDisplayVariable, std::strlen(kDisplayVariable)) != 0)
            variables.emplace_back(*variable);
    variables.push_back(std::string(kDisplayVariable) + "=" + server.Display());
    std::vector<char*> environment;
    // Taken only after the last variable is added, since a growing vector may move the strings and
    // their characters.
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    ScratchDir scratch;
    const std::string outputPath = (scratch.Path() / "output.txt").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Colour codes would come between "[  PASSED  ]" and the count and defeat the search below.
    const pid_t child = Spawn({self, "--gtest_filter=" + filter, "--gtest_color=no"}, environment.data(), outputPath);
    // A failed ASSERT returns from this function; the server and the scratch folder are still
    // cleaned up by their destructors.
    ASSERT_GT(child, 0) << "the test program cannot be started again";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string output = ReadWhole(outputPath);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended abnormally:\n" << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    std::smatch passed;
    // A filter that matches no test can also exit with 0, so the summary has to show a count above
    // zero: "[  PASSED  ] 3 tests." gives 3.
    EXPECT_TRUE(std::regex_search(output, passed, std::regex(R"(\[  PASSED  \] ([0-9]+) test)")) &&
                std::stoi(passed[1]) > 0)
        << "no test ran on " << server.Display() << ":\n"
        << output;
    // A skip in the child fails the caller, so the filter must leave out tests that call
    // PassOnXvfb themselves.
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;
}

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made by dup2 are not close-on-exec, so the child keeps stdout and stderr while
    // the pipe's original ends close in it.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t child = 0;
    // Needs a path in argv[0], since PATH is not searched here, unlike in Spawn.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        Id = child;
    posix_spawn_file_actions_destroy(&actions);
    // Without this the pipe would never report its end, because the parent would still hold a
    // write end.
    close(ends[1]);
    Pipe = ends[0];
}

ChildProcess::~ChildProcess()
{
    // Once Status is set the child has been waited for, and its number may belong to another
    // process, so it must not be signalled.
    if (Started() && !Status) {
        kill(Id, SIGKILL);
        waitpid(Id, nullptr, 0);
    }
    if (Pipe >= 0)
        close(Pipe);
}

void ChildProcess::Signal(int signal) const
{
    if (Started() && !Status)
        kill(Id, signal);
}

void ChildProcess::ReadSome(int milliseconds)
{
    pollfd ready{Pipe, POLLIN, 0};
    if (Pipe < 0 || poll(&ready, 1, milliseconds) <= 0)
        return;
    char buffer[4096];
    const ssize_t got = read(Pipe, buffer, sizeof buffer);
    if (got > 0)
        Text.append(buffer, static_cast<size_t>(got));
    else if (got == 0 && Status) {
        // End of file after the exit means no more output can come; -1 ends the drain loop in
        // WaitForExit and keeps the destructor from closing the pipe twice.
        close(Pipe);
        Pipe = -1;
    } else if (got == 0) {
        // Poll reports a closed pipe as ready at once, so without this sleep the callers' loops
        // would spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); // closed, still running
    }
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    // Searches all of Text, so output read before this call counts, and so does a match split over
    // two reads.
    while (Text.find(text) == std::string::npos && std::chrono::steady_clock::now() < end)
        ReadSome(10);
    return Text.find(text) != std::string::npos;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (Started() && !Status) {
        int status = 0;
        if (waitpid(Id, &status, WNOHANG) == Id)
            Status = status;
        else if (std::chrono::steady_clock::now() >= end)
            break;
        // Reading while waiting is needed: a child that fills the pipe blocks in its write and
        // would never exit.
        ReadSome(10);
    }
    // What the child wrote last is in the pipe already.
    for (int left = 0; Status && Pipe >= 0 && left < 100; ++left)
        ReadSome(0);
    // Empty after a timeout, with the child left running. Otherwise it is the raw value from
    // waitpid, to be taken apart with WIFEXITED and WEXITSTATUS.
    return Status;
}

std::vector<std::string> EnvironmentWithout(std::initializer_list<const char*> names)
{
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool drop = false;
        for (const char* name : names) {
            const size_t length = std::strlen(name);
            // The "=" must follow directly, so dropping "PATH" keeps "PATHS=x". That character is
            // read only after the name has matched, so it lies within the string.
            drop = drop || (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=');
        }
        if (!drop)
            kept.emplace_back(*entry);
    }
    return kept;
}

std::vector<std::string> ScenarioCommand(const std::string& name)
{
    // Carries no wave flag, so the scenario runs on the null driver from main and no recording is
    // written.
    return {std::filesystem::read_symlink("/proc/self/exe").string(), kScenarioFlag + name};
}
}
