#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <thread>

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
    Previous = limit.rlim_cur;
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
    std::signal(SIGXFSZ, PreviousHandler);
}

namespace
{
constexpr const char* kScenarioFlag = "--morvale-scenario=";
constexpr const char* kWaveFlag = "--morvale-wave=";

std::map<std::string, ScenarioFunction>& Scenarios()
{
    static std::map<std::string, ScenarioFunction> scenarios;
    return scenarios;
}

std::string FlagValue(int argc, char** argv, const char* flag)
{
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
    out.close();
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", config.c_str(), 1);
}
}

Scenario::Scenario(const char* name, ScenarioFunction run) { Scenarios()[name] = run; }

int RecordScenario(const std::string& name, const std::string& wavePath)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string scenario = kScenarioFlag + name, wave = kWaveFlag + wavePath;
    char* arguments[] = {self.data(), scenario.data(), wave.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) != 0)
        return -1;
    int status = 0;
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

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        Id = child;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    Pipe = ends[0];
}

ChildProcess::~ChildProcess()
{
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
        close(Pipe);
        Pipe = -1;
    } else if (got == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); // closed, still running
    }
}

bool ChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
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
        ReadSome(10);
    }
    // What the child wrote last is in the pipe already.
    for (int left = 0; Status && Pipe >= 0 && left < 100; ++left)
        ReadSome(0);
    return Status;
}

std::vector<std::string> EnvironmentWithout(std::initializer_list<const char*> names)
{
    std::vector<std::string> kept;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool drop = false;
        for (const char* name : names) {
            const size_t length = std::strlen(name);
            drop = drop || (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=');
        }
        if (!drop)
            kept.emplace_back(*entry);
    }
    return kept;
}

std::vector<std::string> ScenarioCommand(const std::string& name)
{
    return {std::filesystem::read_symlink("/proc/self/exe").string(), kScenarioFlag + name};
}
}
