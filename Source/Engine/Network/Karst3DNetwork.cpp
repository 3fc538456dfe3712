#include "Karst3DNetwork.h"

#include "Karst3DLog.h"

TKarst3D_Network::TKarst3D_Network()
{
    TKarst3D_Console* console = Karst3DLogForm().GetConsole();
    if (console == nullptr)
        return;
    auto handler = [this](const std::string& c, const std::string& p) { ConsoleCommand(c, p); };
    console->AddCommand("netstat", "netstat - Show network status", handler);
    console->AddCommand("disconnect", "disconnect - disconnect from network", handler);
}

void TKarst3D_Network::ConsoleCommand(const std::string& /*command*/, const std::string& /*params*/) {}
