// Test hook of the stand-in modules: while StandInTrace points at a list, every stand-in
// operation that the engine calls appends its name ("Input.Update"), so tests can check
// the engine's call order. Goes away with the last stand-in.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string>* StandInTrace = nullptr;

inline void TraceStandIn(const char* call)
{
    if (StandInTrace != nullptr)
        StandInTrace->emplace_back(call);
}
