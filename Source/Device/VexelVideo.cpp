/*
 * Decodes a video against a clock and keeps its current picture in a Direct3D texture. Open must
 * succeed first; after that each Update advances the decoder to the frame that is due and then
 * brings the texture in line with it. The two steps meet in PictureSerial, which rises with each
 * new picture and is compared with the serial of the texture. The stream position is Clock() -
 * PlayStart while playing and StreamTime while held. The remaining setters only edit the corners
 * and vertex colours of the quad.
 */
#include "VexelVideo.h"

#include "D3DXTexture.h"
#include "PlatformMessageBox.h"
#include "VexelMedia.h"
#include "VexelRenderer.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace
{
// Frames decoded by one Update at most, so broken time stamps cannot stall a frame.
constexpr int kMaxFramesPerUpdate = 30;

double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

// Testing n <= 1 while it is still signed keeps a negative n from becoming a huge unsigned value.
uint32_t NextPowerOfTwo(int32_t n) { return n <= 1 ? 1u : D3DXImage::NextPowerOfTwo(static_cast<uint32_t>(n)); }

TVexelVideo::TVexelVideo(Platform::TComponent* owner)
    : Platform::TComponent(owner), Renderer(std::make_unique<TVexelRenderer>()), Clock(SteadySeconds)
{
    if (Platform::TComponent* parent = GetOwner())
        for (int i = 0; i < parent->ComponentCount(); ++i)
            if (auto* screen = dynamic_cast<TVexelScreen*>(parent->GetComponent(i)))
                SetVexelScreen(screen);
}

// Defined here because the header only forward-declares the renderer and decoder, and unique_ptr
// needs the complete types to delete them.
TVexelVideo::~TVexelVideo() = default;

void TVexelVideo::Notification(Platform::TComponent* component, Platform::TOperation operation)
{
    Platform::TComponent::Notification(component, operation);
    if (operation == Platform::TOperation::opRemove && component == VexelScreen)
        VexelScreen = nullptr;
}

void TVexelVideo::Open(const std::string& fileName)
{
    // Cleared before the decoder is created: if that throws, Play, Stop and Update do nothing
    // until a later Open succeeds.
    Opened = false;
    Playing = false;
    Texture.Reset();
    Spare.Reset();
    Decoder = std::make_unique<TVexelVideoDecoder>(fileName);
    VideoWidth = Decoder->Width();
    VideoHeight = Decoder->Height();
    // A 640 x 360 video sits in a 1024 x 512 texture, so the fractions are 0.625 and 0.703125.
    TextureScaleU = static_cast<float>(VideoWidth) / static_cast<float>(NextPowerOfTwo(VideoWidth));
    TextureScaleV = static_cast<float>(VideoHeight) / static_cast<float>(NextPowerOfTwo(VideoHeight));
    StreamTime = 0;
    FrameWaiting = false;
    StreamEnded = false;
    ++PictureSerial;
    Opened = true;
}

void TVexelVideo::Play()
{
    if (!Opened)
        return;
    // Backdates the start so that elapsed time resumes at the held position: at clock 100 with
    // StreamTime 4, PlayStart is 96.
    PlayStart = Clock() - StreamTime;
    Playing = true;
}

void TVexelVideo::Stop()
{
    if (!Opened)
        return;
    // Without this test a second Stop would count the time spent held as played.
    if (Playing)
        StreamTime = Clock() - PlayStart;
    Playing = false;
}

void TVexelVideo::Update()
{
    if (!Opened)
        return;
    Advance();
    MakeTexture();
}

void TVexelVideo::Advance()
{
    if (Playing && !ShowDueFrames(Clock() - PlayStart))
        EndOfStream();
}

// Shows the frames whose time has come; False once the stream has ended and its last
// frame has had its time.
bool TVexelVideo::ShowDueFrames(double elapsed)
{
    // Catches up over several frames: with stamps 0.04 s apart and 0.1 s elapsed, the frames at 0,
    // 0.04 and 0.08 are shown and the one at 0.12 stays waiting, so the next call does not decode
    // it again. Frames beyond the cap are left for later updates.
    for (int i = 0; i < kMaxFramesPerUpdate; ++i) {
        if (!FrameWaiting) {
            // StreamEnded is tested first so that NextFrame is not called again after the end. A
            // last frame at 0.96 s lasting 0.04 s holds until 1.0 s.
            if (StreamEnded || !Decoder->NextFrame()) {
                StreamEnded = true;
                return elapsed < LastFrameEnd;
            }
            FrameWaiting = true;
        }
        if (Decoder->FrameTime() > elapsed)
            return true;
        FrameWaiting = false;
        LastFrameEnd = Decoder->FrameTime() + Decoder->FrameDuration();
        if (Decoder->ShowFrame())
            ++PictureSerial;
    }
    return true;
}

void TVexelVideo::EndOfStream()
{
    // Rewind is tried only when looping; if it fails, the video stops as an unlooped one does.
    if (!Looped || !Decoder->Rewind()) {
        Stop();
        return;
    }
    StreamEnded = false;
    FrameWaiting = false;
    LastFrameEnd = 0;
    // Stream time restarts at 0, and a first frame stamped 0 is shown within the same Update.
    PlayStart = Clock();
    ShowDueFrames(0);
}

void TVexelVideo::MakeTexture()
{
    // The forced opaque alpha keeps even a black key different from 0, the value that means no
    // colour key.
    const D3DCOLOR key = Transparent ? ColorToARGB(TransparentColor, 0) | 0xFF000000u : 0;
    if (Texture && TextureSerial == PictureSerial && TextureKey == key)
        return;
    // The first picture creates a texture; the second moves that one to Spare and creates another;
    // from the third on, the spare is rewritten and swapped in. A changed key drops both, because
    // their texels were written under the old one.
    if (Spare && TextureKey == key && RefreshTexture(Spare.Get())) {
        std::swap(Texture, Spare);
        TextureSerial = PictureSerial;
        return;
    }
    Spare = TextureKey == key ? std::move(Texture) : nullptr;
    Texture.Reset();
    D3DXImage::Image image;
    image.Width = static_cast<uint32_t>(VideoWidth);
    image.Height = static_cast<uint32_t>(VideoHeight);
    image.Texels.resize(size_t(image.Width) * image.Height);
    // Relies on Picture() holding VideoWidth * VideoHeight 32-bit texels with no gap between rows.
    std::memcpy(image.Texels.data(), Decoder->Picture(), image.Texels.size() * sizeof(D3DCOLOR));
    IDirect3DDevice9* device = DeviceOf(VexelScreen);
    const HRESULT result =
        device == nullptr
            ? D3DERR_INVALIDCALL
            : D3DXCreateTextureFromImageEx(device, std::move(image), false, 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                           D3DX_FILTER_NONE, D3DX_FILTER_NONE, key, Texture.ReleaseAndGetAddressOf());
    if (SUCCEEDED(result)) {
        TextureSerial = PictureSerial;
        TextureKey = key;
        return;
    }
    // Nothing clears ErrorShown, not even Open, so the box appears once per object.
    if (!ErrorShown) {
        ErrorShown = true;
        Platform::ShowMessageBox("Error", "Error creating video texture");
    }
    Stop();
}

// Writes the new picture into a texture made for an earlier one, level by level, with
// what the utility library makes of it (opaque texels, or the key's texels transparent
// black; each level takes the nearest texel of level 0). The padding never changes, so
// only the picture's part of each level is written. False when a level cannot be locked.
bool TVexelVideo::RefreshTexture(IDirect3DTexture9* texture)
{
    D3DSURFACE_DESC top;
    if (FAILED(texture->GetLevelDesc(0, &top)) || top.Width != NextPowerOfTwo(VideoWidth) ||
        top.Height != NextPowerOfTwo(VideoHeight))
        return false;
    const auto* picture = reinterpret_cast<const uint32_t*>(Decoder->Picture());
    const D3DCOLOR key = TextureKey;
    for (UINT level = 0; level < texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            return false;
        // Rounding up keeps small levels from getting an empty part, and the last source column
        // stays inside the picture. For 640 x 360 in 1024 x 512, level 1 has steps of 2 and a part
        // of 320 x 180; level 9 is 2 x 1, with steps of 512 and a part of 2 x 1.
        const uint32_t stepX = top.Width / desc.Width, stepY = top.Height / desc.Height;
        const uint32_t width = (uint32_t(VideoWidth) + stepX - 1) / stepX,
                       height = (uint32_t(VideoHeight) + stepY - 1) / stepY;
        const RECT part{0, 0, LONG(width), LONG(height)};
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, &part, 0)))
            return false;
        for (uint32_t y = 0; y < height; ++y) {
            auto* row =
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
            const uint32_t* source = picture + size_t(y) * stepY * size_t(VideoWidth);
            for (uint32_t x = 0; x < width; ++x) {
                // Alpha is made opaque before the comparison because the key is opaque too. With
                // no key, key is 0 and no texel can match it.
                const uint32_t texel = source[size_t(x) * stepX] | 0xFF000000u;
                row[x] = texel == key ? 0 : texel;
            }
        }
        texture->UnlockRect(level);
    }
    return true;
}

