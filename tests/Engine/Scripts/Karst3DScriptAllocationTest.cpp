// A per-frame RUN in its steady state allocates nothing: no frames, no name look-ups, no
// boxed values, whatever routines it calls. Every allocation of this test program is
// counted while Counting is on.
#include "Karst3DGeometry.h"
#include "Karst3DInterpreter.h"
#include "Karst3DMeshInfo.h"
#include "Karst3DMeshList.h"
#include "ScriptTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Atomic because the replaced operator new below serves the whole test program, so another thread
// may allocate while the test switches the count on or off.
std::atomic<bool> Counting{false};
std::atomic<int64_t> Allocations{0};
}

void* operator new(std::size_t size)
{
    if (Counting)
        ++Allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for 1 byte.
    if (void* p = std::malloc(size > 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST_F(ScriptTest, RunAllocatesNothingInItsSteadyState)
{
    TKarst3D_MeshList& meshes = *Engine->Geometry->GetMeshList();
    meshes.GetMeshInfo(meshes.NewMeshInfoSlot())->Name = "Crate";
    TKarst3D_Script* script = Level("frame", "var t, x, y, z: Single; a, n: Integer; s: string;\n"
                                             "function Run(dt: Single): Integer;\n"
                                             "var k: Integer;\n"
                                             "begin t := t + dt; Inc(n);\n"
                                             "  for k := 0 to 9 do MeshInfoSetPos(a, Sin(t + k) * 100, Cos(t) * 50, k);\n"
                                             "  MeshInfoGetPos(a, x, y, z); CameraSetPosition(x, y + 200, -500);\n"
                                             "  if GUIGetStatus('Intro', 'Skip') = 3 then Result := 0 else Result := 1;\n"
                                             "  s := 'const'; if s = 'other' then Result := 0;\n"
                                             "end;\n"
                                             "begin a := MeshInfoGetIndex('Crate') end.");
    ASSERT_NE(script, nullptr);
    // One RUN goes uncounted, so allocations made once, on the first call, do not count against
    // the steady state.
    script->Run(0.01f);
    Counting = true;
    for (int frame = 0; frame < 100; ++frame)
        script->Run(0.01f);
    // Counting stops before the checks, because the test macros may allocate themselves.
    Counting = false;
    EXPECT_EQ(Allocations.load(), 0);
    EXPECT_EQ(script->GetState(), ssRunning);
    // The loop in Run ends with k = 9, which MeshInfoSetPos writes to Pos.z. A value other than 0
    // shows that the routines did real work and the zero count is not that of an idle script.
    EXPECT_NE(meshes.GetMeshInfo(0)->Pos.z, 0);
}
