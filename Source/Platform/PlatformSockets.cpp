/*
 * Implements the system's socket set on non-blocking descriptors, with one entry per id in the
 * inherited Entries map. Calls such as Connect and Send change an entry or note its Failure but
 * raise no event; Poll raises them all, first for finished lookups, then for noted failures, then
 * for what the descriptors report. A client socket moves from ssLookup through ssLookedUp and
 * ssConnecting to ssConnected, while accepted ones start out connected. Since an event handler may
 * close any socket, entries are looked up again by id after an event, never kept across one.
 */
#include "PlatformSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Platform
{
std::string SocketErrorText(int error)
{
    // Both kinds of error share one int: glibc's getaddrinfo codes are negative, errno values
    // positive, so the sign picks the text.
    if (error == 0)
        return "No Error";
    if (error < 0)
        return gai_strerror(error); // a name lookup's own code
    return std::strerror(error);
}

std::string AddressGroup(const std::string& address)
{
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return address;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return inet_ntop(AF_INET, &v6.s6_addr[12], text.data(), text.size()) != nullptr ? text.data() : address;
    std::memset(&v6.s6_addr[8], 0, 8);
    return inet_ntop(AF_INET6, &v6, text.data(), text.size()) != nullptr ? std::string(text.data()) + "/64" : address;
}

namespace
{
// Also the number of written bytes at which Flush cuts the front off a send queue.
constexpr size_t kReadChunk = 16384;
// Bounds the time one busy listener takes from the other sockets: 40 waiting connections are taken
// over three Polls, as 16, 16 and 8.
constexpr int kAcceptsPerPoll = 16;

// A file descriptor closed in one place.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : Fd(fd) {}
    // The source is left with -1, so just one of the two closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    // The descriptor held before moves into the other object and is closed when that one is
    // destroyed, for a temporary at the end of the statement.
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(Fd, other.Fd);
        return *this;
    }
    ~Descriptor()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return Fd; }

private:
    int Fd = -1;
};

// Filled by the lookup thread, read by Poll; the thread's copy keeps it alive when the
// socket that asked is gone first.
struct LookupRecord
{
    std::mutex Lock;
    bool Done = false;
    // 0, a negative getaddrinfo code or a positive errno.
    int Error = 0;
    sockaddr_storage Address{};
    socklen_t Length = 0;
};

// getaddrinfo's first stream address into the record; flags add AI_NUMERICHOST and the like.
int ResolveInto(LookupRecord& record, const std::string& host, uint16_t port, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int result = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    // EAI_SYSTEM only says that the reason is in errno, so that is passed on instead.
    if (result != 0)
        return result == EAI_SYSTEM ? errno : result;
    std::memcpy(&record.Address, list->ai_addr, list->ai_addrlen);
    record.Length = list->ai_addrlen;
    freeaddrinfo(list);
    return 0;
}

void RunLookup(const std::shared_ptr<LookupRecord>& record, const std::string& host, uint16_t port)
{
    // The slow lookup fills a local record and the shared one is locked just for the copy; holding
    // the lock throughout would make Poll wait for the name server.
    LookupRecord result;
    const int error = ResolveInto(result, host, port, 0);
    std::lock_guard guard(record->Lock);
    record->Error = error;
    record->Address = result.Address;
    record->Length = result.Length;
    record->Done = true;
}

// Leaves host and port as they were when the address cannot be turned into text.
void AddressText(const sockaddr_storage& address, socklen_t length, std::string& host, uint16_t& port)
{
    std::array<char, NI_MAXHOST> hostText{};
    std::array<char, NI_MAXSERV> portText{};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, hostText.data(), hostText.size(),
                    portText.data(), portText.size(), NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    host = hostText.data();
    port = static_cast<uint16_t>(std::strtoul(portText.data(), nullptr, 10));
}

