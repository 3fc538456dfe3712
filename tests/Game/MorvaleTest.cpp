// The game's program as a user starts it: with no display it says so and ends; with a named
// video driver it runs, and SIGTERM ends it in order.
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>

using namespace std::chrono_literals;

TEST(MorvaleProgram, WithoutADisplayItSaysSoAndEnds)
{
    // Without XDG_RUNTIME_DIR a Wayland session's default socket is not found either.
    TestSupport::ChildProcess game(
        {MORVALE_GAME_PROGRAM},
        TestSupport::EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"}));
    ASSERT_TRUE(game.Started());
    const std::optional<int> status = game.WaitForExit(5s);
    ASSERT_TRUE(status) << "still running after 5 s: " << game.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    EXPECT_NE(game.Output().find("No display to open the game's window on"), std::string::npos) << game.Output();
}

TEST(MorvaleProgram, WithANamedDriverItRunsUntilSigterm)
{
    // SDL_VIDEODRIVER=offscreen comes from the test program.
    TestSupport::ChildProcess game({MORVALE_GAME_PROGRAM},
                                   TestSupport::EnvironmentWithout({"DISPLAY", "WAYLAND_DISPLAY"}));
    ASSERT_TRUE(game.Started());
    EXPECT_FALSE(game.WaitForExit(1s)) << game.Output();
    game.Signal(SIGTERM);
    const std::optional<int> status = game.WaitForExit(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << game.Output();
}
