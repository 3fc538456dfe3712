// An engine for a test, benchmark or fuzz harness, held in EngineInstance for the scope's life
// and taken out of it when the scope ends, however the test ends: one the scope makes (with a
// data path and an owner) and frees, or one made elsewhere (a main window's, a rig's) that it
// only holds.
#pragma once

#include "Karst3DEngine.h"

#include <memory>
#include <string>

class EngineScope
{
public:
    // Holds no engine until Create or Hold.
    EngineScope() = default;
    explicit EngineScope(const std::string& dataPath, Platform::TComponent* owner = nullptr)
    {
        Create(dataPath, owner);
    }
    explicit EngineScope(TKarst3D_Engine& engine) { Hold(engine); }
    ~EngineScope() { Free(); }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

    // A new engine on the data path, owned by the scope and held in EngineInstance (any engine
    // held before is let go first).
    void Create(const std::string& dataPath, Platform::TComponent* owner = nullptr)
    {
        Free();
        Engine = std::make_unique<TKarst3D_Engine>(owner, dataPath);
        EngineInstance = Engine.get();
    }
    // An engine the caller owns and keeps alive at least while the scope holds it.
    void Hold(TKarst3D_Engine& engine)
    {
        Free();
        Borrowed = &engine;
        EngineInstance = Borrowed;
    }
    // The engine out of EngineInstance, and freed when the scope made it; nothing when none is held.
    void Free()
    {
        if (get() == nullptr)
            return;
        Engine.reset();
        Borrowed = nullptr;
        EngineInstance = nullptr;
    }

    TKarst3D_Engine* operator->() const { return get(); }
    TKarst3D_Engine& operator*() const { return *get(); }
    TKarst3D_Engine* get() const { return Engine ? Engine.get() : Borrowed; }

    std::unique_ptr<TKarst3D_Engine> Engine; // the engine the scope made (a test may free it itself)

private:
    TKarst3D_Engine* Borrowed = nullptr;
};
