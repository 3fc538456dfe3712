/*
 * Runs both ends of a line-based network session over one socket set, either as a host serving
 * many clients or as a client of one server. The idle poll drives it: socket events come in first,
 * then the PING timer, the held logins and the login timeout. Received data is cut into lines of a
 * four-character command plus text, and PING, PONG, KICK and GAME change state. Failed logins feed
 * two brakes, a growing block per address group and a budget over all groups, and a login that
 * meets either is held until a later poll. Dropping a client erases it from the list and shifts
 * the later indices, so loops over clients must allow for that.
 */
#include "Karst3DNetwork.h"

#include "Karst3DLog.h"
#include "PlatformApplication.h"

#include <algorithm>
#include <chrono>

namespace
{
// Cutting to 32 bits makes the count wrap after about 49.7 days, so ticks are compared by unsigned
// difference, never by size.
uint32_t SteadyMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool HoldsLineBreak(const std::string& value) { return value.find_first_of("\r\n") != std::string::npos; }

// Command and text of a line longer than 5 characters (the text stops before its last one).
void SplitLine(const std::string& line, std::string& command, std::string& text)
{
    // Callers must pass more than 5 characters, as size() - 5 would wrap below 5. A line of 8
    // characters gives 4 of command and 3 of text.
    command.assign(line, 0, 4);
    text.assign(line, 4, line.size() - 5);
}
}

// A null socket set or an empty clock falls back to the system's own, so a caller can supply both
// and control time and traffic.
TKarst3D_Network::TKarst3D_Network(std::unique_ptr<Platform::Sockets> sockets, TKarst3D_TickClock clock)
    : Sockets(sockets ? std::move(sockets) : Platform::MakeSystemSockets()),
      Clock(clock ? std::move(clock) : TKarst3D_TickClock(SteadyMilliseconds))
{
    // From here the socket set and the idle poll hold this object's address; the destructor
    // withdraws both.
    Sockets->SetEvents(this);
    IdlePoll = Platform::Application::Instance().AddIdlePoll([this] { Poll(); });
    TKarst3D_Console* console = Karst3DLogForm().GetConsole();
    if (console == nullptr)
        return;
    auto handler = [this](const std::string& c, const std::string& p) { ConsoleCommand(c, p); };
    console->AddCommand("netstat", "netstat - Show network status", handler);
    console->AddCommand("disconnect", "disconnect - disconnect from network", handler);
}

TKarst3D_Network::~TKarst3D_Network()
{
    Platform::Application::Instance().RemoveIdlePoll(IdlePoll);
    Sockets->SetEvents(nullptr);
}

// Ends any running session first, even when hosting then fails. The password check comes before
// Listen, so no port opens without a password.
bool TKarst3D_Network::Host(const std::string& address, uint16_t port)
{
    Disconnect();
    IsHost = true;
    if (ServerPassword.empty()) {
        WriteLog("Cannot host without a server password");
        return false;
    }
    int error = 0;
    ServerSocket = Sockets->Listen(address, port, error);
    if (ServerSocket < 0) {
        WriteLog("Cannot listen on " + address + ":" + std::to_string(port) + " - " + Platform::SocketErrorText(error));
        return false;
    }
    Timer.Enabled = true;
    // Counting starts now, so the first timer round comes one full interval after hosting begins.
    Timer.LastTick = Clock();
    return true;
}

void TKarst3D_Network::Connect(const std::string& host, uint16_t port)
{
    // Only the lookup starts here. The rest follows in events: LookupDone starts the connection,
    // and Connected sends the login line.
    Disconnect();
    IsHost = false;
    ClientSocket = Sockets->Lookup(host, port);
}

void TKarst3D_Network::Poll()
{
    // Sockets go first, so a PONG or login that has already arrived counts before the timer and
    // the timeouts judge its client.
    Sockets->Poll();
    const uint32_t now = Clock();
    if (Timer.Enabled && now - Timer.LastTick >= Timer.Interval) {
        // Set to now rather than moved on by one interval, so after a long stall there is one
        // round and not a burst of missed ones.
        Timer.LastTick = now;
        PingTimer();
    }
    if (Clients.empty())
        return;
    // Before the timeout check, so a held login that can be answered in this pass is answered
    // before its client could be dropped as silent.
    ServeHeldLogins();
    DropSilentClients();
}

// For a host this means that the listening socket is up, with or without clients.
bool TKarst3D_Network::IsConnected() const { return Sockets->IsConnected(IsHost ? ServerSocket : ClientSocket); }

