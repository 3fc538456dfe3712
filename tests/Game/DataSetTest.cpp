// The committed data set under Data/: every name the game and its files use resolves (one
// folder per name, letters compared without case), collision images decode to the four pure
// class colours in the right orientation, figures fit their frames, sounds are mono PCM,
// and the meshes, material, animation lists, levels and maps read as their formats say.
#include "D3DXImage.h"
#include "Main.h"
#include "TestSupport.h"
#include "VexelMedia.h"

#include <gtest/gtest.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// Folds just the ASCII letters by hand, so the result does not depend on the locale and the bytes
// of other characters pass through unchanged.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Resolves a game name ("Data\Textures\x.tga", relative to the game folder) the way the
// game does: '\' becomes '/', each component matched without regard to letter case.
std::optional<fs::path> Resolve(const std::string& gameName)
{
    // Game names begin with "Data", so the walk starts in the folder that holds it. For a path
    // such as "game/Data/", the first parent_path() merely drops the trailing separator and the
    // second one drops "Data".
    fs::path at = fs::path(TestSupport::GameDataDir()).parent_path().parent_path();
    std::string name = gameName;
    std::replace(name.begin(), name.end(), '\\', '/');
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        // A leading or doubled separator gives an empty part; skipping it keeps the walk in the
        // same folder.
        if (part.empty())
            continue;
        // The scan does not stop at a match, so with two names that differ in case the one listed
        // last would win, and directory order is unspecified. If the path so far is a plain file,
        // nothing is scanned and the name counts as missing.
        std::optional<fs::path> found;
        if (fs::is_directory(at))
            for (const auto& entry : fs::directory_iterator(at))
                if (Lower(entry.path().filename().string()) == Lower(part))
                    found = entry.path();
        if (!found)
            return std::nullopt;
        at = *found;
    }
    return at;
}

// Binary mode keeps the bytes exact, which the image and sound checks depend on. A file that
// cannot be opened reads as an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Accepts both LF and CRLF text by dropping one trailing '\r' per line. Blank lines inside the
// text are kept as empty strings, so callers skip them themselves; a final line break adds no
// extra line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    std::stringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A name that does not resolve gives the same empty string as an empty file, so callers check the
// size or the content of what they get.
std::string ReadName(const std::string& gameName)
{
    auto path = Resolve(gameName);
    return path ? ReadFile(*path) : std::string();
}

// A small INI reader: sections and keys without case, values as written.
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// Nothing is trimmed: "a = 1" is stored as key "a " with value " 1". A repeated key keeps its last
// value, keys ahead of the first header go into the section "", and lines with neither a header
// nor '=' are ignored.
Ini ReadIni(const std::string& text)
{
    Ini ini;
    std::string section;
    for (const std::string& line : Lines(text)) {
        // The size test comes first because front() and back() must not be called on an empty
        // line.
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            section = Lower(line.substr(1, line.size() - 2));
            // Naming the section creates it, so a header without keys still leaves an entry in the
            // map.
            ini[section];
        } else if (auto eq = line.find('='); eq != std::string::npos) {
            // The split is at the first '=', so a value may itself contain more of them.
            ini[section][Lower(line.substr(0, eq))] = line.substr(eq + 1);
        }
    }
    return ini;
}

// n & (n - 1) clears the lowest set bit, which leaves 0 when there was a single one: 8 & 7 is 0,
// but 12 & 11 is 8. The test n > 0 rejects zero and negative sizes.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Pixels are four bytes each, R, G, B, A, packed without row padding and with the top row first.
// At() checks no bounds, so callers keep x and y inside. In a picture 4 wide, At(2, 1) points at
// byte (1 * 4 + 2) * 4 = 24.
struct Image
{
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    const uint8_t* At(int x, int y) const { return &Rgba[(static_cast<size_t>(y) * Width + x) * 4]; }
};

// Empty both when the name does not resolve and when the file cannot be decoded. Four channels are
// requested whatever the file stores, so a JPEG arrives with alpha 255.
std::optional<Image> LoadImage(const std::string& gameName)
{
    auto path = Resolve(gameName);
    if (!path)
        return std::nullopt;
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path->string().c_str(), &image.Width, &image.Height, &channels, 4);
    if (!pixels)
        return std::nullopt;
    // The pixels are copied into the vector, so the buffer owned by stb_image can be freed before
    // returning.
    image.Rgba.assign(pixels, pixels + static_cast<size_t>(image.Width) * image.Height * 4);
    stbi_image_free(pixels);
    return image;
}

// -1 for a pixel that matches no class.
int Classify(const uint8_t* p)
{
    // The wide margins absorb JPEG noise: (210, 10, 5) is still 1. Values from 32 to 200 belong to
    // no class, so (120, 0, 0) gives -1, as does white. Alpha is not looked at.
    int r = p[0], g = p[1], b = p[2];
    if (r < 32 && g < 32 && b < 32)
        return 0;
    if (r > 200 && g < 32 && b < 32)
        return 1;
    if (g > 200 && r < 32 && b < 32)
        return 2;
    if (b > 200 && r < 32 && g < 32)
        return 3;
    return -1;
}

// A picture placed in the world with (X, Y) as its lower left corner and y growing upwards.
// Collision is empty when the image could not be loaded, and ClassAt() then answers 0 just as for
// free space, so the tests assert Collision before they trust a 0.
struct WorldSprite
{
    std::string Texture;
    int X, Y, Z, W, H;
    std::optional<Image> Collision;

