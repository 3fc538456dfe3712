// Test hook: while CallTrace points at a list, each operation that the engine calls on its
// modules (frame steps, map sections, clears, initialisation) appends its name
// ("Sound.Update"), so tests can check the engine's call order; the operation named by
// CallTraceFailure throws instead, so tests can make a step fail. Off (null) in the game:
// a call costs one pointer test.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<std::string>* CallTrace = nullptr;
inline std::string CallTraceFailure;

inline void TraceCall(const char* call)
{
    if (CallTrace == nullptr)
        return;
    if (CallTraceFailure == call)
        throw std::runtime_error(std::string(call) + " failed");
    CallTrace->emplace_back(call);
}
