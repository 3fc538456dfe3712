#include "TestSupport.h"

#include <fstream>
#include <random>
#include <stdexcept>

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
}