    // The game's lookup: mirrored columns, top row at the top edge, halves to even, clamped.
    int ClassAt(float x, float y) const
    {
        // The bounds are inclusive, so a point exactly on the right or top edge still belongs to
        // the sprite.
        if (Z > 1 || Z < -1 || x < X || x > X + W || y < Y || y > Y + H || !Collision)
            return 0;
        // x and y are floats, so these are float divisions although W and H are integers; u and v
        // run from 0 to 1.
        float u = (x - X) / W, v = (y - Y) / H;
        // With W = 100 and an image 4 wide, x = 30 gives u = 0.3 and 0.7 * 4 = 2.8, hence column
        // 3. In the default rounding mode a half goes to the even neighbour: 2.5 becomes 2, 3.5
        // becomes 4.
        int column = static_cast<int>(std::nearbyint((1 - u) * Collision->Width));
        int row = static_cast<int>(std::nearbyint((1 - v) * Collision->Height));
        // At x = X the product is the full width, one past the last column, so the clamp is needed
        // to keep At() inside the image; the row has the same edge case at y = Y.
        column = std::clamp(column, 0, Collision->Width - 1);
        row = std::clamp(row, 0, Collision->Height - 1);
        return Classify(Collision->At(column, row));
    }
};

// Sprites keep the order of the object entries in the file. MaxX and MaxY are the furthest right
// and top edges over all sprites, scenery included, and start far below zero so that the first
// sprite replaces them.
struct Level
{
    Ini File;
    std::vector<WorldSprite> Sprites;
    int MaxX = -100000, MaxY = -100000;

    // The first sprite with a non-zero answer decides, so the order of Sprites matters where they
    // overlap. A stray colour (-1) also counts as an answer and hides the sprites after it.
    int ClassAt(float x, float y) const
    {
        for (const WorldSprite& s : Sprites)
            if (int c = s.ClassAt(x, y); c != 0)
                return c;
        return 0;
    }
};

// An empty field in the middle is kept but one at the end is lost: "a,,b" gives three fields, "a,"
// gives one. The field counts checked by callers depend on this.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::string field;
    std::stringstream in(text);
    while (std::getline(in, field, separator))
        fields.push_back(field);
    return fields;
}

// Reads object0, object1 and so on up to the first number that is absent, so a gap in the
// numbering ends the list. A level file that does not resolve gives a Level without sprites, which
// callers have to check.
Level LoadLevel(const std::string& gameName)
{
    Level level;
    level.File = ReadIni(ReadName(gameName));
    for (int n = 0;; ++n) {
        // Looking up a missing key inserts an empty value, and that empty value is what ends the
        // loop.
        std::string value = level.File["objects"]["object" + std::to_string(n)];
        if (value.empty())
            break;
        std::vector<std::string> f = Split(value, ',');
        // An ASSERT returns from a void function and cannot be used here, where a Level is
        // returned. The EXPECT records the failure and the break below keeps the field indexes in
        // range.
        EXPECT_EQ(f.size(), 7u) << gameName << ": " << value;
        if (f.size() != 7)
            break;
        // f[0] is not used; then come texture, X, Y, Z, W and H. std::stoi throws on a field that
        // does not start with a number, which fails the calling test.
        WorldSprite s{f[1], std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), {}};
        // Cuts the last four characters, a dot and a three-letter extension: "wall.jpg" leads to
        // "wall_Col.jpg". The collision image is a JPEG whatever type the picture has.
        s.Collision = LoadImage(s.Texture.substr(0, s.Texture.size() - 4) + "_Col.jpg");
        // The edges are taken before the sprite is moved into the vector below.
        level.MaxX = std::max(level.MaxX, s.X + s.W);
        level.MaxY = std::max(level.MaxY, s.Y + s.H);
        level.Sprites.push_back(std::move(s));
    }
    return level;
}

// Unlike LoadImage(), this joins the path as it stands: letter case is not folded, and
// FixtureDir() has to end in a separator.
std::optional<Image> LoadFixture(const std::string& name)
{
    Image image;
    int channels = 0;
    stbi_uc* pixels = stbi_load((TestSupport::FixtureDir() + name).c_str(), &image.Width, &image.Height, &channels, 4);
    if (!pixels)
        return std::nullopt;
    image.Rgba.assign(pixels, pixels + static_cast<size_t>(image.Width) * image.Height * 4);
    stbi_image_free(pixels);
    return image;
}

// The level names from the menu level along NextMap until the first level comes round again.
std::vector<std::string> LevelChain()
{
    std::vector<std::string> chain{kMenuLevel};
    // The limit of 16 steps ends the walk when levels point at each other without leading back to
    // the first one.
    for (int i = 0; i < 16; ++i) {
        Ini ini = ReadIni(ReadName(chain.back()));
        // A level without the key ends the chain; count() tells that apart from a key with an
        // empty value.
        if (!ini["mapinfo"].count("nextmap"))
            break;
        chain.push_back(ini["mapinfo"]["nextmap"]);
        // The menu is followed directly by the first level, which makes two entries and must not
        // stop the walk. Menu, level00, level01, level00 stops at four.
        if (chain.size() > 2 && Lower(chain.back()) == Lower(kFirstLevel))
            break;
    }
    return chain;
}