void TKarst3D_Network::Disconnect()
{
    Timer.Enabled = false;
    // From the last client to the first, so no erase shifts an index still to be used.
    while (!Clients.empty())
        ServerClientDisconnect(ClientCount() - 1);
    Sockets->Close(ServerSocket);
    ServerSocket = -1;
    Sockets->Close(ClientSocket);
    ClientSocket = -1;
    // Drops a half-received line, which would otherwise be joined to the first data of the next
    // connection.
    ClientLines.Clear();
}

void TKarst3D_Network::Send(const std::string& command, const std::string& text)
{
    // The receiver splits after four characters, so command must be exactly that long. "PONG" with
    // no text still makes 6 characters with its line end, just over the 5 that are ignored.
    Sockets->Send(ClientSocket, command + text + "\r\n");
}

void TKarst3D_Network::ConsoleCommand(const std::string& command, const std::string& /*params*/)
{
    if (command == "disconnect") {
        Disconnect();
        return;
    }
    if (command != "netstat")
        return;
    if (!IsConnected()) {
        WriteLog("Not connected to a server");
        return;
    }
    WriteLog("Network status:");
    if (IsHost)
        WriteLog("You are host!");
    else
        WriteLog("You are connected to " + Sockets->Address(ClientSocket) + ":" +
                 std::to_string(Sockets->Port(ClientSocket)));
}

uint16_t TKarst3D_Network::ListenPort() const
{
    // The port is asked of the socket itself, not remembered from Host; 0 while not listening.
    return Sockets->IsConnected(ServerSocket) ? Sockets->Port(ServerSocket) : 0;
}

// Client side.

void TKarst3D_Network::ClientDnsLookupDone(int error)
{
    if (error != 0) {
        WriteLog("DNS lookup error!");
        Disconnect();
        return;
    }
    WriteLog("DNS lookup done: connecting....");
    Sockets->Connect(ClientSocket);
}

void TKarst3D_Network::ClientSessionConnected(int error)
{
    if (error != 0) {
        WriteLog("Could not connect to server");
        ClientSocket = -1;
        return;
    }
    WriteLog("Connected to server");
    // A line break inside a value would end the login line early and start another.
    if (HoldsLineBreak(UserName) || HoldsLineBreak(Password) || HoldsLineBreak(DisplayName) || HoldsLineBreak(GameId)) {
        WriteLog("Login not sent: a login value holds a line break");
        Disconnect();
        return;
    }
    Sockets->Send(ClientSocket, LoginLine(UserName, Password, DisplayName, GameId));
}

void TKarst3D_Network::ClientDataAvailable(std::string_view data)
{
    // After a KICK the rest of the read goes with the connection.
    if (ClientLines.Feed(data, [this](const std::string& line) { return HandleClientLine(line); }))
        return;
    WriteLog("Line from server too long - disconnected");
    Disconnect();
}

// False when the line ended the connection.
bool TKarst3D_Network::HandleClientLine(const std::string& line)
{
    // SplitLine needs more than 5 characters; shorter lines are skipped and the connection stays.
    if (line.size() <= 5)
        return true;
    std::string command;
    std::string text;
    SplitLine(line, command, text);
    if (command == "PING")
        Send("PONG", "");
    else if (command == "KICK")
        Disconnect();
    // Logged after the command is carried out, so the text of a KICK still reaches the log
    // although the connection has ended.
    WriteLog(LogSafeText(command + " - " + text));
    // Disconnect sets ClientSocket to -1, so this is false after a KICK.
    return ClientSocket >= 0;
}

// Host side.

void TKarst3D_Network::ServerClientConnect(int socket, int error)
{
    const std::string address = Sockets->Address(socket);
    const std::string group = Platform::AddressGroup(address);
    // Checked before MakeRoom, so a newcomer over its own group's limit cannot push out another
    // client.
    if (WaitingFrom(group) >= kNetMaxWaitingPerAddress) {
        WriteLog(LogSafeText("Client refused - too many logins waiting from " + address));
        Sockets->Close(socket);
        return;
    }
    if (Clients.size() >= kNetMaxClients && !MakeRoom()) {
        WriteLog("Client refused - too many clients");
        Sockets->Close(socket);
        return;
    }
    WriteLog("Client connect - " + Platform::SocketErrorText(error));
    auto client = std::make_unique<TKarst3D_ClientLogin>();
    client->Socket = socket;
    client->Address = address;
    client->Group = group;
    // Kept as text, so later log lines need not ask the socket for its address.
    client->Peer = client->Address + ":" + std::to_string(Sockets->Port(socket));
    // The client keeps the game id and password in force when it connected; a later change applies
    // to newer clients.
    InitClientRecord(*client, GameId, ServerPassword);
    Clients.push_back(std::move(client));
    SendPing(*Clients.back());
}

