// What the host spends per received line: 64 logged-in clients on loopback each send one
// CHAT line every 10 ms (100 lines a second each), and the host polls once a millisecond,
// as the idle loop of a game running near 1000 frames a second would. The time reported is
// the host's own thread CPU time inside its polls (manual time); "cpu/line" divides it by
// the lines handled (cpu_ns/line). BM_BareLines does the same work with a minimal direct loop (poll,
// recv, cut at CR LF, copy each line) over the same sockets, for the ratio.
#include "Karst3DLog.h"
#include "Karst3DNetwork.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kClients = 64;
constexpr auto kSlot = std::chrono::milliseconds(10);
constexpr auto kPollEvery = std::chrono::milliseconds(1);

double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

int ConnectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

// The clients' side: each sends one chat line per slot; what they receive is drained.
struct Chatters
{
    explicit Chatters(uint16_t port)
    {
        for (int i = 0; i < kClients; ++i)
            Fds.push_back(ConnectTo(port));
    }
    ~Chatters()
    {
        for (int fd : Fds)
            ::close(fd);
    }
    void SendAll(const std::string& line)
    {
        std::array<char, 512> sink{};
        for (int fd : Fds) {
            ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
            while (::recv(fd, sink.data(), sink.size(), 0) > 0) {}
        }
    }
    std::vector<int> Fds;
};

const std::string kChat = "CHATzombies on the left, cover me while I reload\r\n";

// One slot after another: the clients send, then the host polls once a millisecond until
// the slot ends; poll is timed on the host's thread only.
template <typename PollFn>
void RunSlots(benchmark::State& state, Chatters& clients, PollFn poll, const std::function<size_t()>& handled)
{
    const size_t before = handled();
    double total = 0;
    for (auto _ : state) {
        const auto end = std::chrono::steady_clock::now() + kSlot;
        clients.SendAll(kChat);
        double cpu = 0;
        while (std::chrono::steady_clock::now() < end) {
            const double start = ThreadSeconds();
            poll();
            cpu += ThreadSeconds() - start;
            std::this_thread::sleep_for(kPollEvery);
        }
        state.SetIterationTime(cpu);
        total += cpu;
    }
    const double lines = static_cast<double>(handled() - before);
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.counters["lines"] = lines;
    state.counters["cpu_ns/line"] = lines > 0 ? total / lines * 1e9 : 0;
}

void BM_HostLines(benchmark::State& state)
{
    Karst3DLogForm().Clear();
    TKarst3D_Network host;
    host.GameId = "G1";
    host.ServerPassword = "pw";
    host.Host("127.0.0.1", 0);
    Chatters clients(host.ListenPort());
    for (size_t i = 0; i < clients.Fds.size(); ++i) {
        const std::string user = "player" + std::to_string(i);
        const std::string login = LoginLine(user, "pw", user, "G1");
        ::send(clients.Fds[i], login.data(), login.size(), MSG_NOSIGNAL);
    }
    auto loggedIn = [&] {
        int count = 0;
        for (int i = 0; i < host.ClientCount(); ++i)
            count += host.Client(i).LoggedIn ? 1 : 0;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (loggedIn() < kClients && std::chrono::steady_clock::now() < deadline)
        host.Poll();
    if (loggedIn() < kClients) {
        state.SkipWithError("clients did not log in");
        return;
    }
    // Every line of a logged-in client is one log line ("Client ... - CHAT - ...").
    RunSlots(
        state, clients, [&] { host.Poll(); }, [] { return static_cast<size_t>(Karst3DLogForm().LinesAdded()); });
    Karst3DLogForm().Clear();
}
BENCHMARK(BM_HostLines)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_BareLines(benchmark::State& state)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, SOMAXCONN);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    Chatters clients(ntohs(address.sin_port));
    std::vector<pollfd> fds;
    std::vector<std::string> pending(kClients);
    for (int i = 0; i < kClients; ++i)
        fds.push_back({::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK), POLLIN, 0});
    std::array<char, 16384> buffer{};
    std::string line;
    size_t lines = 0;
    auto poll = [&] {
        if (::poll(fds.data(), fds.size(), 0) <= 0)
            return;
        for (size_t i = 0; i < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0)
                continue;
            const ssize_t got = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (got <= 0)
                continue;
            std::string& rest = pending[i];
            rest.append(buffer.data(), static_cast<size_t>(got));
            size_t start = 0;
            for (size_t end; (end = rest.find("\r\n", start)) != std::string::npos; start = end + 2) {
                line.assign(rest, start, end + 2 - start);
                benchmark::DoNotOptimize(line.data());
                ++lines;
            }
            rest.erase(0, start);
        }
    };
    RunSlots(state, clients, poll, [&] { return lines; });
    for (const pollfd& fd : fds)
        ::close(fd.fd);
    ::close(listener);
}
BENCHMARK(BM_BareLines)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
}

BENCHMARK_MAIN();