// Every playing level once (the chain without the menu level and the repeated first level).
std::vector<std::string> PlayingLevels()
{
    // The last entry is taken to be the repeated first level, which
    // LevelsChainBackToTheFirstAndNameWhatExists checks. With fewer than three entries there is
    // nothing in between, and for a chain of one the two iterators below would be out of order.
    std::vector<std::string> chain = LevelChain();
    if (chain.size() < 3)
        return {};
    return std::vector<std::string>(chain.begin() + 1, chain.end() - 1);
}
}

// The lookup the level checks below rely on, against a 4 x 4 image whose quadrants are
// floor (top left), wall (top right), ceiling (bottom left) and free (bottom right).
TEST(DataSet, LookupReadsMirroredColumnsAndTopRowFirst)
{
    WorldSprite s{"corners.jpg", 0, 0, 0, 100, 100, LoadFixture("DataSet/corners_Col.jpg")};
    ASSERT_TRUE(s.Collision);
    EXPECT_EQ(s.ClassAt(0, 100), 2);   // x = X: last column; y = Y + H: top row
    EXPECT_EQ(s.ClassAt(100, 100), 1); // x = X + W: first column
    // x = X + W gives column 0; y = Y gives row 4, clamped to 3, so this reads the bottom left
    // quadrant.
    EXPECT_EQ(s.ClassAt(100, 0), 3);
    EXPECT_EQ(s.ClassAt(0, 0), 0);
    EXPECT_EQ(s.ClassAt(-1, 50), 0); // outside
    s.Z = 2;
    EXPECT_EQ(s.ClassAt(100, 100), 0); // scenery never collides
}

TEST(DataSet, OneFolderPerNameAndEveryNameTheCodeUsesResolves)
{
    for (const auto& entry : fs::recursive_directory_iterator(TestSupport::GameDataDir())) {
        if (!entry.is_directory())
            continue;
        // A case-sensitive file system can hold "Blood.jpg" beside "blood.jpg". A case-insensitive
        // one cannot, and Resolve() would pick whichever was listed last, so insert() has to
        // succeed for every lowered name in a folder.
        std::set<std::string> seen;
        for (const auto& child : fs::directory_iterator(entry.path()))
            EXPECT_TRUE(seen.insert(Lower(child.path().filename().string())).second)
                << "two names differ only in letter case: " << child.path();
    }
    // The spellings vary, "Data\textures" beside "Data\Textures"; Resolve() folds the case, so
    // both lead to the same folder.
    const char* used[] = {
        "Data\\Meshes\\WorldSprite.mesh",
        "Data\\Meshes\\Sprite.mesh",
        "Data\\Meshes\\Gun.mesh",
        "Data\\WhiteGray.jpg",
        "Data\\Textures\\Weapons\\Gun.ntx",
        "Data\\Textures\\FX\\Blood.jpg",
        "Data\\textures\\zombie1_dead01.tga",
        "Data\\textures\\zombie1_dead02.tga",
        "Data\\Player\\Animation.txt",
        "Data\\Zombies\\Zombie1.txt",
        "Data\\Zombies\\Zombie2.txt",
        "Data\\Zombies\\Zombie3.txt",
        "Data\\Bindings.ini",
        kMenuLevel,
        kFirstLevel,
        "Data\\System\\Fonts\\Sans-Bold.ttf",
        "Data\\menu\\gameover.jpg",
        "Data\\menu\\credits.tga",
        "Data\\menu\\checked_normal.tga",
        "Data\\menu\\checked_over.tga",
        "Data\\menu\\checked_checked.tga",
        "Data\\menu\\checked_checkedover.tga",
    };
    for (const char* name : used)
        EXPECT_TRUE(Resolve(name)) << name;
    for (int k = 1; k <= 3; ++k)
        EXPECT_TRUE(Resolve("Data\\menu\\menu" + std::to_string(k) + ".jpg")) << k;
    // Both pictures of a button have to exist. The ASSERT comes first because the size check
    // dereferences the optional.
    for (const char* button : {"start", "options", "Creditsbutton", "quit", "close", "next", "p1", "p2", "p3"}) {
        for (const char* suffix : {"_.tga", ".tga"}) {
            std::string name = std::string("Data\\menu\\") + button + suffix;
            auto image = LoadImage(name);
            ASSERT_TRUE(image) << name;
            EXPECT_TRUE(IsPowerOfTwo(image->Width) && IsPowerOfTwo(image->Height)) << name;
        }
    }
    // Every picture has power-of-two sides (the loader would resample others and blur
    // collision colours), and the whole set stays small.
    uintmax_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TestSupport::GameDataDir())) {
        if (!entry.is_regular_file())
            continue;
        bytes += entry.file_size();
        std::string ext = Lower(entry.path().extension().string());
        if (ext != ".jpg" && ext != ".tga")
            continue;
        int w = 0, h = 0, channels = 0;
        // stbi_info() reads the header without decoding the pixels and reports the channel count
        // stored in the file, so the alpha check below sees the real format. LoadImage() could not
        // tell, since it forces four channels.
        ASSERT_TRUE(stbi_info(entry.path().string().c_str(), &w, &h, &channels)) << entry.path();
        EXPECT_TRUE(IsPowerOfTwo(w) && IsPowerOfTwo(h)) << entry.path() << " is " << w << " x " << h;
        if (ext == ".tga") {
            EXPECT_EQ(channels, 4) << entry.path() << " has no alpha";
        }
    }
    // The limit is 15 MiB, 15728640 bytes, summed over regular files of every type.
    EXPECT_LT(bytes, 15u * 1024 * 1024);
    std::string font = ReadName("Data\\System\\Fonts\\Sans-Bold.ttf");
    ASSERT_GE(font.size(), 4u);
    // The length is given because the literal begins with a zero byte and would otherwise make an
    // empty string. These four bytes are the version tag 1.0 that opens a TrueType font.
    EXPECT_EQ(font.substr(0, 4), std::string("\0\1\0\0", 4));
}

