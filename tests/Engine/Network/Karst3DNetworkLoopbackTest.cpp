// Host and clients on real loopback sockets: the login both ways, reads that merge and
// split lines, an overlong line, a crowd of idle sockets, a password-guessing run against
// a logged-in client's pings, and what the log and its dump then hold.
#include "EngineScope.h"
#include "NetworkTestSupport.h"
#include "PlatformFiles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace NetworkTest;

namespace
{
// A peer that speaks raw bytes: it connects at once (the kernel's backlog takes it before
// the host accepts), never blocks afterwards, and never closes by itself. Loopback has
// many addresses: it connects from the one given.
class RawPeer
{
public:
    explicit RawPeer(uint16_t port, const char* from = "127.0.0.1") : Fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, from, &source.sin_addr);
        EXPECT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        fcntl(Fd, F_SETFL, O_NONBLOCK);
    }
    ~RawPeer() { ::close(Fd); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    // What the socket takes now; -1 once the connection is gone.
    ssize_t Send(std::string_view bytes) { return ::send(Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Collects what arrived; true once the host has closed.
    bool Read()
    {
        // Drains the socket until it would block. A read of 0 is an orderly close, and an error
        // such as a reset also counts as the end. Ended stays true, so later calls keep giving the
        // same answer.
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(Fd, buffer, sizeof buffer, 0);
            if (got > 0)
                Got.append(buffer, static_cast<size_t>(got));
            else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return Ended = true;
            else
                return Ended;
        }
    }

    std::string Got;
    bool Ended = false;

private:
    int Fd;
};

// Runs step until done holds, for at most five seconds of real time.
bool Pump(const std::function<void()>& step, const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is asked before each step, so it may run many times and has to tolerate that.
    while (!done() && std::chrono::steady_clock::now() < end)
        step();
    // Asked once more, so that a last step which met the condition as time ran out still counts.
    return done();
}

void Credentials(TKarst3D_Network& net, const std::string& user, const std::string& password)
{
    net.UserName = user;
    net.Password = password;
    net.DisplayName = user + " B";
    net.GameId = "G1";
}

// Game G1 on a free loopback port.
bool StartHost(TKarst3D_Network& host, const std::string& password)
{
    // Port 0 leaves the choice to the system, so callers must take the real number from
    // ListenPort().
    host.GameId = "G1";
    host.ServerPassword = password;
    return host.Host("127.0.0.1", 0);
}

TEST(NetworkLoopback, LoginKickAndPingBetweenRealPeers)
{
    LogWatch log;
    TKarst3D_Network host;
    ASSERT_TRUE(StartHost(host, "pw"));
    TKarst3D_Network bob;
    Credentials(bob, "bob", "pw");
    bob.Connect("127.0.0.1", host.ListenPort());
    // Both ends run in this one thread; leaving out either poll would stall the exchange.
    auto both = [&] {
        host.Poll();
        bob.Poll();
    };
    // Covers both directions: the client has logged the answer to its login, and the host has the
    // client's PONG.
    ASSERT_TRUE(Pump(both, [&] {
        return log.Has("CHAT - Login success ") && host.ClientCount() == 1 && host.Client(0).PongReceived;
    }));
    EXPECT_TRUE(log.Has("Connected to server"));
    EXPECT_TRUE(log.Has("Client connect - No Error"));
    EXPECT_TRUE(log.Has("Successfull login"));
    EXPECT_TRUE(host.Client(0).LoggedIn);

    TKarst3D_Network eve;
    Credentials(eve, "eve", "px");
    eve.Connect("127.0.0.1", host.ListenPort());
    auto all = [&] {
        both();
        eve.Poll();
    };
    ASSERT_TRUE(Pump(all, [&] { return log.Has("KICK - Login failed - Wrong password "); }));
    EXPECT_FALSE(eve.IsConnected());
    EXPECT_TRUE(log.Has("Login failed - Wrong password!"));
    EXPECT_EQ(host.ClientCount(), 1); // the host closed its side too
    EXPECT_TRUE(bob.IsConnected());
}

TEST(NetworkLoopback, MergedSplitAndOverlongLines)
{
    LogWatch log;
    TKarst3D_Network host;
    ASSERT_TRUE(StartHost(host, "pw"));
    RawPeer bob(host.ListenPort());
    // One send holds the whole login line and the start of the next line. The host has to answer
    // the login and keep "CHAThel" until "lo" and CR LF complete it.
    bob.Send("GAMEUSER=3=bobPASS=2=pwDNAME=1=BGAMEID=2=G1\r\nCHAThel");
    ASSERT_TRUE(Pump([&] { host.Poll(); }, [&] { return log.Has("Successfull login"); }));
    bob.Send("lo\r\n");
    ASSERT_TRUE(Pump([&] { host.Poll(); }, [&] { return log.Has("Client bob - CHAT - hello "); }));
    bob.Read();
    EXPECT_EQ(bob.Got, "PING\r\nCHATLogin success\r\n");

    RawPeer flood(host.ListenPort());
    const std::string mebibyte(1 << 20, 'a');
    size_t sent = 0;
    ASSERT_TRUE(Pump(
        [&] {
            host.Poll();
            // The socket takes only part of the mebibyte at a time, so sent remembers where to go
            // on. A failed send gives -1 and adds nothing, whether the socket is full or already
            // dropped.
            const ssize_t n = sent < mebibyte.size() ? flood.Send(std::string_view(mebibyte).substr(sent)) : 0;
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        },
        [&] { return log.Count("Client 127.0.0.1:") == 1 && host.ClientCount() == 1; }));
    bob.Send("CHATstill here\r\n");
    ASSERT_TRUE(Pump([&] { host.Poll(); }, [&] { return log.Has("Client bob - CHAT - still here "); }));
}

// Hosts with a clock the test moves.
class ClockedHostTest : public ::testing::Test
{
protected:
    // The sockets are real but time is Rig.Now, so timeouts pass without waiting. Rig must stay
    // declared before Host, which refers into it.
    ClockedHostTest() : Rig(Platform::MakeSystemSockets()) { EXPECT_TRUE(StartHost(Host, kPassword)); }
    // Distinctive enough to search for in the log. Its 13 characters are the length written by
    // hand in the PASS field of the late login below.
    static constexpr const char* kPassword = "Karst-s3cret!";
    ClockedNetwork Rig;
    TKarst3D_Network& Host = Rig.Network;
    LogWatch Log;
};

// Sockets that never log in hold at most four slots of their address, however many.
TEST_F(ClockedHostTest, SixtyFourIdleSocketsFromOneAddressLeaveRoomForAnother)
{
    std::vector<std::unique_ptr<RawPeer>> idle;
    for (int i = 0; i < 64; ++i)
        idle.push_back(std::make_unique<RawPeer>(Host.ListenPort(), "127.0.0.2"));
    auto ended = [&] {
        size_t count = 0;
        for (auto& peer : idle)
            count += peer->Read() ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(Pump([&] { Host.Poll(); }, [&] { return Host.ClientCount() == 4 && ended() == 60; }));
    EXPECT_EQ(Log.Count("Client refused - too many logins waiting from 127.0.0.2"), 60u);

    TKarst3D_Network bob;
    Credentials(bob, "bob", kPassword);
    bob.Connect("127.0.0.1", Host.ListenPort());
    auto both = [&] {
        Host.Poll();
        bob.Poll();
    };
    ASSERT_TRUE(Pump(both, [&] { return Host.ClientCount() == 5 && Host.Client(4).LoggedIn; }));
    Rig.Now += kNetLoginTimeout + 1;
    Host.Poll();
    EXPECT_EQ(Host.ClientCount(), 1);              // the idle four are gone at their deadline
    EXPECT_EQ(Log.Count("Client 127.0.0.2:"), 4u); // "... - no login within 10 s, disconnected"
    ASSERT_TRUE(Pump(both, [&] { return ended() == 64; }));

    RawPeer late(Host.ListenPort(), "127.0.0.2");
    late.Send("GAMEUSER=1=lPASS=13=Karst-s3cret!DNAME=1=LGAMEID=2=G1\r\n");
    ASSERT_TRUE(Pump([&] { Host.Poll(); }, [&] { return late.Read() || late.Got.find("CHAT") != std::string::npos; }));
    EXPECT_EQ(late.Got, "PING\r\nCHATLogin success\r\n");
    EXPECT_TRUE(bob.IsConnected());
}

TEST_F(ClockedHostTest, ThousandGuessesWhileALoggedInClientKeepsItsPings)
{
    // Declared before the engine and so destroyed after it, since the engine's data path lies in
    // this directory.
    TestSupport::ScratchDir scratch;
    EngineScope engine(scratch.Str()); // the console and the data path of "Dump"
    TKarst3D_Network bob;
    Credentials(bob, "bob", kPassword);
    bob.Connect("127.0.0.1", Host.ListenPort());
    ASSERT_TRUE(Pump(
        [&] {
            Host.Poll();
            bob.Poll();
        },
        [&] { return Host.ClientCount() == 1 && Host.Client(0).LoggedIn; }));

    for (int attempt = 0; attempt < 1000; ++attempt) {
        char guess[64];
        // "guess-" and four digits always make 10 characters, as PASS=10= states: guess-0000 to
        // guess-0999.
        std::snprintf(guess, sizeof guess, "GAMEUSER=3=bobPASS=10=guess-%04dDNAME=1=BGAMEID=2=G1\r\n", attempt);
        RawPeer guesser(Host.ListenPort()); // takes its KICK and stays: the host must close
        guesser.Send(guess);
        ASSERT_TRUE(Pump(
            [&] {
                // Each step moves the clock 250 ms, so the growing delay after failed logins
                // passes quickly. The host polls again after bob, so that his PONG is taken before
                // the clock moves on and his ping stays low.
                Rig.Now += 250;
                Host.Poll();
                bob.Poll();
                Host.Poll();
            },
            [&] { return guesser.Read(); }))
            << attempt;
        // A PING may come before the answer, so the comparison starts at "KICK".
        ASSERT_EQ(guesser.Got.substr(guesser.Got.find("KICK")), "KICKLogin failed - Wrong password\r\n") << attempt;
        ASSERT_EQ(Host.ClientCount(), 1);
        ASSERT_LT(Host.Client(0).Ping, kNetMaxPing) << attempt;
    }
    EXPECT_TRUE(Host.Client(0).LoggedIn);
    EXPECT_TRUE(bob.IsConnected());
    EXPECT_EQ(Log.Count("Login failed - Wrong password!"), 1000u);
    // Proves that pings were really measured during the run; without it the next check could pass
    // on an empty record.
    EXPECT_GT(Log.Count("Ping = "), 1000u);
    EXPECT_EQ(Log.Count("Ping = 999"), 0u);

    ExecuteConsoleCommand("Dump netlog");
    const std::string dump = Platform::ReadFile(scratch.Str() + "netlog.txt").value_or("");
    // An empty dump would pass all the searches below without showing anything.
    ASSERT_FALSE(dump.empty());
    std::string log;
    for (const std::string& line : Karst3DLogForm().Lines())
        log += line + "\n";
    // The dump and the live log are searched alike: neither the real password, nor a guess, nor
    // the field that carries them may appear.
    for (const std::string& text : {dump, log}) {
        EXPECT_EQ(text.find(kPassword), std::string::npos);
        EXPECT_EQ(text.find("guess-"), std::string::npos);
        EXPECT_EQ(text.find("PASS="), std::string::npos);
    }
}
}