void TVexelVideo::Initialize()
{
    if (VexelScreen == nullptr || !Renderer)
        return;
    Renderer->SetScreen(VexelScreen);
    Renderer->Initialize();
}

void TVexelVideo::Finalize()
{
    if (Renderer)
        Renderer->Finalize();
}

void TVexelVideo::SetX(float x)
{
    // The width must be read before the left edge moves: corners at 10 and 110 with x = 50 end at
    // 50 and 150.
    const float width = Corners[1].X - Corners[0].X;
    Corners[0].X = Corners[3].X = x;
    Corners[1].X = Corners[2].X = x + width;
}

void TVexelVideo::SetY(float y)
{
    const float height = Corners[3].Y - Corners[0].Y;
    Corners[0].Y = Corners[1].Y = y;
    Corners[2].Y = Corners[3].Y = y + height;
}

int32_t TVexelVideo::GetWidth() const { return static_cast<int32_t>(std::nearbyint(Corners[1].X - Corners[0].X)); }

void TVexelVideo::SetWidth(int32_t width) { Corners[1].X = Corners[2].X = Corners[0].X + static_cast<float>(width); }

int32_t TVexelVideo::GetHeight() const { return static_cast<int32_t>(std::nearbyint(Corners[3].Y - Corners[0].Y)); }

void TVexelVideo::SetHeight(int32_t height) { Corners[2].Y = Corners[3].Y = Corners[0].Y + static_cast<float>(height); }

void TVexelVideo::SetRed(int32_t value)
{
    Red = value;
    ApplyColours();
}

void TVexelVideo::SetGreen(int32_t value)
{
    Green = value;
    ApplyColours();
}

void TVexelVideo::SetBlue(int32_t value)
{
    Blue = value;
    ApplyColours();
}

void TVexelVideo::SetAlpha(int32_t value)
{
    Alpha = value;
    ApplyColours();
}

void TVexelVideo::ApplyColours()
{
    // The casts keep the low 8 bits, so 256 packs as 0 and -1 as 255, while the getters still
    // return the value as set.
    VertexColors.fill(RGBAToARGB(static_cast<uint8_t>(Red), static_cast<uint8_t>(Green), static_cast<uint8_t>(Blue),
                                 static_cast<uint8_t>(Alpha)));
}