// The music decodes through the game's own decoder, lasts a while and is not silent.
void ExpectLoopingMusic(const std::string& name)
{
    // The ASSERT guards the dereference in the next line. It leaves this helper alone, so the
    // calling test goes on with its remaining lines.
    ASSERT_TRUE(Resolve(name)) << name;
    TVexelAudioDecoder decoder(Resolve(name)->string());
    EXPECT_GT(decoder.Duration(), 15.0) << name;
    // The buffer holds two samples for each unit asked of Read(), which is told kRate and must
    // return kRate. The peak therefore covers the start of the track, not all of it.
    std::vector<int16_t> samples(TVexelAudioDecoder::kRate * 2);
    ASSERT_EQ(decoder.Read(samples.data(), TVexelAudioDecoder::kRate), size_t(TVexelAudioDecoder::kRate)) << name;
    int peak = 0;
    // Widening to int before std::abs() keeps -32768 representable as 32768.
    for (int16_t v : samples)
        peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 3000) << name << " is silent";
}

// 46 bytes are a 44-byte wave header and one 16-bit sample. Byte 22 is the low byte of the channel
// count, provided that the "fmt " chunk comes first; the comparison at offset 8 makes sure of
// that.
void ExpectMonoWave(const std::string& name)
{
    std::string wave = ReadName(name);
    ASSERT_GE(wave.size(), 46u) << name;
    EXPECT_EQ(wave.substr(0, 4), "RIFF") << name;
    EXPECT_EQ(wave.substr(8, 8), "WAVEfmt ") << name;
    EXPECT_EQ(wave[22], 1) << name << " is not mono";
}

TEST(DataSet, LevelsChainBackToTheFirstAndNameWhatExists)
{
    std::vector<std::string> chain = LevelChain();
    for (const std::string& name : chain) {
        Ini ini = ReadIni(ReadName(name));
        EXPECT_TRUE(ini["mapinfo"].count("mapname")) << name << ": a missing Mapname names \"Defaultzombielevel\"";
        EXPECT_TRUE(ini["mapinfo"].count("nextmap")) << name;
    }
    // At least four entries also make the index chain[1] below valid.
    ASSERT_GE(chain.size(), 4u) << "menu -> level00 -> at least one more -> level00";
    EXPECT_EQ(Lower(chain[1]), Lower(kFirstLevel));
    EXPECT_EQ(Lower(chain.back()), Lower(kFirstLevel));
    for (const std::string& name : chain) {
        Level level = LoadLevel(name);
        ASSERT_FALSE(level.Sprites.empty()) << name;
        // The spawn range tested further down runs from 256 to MaxX - 256. With MaxX = 513 that is
        // 256 to 257, the smallest range that is not empty.
        EXPECT_GE(level.MaxX, 513) << name;
        EXPECT_GE(level.MaxY, 513) << name;
        // std::stoi throws on an empty string, so a missing count fails here as well as one that
        // is not a number.
        for (const char* key : {"zombiecount1", "zombiecount2", "zombiecount3"})
            EXPECT_NO_THROW(std::stoi(level.File["mapinfo"][key])) << name << " " << key;
        for (const WorldSprite& s : level.Sprites) {
            auto picture = LoadImage(s.Texture);
            ASSERT_TRUE(picture) << s.Texture;
            ASSERT_TRUE(s.Collision) << s.Texture << " has no collision image";
            for (const Image* image : std::initializer_list<const Image*>{&*picture, &*s.Collision})
                EXPECT_TRUE(IsPowerOfTwo(image->Width) && IsPowerOfTwo(image->Height)) << s.Texture;
        }
        // An empty map name is allowed and means there is no map to check, but the key itself must
        // be present, as tested above.
        std::string map = level.File["mapinfo"]["mapname"];
        if (map.empty())
            continue;
        std::vector<std::string> lines = Lines(ReadName(map));
        ASSERT_FALSE(lines.empty()) << map;
        EXPECT_EQ(lines[0], "Karst3D v0.9 (DX9.2006)") << map;
        // Music that exists but cannot be decoded would fail the level load; placed sounds
        // that are not mono waves stay silent.
        int musicKeys = 0;
        // The music key is matched in any letter case, "Sound=" exactly as written. Lower() keeps
        // the length of a line, so positions found in the lowered copy are valid in the original.
        for (const std::string& line : lines) {
            if (Lower(line).rfind("mapmusic=", 0) == 0) {
                ++musicKeys;
                ExpectLoopingMusic(line.substr(9));
            }
            size_t file = Lower(line).find(";file=");
            // In "Sound=a;file=b.wav;c" the match is at 7, the name starts at 13 and the next ';'
            // is at 18, so the length is 18 - 7 - 6 = 5, "b.wav". Without a closing ';' the length
            // is huge and substr() stops at the end of the line.
            if (line.rfind("Sound=", 0) == 0 && file != std::string::npos)
                ExpectMonoWave(line.substr(file + 6, line.find(';', file + 1) - file - 6));
        }
        EXPECT_EQ(musicKeys, 1) << map;
    }
}

