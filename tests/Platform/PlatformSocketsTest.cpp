// The system's socket set on loopback, and the idle polls of the application loop.
#include "PlatformApplication.h"
#include "PlatformSockets.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <chrono>
#include <functional>

using namespace Platform;

namespace
{
// Appends every callback in arrival order, so a test can note a list's size, act, and take growth
// past that size as the sign of a new event.
struct Recorder : SocketEvents
{
    void LookupDone(int socket, int error) override { Lookups.emplace_back(socket, error); }
    void Connected(int socket, int error) override { Connects.emplace_back(socket, error); }
    void Accepted(int listener, int socket) override
    {
        (void)listener;
        Accepts.push_back(socket);
    }
    // A stream may arrive in pieces: "PI" and then "NG\r\n" still add up to "PING\r\n" under the
    // same socket.
    void Received(int socket, std::string_view data) override { Data[socket] += data; }
    void Closed(int socket, int error) override { Closes.emplace_back(socket, error); }

    std::vector<std::pair<int, int>> Lookups, Connects, Closes;
    std::vector<int> Accepts;
    std::map<int, std::string> Data;
};

// Polls until done holds, for at most two seconds.
bool PollUntil(Sockets& sockets, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The condition is tested before the first poll, so one that already holds returns without
    // polling at all.
    while (!done() && std::chrono::steady_clock::now() < end)
        sockets.Poll();
    // Asked once more, so that a condition met by the very last poll before the deadline still
    // counts.
    return done();
}

class SocketsTest : public ::testing::Test
{
protected:
    SocketsTest() : Set(MakeSystemSockets())
    {
        Set->SetEvents(&Events);
        // Starts at -1 so that the check for 0 proves Listen wrote a result.
        int error = -1;
        // Port 0 lets the system pick a free port; the tests read the real one back through
        // Port().
        Listener = Set->Listen("127.0.0.1", 0, error);
        EXPECT_EQ(error, 0);
    }
    // A client socket connected to the listener through a lookup of name, and its peer.
    std::pair<int, int> Pair(const std::string& name)
    {
        // Sizes are taken first because a test may already hold events from earlier sockets, which
        // must not end the waits below.
        const size_t lookups = Events.Lookups.size();
        const size_t connects = Events.Connects.size();
        const size_t accepts = Events.Accepts.size();
        int client = Set->Lookup(name, Set->Port(Listener));
        EXPECT_TRUE(PollUntil(*Set, [&] { return Events.Lookups.size() > lookups; }));
        if (Events.Lookups.size() > lookups) {
            EXPECT_EQ(Events.Lookups.back(), std::make_pair(client, 0));
        }
        Set->Connect(client);
        // The two ends are reported separately and in no fixed order, so both are awaited before
        // either list is read.
        EXPECT_TRUE(
            PollUntil(*Set, [&] { return Events.Connects.size() > connects && Events.Accepts.size() > accepts; }));
        // Without this return, back() could be called on an empty list or give an older peer; -1
        // marks the missing one.
        if (Events.Connects.size() <= connects || Events.Accepts.size() <= accepts)
            return {client, -1};
        EXPECT_EQ(Events.Connects.back(), std::make_pair(client, 0));
        return {client, Events.Accepts.back()};
    }

