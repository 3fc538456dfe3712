// Test hook of the stand-in modules: while StandInTrace points at a list, every stand-in
// operation that the engine calls appends its name ("Input.Update"), so tests can check
// the engine's call order; the operation named by StandInFailure throws instead, so tests
// can make a step fail. Goes away with the last stand-in.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<std::string>* StandInTrace = nullptr;
inline std::string StandInFailure;

inline void TraceStandIn(const char* call)
{
    if (StandInTrace == nullptr)
        return;
    if (StandInFailure == call)
        throw std::runtime_error(std::string(call) + " failed");
    StandInTrace->emplace_back(call);
}