void TKarst3D_Network::InitClientRecord(TKarst3D_ClientLogin& client, const std::string& gameId,
                                        const std::string& password)
{
    client.LoggedIn = false;
    client.Lines.Clear();
    client.Ping = 0;
    client.PongReceived = false;
    client.ExpectedGameId = gameId;
    client.RequiredPassword = password;
    client.User.clear();
    client.DName.clear();
    // A new client is measured from now, not from tick 0.
    client.ConnectedAt = client.PingSentAt = Clock();
}

void TKarst3D_Network::ServerClientDisconnect(int index)
{
    // at() throws for an index outside the list. The reference dies with the erase below, so the
    // log text is built and the socket closed first.
    TKarst3D_ClientLogin& client = *Clients.at(static_cast<size_t>(index));
    const std::string who = client.LoggedIn ? client.User + " (" + client.Peer + ")" : client.Peer;
    WriteLog(LogSafeText("Client disconnected " + who));
    Sockets->Close(client.Socket);
    Clients.erase(Clients.begin() + index);
}

void TKarst3D_Network::SendPing(TKarst3D_ClientLogin& client)
{
    const uint32_t now = Clock();
    // The last PING went unanswered past the limit, so the client shows the maximum. On the first
    // PING after connecting, PingSentAt is practically now and Ping stays 0.
    if (!client.PongReceived && now - client.PingSentAt > static_cast<uint32_t>(kNetMaxPing))
        client.Ping = kNetMaxPing;
    client.PongReceived = false;
    client.PingSentAt = now;
    ClientSend(client, "PING", "");
}

// The next PING waits for the PONG or for the 999 ms, so a round trip is measured against
// its own PING and a silent client reaches 999.
void TKarst3D_Network::PingTimer()
{
    if (!IsHost)
        return;
    const uint32_t now = Clock();
    for (auto& client : Clients)
        if (client->PongReceived || now - client->PingSentAt > static_cast<uint32_t>(kNetMaxPing))
            SendPing(*client);
    ForgetOldFailures();
}

void TKarst3D_Network::ClientSend(TKarst3D_ClientLogin& client, const std::string& command, const std::string& text)
{
    Sockets->Send(client.Socket, command + text + "\r\n");
}

int TKarst3D_Network::IndexOfSocket(int socket) const
{
    // -1 for a socket that no longer has a client, which lets callers ignore late events.
    for (size_t i = 0; i < Clients.size(); ++i)
        if (Clients[i]->Socket == socket)
            return static_cast<int>(i);
    return -1;
}

void TKarst3D_Network::ServerClientDataAvailable(int index, std::string_view data)
{
    TKarst3D_ClientLogin& client = *Clients[static_cast<size_t>(index)];
    if (client.Lines.Feed(data, [this, index](const std::string& line) { return HandleHostLine(index, line); }))
        return;
    WriteLog(LogSafeText("Client " + client.Peer + " - line too long, disconnected"));
    ServerClientDisconnect(index);
}

// False when the client is gone.
bool TKarst3D_Network::HandleHostLine(int index, const std::string& line)
{
    if (line.size() <= 5)
        return true;
    TKarst3D_ClientLogin& client = *Clients[static_cast<size_t>(index)];
    std::string command;
    std::string text;
    SplitLine(line, command, text);
    // Only the first PONG after a PING is measured; a repeated one would show a longer time than
    // the real round trip.
    if (command == "PONG" && !client.PongReceived) {
        client.PongReceived = true;
        client.Ping = static_cast<int32_t>(std::min<uint32_t>(Clock() - client.PingSentAt, kNetMaxPing));
        WriteLog("Ping = " + std::to_string(client.Ping));
    }
    if (client.LoggedIn) {
        // A logged-in client's login line is logged without its text, and not checked again.
        WriteLog(LogSafeText("Client " + client.User + " - " + command + " - " + (command == "GAME" ? "" : text)));
        return true;
    }
    if (command != "GAME" || client.HeldLogin)
        return true; // one login at a time waits; later ones are dropped
    // Also held when others are queued, so a new login cannot overtake one that came earlier.
    // ServeHeldLogins answers it from a later poll.
    if (LoginWaits(client) || LoginsQueued()) {
        client.HeldLogin = text;
        return true;
    }
    return AnswerLogin(index, text);
}

