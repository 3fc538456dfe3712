// N alpha-blended 128 x 128 sprites in an 800 x 600 window, twice in the same run: through
// the engine the way the game draws its world sprites (mesh instances of the sprite mesh,
// tinted, in the engine's frame: begin, update and render, end with present), and through a
// minimal raw OpenGL path doing the same work (the same texture with the same levels and
// filtering, one vertex buffer, one draw, straight into the window). Every frame ends with
// the swap and glFinish. The goals: the empty frame at 0.9 x raw GL or better, 100 and 1000
// sprites at 0.95 x.
//
// BM_SpritePair draws a frame of each path in turn in one loop, so both meet the same machine
// load, and reports the ratios: fps_ratio, the engine's frame rate over raw GL's, and
// cpu_ratio, raw GL's CPU time of all threads (the rasteriser's too) over the engine's;
// raw_main_ms and engine_main_ms, each path's main-thread CPU time per frame;
// window_back_buffer is 1 when the engine drew straight into its window, and then
// picture_differs is the share of pixels where the two frames differ by more than 4/255;
// stencil_written, the engine's depth-only clears per frame that wrote the stencil along.
// The engine's sprites draw with the depth test off (tinted instances do), so the raw path
// clears the depth buffer as the engine does and tests nothing.
//
// Offscreen (SDL's EGL pbuffer) unless DISPLAY names an X server: then both paths draw into
// real X11 windows, shown side by side as on a player's desktop (MORVALE_BENCH_HIDDEN=1 keeps
// them unmapped, so no swap copies a picture to the screen). Under Xvfb:
//   bench/x11.sh build/release/bench/SpriteFrameBench --benchmark_filter=Pair --benchmark_repetitions=5
#define GL_GLEXT_PROTOTYPES 1
#include "BenchMain.h"
#include "D3D9Internal.h"
#include "EngineScope.h"
#include "Karst3DCamera.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DMeshList.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "RenderRig.h"
#include "VexelScreen.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr int kWidth = 800, kHeight = 600;
constexpr float kSide = 128;
constexpr float kDistance = 300; // a 90 degree lens at this distance shows one unit per pixel
const char* const kTexture = "Data\\Zombies\\zombie1_walk01.tga";
const char* const kSpriteMesh = "Data\\Meshes\\Sprite.mesh";

// The window's back buffer as it stands, RGB rows bottom up.
std::vector<uint8_t> ReadWindow()
{
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The share of pixels where two pictures differ by more than a few steps in a channel.
double Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t differing = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3)
        differing +=
            std::abs(a[i] - b[i]) > 4 || std::abs(a[i + 1] - b[i + 1]) > 4 || std::abs(a[i + 2] - b[i + 2]) > 4;
    return double(differing) / double(a.size() / 3);
}

struct Foot
{
    float x, y;
};

// The sprites' feet, the same for both paths: inside the window, spread over it.
std::vector<Foot> Feet(int64_t count)
{
    std::vector<Foot> feet;
    uint32_t seed = 12345;
    auto next = [&seed](float range) {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * range;
    };
    for (int64_t i = 0; i < count; ++i)
        feet.push_back({next(kWidth - kSide) - kWidth / 2 + kSide / 2, next(kHeight - kSide) - kHeight / 2});
    return feet;
}

// On X11 the windows are shown unless MORVALE_BENCH_HIDDEN is set.
void MaybeHide(SDL_Window* window)
{
    if (window != nullptr && std::getenv("MORVALE_BENCH_HIDDEN") != nullptr)
        SDL_HideWindow(window);
}

// Beside the engine's window, which sits at the top left.
SDL_Window* MakeWindow()
{
    D3D9PrepareWindow(false);
    SDL_Window* window = SDL_CreateWindow("sprites", kWidth + 16, 0, kWidth, kHeight, RigWindowFlags());
    MaybeHide(window);
    return window;
}

class EngineScene
{
public:
    explicit EngineScene(int64_t sprites) : Engine(MORVALE_SOURCE_DIR), Global(*Engine)
    {
        if (!Engine.Open(kWidth, kHeight))
            return;
        MaybeHide(Engine.Window);
        Engine->Ambient = {1, 1, 1, 1}; // as the game sets it after every level load
        Engine->Camera->Position = {0, 0, -kDistance};
        TKarst3D_MeshList& list = *Engine->Geometry->GetMeshList();
        for (const Foot& foot : Feet(sprites)) {
            TKarst3D_MeshInfo& sprite = *list.GetMeshInfo(list.AddMeshInfo("Sprite", kTexture, kSpriteMesh));
            sprite.Pos = {foot.x, foot.y, 0};
            sprite.Scale = {kSide, kSide, kSide};
            sprite.UseColour = true;
            sprite.Colour = {1, 1, 1, 1};
        }
        Texture = Engine->Textures->Get(Engine->Textures->Load(kTexture));
    }
    void Frame()
    {
        Engine->BeginFrame();
        Engine->Frame(1.0f / 60);
        Engine->EndFrame();
        glFinish();
    }
    // A frame's picture, read before it is presented.
    std::vector<uint8_t> Picture()
    {
        Engine->BeginFrame();
        Engine->Frame(1.0f / 60);
        std::vector<uint8_t> pixels = ReadWindow();
        Engine->EndFrame();
        glFinish();
        return pixels;
    }

