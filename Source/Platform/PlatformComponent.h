// The framework's component model: a component has an owner that destroys it, and owners
// tell their components when one is inserted or removed. Device-layer components find each
// other by walking their common owner's components (the main window's).
#pragma once

#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace Platform
{
// The window a device renders to (the main window); nullptr for a headless device.
using WindowHandle = SDL_Window*;

enum class TOperation
{
    opInsert,
    opRemove
};

class TComponent
{
public:
    // Registers with the owner (which then owns this component); owner may be nullptr.
    explicit TComponent(TComponent* owner);
    // Destroys the owned components (last first), then leaves the owner.
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* GetOwner() const { return Owner; }
    int ComponentCount() const { return static_cast<int>(Components.size()); }
    TComponent* GetComponent(int index) const;

    // Called on every component of an owner when one is inserted into or removed from it
    // (a component still under construction is not told of its own insertion).
    virtual void Notification(TComponent* component, TOperation operation);

    std::string Name;
    int Tag = 0;

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* Owner = nullptr;
    std::vector<TComponent*> Components;
};

// A new component of the owner, or, without an owner, one that holder keeps: either way
// something owns it. Whatever the component's constructor raises passes through.
template <typename T> T* CreateComponent(TComponent* owner, std::unique_ptr<T>& holder)
{
    if (owner != nullptr)
        return new T(owner);
    holder = std::make_unique<T>(nullptr);
    return holder.get();
}
}
