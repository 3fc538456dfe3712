/*
 * Keeps the ownership tree: constructing a component with an owner enters it in the owner's list,
 * destroying it takes it out, and both steps notify the components in that list.
 */
#include "PlatformComponent.h"

#include <algorithm>

namespace Platform
{
TComponent::TComponent(TComponent* owner)
{
    if (owner != nullptr)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Each delete shrinks the list through RemoveComponent, so the last element is read afresh
    // every time.
    while (!Components.empty()) {
        TComponent* last = Components.back();
        delete last; // its destructor removes it from this list
    }
    if (Owner != nullptr)
        Owner->RemoveComponent(this);
}

TComponent* TComponent::GetComponent(int index) const
{
    if (index < 0 || index >= ComponentCount())
        return nullptr;
    return Components[static_cast<size_t>(index)];
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::InsertComponent(TComponent* component)
{
    component->Owner = this;
    Components.push_back(component);
    // The framework notifies the owner's components after the new one has joined.
    std::vector<TComponent*> current = Components;
    for (TComponent* c : current)
        c->Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    auto it = std::find(Components.begin(), Components.end(), component);
    if (it == Components.end())
        return;
    Components.erase(it);
    component->Owner = nullptr;
    // Notifications run on a copy because a handler may change the list. The removed component is
    // already out and is not told.
    std::vector<TComponent*> current = Components;
    for (TComponent* c : current)
        c->Notification(component, TOperation::opRemove);
}
}
