// A test's engine: made with a data path (and an owner), held in EngineInstance for the
// scope's life, and taken out of it when the scope ends, however the test ends.
#pragma once

#include "Karst3DEngine.h"

#include <memory>
#include <string>

class EngineScope
{
public:
    explicit EngineScope(const std::string& dataPath, Platform::TComponent* owner = nullptr)
        : Engine(std::make_unique<TKarst3D_Engine>(owner, dataPath))
    {
        EngineInstance = Engine.get();
    }
    ~EngineScope()
    {
        Engine.reset();
        EngineInstance = nullptr;
    }
    EngineScope(const EngineScope&) = delete;
    EngineScope& operator=(const EngineScope&) = delete;

    TKarst3D_Engine* operator->() const { return Engine.get(); }
    TKarst3D_Engine& operator*() const { return *Engine; }
    TKarst3D_Engine* get() const { return Engine.get(); }

    std::unique_ptr<TKarst3D_Engine> Engine;
};
