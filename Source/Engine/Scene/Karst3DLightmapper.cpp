/*
 * Bakes one lightmap per geometry object: a face gets a square cell in an atlas texture, and the
 * cell's inner texels get the light summed at their points on the face's plane. Compute works in
 * three stages. PrepareObject creates the texture and a Job with the projected faces, FacePool
 * lights the texel rows of all jobs in parallel, and FinishObject fills borders, sets lightmap
 * coordinates, rebuilds the vertex buffer and writes the texels. Objects and textures change only
 * in the first and last stages, on the calling thread. Initialize has to come first, as Compute
 * returns at once without geometry or textures.
 */
#include "Karst3DLightmapper.h"

#include "Karst3DCallTrace.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DShadowTree.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformApplication.h"
#include "VexelPrimitives.h"
#include "VexelScreen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
constexpr const char* kLightmapPrefix = "*LightMaps\\";
// Smallest side of a face's cell. One texel on each side is border, so 4 leaves 2 x 2 lit texels
// and keeps LightRow's division by side - 2 away from zero.
constexpr int32_t kMinTexelSize = 4;
constexpr double kAtlasTexels = 1024;
constexpr int64_t kLargestLightmapSide = 16384;
constexpr uint32_t kOpaque = 0xFF000000u;

// A skipped face has a corner that names no vertex; a degenerate one has no usable projection or
// plane. Both get a plain cell, but a skipped face also gets no record and keeps its lightmap
// coordinates.
enum class FaceResult : uint8_t
{
    frSkipped,
    frDegenerate,
    frLit
};

// Window handlers run inside the bake here. The jobs hold light pointers and face counts across
// these calls, so a handler must leave lights and geometry as they are.
void PumpWindowEvents() { Platform::Application::Instance().ProcessWindowMessages(); }

// The pump between tasks: at most every few milliseconds, so small tasks stay cheap.
class ThrottledPump
{
public:
    void operator()()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - Last < std::chrono::milliseconds(4))
            return;
        PumpWindowEvents();
        // Keeps the time read before the pump, so the 4 ms run from the start of one pump to the
        // start of the next.
        Last = now;
    }

private:
    std::chrono::steady_clock::time_point Last{};
};

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// The coordinate of the axis (1 x, 2 y, 3 z) and the two the face is projected on.
double AxisCoordinate(const D3DXVECTOR3& v, int32_t axis) { return axis == 1 ? v.x : axis == 2 ? v.y : v.z; }

// Axis 1 gives (y, z), axis 2 (x, z) and axis 3 (x, y). PlanePoint undoes this mapping, so the two
// must keep the same order.
void ProjectedCoordinates(const D3DXVECTOR3& v, int32_t axis, float& u, float& v2)
{
    u = axis == 1 ? v.y : v.x;
    v2 = axis == 3 ? v.y : v.z;
}

// The point of the plane n . p = c whose projected coordinates are (u, v); non-finite when
// the plane stands edge-on to the axis.
D3DXVECTOR3 PlanePoint(const D3DXVECTOR3& n, double c, int32_t axis, double u, double v)
{
    // Solves the plane equation for the missing coordinate: with n = (0, 0, 1), c = 5 and axis 3,
    // (u, v) becomes (u, v, 5). The sum is done in double and narrowed once at the end.
    if (axis == 1)
        return {static_cast<float>((c - n.y * u - n.z * v) / n.x), static_cast<float>(u), static_cast<float>(v)};
    if (axis == 2)
        return {static_cast<float>(u), static_cast<float>((c - n.x * u - n.z * v) / n.y), static_cast<float>(v)};
    return {static_cast<float>(u), static_cast<float>(v), static_cast<float>((c - n.x * u - n.y * v) / n.z)};
}

bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Rounded (halves to even) as a byte; the channel is already within 0..255.
uint32_t Channel(double value) { return static_cast<uint32_t>(std::nearbyint(value)); }

}

