// Shared by the network tests: a hand-set tick clock and the log lines written since a mark.
#pragma once

#include "Karst3DLog.h"
#include "Karst3DNetwork.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace NetworkTest
{
using Lines = std::vector<std::string>;

// The log from a mark on, without the "LOG> " prefix.
class LogWatch
{
public:
    LogWatch() : Start(Karst3DLogForm().LinesAdded()) {}
    Lines Since() const
    {
        const auto& all = Karst3DLogForm().Lines();
        Lines lines;
        for (size_t i = Karst3DLogForm().FirstLineAfter(Start); i < all.size(); ++i)
            lines.push_back(all[i].rfind("LOG> ", 0) == 0 ? all[i].substr(5) : all[i]);
        return lines;
    }
    bool Has(const std::string& line) const
    {
        Lines lines = Since();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    size_t Count(const std::string& prefix) const
    {
        Lines lines = Since();
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }
    void Reset() { Start = Karst3DLogForm().LinesAdded(); }

private:
    uint64_t Start;
};

// A network whose clock reads Now; sockets of the caller's choice.
struct ClockedNetwork
{
    explicit ClockedNetwork(std::unique_ptr<Platform::Sockets> sockets)
        : Network(std::move(sockets), [this] { return Now; })
    {}
    uint32_t Now = 100000;
    TKarst3D_Network Network;
};
}
