// Materials: the ".ntx" reader and the frame animation.
#include "Karst3DLog.h"
#include "Karst3DShader.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformIni.h"

namespace
{
// The file's fixed-point reals; a malformed one raises EConvertError naming file and key.
class MaterialFile
{
public:
    // The file name is kept by reference, so the string passed in must outlive this object;
    // LoadFromFile uses it only as a local.
    MaterialFile(const std::string& path, const std::string& fileName) : Ini(path), FileName(fileName) {}

    // The fallback is text and goes through the same parser as a value from the file, so it must
    // itself be a valid fixed-point number.
    float Fixed(const std::string& section, const std::string& key, const char* fallback) const
    {
        try {
            return StrToFixed(Ini.ReadString(section, key, fallback));
        } catch (const Platform::EConvertError& error) {
            Platform::RaiseConvertErrorAt(FileName + ", [" + section + "] " + key, error);
        }
    }
    // Red, green and blue of one material colour; alpha keeps its start value.
    void Colour(const std::string& name, const char* fallback, D3DCOLORVALUE& colour) const
    {
        colour.r = Fixed("Material", name + ".r", fallback);
        colour.g = Fixed("Material", name + ".g", fallback);
        colour.b = Fixed("Material", name + ".b", fallback);
    }
    void Stage(const std::string& section, TKarst3D_TextureStage& stage) const
    {
        stage.Enabled = Ini.ReadBool(section, "Enabled", false);
        stage.Texture = Ini.ReadString(section, "Texture", "");
        // Both numbers are stored in a byte: only the low eight bits are kept.
        stage.BlendMode = static_cast<uint8_t>(Ini.ReadInteger(section, "BlendMode", 0));
        // By that rule 259 in the file is stored as 3, which is a listed source, while 6 stays 6
        // and matches no source; ApplyStageWith then leaves the unit's coordinate setting alone.
        stage.TextureCoor = static_cast<uint8_t>(Ini.ReadInteger(section, "TextureCoor", 0));
        stage.Mat00 = Fixed(section, "Mat00", "0");
        stage.Mat01 = Fixed(section, "Mat01", "0");
        stage.Mat10 = Fixed(section, "Mat10", "0");
        stage.Mat11 = Fixed(section, "Mat11", "0");
        stage.Scale = Fixed(section, "Scale", "0");
        stage.Offset = Fixed(section, "Offset", "0");
    }

    const Platform::IniFile Ini;
    const std::string& FileName;
};
}

TKarst3D_MultiTexture::TKarst3D_MultiTexture(TKarst3D_Textures* cache) : TKarst3D_Texture(tkMaterial, true, cache) {}

bool TKarst3D_MultiTexture::LoadFromFile(const std::string& basePath, const std::string& fileName,
                                         TVexelScreen* /*screen*/)
{
    Loaded = false;
    const MaterialFile file(Platform::ResolveBelow(basePath, fileName), fileName);
    const Platform::IniFile& ini = file.Ini;
    BlendMode = ini.ReadInteger("Global", "BlendMode", 0);
    ZWrite = ini.ReadBool("Global", "ZWrite", true);
    AlphaTest = ini.ReadBool("Global", "AlphaTest", false);
    UseAnimation = ini.ReadBool("Global", "UseAnimation", false);
    Shader = ini.ReadString("Global", "Shader", "");
    ShaderIndex = -1;
    if (!Platform::Trim(Shader).empty() && Cache != nullptr && Cache->Shaders != nullptr)
        ShaderIndex = Cache->Shaders->GetShader(Shader);
    file.Colour("Diffuse", "100000", Diffuse);
    file.Colour("Ambient", "0", Ambient);
    file.Colour("Specular", "0", Specular);
    file.Colour("Emissive", "0", Emissive);
    Power = file.Fixed("Material", "Power", "0");
    for (size_t i = 0; i < Stages.size(); ++i)
        file.Stage("Stage" + std::to_string(i), Stages[i]);
    Animation.clear();
    for (int n = 0; ini.SectionExists("Animation" + std::to_string(n)); ++n) {
        const std::string section = "Animation" + std::to_string(n);
        TKarst3D_TextureAnimation frame;
        frame.Texture = ini.ReadString(section, "Texture", "");
        frame.TimeToShow = ini.ReadInteger(section, "TimeToShow", 250);
        Animation.push_back(std::move(frame));
    }
    Loaded = true;
    Name = fileName;
    Karst3DLogForm().Debug("Multi texture loaded " + fileName);
    return true;
}

void TKarst3D_MultiTexture::Unload() { Loaded = false; }

// A cycle that ends restarts at the first frame (the time beyond it is dropped).
void TKarst3D_MultiTexture::Update(float dt)
{
    if (Animation.empty())
        return;
    // Summed in 64 bits, so many long frames cannot overflow the 32-bit range of a single time.
    int64_t total = 0;
    for (const TKarst3D_TextureAnimation& frame : Animation)
        total += frame.TimeToShow;
    if (total <= 0)
        return;
    // dt is in seconds and the frame times are in milliseconds.
    AnimationTime += dt * 1000.0f;
    if (AnimationTime >= static_cast<float>(total))
        AnimationTime = 0;
    // Picks the first frame whose end lies beyond the current time. With frames of 100, 200 and
    // 300 ms the ends are 100, 300 and 600: at 99 the first frame shows, at 100 the second, and at
    // 600 the time has already gone back to 0. A frame of 0 ms is never picked, because its end
    // equals that of the frame before it.
    int64_t running = 0;
    for (const TKarst3D_TextureAnimation& frame : Animation) {
        running += frame.TimeToShow;
        if (static_cast<float>(running) > AnimationTime) {
            // This is the frame's slot in the cache, not its position in Animation; BindMaterial
            // hands it straight to SetTexture.
            CurrentFrameTexture = frame.TextureIndex;
            return;
        }
    }
}

D3DMATERIAL9 TKarst3D_MultiTexture::GetMaterial() const
{
    D3DMATERIAL9 material;
    material.Diffuse = Diffuse;
    material.Ambient = Ambient;
    material.Specular = Specular;
    material.Emissive = Emissive;
    material.Power = Power;
    return material;
}