// Threads that run one batch of face tasks at a time, the calling thread among them; the
// caller's thread also pumps the window events before each task it takes.
class TKarst3D_Lightmapper::FacePool
{
public:
    // Starts one thread fewer than asked for, because the caller of Run works too; with 1 there
    // are no workers and Run does every task itself.
    explicit FacePool(uint32_t threads) : ThreadTotal(threads)
    {
        for (uint32_t i = 1; i < threads; ++i)
            Workers.emplace_back([this] { Work(); });
    }
    ~FacePool()
    {
        {
            // Set under the lock, so a worker that is just about to wait cannot miss the change
            // and sleep through the notification.
            std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        Wake.notify_all();
        // A std::thread that is still joinable when destroyed ends the program, and the workers
        // use the mutex and conditions until they return.
        for (std::thread& worker : Workers)
            worker.join();
    }
    FacePool(const FacePool&) = delete;
    FacePool& operator=(const FacePool&) = delete;
    uint32_t Threads() const { return ThreadTotal; }

    // Runs task(i) for every i below count and returns when all are done.
    void Run(size_t count, const std::function<void(size_t)>& task)
    {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            // Only the address is kept. The caller's function stays alive long enough because Run
            // does not return before every worker has finished with it.
            Task = &task;
            Count = count;
            Next = 0;
            Busy = Workers.size();
            // Tells the workers that this is a new batch; without the change they would take the
            // notification for a spurious wake and go on waiting.
            ++Generation;
        }
        Wake.notify_all();
        ThrottledPump pump;
        for (;;) {
            pump();
            // The atomic counter hands each index to exactly one thread. Threads step past count
            // when the tasks run out, which does no harm, as the next batch starts again at 0.
            const size_t i = Next.fetch_add(1);
            if (i >= count)
                break;
            task(i);
        }
        std::unique_lock<std::mutex> lock(Mutex);
        // Waits until every worker has passed through this batch, even one that found no task
        // left. Otherwise a late worker could still be using the task, or take indices from the
        // next batch with the old count.
        Finished.wait(lock, [this] { return Busy == 0; });
        Task = nullptr;
    }

private:
    void Work()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            // The generation last handled decides whether there is work, so a batch published
            // before this worker began to wait is still noticed.
            Wake.wait(lock, [this, seen] { return Stopping || Generation != seen; });
            if (Stopping)
                return;
            seen = Generation;
            // Copied while the lock is held, because the tasks below run without it.
            const std::function<void(size_t)>* task = Task;
            const size_t count = Count;
            lock.unlock();
            for (size_t i = Next.fetch_add(1); i < count; i = Next.fetch_add(1))
                (*task)(i);
            lock.lock();
            if (--Busy == 0)
                Finished.notify_one();
        }
    }

    uint32_t ThreadTotal;
    std::vector<std::thread> Workers;
    std::mutex Mutex;
    std::condition_variable Wake, Finished;
    const std::function<void(size_t)>* Task = nullptr;
    size_t Count = 0;
    std::atomic<size_t> Next{0};
    size_t Busy = 0;
    uint64_t Generation = 0;
    bool Stopping = false;
};

TKarst3D_Lightmapper::TKarst3D_Lightmapper(Platform::TComponent* owner)
{
    // With an owner the primitives belong to that component and only a plain pointer is kept;
    // without one OwnedPrimitives holds them and frees them with the lightmapper.
    if (owner != nullptr) {
        Primitives = new TVexelPrimitives(owner);
    } else {
        OwnedPrimitives = std::make_unique<TVexelPrimitives>(nullptr);
        Primitives = OwnedPrimitives.get();
    }
}

// Defined here because destroying the pool needs the complete FacePool class, which only this file
// has.
TKarst3D_Lightmapper::~TKarst3D_Lightmapper() = default;

