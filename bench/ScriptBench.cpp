// The script interpreter's speed. With file arguments: each script is compiled and its
// main body run once, Log printing to standard output, with the compile and run times;
// a script with a Lua twin beside it (loop.pas and loop.lua) is timed against lua5.4 in
// the same go. Without arguments: the two scripts of bench/Scripts, then the benchmarks
// of a per-frame RUN that makes ten engine routine calls (with its allocations per call,
// which should be none), of a frame of 10,000 running scripts (with what each holds), of
// compiling 1,000 lines and of a loop of Log calls until the budget ends it.
#include "EngineScope.h"
#include "HeapMeter.h"
#include "Karst3DCamera.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DGeometry.h"
#include "Karst3DInterpreter.h"
#include "Karst3DLog.h"
#include "Karst3DMeshInfo.h"
#include "Karst3DMeshList.h"
#include "Karst3DScripts.h"
#include "PlatformFiles.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Allocations while Counting is on (the frame benchmark reports them per RUN).
std::atomic<bool> Counting{false};
std::atomic<int64_t> Allocations{0};
}

void* operator new(std::size_t size)
{
    if (Counting)
        ++Allocations;
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
// GCC takes these replacements' own free for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace
{
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The Lua twin's run time in seconds, or a negative value when there is none or no lua5.4.
double TimeLua(const std::string& script)
{
    std::filesystem::path lua = std::filesystem::path(script).replace_extension(".lua");
    if (!std::filesystem::exists(lua))
        return -1;
    std::string command = "lua5.4 '" + lua.string() + "' 2>&1";
    Clock::time_point start = Clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr)
        std::printf("  lua5.4: %s", line);
    double seconds = Seconds(start);
    return pclose(pipe) == 0 ? seconds : -1;
}

bool RunFile(const std::string& file)
{
    std::optional<std::string> source = Platform::ReadFile(file);
    if (!source) {
        std::printf("%s: cannot read\n", file.c_str());
        return false;
    }
    TKarst3D_Interpreter interpreter;
    interpreter.SetSource(*source);
    interpreter.RegisterRoutine("procedure Log(s : string);", [](TKarst3D_ScriptCall& call) {
        std::printf("  Log: %.*s\n", static_cast<int>(call.String(0).size()), call.String(0).data());
    });
    interpreter.SetBudget(INT64_MAX);
    Clock::time_point start = Clock::now();
    bool compiled = interpreter.Compile();
    double compileSeconds = Seconds(start);
    std::printf("%s\n", file.c_str());
    if (!compiled) {
        for (const std::string& message : interpreter.Messages())
            std::printf("  error: %s\n", message.c_str());
        return false;
    }
    start = Clock::now();
    TKarst3D_RunResult result = interpreter.RunMain();
    double runSeconds = Seconds(start);
    if (result == rrError)
        std::printf("  run-time error at line %d: %s\n", interpreter.LastError().Line,
                    interpreter.LastError().Text.c_str());
    std::printf("  compile %.3f ms, run %.3f s\n", compileSeconds * 1000, runSeconds);
    double lua = TimeLua(file);
    if (lua > 0)
        std::printf("  lua5.4 run %.3f s: ours takes %.2f of Lua's time\n", lua, runSeconds / lua);
    return result == rrOk;
}

// A script of about 1,000 lines: routines with loops, records, arrays, strings and case.
std::string ThousandLines()
{
    std::string text = "program big;\ntype TPoint = record X, Y: Single; Name: string; end;\n"
                       "var Points: array[0..15] of TPoint; Total: Double; Names: string;\n";
    for (int i = 0; i < 70; ++i) {
        std::string n = std::to_string(i);
        text += "function Step" + n +
                "(a: Integer; b: Double): Double;\n"
                "var i, k: Integer; s: string;\nbegin\n"
                "  Result := b;\n"
                "  for i := 0 to a do\n  begin\n"
                "    k := (i * " +
                n +
                " + 7) mod 13;\n"
                "    case k of\n      0..3: Result := Result + Sin(i * 0.5);\n"
                "      4, 5: Result := Result - Cos(i) * 2;\n    else\n      Result := Result * 0.999;\n    end;\n"
                "    if (k > 2) and (Result < 1000) then\n      s := s + IntToStr(k)\n    else\n      s := '';\n"
                "  end;\n"
                "  Points[a mod 16].X := Result;\n"
                "end;\n\n";
    }
    text += "var i: Integer;\nbegin\n  Total := 0;\n";
    for (int i = 0; i < 70; ++i)
        text += "  Total := Total + Step" + std::to_string(i) + "(" + std::to_string(i % 9) + ", Total);\n";
    text += "  Names := FloatToStr(Total);\nend.\n";
    return text;
}

void CompileThousandLines(benchmark::State& state)
{
    TKarst3D_Interpreter interpreter;
    std::string source = ThousandLines();
    interpreter.SetSource(source);
    int64_t lines = 0;
    for (char c : source)
        lines += c == '\n';
    for (auto _ : state) {
        if (!interpreter.Compile()) {
            state.SkipWithError(interpreter.Messages().front().c_str());
            return;
        }
    }
    state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(CompileThousandLines)->Unit(benchmark::kMillisecond);

// A level script's frame: Sin and Cos positions for the camera and two mesh instances,
// their reads back, a GUI status and an input poll: ten engine routine calls per RUN.
constexpr const char* kFrameScript = R"(
var t: Single; a, b: Integer; x, y, z: Single; axis: Integer;
function Run(dt: Single): Integer;
begin
  t := t + dt;
  MeshInfoSetPos(a, Sin(t) * 100, Cos(t) * 50, 0);
  MeshInfoSetRot(a, 0, t, 0);
  MeshInfoSetPos(b, Cos(t) * 100, Sin(t) * 50, 10);
  MeshInfoGetPos(a, x, y, z);
  MeshInfoGetRot(b, x, y, z);
  CameraSetPosition(x, y + 200, -500);
  CameraGetPosition(x, y, z);
  CameraSetRotation(0, Sin(t) * 0.1, 0);
  if GUIGetStatus('Intro', 'Skip') = 3 then Result := 0 else Result := 1;
  InputGetAction('Fire', axis);
end;
begin
  a := MeshInfoGetIndex('Crate');
  b := MeshInfoGetIndex('Lamp');
end.
)";

void RunWithTenRoutineCalls(benchmark::State& state)
{
    const std::string folder = std::filesystem::temp_directory_path().string() + "/";
    EngineScope engine(folder);
    engine->Initialize(nullptr, 320, 240, 32);
    TKarst3D_MeshList& meshes = *engine->Geometry->GetMeshList();
    meshes.GetMeshInfo(meshes.NewMeshInfoSlot())->Name = "Crate";
    meshes.GetMeshInfo(meshes.NewMeshInfoSlot())->Name = "Lamp";
    engine->GUI->AddWindow("Intro", "", 0, 0, 10, 10, false);
    TKarst3D_ScriptList& scripts = *engine->Scripts;
    int32_t index = scripts.LoadFromText(std::string("{?SCRIPT\nframe\nLevelScript\n") + kFrameScript + "\n\nEND}\n");
    scripts.StartAll();
    TKarst3D_Script* script = index >= 0 ? scripts.Get(index) : nullptr;
    if (script == nullptr || script->GetState() != 3) {
        state.SkipWithError("the frame script did not start");
        return;
    }
    script->Run(0.0125f);
    Allocations = 0;
    Counting = true;
    for (auto _ : state)
        script->Run(0.0125f);
    Counting = false;
    state.counters["allocs/run"] =
        benchmark::Counter(static_cast<double>(Allocations.load()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RunWithTenRoutineCalls)->Unit(benchmark::kMicrosecond);

// A frame of the list at its bound: 10,000 level scripts whose RUN only adds up the time,
// with the bytes the allocator holds per script.
void UpdateTenThousandScripts(benchmark::State& state)
{
    const std::string folder = std::filesystem::temp_directory_path().string() + "/";
    EngineScope engine(folder);
    TKarst3D_ScriptList& scripts = *engine->Scripts;
    std::string map = "Karst3D v0.9 (DX9.2006)\n";
    for (int32_t i = 0; i < TKarst3D_ScriptList::kMaxScripts; ++i)
        map += "{?SCRIPT\nidle" + std::to_string(i) +
               "\nLevelScript\nvar t: Single;\nfunction Run(dt: Single): Integer; begin t := t + dt; Result := 1 end;\n"
               "begin end.\n\nEND}\n";
    const size_t before = HeapInUse();
    engine->ScriptsOnLoad = true;
    Clock::time_point start = Clock::now();
    engine->LoadMapFromText(map, "idle.map");
    const double loadSeconds = Seconds(start);
    scripts.Update(0.0125f);
    const double bytes = static_cast<double>(HeapInUse() - before);
    if (scripts.Count() != TKarst3D_ScriptList::kMaxScripts || scripts.Get(0)->GetState() != 3) {
        state.SkipWithError("the scripts did not start");
        return;
    }
    for (auto _ : state)
        scripts.Update(0.0125f);
    state.counters["time/RUN"] =
        benchmark::Counter(static_cast<double>(scripts.Count()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes/script"] = bytes / scripts.Count();
    state.counters["load ms"] = loadSeconds * 1000;
    scripts.Clear(true);
}
BENCHMARK(UpdateTenThousandScripts)->Unit(benchmark::kMillisecond);

// A level script whose main body loops for ever, ended by the default budget: how long
// that takes, and how many lines the loop wrote by then. The plain loop is the yardstick
// of what the budget buys; the Log loop should end in about the same time.
void LoopUntilBudget(benchmark::State& state, const char* body)
{
    const std::string folder = std::filesystem::temp_directory_path().string() + "/";
    EngineScope engine(folder);
    TKarst3D_ScriptList& scripts = *engine->Scripts;
    const std::string section = std::string("{?SCRIPT\nflood\nLevelScript\nvar i: Integer;\nbegin\n  while True do ") +
                                body + ";\nend.\n\nEND}\n";
    for (auto _ : state) {
        Karst3DLogForm().Clear();
        int32_t index = scripts.LoadFromText(section);
        scripts.StartAll();
        state.counters["lines"] = static_cast<double>(Karst3DLogForm().Lines().size());
        if (scripts.Get(index)->GetState() != 2)
            state.SkipWithError("the loop did not end in a run-time error");
        scripts.Clear(true);
    }
    Karst3DLogForm().Clear();
}

void PlainLoopUntilBudget(benchmark::State& state) { LoopUntilBudget(state, "i := i + 1"); }
BENCHMARK(PlainLoopUntilBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

void LogLoopUntilBudget(benchmark::State& state) { LoopUntilBudget(state, "Log('...')"); }
BENCHMARK(LogLoopUntilBudget)->Unit(benchmark::kMillisecond)->Iterations(1);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<std::string> files(argv + 1, argv + argc);
    bool defaults = files.empty();
    if (defaults)
        files = {MORVALE_SOURCE_DIR "/bench/Scripts/loop.pas", MORVALE_SOURCE_DIR "/bench/Scripts/fib.pas"};
    bool ok = true;
    for (const std::string& file : files)
        ok = RunFile(file) && ok;
    if (defaults)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
