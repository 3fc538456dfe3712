/*
 * Loads named texture cycles, steps them through time, and adds or removes the mesh instances that
 * show them. An index line gives a name and a frame list, and each becomes a TAnimation whose
 * constructor loads the textures and builds the running end times that Update searches.
 * LoadAnimations reads the frame lists ahead, so textures are already requested when the
 * constructors ask for them. Textures, meshes and the data path come through EngineInstance, which
 * the helpers check for null.
 */
#include "AnimatedSprite.h"

#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DMeshList.h"
#include "Karst3DTextures.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

#include <cmath>

namespace
{
// Once an Update has taken off more whole cycles than this, it finishes with fmod.
constexpr int32_t kMaxWraps = 1000;

TKarst3D_MeshList* MeshList()
{
    return EngineInstance != nullptr && EngineInstance->Geometry ? EngineInstance->Geometry->GetMeshList() : nullptr;
}

std::vector<std::string> ReadTextFile(const std::string& path, const std::string& shownName)
{
    auto lines = Platform::ReadLines(path);
    if (!lines)
        throw EFileOpenError("Cannot open file \"" + shownName + "\". No such file or directory");
    return *lines;
}

// Splits "head rest" at the first space; the rest trimmed. No space: head is empty.
void SplitFirstSpace(const std::string& line, std::string& head, std::string& rest)
{
    size_t space = line.find(' ');
    if (space == std::string::npos) {
        head.clear();
        rest = Platform::Trim(line);
        return;
    }
    head = line.substr(0, space);
    rest = Platform::Trim(line.substr(space + 1));
}

int32_t LoadTexture(const std::string& name)
{
    return EngineInstance != nullptr && EngineInstance->Textures ? EngineInstance->Textures->Load(name) : -1;
}
}

std::string ResolveGameFile(const std::string& name, bool report)
{
    // A refused name returns empty at once and is not tried below the data path. Without an engine
    // the local path comes back even when no file is there, so the caller finds out on opening it.
    std::string local = Platform::ResolveBelow("", name, report);
    if (local.empty() || Platform::FileExists(local) || EngineInstance == nullptr)
        return local;
    return Platform::ResolveBelow(EngineInstance->GetDataPath(), name, report);
}

namespace
{
// A frame list's line "duration texture": the texture's name, trimmed; empty without a space.
std::string FrameTextureName(const std::string& line, std::string* duration = nullptr)
{
    const size_t space = line.find(' ');
    if (duration != nullptr)
        *duration = space == std::string::npos ? std::string() : line.substr(0, space);
    return space == std::string::npos ? std::string() : Platform::Trim(line.substr(space + 1));
}
}

TAnimation::TAnimation(const std::string& name, const std::string& frameListFile) : Name(name)
{
    int32_t lineNumber = 0;
    for (const std::string& line : ReadTextFile(ResolveGameFile(frameListFile), frameListFile)) {
        // Counted before blank lines are skipped, so an error names the line as an editor shows
        // it.
        ++lineNumber;
        if (line.empty())
            continue;
        std::string number;
        const std::string textureName = FrameTextureName(line, &number);
        TAnimationTexture frame;
        try {
            frame.Duration = static_cast<float>(Platform::StrToInt(number));
        } catch (const Platform::EConvertError& error) {
            Platform::RaiseConvertErrorAt(frameListFile + ", line " + std::to_string(lineNumber), error);
        }
        frame.TextureName = textureName;
        frame.Texture = LoadTexture(textureName);
        Frames.push_back(std::move(frame));
    }
    Total = 0;
    for (TAnimationTexture& frame : Frames) {
        // Milliseconds become seconds here. Durations of 100 and 200 give Ends of 0.1 and 0.3 and
        // a Total of 0.3.
        frame.Duration = frame.Duration / 1000;
        Total = Total + frame.Duration;
        Ends.push_back({Total, frame.Texture});
    }
}

bool TAnimation::IsNamed(const std::string& name) const { return Platform::SameText(Name, name); }