TEST(DataSet, CollisionImagesHoldOnlyPureClassColours)
{
    // PlayingLevels() leaves out the menu level, so it is added back; this way the repeated first
    // level is not examined twice.
    std::vector<std::string> names = PlayingLevels();
    names.push_back(kMenuLevel);
    for (const std::string& name : names) {
        Level level = LoadLevel(name);
        for (const WorldSprite& s : level.Sprites) {
            ASSERT_TRUE(s.Collision) << s.Texture;
            // Counting the pixels gives one failure per image instead of one per pixel.
            int stray = 0;
            for (int y = 0; y < s.Collision->Height; ++y)
                for (int x = 0; x < s.Collision->Width; ++x)
                    stray += Classify(s.Collision->At(x, y)) < 0;
            EXPECT_EQ(stray, 0) << s.Texture;
        }
    }
}

// The play sprite in the game's own lookup: players start on a floor, walls close both ends
// (higher than a jump), and a floor lies under the whole zombie spawn range.
// The game's guarded decoder gives every shipped picture as stb_image (the decoder before
// it) does: within 2 of 255 per channel, and the same class at every collision pixel.
TEST(DataSet, TheGameDecoderGivesThePicturesAsBefore)
{
    int pictures = 0, collisionImages = 0;
    for (const auto& entry : fs::recursive_directory_iterator(TestSupport::GameDataDir())) {
        const std::string ext = Lower(entry.path().extension().string());
        if (!entry.is_regular_file() || (ext != ".jpg" && ext != ".png" && ext != ".tga" && ext != ".bmp"))
            continue;
        const std::string bytes = ReadFile(entry.path());
        D3DXImage::DecodedFile file;
        // The game's decoder and the reference get the same bytes from memory, so a difference can
        // come from decoding alone.
        ASSERT_EQ(D3DXImage::DecodeFile(bytes.data(), bytes.size(), 8192, file), D3D_OK) << entry.path();
        int w = 0, h = 0, channels = 0;
        stbi_uc* reference = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                   static_cast<int>(bytes.size()), &w, &h, &channels, 4);
        ASSERT_NE(reference, nullptr) << entry.path();
        // Matching sizes are asserted before the loop because it indexes the reference by the
        // texel count of the decoded file.
        ASSERT_EQ(file.Top.Width, static_cast<uint32_t>(w)) << entry.path();
        ASSERT_EQ(file.Top.Height, static_cast<uint32_t>(h)) << entry.path();
        const bool collision = Lower(entry.path().filename().string()).find("_col.") != std::string::npos;
        int worst = 0, classesApart = 0;
        for (size_t i = 0; i < file.Top.Texels.size(); ++i) {
            const uint32_t argb = file.Top.Texels[i];
            // Unpacks ARGB into the byte order of stb_image: 0xFF102030 becomes 0x10, 0x20, 0x30,
            // 0xFF.
            const uint8_t decoded[4] = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
            const stbi_uc* before = reference + i * 4;
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(int(decoded[c]) - int(before[c])));
            // The tolerance of 2 is not enough for collision images: 31 and 33 are close, yet the
            // first still counts as dark for Classify() and the second does not. So the classes
            // are compared as well.
            classesApart += collision && Classify(decoded) != Classify(before) ? 1 : 0;
        }
        stbi_image_free(reference);
        EXPECT_LE(worst, 2) << entry.path();
        EXPECT_EQ(classesApart, 0) << entry.path();
        ++pictures;
        collisionImages += collision ? 1 : 0;
    }
    // Without minimum counts the test would pass on a folder in which no picture was found.
    EXPECT_GT(pictures, 90);
    EXPECT_GE(collisionImages, 7);
}

