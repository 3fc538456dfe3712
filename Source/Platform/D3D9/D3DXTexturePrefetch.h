// Image files read and decoded ahead on worker threads, for the texture-from-file loader to
// take up (D3DXTexture.cpp). A worker reads the file, decodes it and makes the full chain of
// levels the loader's defaults give; the device is never called from a worker.
//
// Guarded by one mutex: the list of waiting and running files and each entry's state. An
// entry's results are written by the one thread that runs it and read only after its state,
// under the mutex, says it is done. The workers are joined when the process's statics go.
#pragma once

#include "D3DXImage.h"

#include <memory>
#include <string>
#include <vector>

namespace D3DXPrefetch
{
struct Entry
{
    std::string Path;
    // Decoded on a worker. Not decoded: the loader reads the file itself (it could not be
    // read there quietly, or is too large), so its failures come out as ever.
    bool Decoded = false;
    HRESULT Result = D3D_OK;
    D3DXImage::DecodedFile File;
    // The levels of the default plan, level 0 first (level 0 empty when it is File.Top as it
    // stands); empty when the file keeps a layout of its own (DDS). The texels of an image
    // without alpha are opaque here, as its texture stores them. The loader may take the
    // texels over.
    std::vector<D3DXImage::Image> Chain;
    enum
    {
        esWaiting,
        esRunning,
        esDone,
    } State = esWaiting;
};

// Queues the file (a name given twice is queued once).
void Add(const std::string& path);
// The entry of the path, taken out of the list and done (run on this thread when no worker
// has started it, else waited for); nullptr when the path was not queued.
std::shared_ptr<Entry> Take(const std::string& path);
// Forgets every entry not taken; files not started are not decoded.
void DropAll();
}
