// The video component: plays a video file into a managed texture that is renewed each
// time its owner asks for the next frame (the engine's video textures, at every bind).
//
// Owns: its decoder (VexelMedia), its screen quad (VexelRenderer) and its texture.
// Calls: the screen's device and D3DXCreateTextureFromImageEx for the texture, the
// platform's message box once when a texture cannot be made.
// Reads: the video file given to Open (ordinary local media files only, see VexelMedia).
//
// The screen links every video component of its owner to itself and, around every device
// creation and reset, finalizes and initialises them.
//
// Pacing: a playing video shows the frame whose time stamp has been reached since Play,
// in real time, however often Update runs. At the end of the stream a looped video starts
// again from its first frame, an unlooped one stops on its last. Update renews the
// texture whenever the picture has changed and makes one when none exists; a stopped video
// keeps the texture of its last picture. Two textures take turns: the new picture goes
// into the one the frame before last showed, so no picture is written while a frame that
// may still be drawing reads it. A texture that cannot be made shows the box "Error creating
// video texture" the first time only, stops the video and is tried again at the next Update.
// The audio stream is never played (PlayAudio is kept; nothing in the system sets it).
#pragma once

#include "D3D9.h"
#include "PlatformComponent.h"
#include "VexelScreen.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TVexelRenderer;
class TVexelVideoDecoder;

// The smallest power of two not below n; 1 for n of 0 or 1.
uint32_t NextPowerOfTwo(int32_t n);

// A corner of the destination rectangle.
struct TVexelPoint
{
    float X = 0, Y = 0;
};

class TVexelVideo : public Platform::TComponent
{
public:
    // Links itself to the last screen among the owner's components.
    explicit TVexelVideo(Platform::TComponent* owner);
    ~TVexelVideo() override;

    void SetVexelScreen(TVexelScreen* screen) { VexelScreen = screen; }
    TVexelScreen* GetVexelScreen() const { return VexelScreen; }
    // The removal of the held screen empties the link.
    void Notification(Platform::TComponent* component, Platform::TOperation operation) override;

    // Opens the file (letting go of the textures of the video before) and sizes the
    // texture fractions; raises EVexelMediaError when the file cannot be opened or holds
    // no video that can be shown.
    void Open(const std::string& fileName);
    // Only when opened: Play runs the stream from where it stands, Stop holds it.
    void Play();
    void Stop();
    // The next frame into Texture (see Pacing above); nothing unless opened.
    void Update();
    // Screen hooks: the quad takes the screen's device after every creation or reset, and
    // lets go of it before.
    void Initialize();
    void Finalize();

    // The destination rectangle: X and Y move it (keeping its size), Width and Height move
    // its right and bottom edges; sizes read back rounded, halves to even.
    float GetX() const { return Corners[0].X; }
    void SetX(float x);
    float GetY() const { return Corners[0].Y; }
    void SetY(float y);
    int32_t GetWidth() const;
    void SetWidth(int32_t width);
    int32_t GetHeight() const;
    void SetHeight(int32_t height);
    // Vertex colour components; each setter sets all four VertexColors.
    int32_t GetRed() const { return Red; }
    void SetRed(int32_t value);
    int32_t GetGreen() const { return Green; }
    void SetGreen(int32_t value);
    int32_t GetBlue() const { return Blue; }
    void SetBlue(int32_t value);
    int32_t GetAlpha() const { return Alpha; }
    void SetAlpha(int32_t value);

    bool Looped = false;
    bool PlayAudio = false;
    bool Transparent = false;
    uint32_t TransparentColor = 0;                // framework colour (red in the low byte)
    std::string Filename;                         // kept; Open takes its own file name
    float ScaleX = 1, ScaleY = 1;                 // kept
    float CenterX = 0, CenterY = 0, Rotation = 0; // kept

    std::unique_ptr<TVexelRenderer> Renderer;
    float TextureScaleU = 1, TextureScaleV = 1; // the fractions of the texture the picture covers
    ComPtr<IDirect3DTexture9> Texture;          // none until an Update succeeds
    std::array<uint32_t, 4> VertexColors{};     // 0 until a colour setter runs
    bool Playing = false;
    bool Opened = false;
    std::array<TVexelPoint, 4> Corners{};
    int32_t VideoWidth = 0, VideoHeight = 0;
    // Seconds on a steady clock; tests hand in their own.
    std::function<double()> Clock;

private:
    void Advance();
    bool ShowDueFrames(double elapsed);
    void EndOfStream();
    void MakeTexture();
    bool RefreshTexture(IDirect3DTexture9* texture);
    void ApplyColours();

    TVexelScreen* VexelScreen = nullptr;
    std::unique_ptr<TVexelVideoDecoder> Decoder;
    ComPtr<IDirect3DTexture9> Spare; // the texture of the picture before, written over next
    int32_t Red = 255, Green = 255, Blue = 255, Alpha = 255;
    double PlayStart = 0;      // clock time at which the stream stood at 0
    double StreamTime = 0;     // where a held stream stands
    double LastFrameEnd = 0;   // stream time at which the last frame shown has had its time
    bool FrameWaiting = false; // a decoded frame is not due yet
    bool StreamEnded = false;  // the decoder has no frame left
    uint64_t PictureSerial = 0, TextureSerial = 0;
    D3DCOLOR TextureKey = 0;
    bool ErrorShown = false;
};
