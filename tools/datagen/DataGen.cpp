// datagen entry point and the file writer shared by every aspect.
// Usage: datagen <data folder> [--preview <folder>]
#include "DataGen.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace DataGen
{
// Builds one Output over the data folder, hands it to a table of writers one after another, then
// draws the scene preview and reports time and file count. Bytes, Jpg and Tga resolve their paths
// through Prepare, which also counts them; Text and Copy end in Bytes. A failed write or
// unreadable source prints a message and sets a flag that stays set, so the run goes on and main
// turns the flag into the exit code.
const char* const kFontSource = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// The font's licence travels with the generator: documentation folders may be left out of a system.
const char* const kFontLicence = DATAGEN_SOURCE_DIR "/FontLicence.txt";

Output::Output(std::string root, std::string previewDir) : Root(std::move(root)), PreviewDir(std::move(previewDir)) {}

// Counts before anything is opened, so FileCount includes files whose write then fails.
std::string Output::Prepare(const std::string& relative)
{
    std::filesystem::path path = std::filesystem::path(Root) / relative;
    std::error_code ec;
    // The error code stops this from throwing; a folder that could not be made shows up as a
    // failed write in the caller.
    std::filesystem::create_directories(path.parent_path(), ec);
    ++Files;
    return path.string();
}

void Output::Text(const std::string& relative, const std::string& content)
{
    Bytes(relative, std::vector<uint8_t>(content.begin(), content.end()));
}

void Output::Bytes(const std::string& relative, const std::vector<uint8_t>& content)
{
    std::ofstream file(Prepare(relative), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // A failed open leaves the stream in a failed state and turns the write into a no-op, so one
    // test covers both.
    if (!file) {
        std::fprintf(stderr, "datagen: cannot write %s\n", relative.c_str());
        Failure = true;
    }
}

void Output::Jpg(const std::string& relative, const Canvas& picture, int quality)
{
    if (!picture.WriteJpg(Prepare(relative), quality)) {
        std::fprintf(stderr, "datagen: cannot write %s\n", relative.c_str());
        Failure = true;
    }
    Preview(relative, picture);
}

void Output::Tga(const std::string& relative, const Canvas& picture)
{
    if (!picture.WriteTga(Prepare(relative))) {
        std::fprintf(stderr, "datagen: cannot write %s\n", relative.c_str());
        Failure = true;
    }
    Preview(relative, picture);
}

// Returns before Bytes when the source cannot be opened, so no empty file is created or counted.
void Output::Copy(const std::string& source, const std::string& relative)
{
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "datagen: cannot read %s\n", source.c_str());
        Failure = true;
        return;
    }
    std::vector<uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Bytes(relative, content);
}

void Output::Preview(const std::string& name, const Canvas& picture) const
{
    if (PreviewDir.empty())
        return;
    // Flattens the path into one name: "Player/stand01.tga" is saved as "Player_stand01.tga.png".
    std::string flat = name;
    for (char& c : flat)
        if (c == '/')
            c = '_';
    std::filesystem::create_directories(PreviewDir);
    picture.WritePng(PreviewDir + "/" + flat + ".png");
}
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: datagen <data folder> [--preview <folder>]\n");
        return 2;
    }
    std::string preview;
    // The option counts just as the second argument with a folder after it; otherwise preview
    // stays empty and Preview returns at once.
    if (argc >= 4 && std::string(argv[2]) == "--preview")
        preview = argv[3];
    auto start = std::chrono::steady_clock::now();
    DataGen::Output out(argv[1], preview);
    const struct
    {
        const char* Name;
        void (*Write)(DataGen::Output&);
    } aspects[] = {{"text files", DataGen::WriteTextFiles}, {"figures", DataGen::WriteFigures},
                   {"levels", DataGen::WriteLevels},        {"menus", DataGen::WriteMenus},
                   {"sounds", DataGen::WriteSounds},        {"media", DataGen::WriteMedia},
                   {"world", DataGen::WriteWorld},          {"scripts", DataGen::WriteScripts}};
    for (const auto& aspect : aspects) {
        auto begin = std::chrono::steady_clock::now();
        aspect.Write(out);
        std::printf("datagen: %-10s %.1f s\n", aspect.Name,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    // Reads what the writers left in the root, so it has to follow the loop.
    DataGen::WriteScenePreview(out, argv[1]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("datagen: %d files written to %s in %.1f s\n", out.FileCount(), argv[1], seconds);
    return out.Failed() ? 1 : 0;
}
