// STAND-IN for the video-texture component: only the operations the screen calls. The
// video module replaces it.
//
// The screen links every video component of its owner to itself and, around every device
// creation and reset, finalizes and initialises them.
#pragma once

#include "PlatformComponent.h"
#include "VexelScreen.h"

class TVexelVideo : public Platform::TComponent
{
public:
    // Links itself to the last screen among the owner's components (a screen made later
    // links it through its own constructor).
    explicit TVexelVideo(Platform::TComponent* owner) : Platform::TComponent(owner)
    {
        if (Platform::TComponent* parent = GetOwner()) {
            for (int i = 0; i < parent->ComponentCount(); ++i) {
                if (auto* screen = dynamic_cast<TVexelScreen*>(parent->GetComponent(i)))
                    SetVexelScreen(screen);
            }
        }
    }

    // Makes the video's device resources (after a device creation or reset).
    void Initialize() { Ready = true; }
    // Lets go of them (before a reset and at the screen's Finalize).
    void Finalize() { Ready = false; }
    void SetVexelScreen(TVexelScreen* screen) { VexelScreen = screen; }
    TVexelScreen* GetVexelScreen() const { return VexelScreen; }
    bool IsReady() const { return Ready; }

    void Notification(Platform::TComponent* component, Platform::TOperation operation) override
    {
        if (operation == Platform::TOperation::opRemove && component == VexelScreen)
            VexelScreen = nullptr;
    }

private:
    TVexelScreen* VexelScreen = nullptr;
    bool Ready = false;
};
