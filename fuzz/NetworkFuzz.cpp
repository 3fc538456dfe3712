// Network lines from a peer, on either side, over in-memory sockets: the line buffer, the
// login parser and the command handling must stay in bounds whatever the bytes and however
// they are cut into reads. The first byte chooses the side (bit 0: client) and the cut.
#include "Karst3DLog.h"
#include "Karst3DNetwork.h"

#include <cstdint>
#include <string_view>

namespace
{
struct Rig
{
    Platform::MemorySockets* Sockets = new Platform::MemorySockets; // owned by Network
    uint32_t Now = 5000;
    TKarst3D_Network Network{std::unique_ptr<Platform::Sockets>(Sockets), [this] { return Now; }};
};

// The peer's socket: a client accepted by the host, or the client's connection to its host.
int Peer(Rig& rig, bool client)
{
    if (!client)
        return rig.Sockets->Accept(rig.Network.ServerSocket, "10.0.0.1", 4000);
    rig.Network.Connect("host.example", 7000);
    rig.Sockets->CompleteLookup(rig.Network.ClientSocket, 0);
    rig.Network.Poll();
    rig.Sockets->CompleteConnect(rig.Network.ClientSocket, 0);
    rig.Network.Poll();
    return rig.Network.ClientSocket;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Karst3DLogForm().Clear();
    const bool client = (data[0] & 1) != 0;
    const unsigned cut = data[0] >> 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    TKarst3D_ClientLogin login;
    login.ExpectedGameId = "G1";
    login.RequiredPassword = "pw";
    CheckLogin(login, bytes.substr(0, kNetMaxLineLength));

    Rig rig;
    rig.Network.GameId = "G1";
    rig.Network.ServerPassword = "pw";
    rig.Network.UserName = "bob";
    rig.Network.DisplayName = "Bob";
    if (!client)
        rig.Network.Host("0.0.0.0", 7000);
    int peer = Peer(rig, client);
    rig.Network.Poll();
    for (unsigned read = 1; !bytes.empty(); ++read) {
        const size_t take = std::min<size_t>(bytes.size(), 1 + (cut * read * 7 + read) % 97);
        // A host that closed the peer gets the next one from the same address.
        if (!client && !rig.Sockets->IsOpen(peer))
            peer = Peer(rig, false);
        rig.Sockets->Deliver(peer, bytes.substr(0, take));
        rig.Now += static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) * 40;
        bytes.remove_prefix(take);
        rig.Network.Poll();
    }
    rig.Network.ConsoleCommand("netstat", "");
    rig.Network.Disconnect();
    return 0;
}
