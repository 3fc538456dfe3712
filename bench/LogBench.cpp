// What a log line costs: appending one line to an empty log and to a full one (the oldest
// line then drops), beside the same work on a bare deque of strings; and the largest terrain
// given no heights (257 x 257 points, one line per missing height) beside the same terrain
// given all of them, on the headless device.
// Compare BM_LogAppend with BM_RawDequeAppend for the same argument, and BM_EmptyHeightmap
// with BM_FullHeightmap (the difference is the 66,049 lines).
#include "BenchMain.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DTerrain.h"
#include "RigDevice.h"
#include "VexelScreen.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <string>

namespace
{
constexpr const char* kLine = "Error while loading terrain: More heightpoints then values defined in mapfile";
constexpr size_t kBatch = 1000; // lines per iteration

// Lines appended in batches to a log that is never full (0: emptied before it could be) or
// always full (1: every line drops the oldest).
void BM_LogAppend(benchmark::State& state)
{
    TKarst3DLogForm& log = Karst3DLogForm();
    const bool full = state.range(0) == 1;
    log.Clear();
    if (full)
        for (size_t i = 0; i < TKarst3DLogForm::kMaxLines; ++i)
            WriteLog(kLine);
    for (auto _ : state) {
        if (!full && log.Lines().size() + kBatch > TKarst3DLogForm::kMaxLines) {
            state.PauseTiming();
            log.Clear();
            state.ResumeTiming();
        }
        for (size_t i = 0; i < kBatch; ++i)
            WriteLog(kLine);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
    log.Clear();
}

// The same lines in a bare deque that keeps the newest kMaxLines.
void BM_RawDequeAppend(benchmark::State& state)
{
    std::deque<std::string> lines;
    const bool full = state.range(0) == 1;
    const std::string text = kLine;
    if (full)
        lines.assign(TKarst3DLogForm::kMaxLines, "LOG> " + text);
    for (auto _ : state) {
        if (!full && lines.size() + kBatch > TKarst3DLogForm::kMaxLines) {
            state.PauseTiming();
            lines.clear();
            state.ResumeTiming();
        }
        for (size_t i = 0; i < kBatch; ++i) {
            if (lines.size() == TKarst3DLogForm::kMaxLines)
                lines.pop_front();
            lines.push_back("LOG> " + text);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
    benchmark::DoNotOptimize(lines.back());
}

std::string TerrainSection(bool heights)
{
    std::string section = "{?TERRAIN\nname=Big\ntotalx=256\ntotaly=256\nheightmap=";
    if (heights) {
        section += ",";
        for (int k = 0; k < 257 * 257; ++k)
            section += k + 1 < 257 * 257 ? "0," : "0;";
    }
    return section + "\nEND}\n";
}

void ReadTerrain(benchmark::State& state, bool heights)
{
    RigDevice device;
    if (!device.OpenHeadless({})) {
        state.SkipWithError(device.Error.c_str());
        return;
    }
    TVexelScreen screen{nullptr};
    screen.Device = device.Dev.Get();
    TKarst3D_Lights lights;
    const std::string section = TerrainSection(heights);
    TKarst3D_TerrainEngine terrains;
    terrains.Initialize(&screen, &lights, nullptr);
    Karst3DLogForm().Clear();
    for (auto _ : state) {
        terrains.LoadFromText(section);
        state.PauseTiming();
        state.counters["lines"] = double(Karst3DLogForm().Lines().size());
        terrains.Clear();
        Karst3DLogForm().Clear();
        state.ResumeTiming();
    }
}

void BM_EmptyHeightmap(benchmark::State& state) { ReadTerrain(state, false); }
void BM_FullHeightmap(benchmark::State& state) { ReadTerrain(state, true); }
}

BENCHMARK(BM_LogAppend)->Arg(0)->Arg(1);
BENCHMARK(BM_RawDequeAppend)->Arg(0)->Arg(1);
BENCHMARK(BM_EmptyHeightmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullHeightmap)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
