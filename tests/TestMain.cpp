// Test entry: every test runs headless, whatever the environment says, but in a child of
// TestSupport::PassOnXvfb, whose windows are real X11 windows on the X server it names. A
// scenario run (TestSupport::RecordScenario's child) plays through OpenAL Soft's wave back end.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (const char* display = TestSupport::TestDisplay()) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", display, 1);
    } else
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    bool scenario = false;
    const int result = TestSupport::RunScenarioFromCommandLine(argc, argv, scenario);
    if (scenario)
        return result;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
