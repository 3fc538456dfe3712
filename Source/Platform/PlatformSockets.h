// TCP sockets for the engine's network layer: a socket set that owns its sockets, hands
// out ids (-1 for none) and reports what happened to one event receiver, only from inside
// Poll, so every event runs on the thread that polls. Nothing in it ever waits.
//
// Two sets share the interface: the system's (POSIX non-blocking sockets and poll; a name
// lookup runs getaddrinfo on a short-lived helper thread that only fills a shared record,
// which Poll picks up) and MemorySockets, in-memory connections a test or a fuzz harness
// drives by hand.
//
// Outgoing bytes are queued per socket and written as the socket takes them; a queue past
// kMaxSendQueue fails the socket. Close shuts down both directions and closes at once, with
// no Closed event; CloseAfterSend first writes what the socket takes of the queue.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace Platform
{
constexpr size_t kMaxSendQueue = 1 << 20;

// "No Error" for 0, otherwise the system's description of the error number.
std::string SocketErrorText(int error);

// What limits per address count for a numeric address: an IPv4 address whole (also one
// mapped into IPv6), an IPv6 address by its /64 network, anything else as it stands.
std::string AddressGroup(const std::string& address);

// What a socket set reports; ids stay valid until Closed or the owner's Close.
class SocketEvents
{
public:
    virtual ~SocketEvents() = default;
    // The lookup started by Lookup ended; error 0: Connect may follow, else the socket is gone.
    virtual void LookupDone(int socket, int error) = 0;
    // The connection started by Connect is up (0) or failed (and the socket is gone).
    virtual void Connected(int socket, int error) = 0;
    // A listening socket accepted a connection, which is up.
    virtual void Accepted(int listener, int socket) = 0;
    virtual void Received(int socket, std::string_view data) = 0;
    // The peer closed (0) or the connection failed; the socket is gone.
    virtual void Closed(int socket, int error) = 0;
};

class Sockets
{
public:
    virtual ~Sockets() = default;
    void SetEvents(SocketEvents* events) { Events = events; }

    // Listens on a numeric address ("127.0.0.1", "::", "0.0.0.0") and port (0: any free
    // one); -1 with error set when it cannot.
    virtual int Listen(const std::string& address, uint16_t port, int& error) = 0;
    // A new client socket that looks the host name up; LookupDone follows.
    virtual int Lookup(const std::string& host, uint16_t port) = 0;
    // Connects a looked-up socket to the first address found; Connected follows.
    virtual void Connect(int socket) = 0;
    virtual void Send(int socket, std::string_view data) = 0;
    virtual void Close(int socket) = 0;
    virtual void CloseAfterSend(int socket) = 0;
    // True while the socket exists (looking up, connecting, connected or listening).
    virtual bool IsOpen(int socket) const = 0;
    // Connected or listening.
    virtual bool IsConnected(int socket) const = 0;
    // The peer's numeric address and port; a listening socket's own; "" and 0 for none.
    virtual std::string Address(int socket) const = 0;
    virtual uint16_t Port(int socket) const = 0;
    // Delivers what is ready without waiting.
    virtual void Poll() = 0;

protected:
    SocketEvents* Events = nullptr;
};

// The system's sockets.
std::unique_ptr<Sockets> MakeSystemSockets();

enum SocketState : uint8_t
{
    ssLookup,
    ssLookedUp,
    ssConnecting,
    ssConnected,
    ssListening
};

// What every socket of a set has; a set's entries may add more.
struct SocketEntry
{
    SocketState State = ssLookup;
    std::string Address; // numeric
    uint16_t Port = 0;
};

// A set's sockets by id, with the queries that need nothing more. Ids wrap past INT_MAX
// and skip live ones, so no id is ever shared.
template <typename Entry> class SocketTable : public Sockets
{
public:
    bool IsOpen(int socket) const override { return Entries.count(socket) != 0; }
    bool IsConnected(int socket) const override
    {
        const Entry* entry = Find(socket);
        return entry != nullptr && (entry->State == ssConnected || entry->State == ssListening);
    }
    std::string Address(int socket) const override
    {
        const Entry* entry = Find(socket);
        return entry == nullptr ? std::string() : entry->Address;
    }
    uint16_t Port(int socket) const override
    {
        const Entry* entry = Find(socket);
        return entry == nullptr ? 0 : entry->Port;
    }

protected:
    int Add(Entry entry)
    {
        while (Entries.count(NextId) != 0)
            NextId = NextId == INT_MAX ? 1 : NextId + 1;
        const int id = NextId;
        NextId = NextId == INT_MAX ? 1 : NextId + 1;
        Entries.emplace(id, std::move(entry));
        return id;
    }
    Entry* Find(int socket)
    {
        auto it = Entries.find(socket);
        return it == Entries.end() ? nullptr : &it->second;
    }
    const Entry* Find(int socket) const
    {
        auto it = Entries.find(socket);
        return it == Entries.end() ? nullptr : &it->second;
    }

    std::map<int, Entry> Entries;

private:
    int NextId = 1;
};

// In-memory connections. Lookups and connects wait until the driver completes them; the
// driver plays the remote side of each socket. Every event waits for the next Poll.
class MemorySockets : public SocketTable<SocketEntry>
{
public:
    int Listen(const std::string& address, uint16_t port, int& error) override;
    int Lookup(const std::string& host, uint16_t port) override;
    void Connect(int socket) override;
    void Send(int socket, std::string_view data) override;
    void Close(int socket) override;
    void CloseAfterSend(int socket) override { Close(socket); }
    void Poll() override;

    // The driver's side. A lookup gives 127.0.0.1 unless it fails.
    void CompleteLookup(int socket, int error);
    void CompleteConnect(int socket, int error);
    // A peer connects to the listener; the id of the host's new socket.
    int Accept(int listener, const std::string& address, uint16_t port);
    void Deliver(int socket, std::string_view data);
    void PeerClose(int socket, int error = 0);
    // What the socket's owner sent since the last call.
    std::string TakeSent(int socket);

    // Listen fails (address in use) while set.
    bool FailListen = false;

private:
    struct Pending
    {
        enum Kind : uint8_t
        {
            pkLookup,
            pkConnect,
            pkAccept,
            pkData,
            pkClose
        } What;
        int Socket;
        int Other;
        int Error;
        std::string Data;
    };
    int NewEntry(SocketState state, const std::string& address, uint16_t port);
    void Finish(const Pending& event, SocketEntry& entry);

    std::map<int, std::string> Sent;
    std::deque<Pending> Queue;
};
}
