// The engine's line-based TCP connection layer for a multi-player game: one program hosts
// (a listening socket and the clients it accepts), the others connect as clients.
//
// Wire format: lines ended by CR LF. The first four characters are the command (PING,
// PONG, GAME, CHAT, KICK); the text runs from the fifth character up to, not including,
// the line's last one, so it keeps the CR. Lines of 5 characters or fewer are dropped. A
// client logs in with one GAME line of length-prefixed fields (LoginLine); the host checks
// it (CheckLogin) and answers with CHAT or KICK, pings every client and logs what it gets.
//
// Owns: the socket set (the system's unless one is given), the client's line buffer, one
// login record per connected client, the failed logins of each address and the latest of
// all, the ping timer.
// Calls: WriteLog, the log window's console (AddCommand: "netstat", "disconnect"), the
// application's idle loop, which runs Poll on the main thread (every event runs there).
// Reads: the tick clock given at creation (steady milliseconds, wrapping at 2^32).
//
// Nothing in the game calls Host or Connect; the tests do. Kept safe for any peer:
// - a line is cut at CR LF whatever the reads; one longer than kNetMaxLineLength (CR LF
//   included) ends the connection; length fields are plain decimal within 32 bits;
// - at most kNetMaxClients, and at most kNetMaxWaitingPerAddress of them not logged in per
//   address (AddressGroup): one more is closed at once. When every slot is taken, a new
//   client takes the slot of the oldest client not logged in from the address that has most
//   of them; only a host full of logged-in clients refuses. A client not logged in
//   kNetLoginTimeout after its connect is dropped, whatever it sent meanwhile;
// - a failed login is answered with KICK, then the host closes (one guess per connection);
//   the next login from the same address waits, from kNetLoginDelay doubling with every
//   failure up to kNetMaxLoginDelay; an address's failures are forgotten after
//   kNetFailureMemory without one. Over all addresses at most kNetMaxFailuresPerWindow
//   failures are answered in any kNetFailureWindow: past that every login waits before it
//   is checked, so the wait tells a guesser nothing, and waiting logins are served in the
//   order their clients came; logged-in clients are served as ever;
// - passwords are compared in constant time and never logged; peer text reaches the log
//   with its control characters made blanks;
// - a client sends no login value holding CR or LF; a host needs a server password.
// The password still travels in the clear (peers rely on the format): trusted networks only.
#pragma once

#include "PlatformSockets.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kNetMaxLineLength = 4096;
constexpr size_t kNetMaxClients = 64;
constexpr uint32_t kNetLoginTimeout = 10000;
constexpr uint32_t kNetLoginDelay = 250;
constexpr uint32_t kNetMaxLoginDelay = 5000;
constexpr uint32_t kNetFailureMemory = 60000;
constexpr size_t kNetMaxFailedAddresses = 1024;
constexpr size_t kNetMaxWaitingPerAddress = 4;
constexpr size_t kNetMaxFailuresPerWindow = 10;
constexpr uint32_t kNetFailureWindow = 1000;
constexpr int32_t kNetMaxPing = 999;

// Milliseconds of a steady clock, wrapping at 2^32.
using TKarst3D_TickClock = std::function<uint32_t()>;

// CheckLogin's results (the values are the protocol's).
enum : int32_t
{
    lgSuccess = 0,
    lgWrongGame = 2,
    lgWrongPassword = 3,
    lgIncomplete = 6
};

// Cuts received bytes into lines ended by CR LF; each line keeps its CR LF.
class TKarst3D_LineBuffer
{
public:
    enum Result : uint8_t
    {
        lrLine,
        lrNone,
        lrTooLong
    };
    void Append(std::string_view data);
    // The next complete line; lrTooLong once a line passes kNetMaxLineLength, ended or not.
    Result Next(std::string& line);
    void Clear();
    // Appends data and hands every complete line to take while take returns true; false
    // when a line grew too long. Once take returns false nothing of the buffer is touched
    // again (take may have destroyed it).
    template <typename Take> bool Feed(std::string_view data, Take&& take)
    {
        Append(data);
        std::string line;
        for (;;) {
            const Result result = Next(line);
            if (result != lrLine)
                return result == lrNone;
            if (!take(line))
                return true;
        }
    }

private:
    std::string Buffer;
    size_t Start = 0; // the first byte not yet returned
    size_t Scan = 0;  // where the search for CR LF goes on
};

// Host side: one per connected client, from its connect to its disconnect.
struct TKarst3D_ClientLogin
{
    bool LoggedIn = false;
    std::string ExpectedGameId;   // GameId when the client connected
    std::string RequiredPassword; // ServerPassword when the client connected
    std::string User;
    std::string Pass;
    std::string DName;
    int32_t Ping = 0; // ms of the last round trip, at most kNetMaxPing
    bool PongReceived = false;
    uint32_t PingSentAt = 0;

    int Socket = -1;
    std::string Address; // numeric, without the port
    std::string Group;   // what the per-address limits count (AddressGroup)
    std::string Peer;    // address:port, for the log
    uint32_t ConnectedAt = 0;
    TKarst3D_LineBuffer Lines;
    std::optional<std::string> HeldLogin; // a login text waiting for its address's delay
};

// The host's ping timer: PingTimer every Interval ms while enabled.
struct TKarst3D_NetTimer
{
    bool Enabled = false;
    uint32_t Interval = 100;
    uint32_t LastTick = 0;
};