// A failed login is kicked and closed; false then, as the client is gone.
bool TKarst3D_Network::AnswerLogin(int index, std::string_view text)
{
    TKarst3D_ClientLogin& client = *Clients[static_cast<size_t>(index)];
    const int32_t result = CheckLogin(client, text);
    if (result == lgSuccess) {
        WriteLog("Successfull login");
        ClientSend(client, "CHAT", "Login success");
        return true;
    }
    // Must come before the disconnect below, which destroys the client and its Group.
    RecordFailure(client.Group);
    if (result == lgWrongPassword) {
        WriteLog("Login failed - Wrong password!");
        ClientSend(client, "KICK", "Login failed - Wrong password");
    } else {
        WriteLog("Login failed");
        ClientSend(client, "KICK", "Login failed - Unknown reason");
    }
    Sockets->CloseAfterSend(client.Socket);
    ServerClientDisconnect(index);
    return false;
}

// In the order the clients came; the pass ends where the budget over all addresses does, so
// a later login never goes first when the budget opens during the pass.
void TKarst3D_Network::ServeHeldLogins()
{
    for (size_t i = 0; i < Clients.size();) {
        TKarst3D_ClientLogin& client = *Clients[i];
        if (client.HeldLogin && FailuresThrottled())
            return;
        // A blocked group is passed over and does not hold up clients of other groups.
        if (!client.HeldLogin || AddressBlocked(client.Group)) {
            ++i;
            continue;
        }
        // Taken out of the client before answering, because a failed login erases the client while
        // its text is still in use.
        const std::string text = std::move(*client.HeldLogin);
        client.HeldLogin.reset();
        // On failure the client is gone and the next one has moved to index i, so i stays. That
        // failure may also block the group, and its other held logins then wait.
        if (AnswerLogin(static_cast<int>(i), text))
            ++i;
    }
}

void TKarst3D_Network::DropSilentClients()
{
    const uint32_t now = Clock();
    for (size_t i = 0; i < Clients.size();) {
        const TKarst3D_ClientLogin& client = *Clients[i];
        // A client whose login is held is not logged in either, so the timeout applies to it too.
        if (client.LoggedIn || now - client.ConnectedAt <= kNetLoginTimeout) {
            ++i;
            continue;
        }
        WriteLog(LogSafeText("Client " + client.Peer + " - no login within 10 s, disconnected"));
        ServerClientDisconnect(static_cast<int>(i));
    }
}

size_t TKarst3D_Network::WaitingFrom(const std::string& group) const
{
    return static_cast<size_t>(std::count_if(Clients.begin(), Clients.end(), [&group](const auto& client) {
        return !client->LoggedIn && client->Group == group;
    }));
}

// Drops the oldest client not logged in of the address that has most such clients, so
// sockets that never log in cannot keep a newcomer out; false when every client is logged in.
bool TKarst3D_Network::MakeRoom()
{
    std::map<std::string, size_t> waiting;
    for (const auto& client : Clients)
        if (!client->LoggedIn)
            ++waiting[client->Group];
    int chosen = -1;
    size_t most = 0;
    for (size_t i = 0; i < Clients.size(); ++i) {
        // The strict comparison keeps the earliest client of the largest group. With waiting
        // clients from A, B, B the counts are 1, 2, 2: index 0 is chosen, then index 1 replaces
        // it, and index 2 does not. On a tie the group seen first loses its client.
        if (Clients[i]->LoggedIn || waiting[Clients[i]->Group] <= most)
            continue;
        most = waiting[Clients[i]->Group];
        chosen = static_cast<int>(i);
    }
    if (chosen < 0)
        return false;
    WriteLog(LogSafeText("Client " + Clients[static_cast<size_t>(chosen)]->Peer +
                         " - not logged in, dropped for a new client"));
    ServerClientDisconnect(chosen);
    return true;
}

bool TKarst3D_Network::LoginWaits(const TKarst3D_ClientLogin& client) const
{
    return AddressBlocked(client.Group) || FailuresThrottled();
}

