// The workers that read and decode image files ahead of their loads.
#include "D3DXTexturePrefetch.h"

#include "D3DXTexture.h"
#include "PlatformFiles.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

using namespace D3DXImage;

namespace D3DXPrefetch
{
namespace
{
// As the loader: the largest image a file may declare before the device is asked.
constexpr uint32_t kMaxFileImageSize = 8192;
constexpr unsigned kMaxWorkers = 4;

// Workers beside the loading thread: one fewer than the processors, at most kMaxWorkers. Counted
// once: each count reads sysfs.
unsigned WorkerLimit()
{
    static const unsigned limit = std::min(kMaxWorkers, std::max(1u, std::thread::hardware_concurrency() - 1));
    return limit;
}
// Bounds whatever a file's list of names asks for: files queued and not taken (more are left to
// their loads), and files decoded or decoding ahead of their loads (the workers wait).
constexpr size_t kMaxQueued = 512;
constexpr size_t kMaxAhead = 16;

// What the loader makes with its defaults: level 0 the image at the next powers of two (the
// triangle filter), then box-filtered halves down to 1 x 1.
std::vector<Image> DefaultChain(const DecodedFile& file)
{
    const uint32_t width = NextPowerOfTwo(file.Top.Width), height = NextPowerOfTwo(file.Top.Height);
    if (file.KeepsLayout || width == 0 || height == 0 || width > kMaxFileImageSize || height > kMaxFileImageSize)
        return {};
    std::vector<Image> chain(FullChainLength(width, height));
    if (width != file.Top.Width || height != file.Top.Height)
        chain[0] = Resize(file.Top, width, height, Filter::Linear);
    const Image* last = chain[0].Width != 0 ? &chain[0] : &file.Top;
    for (size_t level = 1; level < chain.size(); ++level) {
        chain[level] = HalveLevel(*last, Filter::Linear);
        last = &chain[level];
    }
    return chain;
}

// Texels of an image without alpha as the loader stores them (X8R8G8B8), so that the levels
// can go to the texture as they are.
void MakeOpaque(Entry& entry)
{
    auto opaque = [](Image& image) {
        for (D3DCOLOR& texel : image.Texels)
            texel |= 0xFF000000u;
    };
    opaque(entry.File.Top);
    for (Image& level : entry.Chain)
        opaque(level);
}

void Prepare(Entry& entry)
try {
    std::optional<std::string> bytes = Platform::ReadFile(entry.Path, Platform::kMaxBinaryFileSize, false);
    if (!bytes || bytes->empty() || bytes->size() > UINT32_MAX)
        return; // the loader finds out for itself and says so where it always has
    entry.Result = DecodeFile(bytes->data(), bytes->size(), kMaxFileImageSize, entry.File);
    if (SUCCEEDED(entry.Result)) {
        entry.Chain = DefaultChain(entry.File);
        if (!entry.File.HasAlpha && !entry.Chain.empty())
            MakeOpaque(entry);
    }
    entry.Decoded = true;
} catch (...) { // out of memory, or whatever else: the loader reads the file itself
    entry.File = DecodedFile{};
    entry.Chain.clear();
    entry.Decoded = false;
}

class Prefetcher
{
public:
    ~Prefetcher()
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Stopping = true;
            Waiting.clear();
        }
        WorkReady.notify_all();
        for (std::thread& worker : Workers)
            worker.join();
    }