// Turns off Nagle's algorithm, so small messages go out at once instead of waiting for earlier
// ones to be acknowledged.
void SetNoDelay(int fd)
{
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

struct SystemEntry : SocketEntry
{
    Descriptor Fd;
    std::shared_ptr<LookupRecord> Lookup;
    std::string Queue; // bytes not yet written, from QueueStart on
    size_t QueueStart = 0;
    int Failure = 0; // a send or connect failure, reported at the next Poll
};

class SystemSockets : public SocketTable<SystemEntry>
{
public:
    int Listen(const std::string& address, uint16_t port, int& error) override;
    int Lookup(const std::string& host, uint16_t port) override;
    void Connect(int socket) override;
    void Send(int socket, std::string_view data) override;
    void Close(int socket) override;
    void CloseAfterSend(int socket) override;
    void Poll() override;

private:
    using Item = SystemEntry;

    void FinishLookups();
    void ReportFailures();
    void Handle(int socket, short revents);
    void AcceptSome(int listener);
    void FinishConnect(int socket, Item& item);
    void ReadOnce(int socket, Item& item);
    void Flush(Item& item);
    void Drop(int socket, int error);

    // Fds and FdIds run in parallel: FdIds[i] is the socket behind Fds[i]. Poll refills them and
    // Ids on each call, so an event handler must not call Poll.
    std::vector<pollfd> Fds;
    std::vector<int> FdIds;
    std::vector<int> Ids;
    // One buffer for all sockets: the data handed to Received is overwritten by the next read, so
    // a receiver that needs it longer must copy it.
    std::array<char, kReadChunk> ReadBuffer{};
};

int SystemSockets::Listen(const std::string& address, uint16_t port, int& error)
{
    LookupRecord local;
    // AI_NUMERICHOST makes a host name fail here rather than start a lookup that would block.
    error = ResolveInto(local, address, port, AI_NUMERICHOST | AI_PASSIVE);
    if (error != 0)
        return -1;
    Descriptor fd(::socket(local.Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    int on = 1;
    if (fd.Get() < 0 || setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&local.Address), local.Length) != 0 ||
        ::listen(fd.Get(), SOMAXCONN) != 0) {
        // Saved before fd's destructor runs, since its close could change errno.
        error = errno;
        return -1;
    }
    Item item;
    item.State = ssListening;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // Asks the system for the bound address, because with port 0 only it knows which port was
    // picked.
    if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        AddressText(bound, length, item.Address, item.Port);
    item.Fd = std::move(fd);
    return Add(std::move(item));
}

int SystemSockets::Lookup(const std::string& host, uint16_t port)
{
    Item item;
    item.Lookup = std::make_shared<LookupRecord>();
    item.Port = port;
    // A numeric address needs no lookup; a name goes to a thread, as getaddrinfo blocks.
    if (ResolveInto(*item.Lookup, host, port, AI_NUMERICHOST) == 0)
        item.Lookup->Done = true;
    else
        std::thread(RunLookup, item.Lookup, host, port).detach();
    return Add(std::move(item));
}

void SystemSockets::Connect(int socket)
{
    Item* item = Find(socket);
    if (item == nullptr || item->State != ssLookedUp)
        return;
    // Set before anything can fail: Drop goes by this state to report the failure through
    // Connected rather than Closed.
    item->State = ssConnecting;
    const LookupRecord& target = *item->Lookup;
    item->Fd = Descriptor(::socket(target.Address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (item->Fd.Get() < 0) {
        item->Failure = errno;
        return;
    }
    // A connection that is up at once is treated like one in progress: the next Poll finds it
    // writable and finishes it.
    if (::connect(item->Fd.Get(), reinterpret_cast<const sockaddr*>(&target.Address), target.Length) != 0 &&
        errno != EINPROGRESS)
        item->Failure = errno;
}

void SystemSockets::Send(int socket, std::string_view data)
{
    Item* item = Find(socket);
    if (item == nullptr || item->State != ssConnected || item->Failure != 0)
        return;
    // Sends directly only when nothing is queued, as new bytes would otherwise overtake older
    // ones. Of 10,000 bytes with 6,000 taken, the last 4,000 are queued.
    if (item->Queue.empty()) {
        const ssize_t sent = ::send(item->Fd.Get(), data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            item->Failure = errno;
            return;
        }
        data.remove_prefix(sent < 0 ? 0 : static_cast<size_t>(sent));
    }
    // Counts only unwritten bytes: with 1,000,000 waiting, 48,576 more just fit into the 1,048,576
    // allowed, and one more byte fails the socket.
    if (item->Queue.size() - item->QueueStart + data.size() > kMaxSendQueue) {
        item->Failure = ENOBUFS; // a peer that does not read: no unbounded queue
        return;
    }
    item->Queue.append(data);
}

void SystemSockets::Flush(Item& item)
{
    while (item.QueueStart < item.Queue.size()) {
        const ssize_t sent = ::send(item.Fd.Get(), item.Queue.data() + item.QueueStart,
                                    item.Queue.size() - item.QueueStart, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                item.Failure = errno;
            break;
        }
        item.QueueStart += static_cast<size_t>(sent);
    }
    // An emptied queue must be cleared, since Send and Poll take a non-empty one to mean that
    // bytes are waiting.
    if (item.QueueStart == item.Queue.size()) {
        item.Queue.clear();
        item.QueueStart = 0;
    } else if (item.QueueStart >= kReadChunk) {
        item.Queue.erase(0, item.QueueStart); // a queue that never empties does not grow at its front
        item.QueueStart = 0;
    }
}

void SystemSockets::Close(int socket)
{
    auto it = Entries.find(socket);
    if (it == Entries.end())
        return;
    if (it->second.Fd.Get() >= 0)
        ::shutdown(it->second.Fd.Get(), SHUT_RDWR); // a listening socket refuses this harmlessly
    Entries.erase(it);
}

// Makes one attempt without waiting; what the system does not take then is lost with the entry.
void SystemSockets::CloseAfterSend(int socket)
{
    Item* item = Find(socket);
    if (item != nullptr && item->State == ssConnected && item->Failure == 0)
        Flush(*item);
    Close(socket);
}

void SystemSockets::Drop(int socket, int error)
{
    Item* item = Find(socket);
    if (item == nullptr)
        return;
    const bool connecting = item->State == ssConnecting;
    // Erased before the event, so the handler already finds the socket gone. The error was passed
    // by value and outlives the entry.
    Entries.erase(socket);
    if (Events == nullptr)
        return;
    if (connecting)
        Events->Connected(socket, error);
    else
        Events->Closed(socket, error);
}

void SystemSockets::FinishLookups()
{
    // Ids are gathered first because handlers may add or erase entries, which would upset a loop
    // over the map itself.
    Ids.clear();
    for (auto& [id, item] : Entries)
        if (item.State == ssLookup)
            Ids.push_back(id);
    for (int id : Ids) {
        Item* item = Find(id);
        if (item == nullptr || item->State != ssLookup)
            continue;
        int error = 0;
        {
            // The lock ends with this block: erasing the entry below may destroy the record, and
            // its mutex must not be held then. Once Done is set the thread writes no more, so the
            // address can be read unlocked.
            std::lock_guard guard(item->Lookup->Lock);
            if (!item->Lookup->Done)
                continue;
            error = item->Lookup->Error;
        }
        if (error == 0) {
            item->State = ssLookedUp;
            AddressText(item->Lookup->Address, item->Lookup->Length, item->Address, item->Port);
        } else {
            Entries.erase(id);
        }
        if (Events != nullptr)
            Events->LookupDone(id, error);
    }
}

void SystemSockets::ReportFailures()
{
    Ids.clear();
    for (auto& [id, item] : Entries)
        if (item.Failure != 0)
            Ids.push_back(id);
    for (int id : Ids) {
        Item* item = Find(id);
        if (item != nullptr)
            Drop(id, item->Failure);
    }
}

void SystemSockets::Poll()
{
    FinishLookups();
    // Follows the lookups, so a Connect made in LookupDone that fails at once is reported in this
    // same Poll.
    ReportFailures();
    Fds.clear();
    FdIds.clear();
    for (auto& [id, item] : Entries) {
        short wanted = 0;
        if (item.State == ssListening)
            wanted = POLLIN;
        else if (item.State == ssConnecting)
            wanted = POLLOUT;
        else if (item.State == ssConnected)
            wanted = static_cast<short>(POLLIN | (item.Queue.empty() ? 0 : POLLOUT));
        if (wanted == 0 || item.Fd.Get() < 0)
            continue;
        Fds.push_back({item.Fd.Get(), wanted, 0});
        FdIds.push_back(id);
    }
    if (Fds.empty() || ::poll(Fds.data(), Fds.size(), 0) <= 0)
        return;
    for (size_t i = 0; i < Fds.size(); ++i)
        if (Fds[i].revents != 0)
            Handle(FdIds[i], Fds[i].revents);
}

// An earlier handler of the same pass may have closed the socket: each step looks it up.
void SystemSockets::Handle(int socket, short revents)
{
    Item* item = Find(socket);
    if (item == nullptr)
        return;
    if (item->State == ssListening) {
        AcceptSome(socket);
        return;
    }
    // Whatever was reported, success or failure, FinishConnect reads the outcome from the socket
    // itself.
    if (item->State == ssConnecting) {
        FinishConnect(socket, *item);
        return;
    }
    if ((revents & POLLOUT) != 0) {
        Flush(*item);
        if (item->Failure != 0) {
            Drop(socket, item->Failure);
            return;
        }
    }
    // Flush raises no event, so item is still valid here. Hang-ups and errors go through the read
    // too, whose result supplies the error for Closed.
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        ReadOnce(socket, *item);
}

void SystemSockets::AcceptSome(int listener)
{
    for (int i = 0; i < kAcceptsPerPoll; ++i) {
        // Looked up on each round, as the Accepted handler may have closed the listener.
        Item* server = Find(listener);
        if (server == nullptr)
            return;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        Descriptor fd(
            ::accept4(server->Fd.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (fd.Get() < 0)
            return; // nothing waiting, or no descriptor left: the next pass tries again
        SetNoDelay(fd.Get());
        Item item;
        item.State = ssConnected;
        AddressText(peer, length, item.Address, item.Port);
        item.Fd = std::move(fd);
        const int id = Add(std::move(item));
        if (Events != nullptr)
            Events->Accepted(listener, id);
    }
}

void SystemSockets::FinishConnect(int socket, Item& item)
{
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(item.Fd.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        Drop(socket, error);
        return;
    }
    item.State = ssConnected;
    SetNoDelay(item.Fd.Get());
    // Comes last because the handler may close the socket, which destroys item.
    if (Events != nullptr)
        Events->Connected(socket, 0);
}

// Reads one chunk per pass so that a fast sender cannot hold up the rest; poll reports what
// remains again. 40,000 waiting bytes take three Polls.
void SystemSockets::ReadOnce(int socket, Item& item)
{
    const ssize_t got = ::recv(item.Fd.Get(), ReadBuffer.data(), ReadBuffer.size(), MSG_DONTWAIT);
    if (got > 0) {
        if (Events != nullptr)
            Events->Received(socket, std::string_view(ReadBuffer.data(), static_cast<size_t>(got)));
        return;
    }
    // A read of 0 bytes is the peer's orderly close, reported as error 0; the codes tested next
    // only mean there is nothing to read yet.
    const int error = got == 0 ? 0 : errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
        return;
    Entries.erase(socket);
    if (Events != nullptr)
        Events->Closed(socket, error);
}
}

std::unique_ptr<Sockets> MakeSystemSockets() { return std::make_unique<SystemSockets>(); }
}