    EngineRig Engine;
    EngineScope Global; // holds the engine in EngineInstance
    TKarst3D_Texture* Texture = nullptr;
};

GLuint Compile(GLenum type, const char* text)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// The raw path: its own window and context, the engine's texture levels uploaded as they are.
class RawScene
{
public:
    RawScene(int64_t sprites, IDirect3DTexture9* texture) : Window(MakeWindow())
    {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        Context = SDL_GL_CreateContext(Window);
        SDL_GL_MakeCurrent(Window, Context);
        SDL_GL_SetSwapInterval(0);
        UploadTexture(texture);
        BuildProgram();
        BuildQuads(sprites);
    }
    ~RawScene()
    {
        glDeleteBuffers(1, &Buffer);
        glDeleteVertexArrays(1, &Array);
        glDeleteTextures(1, &Texture);
        glDeleteProgram(Program);
        SDL_GL_DeleteContext(Context);
        SDL_DestroyWindow(Window);
    }
    void Frame()
    {
        Draw();
        SDL_GL_SwapWindow(Window);
        glFinish();
    }
    std::vector<uint8_t> Picture()
    {
        Draw();
        std::vector<uint8_t> pixels = ReadWindow();
        SDL_GL_SwapWindow(Window);
        glFinish();
        return pixels;
    }

private:
    void Draw()
    {
        if (SDL_GL_GetCurrentContext() != Context)
            SDL_GL_MakeCurrent(Window, Context);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (Vertices > 0)
            glDrawArrays(GL_TRIANGLES, 0, Vertices);
    }
    void UploadTexture(IDirect3DTexture9* texture)
    {
        glGenTextures(1, &Texture);
        glBindTexture(GL_TEXTURE_2D, Texture);
        const DWORD levels = texture != nullptr ? texture->GetLevelCount() : 0;
        for (DWORD level = 0; level < levels; ++level) {
            D3DSURFACE_DESC desc;
            D3DLOCKED_RECT locked;
            texture->GetLevelDesc(level, &desc);
            if (FAILED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY)))
                continue;
            glPixelStorei(GL_UNPACK_ROW_LENGTH, locked.Pitch / 4);
            glTexImage2D(GL_TEXTURE_2D, GLint(level), GL_RGBA8, GLsizei(desc.Width), GLsizei(desc.Height), 0, GL_BGRA,
                         GL_UNSIGNED_BYTE, locked.pBits);
            texture->UnlockRect(level);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels > 0 ? levels - 1 : 0));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    void BuildProgram()
    {
        const char* vertex = "#version 330\nlayout(location = 0) in vec2 p;\nlayout(location = 1) in vec2 t;\n"
                             "out vec2 uv;\nvoid main() { uv = t; gl_Position = vec4(p, 0.5, 1.0); }\n";
        const char* fragment = "#version 330\nin vec2 uv;\nuniform sampler2D s;\nout vec4 c;\n"
                               "void main() { c = texture(s, uv); }\n";
        Program = glCreateProgram();
        GLuint vs = Compile(GL_VERTEX_SHADER, vertex), fs = Compile(GL_FRAGMENT_SHADER, fragment);
        glAttachShader(Program, vs);
        glAttachShader(Program, fs);
        glLinkProgram(Program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        glUseProgram(Program);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_DEPTH_TEST);
        glViewport(0, 0, kWidth, kHeight);
    }
    // Two triangles per sprite in window coordinates, foot at the bottom middle, moved by the
    // engine's shift to Direct3D's pixel centres (just under half a pixel right and down).
    void BuildQuads(int64_t sprites)
    {
        std::vector<float> data;
        constexpr float kShift = 0.5f - 1.0f / 64;
        for (const Foot& foot : Feet(sprites)) {
            const float x = foot.x + kShift, y = foot.y - kShift;
            const float x0 = (x - kSide / 2) / (kWidth / 2), x1 = (x + kSide / 2) / (kWidth / 2);
            const float y0 = y / (kHeight / 2), y1 = (y + kSide) / (kHeight / 2);
            const float quad[6][4] = {{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0},
                                      {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}};
            for (const auto& v : quad)
                data.insert(data.end(), v, v + 4);
        }
        Vertices = GLsizei(data.size() / 4);
        glGenVertexArrays(1, &Array);
        glBindVertexArray(Array);
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    }

    SDL_Window* Window;
    SDL_GLContext Context = nullptr;
    GLuint Texture = 0, Program = 0, Array = 0, Buffer = 0;
    GLsizei Vertices = 0;
};

