#include "PlatformSockets.h"

#include <cerrno>
#include <climits>

namespace Platform
{
int MemorySockets::NewItem(State kind, const std::string& address, uint16_t port)
{
    while (Items.count(NextId) != 0)
        NextId = NextId == INT_MAX ? 1 : NextId + 1;
    const int id = NextId;
    NextId = NextId == INT_MAX ? 1 : NextId + 1;
    Items[id] = Item{kind, address, port};
    Sent[id].clear();
    return id;
}

int MemorySockets::Listen(const std::string& address, uint16_t port, int& error)
{
    if (FailListen) {
        error = EADDRINUSE;
        return -1;
    }
    error = 0;
    return NewItem(stListening, address, port == 0 ? 40000 : port);
}

int MemorySockets::Lookup(const std::string& /*host*/, uint16_t port) { return NewItem(stLookup, "", port); }

void MemorySockets::Connect(int socket)
{
    auto it = Items.find(socket);
    if (it != Items.end() && it->second.Kind == stLookedUp)
        it->second.Kind = stConnecting;
}

void MemorySockets::Send(int socket, std::string_view data)
{
    auto it = Items.find(socket);
    if (it != Items.end() && it->second.Kind == stConnected)
        Sent[socket].append(data);
}

void MemorySockets::Close(int socket) { Items.erase(socket); }

bool MemorySockets::IsConnected(int socket) const
{
    auto it = Items.find(socket);
    return it != Items.end() && (it->second.Kind == stConnected || it->second.Kind == stListening);
}

std::string MemorySockets::Address(int socket) const
{
    auto it = Items.find(socket);
    return it == Items.end() ? std::string() : it->second.Address;
}

uint16_t MemorySockets::Port(int socket) const
{
    auto it = Items.find(socket);
    return it == Items.end() ? 0 : it->second.Port;
}

void MemorySockets::CompleteLookup(int socket, int error)
{
    Queue.push_back({Pending::pkLookup, socket, 0, error, {}});
}

void MemorySockets::CompleteConnect(int socket, int error)
{
    Queue.push_back({Pending::pkConnect, socket, 0, error, {}});
}

int MemorySockets::Accept(int listener, const std::string& address, uint16_t port)
{
    const int id = NewItem(stConnected, address, port);
    Queue.push_back({Pending::pkAccept, listener, id, 0, {}});
    return id;
}

void MemorySockets::Deliver(int socket, std::string_view data)
{
    Queue.push_back({Pending::pkData, socket, 0, 0, std::string(data)});
}

void MemorySockets::PeerClose(int socket, int error) { Queue.push_back({Pending::pkClose, socket, 0, error, {}}); }

std::string MemorySockets::TakeSent(int socket)
{
    auto it = Sent.find(socket);
    if (it == Sent.end())
        return {};
    std::string bytes = std::move(it->second);
    Sent.erase(it);
    return bytes;
}

void MemorySockets::Poll()
{
    // Events queued by the handlers wait for the next pass, as on real sockets.
    for (size_t count = Queue.size(); count > 0 && !Queue.empty(); --count) {
        Pending event = std::move(Queue.front());
        Queue.pop_front();
        auto it = Items.find(event.Socket);
        if (it == Items.end()) {
            if (event.What == Pending::pkAccept)
                Items.erase(event.Other); // the listener went first
            continue;
        }
        Item& item = it->second;
        switch (event.What) {
        case Pending::pkLookup:
            if (item.Kind != stLookup)
                break;
            item.Kind = stLookedUp;
            item.Address = "127.0.0.1";
            if (event.Error != 0)
                Items.erase(it);
            if (Events != nullptr)
                Events->LookupDone(event.Socket, event.Error);
            break;
        case Pending::pkConnect:
            if (item.Kind != stConnecting)
                break;
            item.Kind = stConnected;
            if (event.Error != 0)
                Items.erase(it);
            if (Events != nullptr)
                Events->Connected(event.Socket, event.Error);
            break;
        case Pending::pkAccept:
            if (Items.count(event.Other) != 0 && Events != nullptr)
                Events->Accepted(event.Socket, event.Other);
            break;
        case Pending::pkData:
            if (item.Kind == stConnected && Events != nullptr)
                Events->Received(event.Socket, event.Data);
            break;
        case Pending::pkClose:
            Items.erase(it);
            if (Events != nullptr)
                Events->Closed(event.Socket, event.Error);
            break;
        }
    }
}
}