TEST(DataSet, PlayingLevelsHaveStartFloorWallsAndFloorUnderTheSpawnRange)
{
    std::vector<std::string> names = PlayingLevels();
    ASSERT_GE(names.size(), 2u);
    for (const std::string& name : names) {
        Level level = LoadLevel(name);
        EXPECT_EQ(level.ClassAt(0, 0), 1) << name << ": the start (0, 0) is not on a floor";
        EXPECT_EQ(level.ClassAt(0, 60), 0) << name;
        const WorldSprite* play = nullptr;
        // Picks the last sprite whose Z takes part in collisions. The result points into
        // level.Sprites, so level must stay unchanged while it is used.
        for (const WorldSprite& s : level.Sprites)
            if (s.Z >= -1 && s.Z <= 1)
                play = &s;
        ASSERT_NE(play, nullptr) << name;
        // Walking from the start either way meets a wall before the sprite ends.
        auto wallFrom = [&](float step) {
            // Looks one unit above the start height in steps of 4, so a wall has to be at least
            // that wide to be met for certain. The loop ends once x is a unit or more outside the
            // sprite, which bounds it for either sign of step.
            for (float x = 0; x > play->X - 1 && x < play->X + play->W + 1; x += step)
                if (level.ClassAt(x, 1) == 2)
                    return true;
            return false;
        };
        EXPECT_TRUE(wallFrom(-4)) << name << ": no wall to the left";
        EXPECT_TRUE(wallFrom(4)) << name << ": no wall to the right";
        // Samples 8 units in from both ends at heights 0, 25 and so on up to 250, so a gap in the
        // wall at any of these heights fails.
        for (float y = 0; y <= 250; y += 25) {
            EXPECT_EQ(level.ClassAt(static_cast<float>(play->X + 8), y), 2) << name << " left end at y " << y;
            EXPECT_EQ(level.ClassAt(static_cast<float>(play->X + play->W - 8), y), 2)
                << name << " right end at y " << y;
        }
        // Each column is searched downwards from y = 256 in steps of 4 until a floor is met or the
        // bottom of the play sprite is reached.
        for (int x = 256; x < level.MaxX - 256; x += 32) {
            bool floor = false;
            for (int y = 256; y > play->Y && !floor; y -= 4)
                floor = level.ClassAt(static_cast<float>(x), static_cast<float>(y)) == 1;
            EXPECT_TRUE(floor) << name << ": a zombie spawned at x " << x << " falls out";
        }
        // MaxX covers all sprites. With a play sprite ending at 1000, scenery ending at 1200 gives
        // 944 and passes; at 1300 it gives 1044, beyond the floor.
        EXPECT_LE(level.MaxX - 256, play->X + play->W) << name << ": scenery widens the spawn range";
    }
}

// A collision image is mirrored: the wall at the sprite's right end is in its first columns.
TEST(DataSet, CollisionImageColumnZeroIsTheRightEdge)
{
    // Takes the last object of the first level as the play sprite, so the order of the objects in
    // that file matters here.
    Level level = LoadLevel(kFirstLevel);
    const WorldSprite& play = level.Sprites.back();
    ASSERT_TRUE(play.Collision);
    const Image& image = *play.Collision;
    int row = image.Height / 2;
    EXPECT_EQ(Classify(image.At(0, row)), 2);
    EXPECT_EQ(Classify(image.At(image.Width - 1, row)), 2);
    // The left wall is thinner than the right one: count wall columns from either side.
    auto wallRun = [&](int from, int step) {
        // Counts the unbroken wall pixels from one side; the check x >= 0 ends the run that goes
        // leftwards with step -1.
        int n = 0;
        for (int x = from; x >= 0 && x < image.Width && Classify(image.At(x, row)) == 2; x += step)
            ++n;
        return n;
    };
    int firstColumns = wallRun(0, 1), lastColumns = wallRun(image.Width - 1, -1);
    EXPECT_GT(firstColumns, lastColumns) << "column 0 should hold the thick right-hand wall";
    // The same wall seen through the lookup: one unit inside the right edge u is nearly 1, so the
    // column is at or near 0.
    EXPECT_EQ(level.ClassAt(static_cast<float>(play.X + play.W - 1), 500), 2);
}

TEST(DataSet, AnimationListsAndFramesFollowTheFormat)
{
    // Names are compared as a vector, so a list must hold exactly these animations in this order.
    struct Index
    {
        const char* File;
        std::vector<std::string> Names;
    };
    const Index indexes[] = {
        {"Data\\Player\\Animation.txt", {"Stand", "Run", "Crouch", "CrouchWalk", "Airborn"}},
        {"Data\\Zombies\\Zombie1.txt", {"Stand", "Walk", "Attack"}},
        {"Data\\Zombies\\Zombie2.txt", {"Stand", "Walk", "Attack"}},
        {"Data\\Zombies\\Zombie3.txt", {"Stand", "Walk", "Attack"}},
    };
    for (const Index& index : indexes) {
        std::vector<std::string> names;
        std::map<std::string, bool> framePictures; // picture -> shown crouched
        for (const std::string& line : Lines(ReadName(index.File))) {
            if (line.empty())
                continue;
            // Splitting at the first space lets the rest of the line, a path, contain spaces of
            // its own.
            auto space = line.find(' ');
            ASSERT_NE(space, std::string::npos) << index.File;
            std::string name = line.substr(0, space), list = line.substr(space + 1);
            names.push_back(name);
            EXPECT_EQ(list.rfind("Data\\", 0), 0u) << list;
            EXPECT_EQ(list.find('/'), std::string::npos) << list;
            std::vector<std::string> frames;
            for (const std::string& frame : Lines(ReadName(list)))
                if (!frame.empty())
                    frames.push_back(frame);
            ASSERT_FALSE(frames.empty()) << list;
            for (const std::string& frame : frames) {
                auto gap = frame.find(' ');
                ASSERT_NE(gap, std::string::npos) << frame;
                int ms = std::stoi(frame.substr(0, gap));
                EXPECT_GE(ms, 1) << frame;
                // With the count of four checked below, 500 ms per frame makes an attack last 2
                // seconds.
                if (name == "Attack") {
                    EXPECT_EQ(ms, 500) << list;
                }
                std::string picture = frame.substr(gap + 1);
                EXPECT_EQ(picture.find('/'), std::string::npos) << picture;
                // A picture used by several animations is kept once, and the last use decides
                // which height limit it gets.
                framePictures[picture] = name == "Crouch" || name == "CrouchWalk";
            }
            if (name == "Attack") {
                EXPECT_EQ(frames.size(), 4u) << list;
            }
        }
        EXPECT_EQ(names, index.Names) << index.File;
        // Holds whole pixel buffers, so two files with different names but the same picture leave
        // it smaller than framePictures.
        std::set<std::vector<uint8_t>> distinct;
        for (const auto& [picture, crouched] : framePictures) {
            auto image = LoadImage(picture);
            ASSERT_TRUE(image) << picture;
            ASSERT_EQ(image->Width, 128) << picture;
            ASSERT_EQ(image->Height, 128) << picture;
            distinct.insert(image->Rgba);
            // The starting values lie outside any real result. A fully transparent picture leaves
            // them as they are and fails on bottomRow being 0.
            int top = 128, bottomRow = 0, left = 128, right = -1;
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                    if (image->At(x, y)[3] > 128) {
                        top = std::min(top, y);
                        left = std::min(left, x);
                        right = std::max(right, x);
                        // Adds one for each opaque pixel in row 127, the last of the 128.
                        bottomRow += y == 127;
                    }
            EXPECT_GT(bottomRow, 0) << picture << " does not stand on the bottom row";
            // The figure stands on the bottom row, so its height is measured from 128 up: the top
            // may be no higher than row 128 - 60 - 2 = 66 when crouched and 128 - 92 - 2 = 34
            // otherwise.
            EXPECT_GE(top, 128 - (crouched ? 60 : 92) - 2) << picture << " is taller than its hit box";
            // The limits are columns 30 and 104 around the centre at 64, so there is more room on
            // the right than on the left.
            EXPECT_GE(left, 64 - 32 - 2) << picture;
            EXPECT_LE(right, 64 + 40) << picture << " reaches too far forward (muzzle flashes may pass the box)";
            EXPECT_EQ(image->At(0, 0)[3], 0) << picture << " has no transparent background";
        }
        EXPECT_EQ(distinct.size(), framePictures.size()) << index.File << ": frames repeat";
    }
}

