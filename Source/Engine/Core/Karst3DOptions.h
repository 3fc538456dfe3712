// The engine's numbered options and its screen texture, as the modules that read or set
// them see the engine: the engine object implements TKarst3D_EngineOptions and hands itself
// to the GUI (the console key), the in-game console (its close) and the post effects (the
// screen texture they draw from) at Initialize.
#pragma once

#include <cstdint>

// The engine options. SetOption and GetOption take the number (any integer; the low seven
// bits count), so each name keeps its value; a switch is on for the value 1 only.
enum TKarst3D_Option : int32_t
{
    eoWireframe = 0,       // renderer: draw wireframe
    eoUseLighting = 1,     // renderer: light the scene
    eoUseTextures = 2,     // renderer: draw textures
    eoShowEditorIcons = 3, // renderer: draw the editor icons
    eoUseSkybox = 4,       // renderer: draw the sky box
    eoShowBones = 5,       // renderer: draw the bones
    eoShowOctree = 6,      // renderer: draw the octree's boxes
    eoMinFilter = 7,       // renderer: minification filter (a texture filter type)
    eoMagFilter = 8,       // renderer: magnification filter
    eoMipFilter = 9,       // renderer: mip filter
    eoScreenTexture = 10,  // the screen-sized render target (needs the device)
    eoScriptsOnLoad = 11,  // a map load runs its scripts
    eoLightmapOnLoad = 12, // a map load bakes the lightmaps
    eoSpareSwitch = 13,    // stored only
    eoMusicOnLoad = 14,    // a map load starts its music
    eoPhysicsOnLoad = 15,  // a map load builds its physics
    eoPhysicsEnabled = 16, // the physics steps each frame
    eoGlowPassesA = 17,    // glow blur passes, used at the next glow switch (needs the glow)
    eoGlowPassesB = 18,    // glow bright-pass multiplications, likewise
    eoGlow = 19,           // the glow post effect (needs the glow)
    eoFullScreen = 20,     // full screen, toggled when it differs (needs the device)
    eoConsole = 21         // the in-game console window
};

class TKarst3D_EngineOptions
{
public:
    // Index (a TKarst3D_Option): low seven bits; above 21 ignored. A switch is on only for the value 1.
    virtual void SetOption(int32_t index, int32_t value) = 0;
    // Switches read 1 or 0; an index above 21 gives fallback.
    virtual int32_t GetOption(int32_t index, int32_t fallback) const = 0;
    virtual bool GetScreenTextureEnabled() const = 0;
    virtual int32_t GetScreenTextureIndex() const = 0;
    // On: the screen-sized render target "@System\$SCREEN_TEXTURE" (made when missing).
    virtual void SetScreenTexture(bool on) = 0;

protected:
    ~TKarst3D_EngineOptions() = default;
};