// CPU time of every thread (the rasteriser's too) per frame: the work, whatever the load.
template <class Scene> void Measure(benchmark::State& state, Scene& scene)
{
    for (int i = 0; i < 3; ++i) // programs made outside the timing
        scene.Frame();
    timespec begin{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &begin);
    for (auto _ : state)
        scene.Frame();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    const double work = double(end.tv_sec - begin.tv_sec) * 1e3 + double(end.tv_nsec - begin.tv_nsec) / 1e6;
    state.counters["work_ms"] = work / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EngineSprites(benchmark::State& state)
{
    EngineScene scene(state.range(0));
    if (scene.Engine.Device() == nullptr) {
        state.SkipWithError("no window or device");
        return;
    }
    Measure(state, scene);
    const auto* device = static_cast<D3D9Impl::Device*>(scene.Engine.Device());
    state.counters["window_back_buffer"] = device->BackBufferIsWindow() ? 1 : 0;
}

void BM_RawGLSprites(benchmark::State& state)
{
    EngineScene source(0); // only for the texture, decoded and filtered as the engine has it
    RawScene scene(state.range(0), source.Texture != nullptr ? source.Texture->FlatTexture() : nullptr);
    Measure(state, scene);
}

double Milliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct FrameTimes
{
    double Wall = 0, Work = 0, Main = 0;
};

// One frame, its wall time, the CPU time of every thread (the frame ends with glFinish) and
// of the main thread alone (the GL calls, vertex work and binning the rasteriser waits for).
template <class Scene> void TimedFrame(Scene& scene, FrameTimes& times)
{
    const double wall0 = Milliseconds(CLOCK_MONOTONIC), work0 = Milliseconds(CLOCK_PROCESS_CPUTIME_ID);
    const double main0 = Milliseconds(CLOCK_THREAD_CPUTIME_ID);
    scene.Frame();
    times.Wall += Milliseconds(CLOCK_MONOTONIC) - wall0;
    times.Work += Milliseconds(CLOCK_PROCESS_CPUTIME_ID) - work0;
    times.Main += Milliseconds(CLOCK_THREAD_CPUTIME_ID) - main0;
}

void BM_SpritePair(benchmark::State& state)
{
    EngineScene engine(state.range(0));
    if (engine.Engine.Device() == nullptr || engine.Texture == nullptr) {
        state.SkipWithError("no window or device");
        return;
    }
    RawScene raw(state.range(0), engine.Texture->FlatTexture());
    for (int i = 0; i < 3; ++i) { // programs made outside the timing
        raw.Frame();
        engine.Frame();
    }
    FrameTimes rawTimes, engineTimes;
    engine.Engine.Device()->ResetStatistics();
    for (auto _ : state) {
        TimedFrame(raw, rawTimes);
        TimedFrame(engine, engineTimes);
    }
    const double frames = double(state.iterations());
    state.counters["raw_ms"] = rawTimes.Wall / frames;
    state.counters["engine_ms"] = engineTimes.Wall / frames;
    state.counters["raw_main_ms"] = rawTimes.Main / frames;
    state.counters["engine_main_ms"] = engineTimes.Main / frames;
    state.counters["fps_ratio"] = rawTimes.Wall / engineTimes.Wall;
    state.counters["cpu_ratio"] = rawTimes.Work / engineTimes.Work;
    const auto* device = static_cast<D3D9Impl::Device*>(engine.Engine.Device());
    state.counters["window_back_buffer"] = device->BackBufferIsWindow() ? 1 : 0;
    D3D9Statistics statistics;
    engine.Engine.Device()->GetStatistics(&statistics);
    state.counters["stencil_written"] = double(statistics.DepthClearsWithStencil) / frames;
    // The same picture from both: only pixels on the sprites' edges may differ.
    if (device->BackBufferIsWindow()) {
        const std::vector<uint8_t> rawPicture = raw.Picture();
        const std::vector<uint8_t> enginePicture = engine.Picture();
        state.counters["picture_differs"] = Differing(enginePicture, rawPicture);
    }
}

// Each count through both paths one after the other, then through both in turn.
void Register()
{
    for (int64_t n : {0, 100, 1000, 10000}) {
        benchmark::RegisterBenchmark("BM_RawGLSprites", BM_RawGLSprites)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("BM_EngineSprites", BM_EngineSprites)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (int64_t n : {0, 100, 1000})
        benchmark::RegisterBenchmark("BM_SpritePair", BM_SpritePair)
            ->Arg(n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(2.0);
}
}

int main(int argc, char** argv)
{
    if (std::getenv("DISPLAY") != nullptr)
        setenv("SDL_VIDEODRIVER", "x11", 0);
    benchmark::AddCustomContext("video", std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "offscreen");
    Register();
    return RunBenchmarks(argc, argv, {.SDL = SDL_INIT_VIDEO});
}
