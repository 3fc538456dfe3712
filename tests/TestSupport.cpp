#include "TestSupport.h"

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
    UseWaveOutput(FlagValue(argc, argv, kWaveFlag));
    auto found = Scenarios().find(name);
    return found == Scenarios().end() ? 127 : found->second();
}
}