TEST(DataSet, SoundsAreMonoPcmWithoutClipping)
{
    std::vector<std::string> sounds{"gun01.wav", "Gun02.wav"};
    for (int i = 1; i <= 6; ++i)
        sounds.push_back("PlayerHit" + std::to_string(i) + ".wav");
    for (int i = 1; i <= 5; ++i)
        sounds.push_back("zombie_hit0" + std::to_string(i) + ".wav");
    for (int i = 1; i <= 7; ++i)
        sounds.push_back("zombie0" + std::to_string(i) + ".wav");
    std::set<std::string> contents;
    for (const std::string& sound : sounds) {
        std::string wave = ReadName("Data\\Sound\\" + sound);
        ASSERT_GE(wave.size(), 46u) << sound;
        // Reads little-endian. The casts to uint8_t stop bytes above 127 from being sign-extended
        // into the upper bits: 0x22 followed by 0x56 gives 0x5622, which is 22050.
        auto u16 = [&](size_t at) {
            return static_cast<unsigned>(static_cast<uint8_t>(wave[at]) | static_cast<uint8_t>(wave[at + 1]) << 8);
        };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        EXPECT_EQ(wave.substr(0, 4), "RIFF") << sound;
        EXPECT_EQ(wave.substr(8, 4), "WAVE") << sound;
        EXPECT_EQ(wave.substr(12, 4), "fmt ") << sound;
        EXPECT_EQ(u16(20), 1u) << sound << ": not PCM";
        EXPECT_EQ(u16(22), 1u) << sound << ": not mono";
        EXPECT_EQ(u32(24), 22050u) << sound;
        EXPECT_EQ(u16(34), 16u) << sound;
        // The offsets used here hold for a plain 44-byte header, with the data chunk straight
        // after a 16-byte format chunk. The ASSERT stops before the length is read from the wrong
        // place.
        ASSERT_EQ(wave.substr(36, 4), "data") << sound;
        size_t bytes = u32(40);
        // The samples must fill the file to its end: a further chunk after them would be read as
        // sound by the peak loop.
        ASSERT_EQ(bytes + 44, wave.size()) << sound;
        ASSERT_GT(bytes, 2000u) << sound;
        int peak = 0;
        // The cast to int16_t restores the sign, so 0xFFFF counts as -1 and not as 65535.
        for (size_t at = 44; at < wave.size(); at += 2)
            peak = std::max(peak, std::abs(static_cast<int16_t>(u16(at))));
        EXPECT_LT(peak, 32000) << sound << " clips";
        EXPECT_GT(peak, 16000) << sound << " is too quiet";
        // The last sample has to be near zero, since a sound cut off at a high value ends in a
        // click.
        EXPECT_LT(std::abs(static_cast<int16_t>(u16(wave.size() - 2))), 200) << sound << " does not fade out";
        contents.insert(wave);
    }
    EXPECT_EQ(contents.size(), sounds.size()) << "two sounds are the same";
}