void TKarst3D_Lightmapper::Initialize(TKarst3D_Lights* lights, TKarst3D_Geometry* geometry, TVexelScreen* screen,
                                      TKarst3D_Textures* textures)
{
    Lights = lights;
    Geometry = geometry;
    Screen = screen;
    Textures = textures;
    Primitives->SetVexelScreen(screen);
    TraceCall("Lightmapper.Initialize");
}

// One object's bake: its lightmap, the texels, the near lights and what each face gave.
struct TKarst3D_Lightmapper::Job
{
    int32_t ObjectIndex = 0;
    int32_t LightmapIndex = -1;
    int32_t CellsX = 1, CellsY = 1;
    TKarst3D_LightmapTexels Texels;
    std::vector<const TKarst3D_Light*> Near;
    std::vector<TKarst3D_LightmapFace> Records;
    std::vector<FacePlane> Planes;
    std::vector<FaceResult> Results;

    int32_t CellX(size_t face) const
    {
        // Cells fill the atlas row by row: with 4 cells across and a cell size of 16, face 6 lies
        // in column 2, row 1, so its cell starts at texel (32, 16).
        return static_cast<int32_t>(face % static_cast<size_t>(CellsX)) * Texels.CellSize;
    }
    int32_t CellY(size_t face) const
    {
        return static_cast<int32_t>(face / static_cast<size_t>(CellsX)) * Texels.CellSize;
    }
};