int32_t TAnimation::Update(float dt)
{
    Time = Time + dt;
    // A negative total (negative durations) is treated as an empty cycle.
    if (!(Total > 0))
        return 0;
    // From here Total is above 0, so Ends holds at least one entry and Ends[current] is valid even
    // when the search finds nothing.
    int32_t wraps = 0;
    // With a Total of 0.3, a Time of 0.35 wraps to 0.05. A Time equal to Total is not wrapped; the
    // search is then skipped and the first frame shows.
    while (Time > Total) {
        Time = Time - Total;
        // A cycle far shorter than the time stepped would not shrink it in float.
        if (++wraps > kMaxWraps) {
            Time = std::fmod(Time, Total);
            break;
        }
    }
    size_t current = 0;
    if (Time < Total) {
        float start = 0;
        for (size_t k = 0; k < Ends.size(); ++k) {
            // A frame covers its start but not its end, so one of zero duration is never chosen.
            if (Time >= start && Time < Ends[k].End) {
                current = k;
                break;
            }
            start = Ends[k].End;
        }
    }
    CurrentTexture = Ends[current].Texture;
    return CurrentTexture;
}

void TAnimation::Reset()
{
    Time = 0;
    CurrentTexture = 0;
}

namespace
{
// The frames the index's lists name and the texture cache has not got, read ahead while the
// animations load in order; a list that cannot be read is left to its animation to report.
void PrefetchFrames(const std::vector<std::string>& indexLines)
{
    TKarst3D_Textures* textures = EngineInstance != nullptr ? EngineInstance->Textures.get() : nullptr;
    if (textures == nullptr)
        return;
    for (const std::string& line : indexLines) {
        std::string name, frameList;
        SplitFirstSpace(line, name, frameList);
        if (frameList.empty())
            continue;
        // Reporting is off here and in the read below, because the animation's constructor
        // resolves and opens the same list again and reports for itself.
        const std::string path = ResolveGameFile(frameList, false);
        const std::optional<std::string> text =
            path.empty() ? std::nullopt : Platform::ReadFile(path, Platform::kMaxTextFileSize, false);
        if (!text)
            continue;
        for (const std::string& frame : Platform::SplitLines(*text)) {
            const std::string texture = FrameTextureName(frame);
            if (!texture.empty() && textures->IndexOfName(texture) < 0)
                TKarst3D_Textures::Prefetch(textures->BasePath, texture);
        }
    }
}
}

void TAnimatedSprite::LoadAnimations(const std::string& indexFile)
{
    // This frees the animations, so pointers got earlier from FindAnimation dangle from here on,
    // even if the index then cannot be read.
    Animations.clear();
    std::string dataPath = EngineInstance != nullptr ? EngineInstance->GetDataPath() : std::string();
    const std::vector<std::string> lines = ReadTextFile(Platform::ResolveBelow(dataPath, indexFile), indexFile);
    PrefetchFrames(lines);
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        std::string name, frameList;
        SplitFirstSpace(line, name, frameList);
        // A constructor that throws ends the load with the earlier animations kept. Each animation
        // sits behind its own pointer, so its address holds while the vector grows.
        Animations.push_back(std::make_unique<TAnimation>(name, frameList));
    }
}

TAnimation* TAnimatedSprite::FindAnimation(const std::string& name, TAnimation* fallback) const
{
    for (const auto& animation : Animations)
        if (animation->IsNamed(name))
            return animation.get();
    return fallback;
}

TKarst3D_MeshInfo* AddSpriteMesh(const std::string& meshFile, const std::string& name, const std::string& textureFile)
{
    TKarst3D_MeshList* list = MeshList();
    if (list == nullptr)
        return nullptr;
    return list->GetMeshInfo(list->AddMeshInfo(name, textureFile, meshFile));
}

void RemoveSpriteMesh(int32_t id)
{
    TKarst3D_MeshList* list = MeshList();
    if (list == nullptr)
        return;
    // The list deletes by index, so the ID is turned into one right before use; a negative index
    // means the instance is gone.
    int32_t index = list->IndexOfMeshInfoID(id);
    if (index >= 0)
        list->DeleteMeshInfo(index);
}