// A held login waits only for the budget over all addresses: it is served before a newer one.
bool TKarst3D_Network::LoginsQueued() const
{
    // Logins of blocked groups do not count, or one blocked address would make every newcomer
    // wait.
    return std::any_of(Clients.begin(), Clients.end(),
                       [this](const auto& client) { return client->HeldLogin && !AddressBlocked(client->Group); });
}

bool TKarst3D_Network::AddressBlocked(const std::string& group) const
{
    auto it = FailedAddresses.find(group);
    // The signed difference stays right when the tick count wraps: blocked until 100 with the
    // clock at 4294967290 gives 106, still blocked. At the exact end tick the block is over.
    return it != FailedAddresses.end() && static_cast<int32_t>(it->second.BlockedUntil - Clock()) > 0;
}

// The ring is full and its oldest failure lies within the window.
bool TKarst3D_Network::FailuresThrottled() const
{
    // In a full ring the cursor, the next slot to be overwritten, is also the oldest failure.
    return RecentFailureCount == RecentFailures.size() && Clock() - RecentFailures[FailureCursor] < kNetFailureWindow;
}

void TKarst3D_Network::RecordFailure(const std::string& group)
{
    const uint32_t now = Clock();
    RecentFailures[FailureCursor] = now;
    FailureCursor = (FailureCursor + 1) % RecentFailures.size();
    RecentFailureCount = std::min(RecentFailureCount + 1, RecentFailures.size());
    // Only a new group needs room. The one whose last failure is oldest is forgotten, along with
    // its count and block.
    if (FailedAddresses.size() >= kNetMaxFailedAddresses && FailedAddresses.count(group) == 0) {
        auto oldest = FailedAddresses.begin();
        for (auto it = FailedAddresses.begin(); it != FailedAddresses.end(); ++it)
            if (now - it->second.LastFailure > now - oldest->second.LastFailure)
                oldest = it;
        FailedAddresses.erase(oldest);
    }
    FailedAddress& failed = FailedAddresses[group];
    if (now - failed.LastFailure > kNetFailureMemory)
        failed.Count = 0;
    // The cap keeps the shift below at 15 or less.
    failed.Count = std::min<uint32_t>(failed.Count + 1, 16);
    failed.LastFailure = now;
    // Each failure in a row doubles the wait up to the maximum: the first gives kNetLoginDelay,
    // the second twice that, the third four times.
    failed.BlockedUntil = now + std::min(kNetLoginDelay << (failed.Count - 1), kNetMaxLoginDelay);
}

void TKarst3D_Network::ForgetOldFailures()
{
    const uint32_t now = Clock();
    // The slot before the cursor; adding the size first avoids going below zero, so cursor 0 gives
    // the last slot.
    const size_t newest = (FailureCursor + RecentFailures.size() - 1) % RecentFailures.size();
    if (RecentFailureCount > 0 && now - RecentFailures[newest] >= kNetFailureWindow)
        RecentFailureCount = 0; // so a tick count that wraps far later cannot look recent
    std::erase_if(FailedAddresses,
                  [now](const auto& entry) { return now - entry.second.LastFailure > kNetFailureMemory; });
}

// The socket set's events.

void TKarst3D_Network::LookupDone(int socket, int error)
{
    // A result for a socket that has since been replaced or closed is ignored.
    if (socket == ClientSocket)
        ClientDnsLookupDone(error);
}

void TKarst3D_Network::Connected(int socket, int error)
{
    if (socket == ClientSocket)
        ClientSessionConnected(error);
}

void TKarst3D_Network::Accepted(int listener, int socket)
{
    // A connection from a listener that is no longer current is closed at once, so it gets no
    // client record.
    if (listener == ServerSocket)
        ServerClientConnect(socket, 0);
    else
        Sockets->Close(socket);
}

void TKarst3D_Network::Received(int socket, std::string_view data)
{
    if (socket == ClientSocket) {
        ClientDataAvailable(data);
        return;
    }
    const int index = IndexOfSocket(socket);
    if (index >= 0)
        ServerClientDataAvailable(index, data);
}

void TKarst3D_Network::Closed(int socket, int /*error*/)
{
    if (socket == ClientSocket) {
        // The socket is already closed, so only the state is reset, and the unfinished line goes
        // with it.
        ClientSocket = -1;
        ClientLines.Clear();
        return;
    }
    // A client that was already dropped is not found, so its late close event does nothing.
    const int index = IndexOfSocket(socket);
    if (index >= 0)
        ServerClientDisconnect(index);
}
