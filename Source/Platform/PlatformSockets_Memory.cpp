/*
 * Stands in for a network with a table of socket entries and a queue of pending events. Calls such
 * as Lookup, Connect and Send change an entry or record its bytes at once, while the driver's
 * calls, CompleteLookup to PeerClose, only queue what the network would report. Poll then replays
 * that queue in order, moves the entries on and tells the Events handler. An outgoing socket has
 * to go through lookup, its completion, connect and its completion, with a Poll after each
 * completion, before Send records anything.
 */
#include "PlatformSockets.h"

#include <cerrno>

namespace Platform
{
int MemorySockets::NewEntry(SocketState state, const std::string& address, uint16_t port)
{
    const int id = Add(SocketEntry{state, address, port});
    // Close leaves Sent alone, so the slot is emptied here in case an earlier socket with the same
    // id left bytes in it.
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
    return NewEntry(ssListening, address, port == 0 ? 40000 : port);
}

int MemorySockets::Lookup(const std::string& /*host*/, uint16_t port) { return NewEntry(ssLookup, "", port); }

void MemorySockets::Connect(int socket)
{
    SocketEntry* entry = Find(socket);
    // Only a socket whose lookup has been finished by Poll may start connecting; in any other
    // state the call does nothing.
    if (entry != nullptr && entry->State == ssLookedUp)
        entry->State = ssConnecting;
}

void MemorySockets::Send(int socket, std::string_view data)
{
    const SocketEntry* entry = Find(socket);
    if (entry != nullptr && entry->State == ssConnected)
        Sent[socket].append(data);
}

// Bytes already sent stay available to TakeSent, and events still queued for the socket are
// skipped by Poll.
void MemorySockets::Close(int socket) { Entries.erase(socket); }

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
    // The new socket is connected at once, so data can be queued for it before Poll has announced
    // it; the queue keeps the accept first.
    const int id = NewEntry(ssConnected, address, port);
    Queue.push_back({Pending::pkAccept, listener, id, 0, {}});
    return id;
}

void MemorySockets::Deliver(int socket, std::string_view data)
{
    // The bytes are copied because the caller's view may be gone by the time Poll runs.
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

// A lookup or a connect the driver completed.
void MemorySockets::Finish(const Pending& event, SocketEntry& entry)
{
    const bool lookup = event.What == Pending::pkLookup;
    // A completion that doesn't fit the state is dropped, such as a second CompleteLookup once the
    // entry is ssLookedUp.
    if (entry.State != (lookup ? ssLookup : ssConnecting))
        return;
    entry.State = lookup ? ssLookedUp : ssConnected;
    if (lookup)
        entry.Address = "127.0.0.1";
    // The erase ends the life of entry, so its state and address are written above and only event
    // is used below. The handler then finds a failed socket already gone, and a looked-up one
    // ready for Connect.
    if (event.Error != 0)
        Entries.erase(event.Socket);
    if (Events == nullptr)
        return;
    if (lookup)
        Events->LookupDone(event.Socket, event.Error);
    else
        Events->Connected(event.Socket, event.Error);
}

void MemorySockets::Poll()
{
    // Events queued by the handlers wait for the next pass, as on real sockets.
    for (size_t count = Queue.size(); count > 0 && !Queue.empty(); --count) {
        Pending event = std::move(Queue.front());
        Queue.pop_front();
        SocketEntry* entry = Find(event.Socket);
        if (entry == nullptr) {
            if (event.What == Pending::pkAccept)
                Entries.erase(event.Other); // the listener went first
            continue;
        }
        switch (event.What) {
        case Pending::pkLookup:
        case Pending::pkConnect: Finish(event, *entry); break;
        case Pending::pkAccept:
            // The accepted socket may have been closed between Accept and this pass; then the
            // listener isn't told.
            if (IsOpen(event.Other) && Events != nullptr)
                Events->Accepted(event.Socket, event.Other);
            break;
        case Pending::pkData:
            if (entry->State == ssConnected && Events != nullptr)
                Events->Received(event.Socket, event.Data);
            break;
        case Pending::pkClose:
            Entries.erase(event.Socket);
            if (Events != nullptr)
                Events->Closed(event.Socket, event.Error);
            break;
        }
    }
}
}
