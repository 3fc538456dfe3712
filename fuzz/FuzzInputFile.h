// One fuzz input as a file, for the readers that open files by name: the same file of
// this process is rewritten for every input and removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

class FuzzInputFile
{
public:
    explicit FuzzInputFile(const char* extension)
        : Path((std::filesystem::temp_directory_path() / ("morvale-fuzz-" + std::to_string(getpid()) + extension))
                   .string())
    {}
    ~FuzzInputFile()
    {
        std::error_code ignored;
        std::filesystem::remove(Path, ignored);
    }
    FuzzInputFile(const FuzzInputFile&) = delete;
    FuzzInputFile& operator=(const FuzzInputFile&) = delete;

    // Writes the input and returns the file's path.
    const std::string& Write(const uint8_t* data, size_t size)
    {
        std::ofstream(Path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        return Path;
    }

private:
    std::string Path;
};
