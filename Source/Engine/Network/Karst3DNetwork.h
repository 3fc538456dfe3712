// Stand-in for the network layer: it registers its two console commands, which write
// nothing yet; nothing starts a connection.
#pragma once

#include <string>

class TKarst3D_Network
{
public:
    // Registers "netstat" and "disconnect" with the log window's console.
    TKarst3D_Network();
    void ConsoleCommand(const std::string& command, const std::string& params);
};