class TKarst3D_Network : private Platform::SocketEvents
{
public:
    // Registers "netstat" and "disconnect" when the log window has its console, and Poll with
    // the application's idle loop. No sockets: the system's; no clock: steady milliseconds.
    explicit TKarst3D_Network(std::unique_ptr<Platform::Sockets> sockets = nullptr, TKarst3D_TickClock clock = nullptr);
    ~TKarst3D_Network() override;
    TKarst3D_Network(const TKarst3D_Network&) = delete;
    TKarst3D_Network& operator=(const TKarst3D_Network&) = delete;

    // Closes what is open, then listens on a numeric address and port (0: any) as the host
    // and enables the timer. False with a log line without ServerPassword or a listen.
    bool Host(const std::string& address, uint16_t port);
    // Closes what is open, then starts looking the host up as a client; ClientDnsLookupDone
    // follows from Poll.
    void Connect(const std::string& host, uint16_t port);
    // The socket events that are ready, the timer, the held logins and the login timeouts.
    void Poll();

    // Host: listening; client: connected.
    bool IsConnected() const;
    // Stops the timer and closes the listening socket, every client and the client socket.
    void Disconnect();
    // Client: command + text + CR LF to the host.
    void Send(const std::string& command, const std::string& text);
    // "netstat" logs the state; "disconnect" disconnects; params are not used.
    void ConsoleCommand(const std::string& command, const std::string& params);

    // Handlers of the socket events and of the timer.
    void ClientDnsLookupDone(int error);
    void ClientSessionConnected(int error);
    void ClientDataAvailable(std::string_view data);
    void ServerClientConnect(int socket, int error);
    // Logs the client's leaving, closes its socket if open and drops its record.
    void ServerClientDisconnect(int index);
    void PingTimer();

    int ClientCount() const { return static_cast<int>(Clients.size()); }
    const TKarst3D_ClientLogin& Client(int index) const { return *Clients.at(static_cast<size_t>(index)); }
    // The listening socket's port (the one chosen for port 0); 0 when not listening.
    uint16_t ListenPort() const;

    bool IsHost = false;
    std::string GameId;
    std::string ServerPassword; // host: the password every client must give
    std::string UserName;
    std::string Password;
    std::string DisplayName;
    TKarst3D_NetTimer Timer;
    int ClientSocket = -1;
    int ServerSocket = -1;

private:
    struct FailedAddress
    {
        uint32_t Count = 0;
        uint32_t LastFailure = 0;
        uint32_t BlockedUntil = 0;
    };

    void LookupDone(int socket, int error) override;
    void Connected(int socket, int error) override;
    void Accepted(int listener, int socket) override;
    void Received(int socket, std::string_view data) override;
    void Closed(int socket, int error) override;

    int IndexOfSocket(int socket) const;
    void ServerClientDataAvailable(int index, std::string_view data);
    bool HandleHostLine(int index, const std::string& line);
    bool AnswerLogin(int index, std::string_view text);
    void InitClientRecord(TKarst3D_ClientLogin& client, const std::string& gameId, const std::string& password);
    void SendPing(TKarst3D_ClientLogin& client);
    void ClientSend(TKarst3D_ClientLogin& client, const std::string& command, const std::string& text);
    bool HandleClientLine(const std::string& line);
    void ServeHeldLogins();
    void DropSilentClients();
    size_t WaitingFrom(const std::string& group) const;
    bool MakeRoom();
    bool LoginWaits(const TKarst3D_ClientLogin& client) const;
    bool LoginsQueued() const;
    bool AddressBlocked(const std::string& group) const;
    bool FailuresThrottled() const;
    void RecordFailure(const std::string& group);
    void ForgetOldFailures();

    std::unique_ptr<Platform::Sockets> Sockets;
    TKarst3D_TickClock Clock;
    TKarst3D_LineBuffer ClientLines;
    std::vector<std::unique_ptr<TKarst3D_ClientLogin>> Clients;
    std::map<std::string, FailedAddress> FailedAddresses;
    std::array<uint32_t, kNetMaxFailuresPerWindow> RecentFailures{}; // ticks, a ring from FailureCursor
    size_t FailureCursor = 0;
    size_t RecentFailureCount = 0; // up to the ring's size
    int IdlePoll = 0;
};

// "GAMEUSER=" len "=" user "PASS=" ... "DNAME=" ... "GAMEID=" ... CR LF, byte lengths in decimal.
std::string LoginLine(const std::string& user, const std::string& password, const std::string& displayName,
                      const std::string& gameId);
// One length-prefixed field "key=length=value": the characters it takes, or -1 when a "="
// is missing or the length is not plain decimal within 32 bits. The value is cut short
// where the text ends.
int64_t ReadLengthField(std::string_view text, std::string& key, std::string& value);
// Reads the login fields into the record and checks them: lgSuccess (LoggedIn set),
// lgWrongGame, lgWrongPassword or lgIncomplete. The first unreadable field ends the reading.
int32_t CheckLogin(TKarst3D_ClientLogin& client, std::string_view text);
// Equality in a time that depends only on the given password's length.
bool PasswordsMatch(std::string_view given, std::string_view required);
// The text with every control character (below 32, and 127) made a blank.
std::string LogSafeText(std::string_view text);
