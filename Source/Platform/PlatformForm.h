// A form: a component with a window of its own (the main window is one). Device-layer
// components find the window they serve by walking up their owner chain to the first form.
#pragma once

#include "PlatformComponent.h"

namespace Platform
{
class TForm : public TComponent
{
public:
    using TComponent::TComponent;

    // The form's window; nullptr until it has one (or for a headless form).
    WindowHandle Handle = nullptr;
};

// The first owner of the component (not the component itself) that is a form, or nullptr.
inline TForm* FindOwnerForm(const TComponent* component)
{
    for (TComponent* owner = component ? component->GetOwner() : nullptr; owner; owner = owner->GetOwner()) {
        if (auto* form = dynamic_cast<TForm*>(owner))
            return form;
    }
    return nullptr;
}
}
