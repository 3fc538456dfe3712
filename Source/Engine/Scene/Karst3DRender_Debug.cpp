// The renderer's editor icons: camera-facing squares over every trigger, emitter, sound
// source, dummy and light, drawn last in the scene pass while option 3 is on. Light icons
// are lit by an ambient of the light's own colour, so each shows the colour of its light.
#include "Karst3DRender.h"

#include "Karst3DCallTrace.h"
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DLight.h"
#include "Karst3DParticles.h"
#include "Karst3DSound.h"
#include "Karst3DTextures.h"
#include "Karst3DTrigger.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cmath>

namespace
{
// Parallel to IconTextures and to the enum below: the file at position i is loaded into slot i, so
// a change of order has to be made in both.
constexpr const char* kIconFiles[5] = {"System\\Textures\\White.bmp", "System\\Textures\\Trigger.tga",
                                       "System\\Textures\\Emitter.tga", "System\\Textures\\Light.tga",
                                       "System\\Textures\\Sound.tga"};
enum : size_t
{
    kTriggerIcon = 1,
    kEmitterIcon = 2,
    kLightIcon = 3,
    kSoundIcon = 4
};
constexpr float kIconScale = 25;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A light colour component rounded (halves to even) into a byte; out-of-range colours clamp.
uint32_t ColourByte(float component)
{
    // Components are taken on a 0 to 255 scale, not 0 to 1: 126.5 gives 126, 300 gives 255 and -3
    // gives 0.
    return static_cast<uint32_t>(std::clamp(std::nearbyint(static_cast<double>(component)), 0.0, 255.0));
}
}

void TKarst3D_Render::LoadEditorIcons()
{
    TraceCall("Render.LoadEditorIcons");
    // Initialize calls this, so EditorIconsEnabled has to be set before it; otherwise the slots
    // stay 0 until this is called again.
    if (!EditorIconsEnabled || Textures == nullptr)
        return;
    for (size_t i = 0; i < IconTextures.size(); ++i)
        IconTextures[i] = Textures->Load(kIconFiles[i]);
}

// Billboards are not counted in PolyCount.
void TKarst3D_Render::DrawIcon(IDirect3DDevice9* device, const D3DXVECTOR3& position, const D3DXVECTOR3& scale)
{
    // Taking the camera's own rotation keeps the square parallel to the view plane. Stream, vertex
    // format and texture must already be set by DrawEditorIcons; the world matrix stays changed
    // and RenderScene restores it.
    const D3DXMATRIX world = MakeWorldMatrix(position, Camera->Rotation, scale);
    device->SetTransform(D3DTS_WORLD, &world);
    device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

void TKarst3D_Render::DrawEditorIcons()
{
    TraceCall("Render.DrawEditorIcons");
    IDirect3DDevice9* device = Device();
    if (device == nullptr || Camera == nullptr || Textures == nullptr)
        return;
    const D3DXVECTOR3 scale{kIconScale, kIconScale, kIconScale};
    SetLighting(false);
    device->SetFVF(kFVFLitVertex);
    device->SetStreamSource(0, ActorQuadBuffer.Get(), 0, sizeof(TKarst3D_LitVertex));
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Keeps the icons filled while the scene is in wireframe.
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    Textures->SetTexture(-1);
    Textures->SetTexture(IconTextures[kTriggerIcon]);
    if (Triggers != nullptr)
        for (const std::unique_ptr<TKarst3D_Trigger>& trigger : Triggers->Triggers)
            DrawIcon(device, trigger->Pos, scale);
    Textures->SetTexture(IconTextures[kEmitterIcon]);
    if (Particles != nullptr)
        for (const auto& emitter : Particles->Emitters)
            DrawIcon(device, emitter->Pos, scale);
    Textures->SetTexture(IconTextures[kSoundIcon]);
    if (Sound != nullptr)
        for (const std::unique_ptr<TKarst3D_SoundInfo>& source : Sound->Infos)
            DrawIcon(device, source->Position, scale);
    if (Dummies != nullptr)
        for (const std::shared_ptr<TKarst3D_DummyActor>& dummy : Dummies->Dummies) {
            // Dummies bring their own texture and scale, so the texture is bound for each one,
            // unlike the groups above.
            Textures->SetTexture(dummy->TextureIndex);
            DrawIcon(device, dummy->Pos, dummy->Scale);
        }

    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Only the render state is turned on, not SetLighting(true), so the light sources stay as
    // SetLighting(false) left them. With a material ambient of 1, the device ambient passes
    // through unchanged and colours the icon.
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetMaterialColours({1, 1, 1, 0}, {1, 1, 1, 1}, {1, 1, 1, 0});
    Textures->SetTexture(IconTextures[kLightIcon]);
    if (Lights != nullptr)
        for (const std::unique_ptr<TKarst3D_Light>& light : Lights->Lights) {
            // A light of 255, 128, 0 gives the ambient 0xFFFF8000.
            device->SetRenderState(D3DRS_AMBIENT, 0xFF000000u | ColourByte(light->Red) << 16 |
                                                      ColourByte(light->Green) << 8 | ColourByte(light->Blue));
            DrawIcon(device, light->Pos, scale);
        }
    // Puts back the ambient and lighting that SetLighting(false) had set, so the last light's
    // colour does not leak into later drawing.
    device->SetRenderState(D3DRS_AMBIENT, kWhite);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
}