void TKarst3D_Lightmapper::Compute()
{
    TraceCall("Lightmapper.Compute");
    if (Geometry == nullptr || Textures == nullptr)
        return;
    FaceRecords.clear();
    std::vector<Job> jobs;
    struct Row
    {
        // Job is an index and not a pointer, since the jobs move in memory when their vector
        // grows.
        uint32_t Job, Face;
        int32_t B;
    };
    std::vector<Row> rows; // every texel row of every face to light
    int32_t lightmapNumber = 0;
    for (int32_t i = 0; i < Geometry->Count(); ++i) {
        PumpWindowEvents();
        Job job;
        if (!PrepareObject(i, lightmapNumber, job))
            continue;
        // Only lit faces yield rows, and only the inner ones: a cell of 16 gives rows 1 to 14. The
        // other faces get one flat colour in FinishObject.
        for (size_t f = 0; f < job.Records.size(); ++f)
            if (job.Results[f] == FaceResult::frLit)
                for (int32_t b = 1; b <= job.Texels.CellSize - 2; ++b)
                    rows.push_back({static_cast<uint32_t>(jobs.size()), static_cast<uint32_t>(f), b});
        // Comes after the rows, which used jobs.size() as the index this job receives here.
        jobs.push_back(std::move(job));
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1. The
    // pool is kept between bakes and rebuilt only when the number of threads changes.
    const uint32_t threads = ThreadCount != 0 ? ThreadCount : std::max(1u, std::thread::hardware_concurrency());
    if (!Pool || Pool->Threads() != threads)
        Pool = std::make_unique<FacePool>(threads);
    // Built once the objects are prepared and before any row runs, so the threads share it and
    // need no lock to look it up.
    if (Shadows && UseShadowTree && !rows.empty())
        ShadowTree = std::make_unique<TKarst3D_ShadowTree>(*Geometry);
    // No lock is needed: each row writes texels of its own cell and line, and the jobs, lights and
    // geometry are only read meanwhile.
    Pool->Run(rows.size(), [this, &jobs, &rows](size_t k) {
        Job& job = jobs[rows[k].Job];
        const size_t f = rows[k].Face;
        LightRow(job.Records[f], job.Planes[f], job.Near, job.Texels, job.CellX(f), job.CellY(f), rows[k].B);
    });
    // The tree belongs to this bake's geometry. Once it is gone, Shadowed goes back to testing the
    // objects' current faces one by one.
    ShadowTree.reset();
    for (Job& job : jobs) {
        PumpWindowEvents();
        FinishObject(job);
    }
}

// False when the object is not baked: no vertices (left alone), or no lightmap for it
// (LightmapIndex -1, LightmapName empty, and no lightmap number taken).
bool TKarst3D_Lightmapper::PrepareObject(int32_t objectIndex, int32_t& lightmapNumber, Job& job)
{
    TKarst3D_Object& object = *Geometry->GetObject(objectIndex);
    if (object.Vertices.empty())
        return false;
    // Has to be set before AtlasSize, which reads the member. It changes with each object, so the
    // lighting code takes the size from the job's texels instead.
    TexelSize = std::max(object.LightmapTexelSize, kMinTexelSize);
    const int32_t faceCount = static_cast<int32_t>(std::min<size_t>(object.Faces.size(), INT32_MAX));
    const std::string name = kLightmapPrefix + std::to_string(lightmapNumber);
    int32_t index = -1;
    if (AtlasSize(faceCount, job.CellsX, job.CellsY))
        index = CreateLightmap(name, job.CellsX * TexelSize, job.CellsY * TexelSize);
    // The number was not used up, so the next object that succeeds takes it and the lightmap names
    // run on without gaps.
    if (index < 0) {
        object.LightmapIndex = -1;
        object.LightmapName.clear();
        return false;
    }
    object.LightmapIndex = index;
    object.LightmapName = name;
    ++lightmapNumber;
    job.ObjectIndex = objectIndex;
    job.LightmapIndex = index;
    job.Texels.CellSize = TexelSize;
    job.Texels.Width = job.CellsX * TexelSize;
    job.Texels.Height = job.CellsY * TexelSize;
    job.Texels.Texels.assign(static_cast<size_t>(job.Texels.Width) * static_cast<size_t>(job.Texels.Height), 0);
    job.Near = NearLights(objectIndex);
    job.Records.resize(object.Faces.size());
    job.Planes.resize(object.Faces.size());
    job.Results.assign(object.Faces.size(), FaceResult::frSkipped);
    for (size_t f = 0; f < object.Faces.size(); ++f) {
        TKarst3D_LightmapFace& record = job.Records[f];
        // A face with a missing corner keeps frSkipped and its empty record, but its cell stays
        // reserved because cells are numbered by face.
        if (!AddFaceRecord(objectIndex, static_cast<int32_t>(f), record))
            continue;
        // The order matters: SolvePlane needs the axis and bounds that ProjectFace writes into the
        // record.
        const bool lit = ProjectFace(record) && SolvePlane(record, job.Planes[f]);
        job.Results[f] = lit ? FaceResult::frLit : FaceResult::frDegenerate;
    }
    return true;
}

void TKarst3D_Lightmapper::FinishObject(Job& job)
{
    TKarst3D_Object& object = *Geometry->GetObject(job.ObjectIndex);
    for (size_t f = 0; f < job.Records.size(); ++f) {
        if (job.Results[f] == FaceResult::frLit)
            CopyBorders(job.Texels, job.CellX(f), job.CellY(f));
        else
            FillCell(job.Texels, job.CellX(f), job.CellY(f));
        if (job.Results[f] == FaceResult::frSkipped)
            continue;
        FaceRecords.push_back(job.Records[f]);
        SetLightmapCoordinates(job, f);
    }
    // Follows the loop because the corners' new U2 and V2 have to be in place before the vertices
    // are built from them.
    object.BuildVertexBuffer(Screen);
    // The blur is given the whole atlas, so every cell, flat ones included, has to be filled
    // first.
    if (Blur)
        for (int32_t pass = 0; pass <= BlurPasses; ++pass)
            BlurTexels(job.Texels.Texels.data(), job.Texels.Width, job.Texels.Height);
    if (auto* lightmap = dynamic_cast<TKarst3D_StaticTexture*>(Textures->Get(job.LightmapIndex)))
        lightmap->WriteTexels(job.Texels.Texels);
}

// A slot of that name is emptied and made anew; otherwise a new static slot is added.
// -1 when the texture cannot be created (the size is checked before the cache is touched).
int32_t TKarst3D_Lightmapper::CreateLightmap(const std::string& name, int32_t width, int32_t height) const
{
    // AtlasSize limits the number of cells, not their size: a single face with a texel size of
    // 20000 gets a 1 x 1 grid and is turned down here.
    if (width > kLargestLightmapSide || height > kLargestLightmapSide)
        return -1;
    // Looking for the name first lets a second bake refill the slots of the first instead of
    // adding more.
    int32_t index = Textures->IndexOfName(name);
    if (index < 0)
        index = Textures->Add(tkStatic);
    // The cast also fails for a slot of that name that holds another kind of texture; the object
    // then gets no lightmap.
    auto* lightmap = dynamic_cast<TKarst3D_StaticTexture*>(Textures->Get(index));
    if (lightmap == nullptr)
        return -1;
    lightmap->Unload();
    return lightmap->CreateEmpty(Screen, width, height, name) ? index : -1;
}

// Corners of a lit face lie one texel inside their cell; a degenerate face's corners all
// sit at the cell's centre.
void TKarst3D_Lightmapper::SetLightmapCoordinates(const Job& job, size_t faceIndex) const
{
    TKarst3D_Face& face = Geometry->GetObject(job.ObjectIndex)->Faces[faceIndex];
    const TKarst3D_LightmapFace& record = job.Records[faceIndex];
    const bool lit = job.Results[faceIndex] == FaceResult::frLit;
    const float t = static_cast<float>(job.Texels.CellSize), w = static_cast<float>(job.CellsX),
                h = static_cast<float>(job.CellsY);
    // Start of the cell as a fraction of the atlas. With 4 cells of 16 across, column 2 starts at
    // 32 / 64 = 0.5.
    const float offsetU = static_cast<float>(job.CellX(faceIndex)) / (w * t);
    const float offsetV = static_cast<float>(job.CellY(faceIndex)) / (h * t);
    // Moves the ends inwards by one texel, past the border: with t = 16, 0 becomes 1/16 and 1
    // becomes 15/16. In the cell that starts at 0.5 of a 64 wide atlas they land on texel edges 33
    // and 47.
    auto inset = [t](float c) { return c >= 0.5f ? c - 1.0f / t : c + 1.0f / t; };
    for (size_t i = 0; i < 3; ++i) {
        face.Corners[i].U2 = offsetU + (lit ? inset(record.U[i]) : 0.5f) / w;
        face.Corners[i].V2 = offsetV + (lit ? inset(record.V[i]) : 0.5f) / h;
    }
}

bool TKarst3D_Lightmapper::AtlasSize(int32_t faceCount, int32_t& width, int32_t& height) const
{
    // The most cells along one side. A texel size of 16 allows 64, so at most 64 x 64 = 4096 faces
    // fit; with 5000 the height passes 64 and the result is False.
    const int64_t most = static_cast<int64_t>(std::nearbyint(kAtlasTexels / std::max(TexelSize, 1)));
    int64_t w = 1, h = 1;
    // Doubles the width first; when that passes the limit it starts again at 1 with twice the
    // height. For 100 faces of size 16 the width reaches 64, then 1 x 2 grows to 64 x 2 = 128
    // cells. No faces give 1 x 1.
    while (w * h < faceCount) {
        w *= 2;
        if (w > most) {
            w = 1;
            h *= 2;
            if (h > most)
                return false;
        }
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

bool TKarst3D_Lightmapper::AddFaceRecord(int32_t objectIndex, int32_t faceIndex, TKarst3D_LightmapFace& record) const
{
    const TKarst3D_Object& object = *Geometry->GetObject(objectIndex);
    const TKarst3D_Face& face = object.Faces[static_cast<size_t>(faceIndex)];
    // Guards the vertex look-ups below; on False the record is left untouched.
    if (!TKarst3D_ShadowTree::CornersExist(object, face))
        return false;
    record = TKarst3D_LightmapFace{};
    record.ObjectIndex = objectIndex;
    record.FaceIndex = faceIndex;
    for (size_t i = 0; i < 3; ++i)
        record.Corners[i] = object.Vertices[static_cast<size_t>(face.Corners[i].Vertex)];
    return true;
}

// Points the opposite way to the normal in SolvePlane. Nothing here depends on the sign:
// ProjectFace uses only the sizes of the components.
void TKarst3D_Lightmapper::FaceNormal(TKarst3D_LightmapFace& record) const
{
    record.Normal = Normalised(
        Vec3Cross(Vec3Sub(record.Corners[0], record.Corners[1]), Vec3Sub(record.Corners[2], record.Corners[1])));
}

bool TKarst3D_Lightmapper::ProjectFace(TKarst3D_LightmapFace& record) const
{
    FaceNormal(record);
    const float ax = std::fabs(record.Normal.x), ay = std::fabs(record.Normal.y), az = std::fabs(record.Normal.z);
    // Dropping the normal's largest component flattens the face least: a floor with normal (0, 0,
    // 1) gets axis 3 and is mapped by x and y.
    record.Axis = ax > ay && ax > az ? 1 : ay > ax && ay > az ? 2 : 3;
    for (size_t i = 0; i < 3; ++i)
        ProjectedCoordinates(record.Corners[i], record.Axis, record.U[i], record.V[i]);
    record.MinU = std::min({record.U[0], record.U[1], record.U[2]});
    record.MaxU = std::max({record.U[0], record.U[1], record.U[2]});
    record.MinV = std::min({record.V[0], record.V[1], record.V[2]});
    record.MaxV = std::max({record.V[0], record.V[1], record.V[2]});
    const float spanU = record.MaxU - record.MinU, spanV = record.MaxV - record.MinV;
    // Written as negations so that a NaN span fails as well. A zero span would divide by zero
    // below.
    if (!(spanU > 0) || !(spanV > 0) || !std::isfinite(spanU) || !std::isfinite(spanV))
        return false;
    for (size_t i = 0; i < 3; ++i) {
        // Turns the corners into fractions of the bounds: with x from 100 to 300, a corner at 150
        // gets 0.25. MinU to MaxV stay in world units for SolvePlane.
        record.U[i] = (record.U[i] - record.MinU) / spanU;
        record.V[i] = (record.V[i] - record.MinV) / spanV;
    }
    return true;
}

std::vector<const TKarst3D_Light*> TKarst3D_Lightmapper::NearLights(int32_t objectIndex) const
{
    std::vector<const TKarst3D_Light*> near;
    const TKarst3D_Object* object = Geometry->GetObject(objectIndex);
    if (object == nullptr || object->Vertices.empty() || Lights == nullptr)
        return near;
    // A rough choice for the whole object, taken as a sphere round its first vertex; LightRow
    // measures the distance again for each texel.
    for (const std::unique_ptr<TKarst3D_Light>& light : Lights->Lights)
        if (Vec3Distance(light->Pos, object->Vertices.front()) < object->Radius + light->Radius)
            near.push_back(light.get());
    return near;
}

// Lights a single cell on the calling thread, where Compute spreads the rows over the pool. The
// record must have been through ProjectFace, and on False no texel is written.
bool TKarst3D_Lightmapper::LightFace(const TKarst3D_LightmapFace& record,
                                     const std::vector<const TKarst3D_Light*>& lights, TKarst3D_LightmapTexels& texels,
                                     int32_t x, int32_t y) const
{
    FacePlane plane;
    if (!SolvePlane(record, plane))
        return false;
    for (int32_t b = 1; b <= texels.CellSize - 2; ++b)
        LightRow(record, plane, lights, texels, x, y, b);
    CopyBorders(texels, x, y);
    return true;
}

// The plane through the corners solved for the axis coordinate at the projected bounds;
// False when it stands edge-on to the axis.
bool TKarst3D_Lightmapper::SolvePlane(const TKarst3D_LightmapFace& record, FacePlane& plane) const
{
    const D3DXVECTOR3 n = Normalised(
        Vec3Cross(Vec3Sub(record.Corners[1], record.Corners[0]), Vec3Sub(record.Corners[2], record.Corners[0])));
    const double c = static_cast<double>(Vec3Dot(n, record.Corners[0]));
    // Catches the zero normal of corners on one line and spares PlanePoint a division by zero;
    // results that overflow are left to the Finite tests.
    if (AxisCoordinate(n, record.Axis) == 0)
        return false;
    // O is the point at the lower bounds, EU and EV the steps to the upper ones, so O + EU * fa +
    // EV * fb lies on the plane. The bounds form a rectangle, so some of these points lie outside
    // the triangle.
    plane.O = PlanePoint(n, c, record.Axis, record.MinU, record.MinV);
    plane.EU = Vec3Sub(PlanePoint(n, c, record.Axis, record.MaxU, record.MinV), plane.O);
    plane.EV = Vec3Sub(PlanePoint(n, c, record.Axis, record.MinU, record.MaxV), plane.O);
    return Finite(plane.O) && Finite(plane.EU) && Finite(plane.EV);
}

// Texels (x + 1 .. T - 2, y + b) of the cell. Lights without a positive radius light
// nothing (their falloff would divide by zero).
void TKarst3D_Lightmapper::LightRow(const TKarst3D_LightmapFace& record, const FacePlane& plane,
                                    const std::vector<const TKarst3D_Light*>& lights, TKarst3D_LightmapTexels& texels,
                                    int32_t x, int32_t y, int32_t b) const
{
    const int32_t t = texels.CellSize;
    const float steps = static_cast<float>(t - 2);
    const D3DXVECTOR3 &o = plane.O, &eu = plane.EU, &ev = plane.EV;
    const double least[3] = {MinColour.x, MinColour.y, MinColour.z};
    for (int32_t a = 1; a <= t - 2; ++a) {
        // With t = 16 the fractions run from 1/14 at texel 1 to 14/14 at texel 14.
        const float fa = static_cast<float>(a) / steps, fb = static_cast<float>(b) / steps;
        const D3DXVECTOR3 p{o.x + eu.x * fa + ev.x * fb, o.y + eu.y * fa + ev.y * fb, o.z + eu.z * fa + ev.z * fb};
        double sum[3] = {least[0], least[1], least[2]};
        for (const TKarst3D_Light* light : lights) {
            if (!(light->Radius > 0))
                continue;
            const float d = Vec3Distance(p, light->Pos);
            // Also drops a NaN distance. This test comes before the shadow test, which is far more
            // costly.
            if (!(d <= light->Radius))
                continue;
            if (Shadows && light->CastShadows && Shadowed(light->Pos, p, record.ObjectIndex, record.FaceIndex))
                continue;
            // Fades linearly to nothing at the radius: brightness 256, radius 200 and distance 50
            // give 0.75, so a red of 200 adds 150. Neither the face's angle nor the light's type
            // counts.
            const double weight = static_cast<double>(light->Brightness) / 256.0 *
                                  (1.0 - static_cast<double>(d) / static_cast<double>(light->Radius));
            sum[0] += light->GetRed() * weight;
            sum[1] += light->GetGreen() * weight;
            sum[2] += light->GetBlue() * weight;
        }
        // Several lights can add up past a byte: 100 + 150 + 80 = 330 is cut to 255. The lower
        // limit matters when a negative brightness or colour has pulled the sum below MinColour.
        for (int k = 0; k < 3; ++k)
            sum[k] = std::max(std::min(sum[k], 255.0), least[k]);
        // Packed as alpha, red, green, blue from the top byte down: 255, 128, 0 gives 0xFFFF8000.
        texels.At(x + a, y + b) = kOpaque | Channel(sum[0]) << 16 | Channel(sum[1]) << 8 | Channel(sum[2]);
    }
}

// Rows first, then columns, so the corners repeat the inner corner texel.
void TKarst3D_Lightmapper::CopyBorders(TKarst3D_LightmapTexels& texels, int32_t x, int32_t y) const
{
    const int32_t t = texels.CellSize;
    // This pass leaves the corners unlit, as the border columns are still empty; the next one
    // corrects them. Texel (0, 0) ends up with the colour of (1, 0), which came from (1, 1).
    for (int32_t a = 0; a < t; ++a) {
        texels.At(x + a, y) = texels.At(x + a, y + 1) | kOpaque;
        texels.At(x + a, y + t - 1) = texels.At(x + a, y + t - 2) | kOpaque;
    }
    for (int32_t b = 0; b < t; ++b) {
        texels.At(x, y + b) = texels.At(x + 1, y + b) | kOpaque;
        texels.At(x + t - 1, y + b) = texels.At(x + t - 2, y + b) | kOpaque;
    }
}

void TKarst3D_Lightmapper::FillCell(TKarst3D_LightmapTexels& texels, int32_t x, int32_t y) const
{
    const double least[3] = {MinColour.x, MinColour.y, MinColour.z};
    uint32_t colour = kOpaque;
    // The shifts are 16, 8 and 0 for red, green and blue, the same layout as in LightRow.
    for (int k = 0; k < 3; ++k)
        colour |= Channel(std::clamp(least[k], 0.0, 255.0)) << (16 - 8 * k);
    for (int32_t b = 0; b < texels.CellSize; ++b)
        for (int32_t a = 0; a < texels.CellSize; ++a)
            texels.At(x + a, y + b) = colour;
}

// Through the bake's tree while there is one.
bool TKarst3D_Lightmapper::Shadowed(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex,
                                    int32_t faceIndex) const
{
    if (ShadowTree)
        return ShadowTree->Blocked(light, point, objectIndex, faceIndex);
    return ShadowRayBlocked(light, point, objectIndex, faceIndex);
}

bool TKarst3D_Lightmapper::ShadowRayBlocked(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex,
                                            int32_t faceIndex) const
{
    const D3DXVECTOR3 segment[2] = {light, point};
    const D3DXVECTOR3 direction = Vec3Sub(point, light);
    for (int32_t i = 0; i < Geometry->Count(); ++i) {
        const TKarst3D_Object& object = *Geometry->GetObject(i);
        // The sphere test passes over a whole object before its faces are looked at; the sphere is
        // the one NearLights uses.
        if (object.Vertices.empty() || !RayHitsSphere(light, direction, object.Vertices.front(), object.Radius))
            continue;
        for (size_t f = 0; f < object.Faces.size(); ++f) {
            // The face being lit is left out because the point lies on its plane and it would
            // shadow itself. Other faces of the same object can still block the light.
            if ((i == objectIndex && static_cast<int32_t>(f) == faceIndex) ||
                !TKarst3D_ShadowTree::CornersExist(object, object.Faces[f]))
                continue;
            const D3DXVECTOR3 polygon[3] = {object.Vertices[static_cast<size_t>(object.Faces[f].Corners[0].Vertex)],
                                            object.Vertices[static_cast<size_t>(object.Faces[f].Corners[1].Vertex)],
                                            object.Vertices[static_cast<size_t>(object.Faces[f].Corners[2].Vertex)]};
            // The segment ends at the lit point, so faces behind it cast no shadow. One hit is
            // enough, whichever face it is.
            if (SegmentHitsPolygon(polygon, segment, 3))
                return true;
        }
    }
    return false;
}
