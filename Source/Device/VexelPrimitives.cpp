/*
 * Builds a large vertex array on first request and holds a link to a screen, found among the
 * owner's components or set from outside, until that screen is removed.
 */
#include "VexelPrimitives.h"

TVexelPrimitives::TVexelPrimitives(Platform::TComponent* owner) : Platform::TComponent(owner)
{
    // A screen already on the owner: the framework would have announced this component to
    // it, and it would have linked itself.
    if (Platform::TComponent* parent = GetOwner()) {
        for (int i = 0; i < parent->ComponentCount(); ++i) {
            if (auto* screen = dynamic_cast<TVexelScreen*>(parent->GetComponent(i)))
                SetVexelScreen(screen);
        }
    }
}

std::vector<TVexelScreenVertex>& TVexelPrimitives::Vertices()
{
    // A filled store doubles as the sign that it was made, so later calls return the same vertices
    // with any changes callers made.
    if (!Store.empty())
        return Store;
    Store.resize(kPrimitiveVertexCount);
    for (TVexelScreenVertex& vertex : Store)
        vertex.RHW = 1.0f;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t i = 0; i < 4; ++i) {
        Store[i].U = corners[i][0];
        Store[i].V = corners[i][1];
    }
    return Store;
}

void TVexelPrimitives::Notification(Platform::TComponent* component, Platform::TOperation operation)
{
    Platform::TComponent::Notification(component, operation);
    // Drops the pointer before it can dangle; removals of other components leave it alone.
    if (operation == Platform::TOperation::opRemove && component == VexelScreen)
        VexelScreen = nullptr;
}