// The mesh text grammar: "distance=" levels, "{?MESH" blocks up to "END}", key=value lines,
// vectors and corners with fixed-point integers, every item closed by ';'.
TEST(DataSet, MeshesParseAsTheGrammarSays)
{
    // The number beside each name is how many "vertex" lines, one triangle each, the mesh must
    // have.
    const std::pair<const char*, size_t> meshes[] = {
        {"Data\\Meshes\\WorldSprite.mesh", 2}, {"Data\\Meshes\\Sprite.mesh", 2}, {"Data\\Meshes\\Gun.mesh", 4}};
    // Accepts an optional '-' followed by digits, so "-" alone, "1.5" and " 3" are rejected. This
    // strictness matters because std::stol would take the leading part of "1.5" without complaint.
    auto integer = [](const std::string& text) {
        if (text.empty())
            return false;
        size_t start = text[0] == '-' ? 1 : 0;
        return start < text.size() && text.find_first_not_of("0123456789", start) == std::string::npos;
    };
    for (const auto& [name, faceCount] : meshes) {
        std::vector<std::string> lines = Lines(ReadName(name));
        ASSERT_GE(lines.size(), 4u) << name;
        EXPECT_EQ(lines[0], "distance=0") << name;
        size_t vertices = 0, faces = 0;
        bool inside = false, cullNone = false, closed = false;
        for (const std::string& line : lines) {
            if (line == "{?MESH") {
                inside = true;
                continue;
            }
            if (line == "END}") {
                // An end marker counts as closing when a block is open; a stray one sets closed
                // back to false. Lines outside a block are not checked at all.
                closed = inside;
                inside = false;
                continue;
            }
            if (!inside)
                continue;
            auto eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << name << ": a line without '=' ends the block: " << line;
            std::string key = Lower(line.substr(0, eq)), value = line.substr(eq + 1);
            ASSERT_FALSE(value.empty() || value.back() == ' ') << line;
            if (key == "cull")
                cullNone = value == "1";
            if (key != "vector" && key != "vertex")
                continue;
            ASSERT_EQ(value.back(), ';') << name << ": item not closed: " << line;
            // The final ';' is removed before splitting, so what remains are the items between
            // separators.
            std::vector<std::string> items = Split(value.substr(0, value.size() - 1), ';');
            if (key == "vertex") {
                ASSERT_EQ(items.size(), 3u) << line;
            }
            for (const std::string& item : items) {
                // In "V0(0,100000)" the brackets are at 2 and 11, so the text between them is
                // "0,100000" and the index in front is "0". The closing bracket has to be the last
                // character of the item.
                auto open = item.find('('), close = item.find(')');
                ASSERT_TRUE(open != std::string::npos && close == item.size() - 1) << item;
                std::vector<std::string> numbers = Split(item.substr(open + 1, close - open - 1), ',');
                ASSERT_EQ(numbers.size(), key == "vector" ? 3u : 2u) << item;
                for (const std::string& n : numbers)
                    EXPECT_TRUE(integer(n)) << item;
                if (key == "vector") {
                    ++vertices;
                    continue;
                }
                ASSERT_EQ(item[0], 'V') << item;
                std::string index = item.substr(1, open - 1);
                ASSERT_TRUE(integer(index)) << item;
                // Indexes count from 0 and must name a vector already read, so the vectors have to
                // come before the faces that use them. A negative index also fails, because
                // std::stoul wraps it to a huge value.
                EXPECT_LT(static_cast<size_t>(std::stoul(index)), vertices) << item;
                for (const std::string& n : numbers)
                    EXPECT_TRUE(std::stol(n) == 0 || std::stol(n) == 100000) << item;
            }
            // Counted once per line after its three corners have passed.
            faces += key == "vertex";
        }
        EXPECT_TRUE(closed) << name;
        EXPECT_TRUE(cullNone) << name;
        EXPECT_EQ(faces, faceCount) << name;
    }
}

TEST(DataSet, MaterialAndBindingsReadAsIni)
{
    Ini material = ReadIni(ReadName("Data\\Textures\\Weapons\\Gun.ntx"));
    EXPECT_EQ(material["stage0"]["enabled"], "1");
    EXPECT_EQ(material["stage0"]["blendmode"], "0");
    // A missing texture key gives an empty name, which reaches the ASSERT below as an image that
    // did not load.
    auto tracer = LoadImage(material["stage0"]["texture"]);
    ASSERT_TRUE(tracer) << material["stage0"]["texture"];
    EXPECT_TRUE(IsPowerOfTwo(tracer->Width) && IsPowerOfTwo(tracer->Height));
    for (const char* key : {"ambient.r", "emissive.r", "emissive.g", "emissive.b"})
        EXPECT_EQ(material["material"][key], "100000") << key;

    Ini bindings = ReadIni(ReadName("Data\\Bindings.ini"));
    // Declared outside the loops so that the codes of all three players share one set: a key may
    // not serve two players, nor two actions of the same player.
    std::set<int> codes;
    for (int player = 0; player < 3; ++player)
        for (const char* key : {"right", "left", "jump", "duck", "fire"}) {
            std::string value = bindings["player" + std::to_string(player)][key];
            // A missing key reads as an empty string and is caught here, before std::stoi would
            // throw on it.
            ASSERT_FALSE(value.empty()) << player << " " << key;
            int code = std::stoi(value);
            EXPECT_NE(code, 41) << "the console key";
            EXPECT_TRUE(codes.insert(code).second) << "key " << code << " bound twice";
        }
    EXPECT_EQ(bindings["player0"]["fire"], "57");
    EXPECT_EQ(bindings["player1"]["fire"], "29");
    EXPECT_EQ(bindings["player2"]["fire"], "35");
}