    // Declared before Set, which is given its address: members are destroyed in reverse order, so
    // the recorder outlives the socket set.
    Recorder Events;
    std::unique_ptr<Sockets> Set;
    int Listener = -1;
};

TEST_F(SocketsTest, LookupConnectAcceptTalkAndClose)
{
    EXPECT_TRUE(Set->IsConnected(Listener));
    EXPECT_NE(Set->Port(Listener), 0);
    addrinfo* found = nullptr;
    if (getaddrinfo("localhost", nullptr, nullptr, &found) != 0)
        GTEST_SKIP() << "the system resolves no \"localhost\" (no /etc/hosts?)";
    freeaddrinfo(found);
    const auto pair = Pair("localhost"); // a name: looked up off the main thread
    const int client = pair.first;
    const int peer = pair.second;
    // A colon appears only in IPv6 text, so the expected peer address follows the family the
    // client ended up with.
    EXPECT_EQ(Set->Address(peer), Set->Address(client).find(':') == std::string::npos ? "127.0.0.1" : "::1");
    Set->Send(client, "PING\r\n");
    Set->Send(peer, "PONG\r\n");
    EXPECT_TRUE(PollUntil(*Set, [&] { return Events.Data[peer] == "PING\r\n" && Events.Data[client] == "PONG\r\n"; }));
    Set->Close(client);
    EXPECT_FALSE(Set->IsOpen(client));
    ASSERT_TRUE(PollUntil(*Set, [&] { return !Events.Closes.empty(); }));
    EXPECT_EQ(Events.Closes.back(), std::make_pair(peer, 0));
    EXPECT_FALSE(Set->IsOpen(peer));
}

TEST_F(SocketsTest, RefusedConnectionAndAPeerThatNeverReads)
{
    int error = 0;
    const int spare = Set->Listen("127.0.0.1", 0, error);
    // Read while the listener is open; once it is closed, the port is one where a connection
    // should be refused.
    const uint16_t closedPort = Set->Port(spare);
    Set->Close(spare);
    int client = Set->Lookup("127.0.0.1", closedPort);
    EXPECT_TRUE(PollUntil(*Set, [&] { return !Events.Lookups.empty(); }));
    Set->Connect(client);
    ASSERT_TRUE(PollUntil(*Set, [&] { return !Events.Connects.empty(); }));
    EXPECT_EQ(Events.Connects.back(), std::make_pair(client, ECONNREFUSED));
    EXPECT_FALSE(Set->IsOpen(client));

    EXPECT_EQ(Set->Listen("127.0.0.1", Set->Port(Listener), error), -1);
    EXPECT_EQ(error, EADDRINUSE);
    EXPECT_EQ(Set->Listen("localhost", 0, error), -1); // numeric only

    const int sender = Pair("127.0.0.1").first;     // its peer never reads
    Set->Send(sender, std::string(32u << 20, 'q')); // far past what the kernel and the queue take
    ASSERT_TRUE(PollUntil(*Set, [&] { return !Events.Closes.empty(); }));
    // The first entry is checked, as the peer's own close may follow it. It also shows that
    // neither closing the spare listener nor the refused connection was reported through Closed.
    EXPECT_EQ(Events.Closes.front(), std::make_pair(sender, ENOBUFS));
    EXPECT_EQ(SocketErrorText(0), "No Error");
    EXPECT_EQ(SocketErrorText(ECONNREFUSED), "Connection refused");
}

// Each pass adds "pxi": the first poll, the second one's exception, then the idle handler, which
// runs despite the throw. After two passes the length is 6 and the handler terminates the loop.
TEST(PlatformApplication, IdlePollsRunBeforeTheIdleHandler)
{
    Application& app = Application::Instance();
    app.ClearTerminate();
    std::string order;
    int first = app.AddIdlePoll([&] {
        order += 'p';
        if (!app.OnIdle)
            app.PostUserEvent(5); // ends the wait that follows an idle pass with nothing to do
    });
    int second = app.AddIdlePoll([&] { throw std::runtime_error("poll"); });
    app.OnException = [&](const std::exception&) { order += 'x'; };
    app.OnIdle = [&](bool& done) {
        order += 'i';
        done = false;
        if (order.size() >= 6)
            app.Terminate();
    };
    app.Run();
    EXPECT_EQ(order, "pxipxi");
    app.RemoveIdlePoll(second);
    app.OnIdle = nullptr;
    app.ClearTerminate();
    // With the throwing poll removed, one pass adds a single "p" to the six letters.
    app.HandleMessage(); // no idle handler: the poll still runs
    EXPECT_EQ(order, "pxipxip");
    // The application object outlives this test, and the callbacks refer to its locals, so they
    // must be taken out before it returns.
    app.RemoveIdlePoll(first);
    app.OnException = nullptr;
}
}

TEST(PlatformSockets, AddressGroups)
{
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.2", "127.0.0.2"},
        {"::ffff:10.1.2.3", "10.1.2.3"}, // IPv4 on a dual-stack listener counts as itself
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"not an address", "not an address"},
    };
    // IPv6 addresses are grouped by their first 64 bits, so the two under 2001:db8:1:2 share one
    // group, while IPv4 addresses and unparsable text stand for themselves.
    for (const auto& [address, group] : cases)
        EXPECT_EQ(AddressGroup(address), group) << address;
}