    void Add(const std::string& path)
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            if (Entries.size() >= kMaxQueued || Find(path) != Entries.end())
                return;
            auto entry = std::make_shared<Entry>();
            entry->Path = path;
            Entries.push_back(entry);
            Waiting.push_back(std::move(entry));
            if (Workers.size() < WorkerLimit())
                StartWorker();
            if (IdleWorkers == 0 || Ahead() >= kMaxAhead)
                return;
        }
        WorkReady.notify_one();
    }

    std::shared_ptr<Entry> Take(const std::string& path)
    {
        std::unique_lock<std::mutex> hold(Lock);
        auto found = Find(path);
        if (found == Entries.end())
            return nullptr;
        std::shared_ptr<Entry> entry = *found;
        Entries.erase(found);
        if (entry->State == Entry::esWaiting) {
            Waiting.erase(std::find(Waiting.begin(), Waiting.end(), entry));
            entry->State = Entry::esRunning;
            hold.unlock();
            Prepare(*entry);
            hold.lock();
            entry->State = Entry::esDone;
            return entry;
        }
        if (IdleWorkers > 0 && !Waiting.empty() && Ahead() < kMaxAhead)
            WorkReady.notify_one(); // one fewer ahead: a worker may go on
        ++Loaders;
        Done.wait(hold, [&entry] { return entry->State == Entry::esDone; });
        --Loaders;
        return entry;
    }

    // The texels go on a worker; a running entry goes with its worker's hold on it.
    void DropAll()
    {
        {
            std::lock_guard<std::mutex> hold(Lock);
            Waiting.clear();
            for (std::shared_ptr<Entry>& entry : Entries)
                Dropped.push_back(std::move(entry));
            Entries.clear();
        }
        WorkReady.notify_one();
    }

private:
    std::vector<std::shared_ptr<Entry>>::iterator Find(const std::string& path)
    {
        return std::find_if(Entries.begin(), Entries.end(), [&path](const auto& e) { return e->Path == path; });
    }

    // Entries started and not taken yet.
    size_t Ahead() const
    {
        return std::count_if(Entries.begin(), Entries.end(),
                             [](const auto& e) { return e->State != Entry::esWaiting; });
    }

    // Without a worker an entry waits until its load runs it.
    void StartWorker()
    try {
        Workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {}

    void Work()
    {
        std::unique_lock<std::mutex> hold(Lock);
        for (;;) {
            ++IdleWorkers;
            WorkReady.wait(
                hold, [this] { return Stopping || !Dropped.empty() || (!Waiting.empty() && Ahead() < kMaxAhead); });
            --IdleWorkers;
            if (Stopping)
                return;
            if (!Dropped.empty()) {
                std::vector<std::shared_ptr<Entry>> dropped = std::move(Dropped);
                Dropped.clear();
                hold.unlock();
                dropped.clear();
                hold.lock();
                continue;
            }
            std::shared_ptr<Entry> entry = std::move(Waiting.front());
            Waiting.pop_front();
            entry->State = Entry::esRunning;
            hold.unlock();
            Prepare(*entry);
            hold.lock();
            entry->State = Entry::esDone;
            if (Loaders > 0)
                Done.notify_all();
            hold.unlock();
            entry.reset(); // dropped meanwhile, its texels go here, not on the loader's thread
            hold.lock();
        }
    }

    std::mutex Lock;
    std::condition_variable WorkReady;           // for the workers: a file to start, texels to free, or the end
    std::condition_variable Done;                // for the loaders: an entry done
    size_t IdleWorkers = 0;                      // waiting for WorkReady
    size_t Loaders = 0;                          // waiting for Done
    std::vector<std::shared_ptr<Entry>> Entries; // queued and not taken, oldest first
    std::deque<std::shared_ptr<Entry>> Waiting;  // not started, oldest first
    std::vector<std::shared_ptr<Entry>> Dropped; // let go of, for a worker to free
    std::vector<std::thread> Workers;
    bool Stopping = false;
};

Prefetcher& Instance()
{
    static Prefetcher prefetcher;
    return prefetcher;
}
}

void Add(const std::string& path) { Instance().Add(path); }

std::shared_ptr<Entry> Take(const std::string& path) { return Instance().Take(path); }

void DropAll() { Instance().DropAll(); }
}

void D3DXPrefetchTextureFile(const char* srcFile)
{
    if (srcFile != nullptr && *srcFile != '\0')
        D3DXPrefetch::Add(srcFile);
}

void D3DXDropPrefetchedTextures() { D3DXPrefetch::DropAll(); }
