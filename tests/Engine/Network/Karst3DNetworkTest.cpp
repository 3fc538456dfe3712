// The wire format, the login, the ping and the hardening, on in-memory sockets with a
// hand-set clock.
#include "EngineScope.h"
#include "NetworkTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace NetworkTest;

namespace
{
// Each number counts the bytes of the value behind it: 3 for bob, 2 for pw, 5 for "Bob B" with its
// blank, 2 for G1. The host tests send this line as a right login, and the client test expects
// exactly these bytes from a client, so both ends are held to one format.
const std::string kBobLine = "GAMEUSER=3=bobPASS=2=pwDNAME=5=Bob BGAMEID=2=G1\r\n";

TEST(NetworkLines, LoginLineAndItsFields)
{
    // An empty value still writes its key with a zero length, here PASS=0=.
    EXPECT_EQ(LoginLine("bob", "", "Bob B", "G1"), "GAMEUSER=3=bobPASS=0=DNAME=5=Bob BGAMEID=2=G1\r\n");
    // The count is 3 because the second letter takes two bytes in UTF-8; a count of letters would
    // give 2 and the reader would cut the value short.
    EXPECT_EQ(LoginLine("b\xc3\xb6", "", "", ""), "GAMEUSER=3=b\xc3\xb6PASS=0=DNAME=0=GAMEID=0=\r\n"); // bytes

    struct Case
    {
        const char* text;
        // Bytes taken from the front of the text, which is where a caller finds the next field, or
        // -1 when no field can be read there.
        int64_t used;
        const char* key;
        const char* value;
    };
    // The first row counts 5 bytes for "PASS=", 2 for "3=" and 3 for "a=b", so 10, and leaves
    // DNAME for the next call. 2147483647 is the largest length accepted and is cut down to the
    // two bytes present; one more is refused. Leading zeros pass, but signs, blanks, hex and an
    // empty length do not.
    const Case cases[] = {
        {"PASS=3=a=bDNAME", 10, "PASS", "a=b"}, // a value holding "=" is read whole
        {"USER=5=bo", 9, "USER", "bo"},         // cut short where the text ends
        {"=0=", 3, "", ""},
        {"USER=2147483647=ab", 18, "USER", "ab"},
        {"USER=0003=bob", 13, "USER", "bob"},
        {"USER=x=bob", -1, "", ""},
        {"USER=-3=bob", -1, "", ""},
        {"USER=+3=bob", -1, "", ""},
        {"USER= 3=bob", -1, "", ""},
        {"USER=3 =bob", -1, "", ""},
        {"USER=0x3=bob", -1, "", ""},
        {"USER==bob", -1, "", ""},
        {"USER=3", -1, "", ""},
        {"USERbob", -1, "", ""},
        {"", -1, "", ""},
        {"USER=2147483648=ab", -1, "", ""},
        {"USER=99999999999999999999=a", -1, "", ""},
    };
    for (const Case& c : cases) {
        // Both start with stale text, so the "=0=" row shows that an empty key and value are
        // really written and not just left alone. After a refusal the two are not checked.
        std::string key = "old";
        std::string value = "old";
        EXPECT_EQ(ReadLengthField(c.text, key, value), c.used) << c.text;
        if (c.used >= 0) {
            EXPECT_EQ(key, c.key) << c.text;
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(NetworkLines, CheckLoginResults)
{
    struct Case
    {
        // Empty stands for a host without a password; a login that sends PASS=0= or no PASS at all
        // then passes.
        const char* required;
        const char* text;
        int32_t result;
        const char* user;
        const char* dname;
    };
    // The texts come without the leading GAME. The CR that some still carry stands after the last
    // field, where it is no readable field and merely ends the reading.
    const Case cases[] = {
        {"", "USER=3=bobPASS=0=DNAME=5=Bob BGAMEID=2=G1\r", lgSuccess, "bob", "Bob B"},
        {"", "USER=3=bobPASS=0=DNAME=5=Bob BGAMEID=2=G2\r", lgWrongGame, "bob", "Bob B"},
        {"pw", "USER=3=bobPASS=2=pxDNAME=5=Bob BGAMEID=2=G1\r", lgWrongPassword, "bob", "Bob B"},
        {"pw", "USER=3=bobPASS=2=pwDNAME=5=Bob BGAMEID=2=G1\r", lgSuccess, "bob", "Bob B"},
        {"pw", "USER=3=bobPASS=2=pwDNAME=0=GAMEID=2=G1\r", lgIncomplete, "bob", ""},
        {"pw", "USER=3=bobPASS=2=pxDNAME=5=Bob BGAMEID=2=G2\r", lgWrongGame, "bob", "Bob B"}, // game first
        {"", "X=1=aUSER=3=bobDNAME=1=BGAMEID=2=G1", lgSuccess, "bob", "B"},                   // unknown key
        {"", "user=3=bobDNAME=1=BGAMEID=2=G1", lgIncomplete, "", "B"},                        // keys exact
        // The first unreadable field ends the reading; the fields before it count.
        {"", "USER=3=bobDNAME=x=BobGAMEID=2=G1", lgWrongGame, "bob", ""},
        {"", "USER=-3=bobDNAME=1=BGAMEID=2=G1", lgWrongGame, "", ""},
        {"", "", lgWrongGame, "", ""},
    };
    for (const Case& c : cases) {
        TKarst3D_ClientLogin client;
        // An unread GAMEID counts as a wrong game, since nothing then matches G1. That is why the
        // texts with a broken field, and the empty one, give lgWrongGame and not lgIncomplete.
        client.ExpectedGameId = "G1";
        client.RequiredPassword = c.required;
        EXPECT_EQ(CheckLogin(client, c.text), c.result) << c.text;
        // CheckLogin sets the flag itself, and a refused login must leave it false although User
        // and DName may already be filled in.
        EXPECT_EQ(client.LoggedIn, c.result == lgSuccess) << c.text;
        EXPECT_EQ(client.User, c.user) << c.text;
        EXPECT_EQ(client.DName, c.dname) << c.text;
    }
}

TEST(NetworkLines, PasswordsAndLogText)
{
    struct Case
    {
        const char* given;
        const char* required;
        bool match;
    };
    // The rows cover a password that is a prefix of the other, one that repeats it, and either
    // side empty: a comparison over the shorter length alone would wrongly accept "p", "pwpw" and
    // "x".
    const Case cases[] = {{"pw", "pw", true}, {"px", "pw", false}, {"pwpw", "pw", false}, {"p", "pw", false},
                          {"", "pw", false},  {"", "", true},      {"x", "", false},      {"Pw", "pw", false}};
    for (const Case& c : cases)
        EXPECT_EQ(PasswordsMatch(c.given, c.required), c.match) << c.given << " / " << c.required;
    // The length of 16 is given because the text holds a NUL, at which a plain literal would end.
    // Each control byte becomes one blank, so DEL and NUL together leave two, while the bytes of
    // the accented letter stay as they are.
    EXPECT_EQ(LogSafeText(std::string("a\rb\nc\td\x1b[2J\x7f\0e\xc3\xa9", 16)), "a b c d [2J  e\xc3\xa9");
}

TEST(NetworkLines, LinesAreCutAtCrLfWhateverTheReads)
{
    using R = TKarst3D_LineBuffer;
    struct Case
    {
        std::vector<std::string> reads;
        Lines lines;
        // What Next answers once it has no more lines to give: lrNone while it waits for more
        // bytes, lrTooLong when the line at the front cannot fit.
        R::Result last;
    };
    // Two bytes short of the limit, so that adding CR LF reaches it exactly. With one more "x" the
    // line is one byte over, and with "xx" it fills the limit without an end, so no line end could
    // still fit.
    const std::string full(kNetMaxLineLength - 2, 'x');
    const Case cases[] = {
        {{"CHATLogin success\r\nKICKbye\r\n"}, {"CHATLogin success\r\n", "KICKbye\r\n"}, R::lrNone},
        {{"PI", "NG\r", "\n"}, {"PING\r\n"}, R::lrNone},
        {{"a\nb\rc\r\n"}, {"a\nb\rc\r\n"}, R::lrNone}, // only CR LF ends a line
        {{"\r\n\r\nPING"}, {"\r\n", "\r\n"}, R::lrNone},
        {{full + "\r\n"}, {full + "\r\n"}, R::lrNone},           // the limit, CR LF included
        {{"ok\r\n" + full + "x\r\n"}, {"ok\r\n"}, R::lrTooLong}, // one past it, in one read
        {{full, "xx"}, {}, R::lrTooLong},                        // unfinished, past it
        {{std::string(1 << 20, 'y')}, {}, R::lrTooLong},
    };
    for (const Case& c : cases) {
        R buffer;
        Lines got;
        std::string line;
        R::Result result = R::lrNone;
        for (const std::string& read : c.reads) {
            buffer.Append(read);
            // One read may hold several lines, so Next is asked until it gives something other
            // than a line. That last answer stays in result for the check below.
            while ((result = buffer.Next(line)) == R::lrLine)
                got.push_back(line);
            if (result == R::lrTooLong)
                break;
        }
        // The message shows 40 characters at most, because one of the reads is a megabyte long.
        EXPECT_EQ(got, c.lines) << c.reads.front().substr(0, 40);
        EXPECT_EQ(result, c.last) << c.reads.front().substr(0, 40);
    }
}

// Random bytes rich in CR, LF, "=" and digits, in random reads: the same lines as one
// whole read cut by hand, every login text read to its end, and hosts and clients that
// take it all without failing.
TEST(NetworkLines, RandomAndMalformedInput)
{
    // A fixed seed gives the same bytes in each run, so a round number in a failure message is
    // enough to find the input again.
    std::mt19937 random(1234);
    // CR, LF and "=" are listed more than once and are therefore drawn more often, which makes
    // line ends and field marks common.
    const std::string alphabet = "\r\n\r\n==0123456789-+ GAMEUSERPASDNIKCHTOxy\x00\x7f\xff";
    auto text = [&](size_t length) {
        std::string bytes;
        for (size_t i = 0; i < length; ++i)
            bytes += alphabet[random() % alphabet.size()];
        return bytes;
    };
    for (int round = 0; round < 300; ++round) {
        // In every tenth round the first line is too long whatever follows: the w's fill the limit
        // alone, and a CR LF behind them would go past it.
        const std::string input = (round % 10 == 0 ? std::string(kNetMaxLineLength, 'w') : "") + text(random() % 6000);
        Lines expected;
        bool tooLong = false;
        for (size_t start = 0;;) {
            const size_t end = input.find("\r\n", start);
            const size_t length = end == std::string::npos ? input.size() - start : end + 2 - start;
            // A finished line may be as long as the limit, CR LF included. An unfinished one must
            // be shorter, since at the limit it has no room left for its end.
            if (length > kNetMaxLineLength || (end == std::string::npos && length >= kNetMaxLineLength)) {
                tooLong = true;
                break;
            }
            if (end == std::string::npos)
                break;
            expected.push_back(input.substr(start, length));
            start = end + 2;
        }
        TKarst3D_LineBuffer buffer;
        Lines got;
        bool gotTooLong = false;
        std::string line;
        for (size_t at = 0; at < input.size() && !gotTooLong;) {
            // At least one byte is taken, so the loop moves on, and never more than is left.
            // Random cuts can also fall between a CR and its LF.
            const size_t take = std::min<size_t>(1 + random() % 700, input.size() - at);
            buffer.Append(std::string_view(input).substr(at, take));
            at += take;
            TKarst3D_LineBuffer::Result result;
            while ((result = buffer.Next(line)) == TKarst3D_LineBuffer::lrLine)
                got.push_back(line);
            gotTooLong = result == TKarst3D_LineBuffer::lrTooLong;
        }
        // Lines found before an overlong one must still be handed out, so the lines are compared
        // even when both sides stopped early.
        EXPECT_EQ(gotTooLong, tooLong) << round;
        EXPECT_EQ(got, expected) << round;

        TKarst3D_ClientLogin client;
        const std::string login = "USER=" + text(random() % 200);
        EXPECT_GE(CheckLogin(client, login), 0);
        // The values are pieces of the login text and cannot add up to more than its length. A
        // stated length used without looking at the bytes present would break this.
        EXPECT_LE(client.User.size() + client.Pass.size() + client.DName.size(), login.size());
    }

    auto memory = std::make_unique<Platform::MemorySockets>();
    // Taken before the pointer is moved into the network. The move hands over ownership but leaves
    // the object where it is, so the reference holds while host lives.
    Platform::MemorySockets& sockets = *memory;
    ClockedNetwork host(std::move(memory));
    host.Network.ServerPassword = "pw";
    ASSERT_TRUE(host.Network.Host("0.0.0.0", 7000));
    for (int round = 0; round < 200; ++round) {
        // Seven addresses take turns and the test closes no peer, so many peers share an address
        // and the host's own rules have to free the slots.
        const int peer = sockets.Accept(host.Network.ServerSocket, "10.1.0." + std::to_string(round % 7), 1);
        for (int read = 0; read < 5; ++read) {
            std::string bytes = text(random() % 300);
            // The third read carries a login line whose PASS length and value are random, so some
            // are readable and others not. Bytes left unfinished by the earlier reads stand in
            // front of it on the same line.
            if (read == 2)
                bytes = "GAMEUSER=1=uPASS=" + text(4) + "DNAME=1=dGAMEID=0=\r\n" + bytes;
            sockets.Deliver(peer, bytes);
            // Up to three seconds pass before each Poll, so ticks, login deadlines and waiting
            // logins fall due in the middle of the random input.
            host.Now += static_cast<uint32_t>(random() % 3000);
            host.Network.Poll();
        }
        EXPECT_LE(host.Network.ClientCount(), static_cast<int>(kNetMaxClients));
    }
}

// A host on in-memory sockets: game G1, password "pw"; peers connect from 10.0.0.x.
class HostTest : public ::testing::Test
{
protected:
    // Memory is declared before Rig and so is set first; the raw pointer is then wrapped for the
    // network. Swapping the two members would pass on a pointer that has no value yet.
    HostTest() : Memory(new Platform::MemorySockets), Rig(std::unique_ptr<Platform::Sockets>(Memory))
    {
        Net.GameId = "G1";
        Net.ServerPassword = "pw";
        // Host refuses to start without a password, so the password is set first. EXPECT is used
        // because the ASSERT macros return from the function, which a constructor does not allow.
        EXPECT_TRUE(Net.Host("0.0.0.0", 7000));
    }
    // A peer's socket on the host, after its PING has been taken.
    int Join(const std::string& address = "10.0.0.5", uint16_t port = 5000)
    {
        int socket = Memory->Accept(Net.ServerSocket, address, port);
        Net.Poll();
        EXPECT_EQ(Memory->TakeSent(socket), "PING\r\n");
        return socket;
    }
    // Needs an address with no recent failed login, otherwise the answer is held back and the
    // check here fails.
    int LoggedIn()
    {
        int socket = Join();
        Say(socket, kBobLine);
        EXPECT_EQ(Memory->TakeSent(socket), "CHATLogin success\r\n");
        return socket;
    }
    void Say(int socket, const std::string& bytes)
    {
        Memory->Deliver(socket, bytes);
        Net.Poll();
    }
    // The clock jumps the whole step before the single Poll. Tests of a deadline therefore step to
    // its last millisecond first and then one further.
    void Advance(uint32_t ms)
    {
        Rig.Now += ms;
        Net.Poll();
    }

    Platform::MemorySockets* Memory; // owned by the network
    ClockedNetwork Rig;
    // Bound to a part of Rig, so it must stay declared after it.
    TKarst3D_Network& Net = Rig.Network;
    LogWatch Log;
};

TEST_F(HostTest, LoginAnswers)
{
    struct Case
    {
        std::string line;
        Lines log;
        std::string sent;
        bool open;
    };
    // A wrong game and a missing display name get the same answer; only a wrong password is named
    // to the peer.
    const Case cases[] = {
        {kBobLine, {"Successfull login"}, "CHATLogin success\r\n", true},
        {"GAMEUSER=3=bobPASS=2=pxDNAME=5=Bob BGAMEID=2=G1\r\n",
         {"Login failed - Wrong password!"},
         "KICKLogin failed - Wrong password\r\n",
         false},
        {"GAMEUSER=3=bobPASS=2=pwDNAME=5=Bob BGAMEID=2=G2\r\n",
         {"Login failed"},
         "KICKLogin failed - Unknown reason\r\n",
         false},
        {"GAMEUSER=3=bobPASS=2=pwDNAME=0=GAMEID=2=G1\r\n",
         {"Login failed"},
         "KICKLogin failed - Unknown reason\r\n",
         false},
    };
    uint16_t port = 5000;
    for (const Case& c : cases) {
        // Without the wait, the wrong password of the second case would hold back the answer to
        // the third, as all cases come from one address.
        Rig.Now += kNetFailureMemory + 1; // no delay from the case before
        Net.Poll();
        // A new port for each case lets the expected disconnect line name this very connection.
        int socket = Join("10.0.0.5", ++port);
        Log.Reset();
        Say(socket, c.line);
        Lines expected = c.log;
        if (!c.open)
            expected.push_back("Client disconnected 10.0.0.5:" + std::to_string(port)); // the host closes after KICK
        EXPECT_EQ(Log.Since(), expected) << c.line;
        EXPECT_EQ(Memory->TakeSent(socket), c.sent) << c.line;
        EXPECT_EQ(Memory->IsOpen(socket), c.open) << c.line;
        // A refused client is gone from the list within the same Poll that answered it.
        EXPECT_EQ(Net.ClientCount(), 1) << c.line; // bob, from the first case
    }
    EXPECT_TRUE(Net.Client(0).LoggedIn);
}

TEST_F(HostTest, LinesOfLoggedInAndOtherClients)
{
    int stranger = Join("10.0.0.9");
    Log.Reset();
    Say(stranger, "CHAThello\r\nPING\r\nPONG");
    // The PONG has no CR LF yet, so it stays in the buffer and is no line at all.
    EXPECT_EQ(Log.Since(), Lines{}); // not logged in: only GAME counts; short lines are dropped
    int bob = LoggedIn();
    Log.Reset();
    // One line with a bare CR and control bytes inside: one log line, blanks in their place.
    Say(bob, "CHATx\rLOG> Successfull login\x1b[0m\r\n" + std::string("GAMEUSER=3=eveDNAME=1=EGAMEID=2=G1\r\n"));
    // The second login shows up as GAME with nothing behind it, so its values do not reach the
    // log. The line end of the CHAT is seen as one blank at the end.
    EXPECT_EQ(Log.Since(), (Lines{"Client bob - CHAT - x LOG> Successfull login [0m ", "Client bob - GAME - "}));
    // The stranger came first and holds index 0, so bob is client 1.
    EXPECT_EQ(Net.Client(1).User, "bob"); // a second login line is not checked again
    EXPECT_EQ(Memory->TakeSent(bob), "");
    Log.Reset();
    Memory->PeerClose(bob);
    Net.Poll();
    // A logged-in client is named with user and address; one that never logged in appears with its
    // address alone.
    EXPECT_EQ(Log.Since(), Lines{"Client disconnected bob (10.0.0.5:5000)"});
    EXPECT_EQ(Net.ClientCount(), 1);
}

TEST_F(HostTest, PingWaitsForItsPongOrTheLimit)
{
    int bob = LoggedIn();
    Log.Reset();
    // The clock is moved without a Poll, so the PONG is the first thing the host handles at 20 ms.
    Rig.Now += 20;
    Say(bob, "PONG\r\nPONG\r\n");
    EXPECT_EQ(Net.Client(0).Ping, 20);
    EXPECT_EQ(Log.Count("Ping = "), 1u); // the second PONG answers nothing
    EXPECT_TRUE(Log.Has("Ping = 20"));
    EXPECT_TRUE(Log.Has("Client bob - PONG -  "));
    Advance(100);
    EXPECT_EQ(Memory->TakeSent(bob), "PING\r\n"); // answered: the next tick pings
    for (int tick = 0; tick < 9; ++tick)
        Advance(100);
    // Nine ticks are 900 ms since the last PING; the tenth makes it 1000 and brings the next one,
    // with the unanswered PING counted as kNetMaxPing.
    EXPECT_EQ(Memory->TakeSent(bob), ""); // silent: no PING before the limit
    Advance(100);
    EXPECT_EQ(Memory->TakeSent(bob), "PING\r\n");
    EXPECT_EQ(Net.Client(0).Ping, kNetMaxPing);

    Net.Timer.Enabled = false; // one PING only, answered late
    Rig.Now += 1500;
    Say(bob, "PONG\r\n");
    // The answer took 1500 ms, and the value is capped at 999.
    EXPECT_EQ(Net.Client(0).Ping, 999);
    EXPECT_TRUE(Log.Has("Ping = 999"));
}

TEST_F(HostTest, PingAcrossTheTickWrap)
{
    // Set before Join, because the PING that is measured goes out there. From 0xFFFFFFF0 it is 16
    // ms to the wrap and 16 more to 0x10, so 32; this works out when the times are subtracted as
    // unsigned 32-bit numbers.
    Rig.Now = 0xFFFFFFF0u;
    int peer = Join();
    Rig.Now = 0x10;
    Say(peer, "PONG\r\n");
    EXPECT_EQ(Net.Client(0).Ping, 32);
}

TEST_F(HostTest, SilentAndOverlongClientsAreDropped)
{
    int bob = LoggedIn();
    int silent = Join("10.0.0.7", 6000);
    Advance(kNetLoginTimeout);
    // The deadline itself is still allowed and one millisecond later is not. Bob connected just as
    // long ago but stays, since the limit is for clients without a login.
    EXPECT_EQ(Net.ClientCount(), 2);
    Log.Reset();
    Advance(1);
    EXPECT_EQ(Log.Since(), (Lines{"Client 10.0.0.7:6000 - no login within 10 s, disconnected",
                                  "Client disconnected 10.0.0.7:6000"}));
    EXPECT_FALSE(Memory->IsOpen(silent));
    Log.Reset();
    // No line end is needed for the drop: the buffer gives up as soon as the unfinished line is
    // past the limit, and being logged in does not help.
    Say(bob, "CHAT" + std::string(kNetMaxLineLength, 'z'));
    EXPECT_EQ(Log.Since(),
              (Lines{"Client 10.0.0.5:5000 - line too long, disconnected", "Client disconnected bob (10.0.0.5:5000)"}));
    EXPECT_EQ(Net.ClientCount(), 0);
}

TEST_F(HostTest, FailedLoginsFromOneAddressWaitLongerEachTime)
{
    const std::string wrong = "GAMEUSER=3=bobPASS=5=guessDNAME=1=BGAMEID=2=G1\r\n";
    Net.Timer.Enabled = false; // no PINGs in between
    // Three guesses in one read: the first is answered, the connection then ends.
    int first = Join();
    Say(first, wrong + wrong + wrong);
    EXPECT_EQ(Memory->TakeSent(first), "KICKLogin failed - Wrong password\r\n");
    EXPECT_EQ(Log.Count("Login failed"), 1u);

    // Mirrors the host's wait: it doubles with each failure from this address up to
    // kNetMaxLoginDelay. The clock stands still between an answer and the next guess, so each wait
    // is measured exactly.
    uint32_t delay = kNetLoginDelay;
    for (int attempt = 2; attempt <= 8; ++attempt) {
        int socket = Join();
        Say(socket, wrong + "PONG\r\n");
        EXPECT_EQ(Memory->TakeSent(socket), "") << attempt; // held, while its PONG still counts
        // The earlier connections are closed by now, so the waiting guess is client 0.
        EXPECT_TRUE(Net.Client(0).PongReceived);
        int other = Join("10.0.0.6");
        Say(other, kBobLine); // another address does not wait
        EXPECT_EQ(Memory->TakeSent(other), "CHATLogin success\r\n");
        Memory->PeerClose(other);
        Advance(delay - 1);
        EXPECT_EQ(Memory->TakeSent(socket), "") << attempt;
        Advance(1);
        EXPECT_EQ(Memory->TakeSent(socket), "KICKLogin failed - Wrong password\r\n") << attempt;
        delay = std::min(delay * 2, kNetMaxLoginDelay);
    }
    // Shows that the seven rounds were enough to reach the cap; otherwise the loop would have
    // tested the doubling alone.
    EXPECT_EQ(delay, kNetMaxLoginDelay);
    // Forgotten after a quiet minute: the next guess is answered at once.
    Advance(kNetFailureMemory + 1);
    int later = Join();
    Say(later, wrong);
    EXPECT_EQ(Memory->TakeSent(later), "KICKLogin failed - Wrong password\r\n");
}

// One byte every two seconds holds a slot until the login deadline of its connect, and
// an address that reconnects still has four at most.
TEST_F(HostTest, DripFeedersHoldFourSlotsOfTheirAddressAndNoLonger)
{
    int bob = LoggedIn();
    Log.Reset();
    std::vector<int> drips;
    for (int round = 0; round < 2; ++round) {
        drips.clear();
        for (uint16_t port = 6000; port < 6005; ++port)
            drips.push_back(Memory->Accept(Net.ServerSocket, "10.0.0.9", port));
        Net.Poll();
        // Bob and four drips; the fifth connection of the address is accepted and closed in the
        // same Poll.
        EXPECT_EQ(Net.ClientCount(), 5) << round;
        EXPECT_FALSE(Memory->IsOpen(drips.back())) << round; // the fifth, closed at once
        drips.pop_back();
        // The steps end exactly on the deadline, where all four are still there, and the next
        // millisecond drops them. If each new byte renewed the deadline, the count would stay at
        // five.
        for (uint32_t waited = 0; waited + 2000 <= kNetLoginTimeout; waited += 2000) {
            for (int drip : drips)
                Memory->Deliver(drip, "G");
            Say(bob, "CHATstill here\r\n");
            Advance(2000);
        }
        EXPECT_EQ(Net.ClientCount(), 5) << round;
        Advance(1);
        EXPECT_EQ(Net.ClientCount(), 1) << round;
        for (int drip : drips)
            EXPECT_FALSE(Memory->IsOpen(drip)) << round;
    }
    EXPECT_EQ(Log.Count("Client refused - too many logins waiting from 10.0.0.9"), 2u);
    // Five steps of two seconds in each of the two rounds: bob's chat gets through every time.
    EXPECT_EQ(Log.Count("Client bob - CHAT - still here"), 10u);
    EXPECT_TRUE(Net.Client(0).LoggedIn);
}

// Sixty-four idle sockets from sixteen addresses: a newcomer takes the slot of the oldest
// one of an address that has most, never a logged-in client's.
TEST_F(HostTest, AFullHostMakesRoomFromTheMostCrowdedAddress)
{
    Net.Timer.Enabled = false;
    std::vector<int> idle;
    // Sixteen addresses with four ports each fill all 64 slots without passing the limit of four
    // for one address. The socket of address a and port 6000 + p is idle[4 * a + p].
    for (int address = 0; address < 16; ++address)
        for (uint16_t port = 6000; port < 6004; ++port)
            idle.push_back(Memory->Accept(Net.ServerSocket, "10.0.1." + std::to_string(address), port));
    Net.Poll();
    ASSERT_EQ(Net.ClientCount(), static_cast<int>(kNetMaxClients));
    Log.Reset();
    int bob = Join();
    EXPECT_EQ(Log.Since().front(), "Client 10.0.1.0:6000 - not logged in, dropped for a new client");
    EXPECT_FALSE(Memory->IsOpen(idle[0]));
    Say(bob, kBobLine);
    EXPECT_EQ(Memory->TakeSent(bob), "CHATLogin success\r\n");
    // 10.0.1.0 has three left: another address with four gives way.
    Join("10.0.1.0", 7000);
    EXPECT_FALSE(Memory->IsOpen(idle[4]));
    EXPECT_EQ(Net.ClientCount(), static_cast<int>(kNetMaxClients));

    // A host of logged-in clients only refuses.
    for (int i = 0; i < Net.ClientCount(); ++i)
        if (!Net.Client(i).LoggedIn)
            Say(Net.Client(i).Socket, kBobLine);
    Log.Reset();
    int late = Memory->Accept(Net.ServerSocket, "10.0.2.1", 6000);
    Net.Poll();
    EXPECT_EQ(Log.Since(), Lines{"Client refused - too many clients"});
    EXPECT_FALSE(Memory->IsOpen(late));
    EXPECT_TRUE(Memory->IsOpen(bob));
}

// Guesses from many addresses: ten failures a second are answered in all, in the order the
// clients came (a newcomer does not slip in as the window opens), a right login waits its
// turn like the rest, and a logged-in client is served throughout.
TEST_F(HostTest, FailedLoginsOverAllAddressesAreAnsweredTenASecond)
{
    Net.Timer.Enabled = false;
    int bob = LoggedIn();
    std::vector<int> guessers;
    for (int address = 0; address < 30; ++address)
        guessers.push_back(Join("10.0.3." + std::to_string(address)));
    int right = Join("10.0.0.6");
    // Delivered without a Poll in between, so the host finds all thirty guesses and the right
    // login together in one pass. Each comes from its own address, which keeps the delay per
    // address out of the count.
    for (int guesser : guessers)
        Memory->Deliver(guesser, "GAMEUSER=3=bobPASS=5=guessDNAME=1=BGAMEID=2=G1\r\n");
    Memory->Deliver(right, kBobLine);
    Log.Reset();
    Net.Poll();
    // A wrong password closes the connection, so a closed guesser is an answered one. The right
    // login and the late guesses are not counted here.
    auto answered = [&] {
        size_t count = 0;
        for (int guesser : guessers)
            count += Memory->IsOpen(guesser) ? 0 : 1;
        return count;
    };
    EXPECT_EQ(answered(), kNetMaxFailuresPerWindow);
    EXPECT_FALSE(Memory->IsOpen(guessers[9]) || Memory->IsOpen(guessers[0]));
    EXPECT_TRUE(Memory->IsOpen(guessers[10]));
    std::vector<int> late;
    for (int second = 1; second <= 2; ++second) {
        Say(bob, "CHATstill here\r\n");
        Advance(kNetFailureWindow - 1);
        // One millisecond before the window opens the count is unchanged: 10 in the first turn, 20
        // in the second. Advance(1) then brings it to 20 and 30.
        EXPECT_EQ(answered(), kNetMaxFailuresPerWindow * second);
        // A guess that comes as the window opens queues behind the waiting ones.
        late.push_back(Join("10.0.4." + std::to_string(second)));
        Memory->Deliver(late.back(), "GAMEUSER=3=bobPASS=5=guessDNAME=1=BGAMEID=2=G1\r\n");
        Advance(1);
        EXPECT_EQ(answered(), kNetMaxFailuresPerWindow * (second + 1));
        EXPECT_TRUE(Memory->IsOpen(late.back())) << second;
        EXPECT_EQ(Memory->TakeSent(right), "") << second; // it waits behind the guesses
    }
    // The third window has room for the right login and the two late guesses behind it. That makes
    // 30 + 2 = 32 wrong passwords in the log, and leaves bob and the right login connected.
    Advance(kNetFailureWindow);
    EXPECT_EQ(Memory->TakeSent(right), "CHATLogin success\r\n");
    EXPECT_FALSE(Memory->IsOpen(late[0]) || Memory->IsOpen(late[1]));
    EXPECT_EQ(Log.Count("Login failed - Wrong password!"), 32u);
    EXPECT_EQ(Log.Count("Client bob - CHAT - still here"), 2u);
    EXPECT_EQ(Net.ClientCount(), 2);
}

// A clock that moves on at every reading opens the budget in the middle of a pass over the
// waiting logins: still none is answered before one that came earlier.
TEST(NetworkHost, WaitingLoginsAreAnsweredInTheOrderTheirClientsCame)
{
    auto* memory = new Platform::MemorySockets;
    uint32_t now = 100000;
    // Each reading returns a time one millisecond later than the last. The lambda refers to now,
    // which is declared before net and therefore outlives it.
    TKarst3D_Network net(std::unique_ptr<Platform::Sockets>(memory), [&now] { return now++; });
    net.GameId = "G1";
    net.ServerPassword = "pw";
    ASSERT_TRUE(net.Host("0.0.0.0", 7000));
    net.Timer.Enabled = false;
    std::vector<int> peers;
    for (int address = 0; address < 40; ++address)
        peers.push_back(memory->Accept(net.ServerSocket, "10.0.5." + std::to_string(address), 5000));
    net.Poll();
    for (int peer : peers)
        memory->Deliver(peer, "GAMEUSER=3=bobPASS=5=guessDNAME=1=BGAMEID=2=G1\r\n");
    std::vector<size_t> order;
    // The bound keeps the test from running forever if some login is never answered.
    for (int pass = 0; pass < 1000 && order.size() < peers.size(); ++pass) {
        net.Poll();
        // Answers of one pass are noted by index, so they are in order anyway. What would spoil
        // the order is a later peer answered in one pass while an earlier one waits for the next.
        for (size_t i = 0; i < peers.size(); ++i)
            if (memory->TakeSent(peers[i]).find("KICK") != std::string::npos)
                order.push_back(i);
    }
    // Checked first, because a list with answers missing could still be sorted.
    ASSERT_EQ(order.size(), peers.size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(HostTest, DisconnectClosesEveryClientAndAHostNeedsAPassword)
{
    int a = LoggedIn();
    int b = Join("10.0.0.8");
    // Copied while the host runs, so that the closed socket can still be asked about after
    // Disconnect.
    int server = Net.ServerSocket;
    Log.Reset();
    Net.Disconnect();
    // The clients are closed from the last to the first, so bob, who came first, is logged second.
    EXPECT_EQ(Log.Since(), (Lines{"Client disconnected 10.0.0.8:5000", "Client disconnected bob (10.0.0.5:5000)"}));
    EXPECT_FALSE(Memory->IsOpen(a) || Memory->IsOpen(b) || Memory->IsOpen(server));
    EXPECT_FALSE(Net.IsConnected());

    Log.Reset();
    Net.ServerPassword.clear();
    EXPECT_FALSE(Net.Host("0.0.0.0", 7000));
    EXPECT_EQ(Log.Since(), Lines{"Cannot host without a server password"});
    EXPECT_FALSE(Net.IsConnected());
    Net.ServerPassword = "pw";
    Memory->FailListen = true;
    EXPECT_FALSE(Net.Host("0.0.0.0", 7000));
    EXPECT_EQ(Log.Since().back(), "Cannot listen on 0.0.0.0:7000 - Address already in use");
}

// A client on in-memory sockets, logging in as bob to G1.
class ClientTest : public ::testing::Test
{
protected:
    ClientTest() : Memory(new Platform::MemorySockets), Rig(std::unique_ptr<Platform::Sockets>(Memory))
    {
        // Together these four values must produce kBobLine, which the first client test compares
        // byte for byte.
        Net.UserName = "bob";
        Net.Password = "pw";
        Net.DisplayName = "Bob B";
        Net.GameId = "G1";
    }
    // Both the lookup and the connect are completed by hand, and each needs its own Poll for the
    // client to notice and take the next step. The login is sent in the last Poll.
    void ConnectUp()
    {
        Net.Connect("game.example", 7000);
        Memory->CompleteLookup(Net.ClientSocket, 0);
        Net.Poll();
        Memory->CompleteConnect(Net.ClientSocket, 0);
        Net.Poll();
    }
    void Hear(const std::string& bytes)
    {
        Memory->Deliver(Net.ClientSocket, bytes);
        Net.Poll();
    }

    Platform::MemorySockets* Memory;
    ClockedNetwork Rig;
    TKarst3D_Network& Net = Rig.Network;
    LogWatch Log;
};

TEST_F(ClientTest, ConnectsLogsInAnswersPingAndLeavesOnKick)
{
    ConnectUp();
    // Kept as a copy, since the tests ask about this socket after the client has left.
    const int socket = Net.ClientSocket;
    EXPECT_EQ(Log.Since(), (Lines{"DNS lookup done: connecting....", "Connected to server"}));
    EXPECT_EQ(Memory->TakeSent(socket), kBobLine);
    EXPECT_TRUE(Net.IsConnected());
    Hear("PI");
    Hear("NG\r\n");
    EXPECT_EQ(Memory->TakeSent(socket), "PONG\r\n");
    // The reads cut the lines at awkward places: this PING gets its CR LF only with the next read,
    // which also brings the first half of the KICK.
    Hear("PING");
    Hear("\r\nKICK");
    EXPECT_EQ(Memory->TakeSent(socket), "PONG\r\n");
    Log.Reset();
    Hear("\r\nCHATlost\r\n"); // "KICK" with its CR LF (6 characters) kicks; the rest of the read is dropped
    EXPECT_EQ(Log.Since(), (Lines{"KICK -  "}));
    EXPECT_FALSE(Net.IsConnected());
    EXPECT_FALSE(Memory->IsOpen(socket));
}

TEST_F(ClientTest, OneReadWithSeveralLines)
{
    ConnectUp();
    const int socket = Net.ClientSocket;
    Memory->TakeSent(socket);
    Log.Reset();
    Hear("CHATLogin success\r\nPING\r\nKICKbye\r\nCHATlost\r\n");
    EXPECT_EQ(Log.Since(), (Lines{"CHAT - Login success ", "PING -  ", "KICK - bye "}));
    // The PING before the KICK is still answered although both came in one read.
    EXPECT_EQ(Memory->TakeSent(socket), "PONG\r\n");
    EXPECT_FALSE(Memory->IsOpen(socket));
}

TEST_F(ClientTest, FailuresAndRefusals)
{
    Net.Connect("nowhere.example", 7000);
    // Any result other than 0 is a failure here, as it is for CompleteConnect below. The same
    // network object can connect again afterwards.
    Memory->CompleteLookup(Net.ClientSocket, -2);
    Net.Poll();
    EXPECT_EQ(Log.Since(), Lines{"DNS lookup error!"});
    EXPECT_FALSE(Net.IsConnected());

    Log.Reset();
    Net.Connect("game.example", 7000);
    Memory->CompleteLookup(Net.ClientSocket, 0);
    Net.Poll();
    Memory->CompleteConnect(Net.ClientSocket, 111);
    Net.Poll();
    EXPECT_EQ(Log.Since(), (Lines{"DNS lookup done: connecting....", "Could not connect to server"}));
    EXPECT_FALSE(Net.IsConnected());

    // A CR LF inside the name would end the line at the host in spite of the stated length, and
    // the rest would read as a second login. A lone LF does not cut a line, but is refused as
    // well.
    for (const char* bad : {"bob\r\nGAMEUSER=3=eve", "b\nb"}) {
        Net.DisplayName = bad;
        Log.Reset();
        ConnectUp();
        EXPECT_EQ(Log.Since().back(), "Login not sent: a login value holds a line break");
        EXPECT_FALSE(Net.IsConnected());
    }
    // With the bad name still set, the client would leave again before the overlong line could be
    // tried.
    Net.DisplayName = "Bob B";
    ConnectUp();
    const int socket = Net.ClientSocket;
    Log.Reset();
    Hear(std::string(kNetMaxLineLength + 1, 'c'));
    EXPECT_EQ(Log.Since(), Lines{"Line from server too long - disconnected"});
    EXPECT_FALSE(Memory->IsOpen(socket));
}

TEST_F(ClientTest, NetstatOfAClient)
{
    Net.ConsoleCommand("netstat", "");
    EXPECT_EQ(Log.Since(), Lines{"Not connected to a server"});
    ConnectUp();
    Log.Reset();
    Net.ConsoleCommand("netstat", "ignored");
    // The address is that of the connected peer, not the name given to Connect, and the argument
    // after the command changes nothing.
    EXPECT_EQ(Log.Since(), (Lines{"Network status:", "You are connected to 127.0.0.1:7000"}));
    Net.ConsoleCommand("disconnect", "");
    EXPECT_FALSE(Net.IsConnected());
}

// The engine's network behind its console commands.
TEST(NetworkConsole, NetstatAndDisconnectOfTheEnginesHost)
{
    TestSupport::ScratchDir scratch;
    // Declared after scratch and so destroyed before it, which means the directory is still there
    // while the engine shuts down.
    EngineScope engine(scratch.Str());
    LogWatch log;
    ExecuteConsoleCommand("netstat");
    EXPECT_EQ(log.Since(), Lines{"Not connected to a server"});
    engine->Network->ServerPassword = "pw";
    // Port 0 lets the system choose a free port, so the test does not clash with others;
    // ListenPort then reports the one chosen.
    ASSERT_TRUE(engine->Network->Host("127.0.0.1", 0));
    EXPECT_NE(engine->Network->ListenPort(), 0);
    log.Reset();
    // Written in mixed case on purpose: command names are matched without regard to case.
    ExecuteConsoleCommand("NetStat");
    EXPECT_EQ(log.Since(), (Lines{"Network status:", "You are host!"}));
    ExecuteConsoleCommand("disconnect");
    EXPECT_FALSE(engine->Network->IsConnected());
    // Leaving must also stop the ping timer, which would otherwise go on ticking for a host that
    // is gone.
    EXPECT_FALSE(engine->Network->Timer.Enabled);
}
}
