// The shared audio device on OpenAL Soft's null back end: an open started ahead on a thread of
// its own, and the holders that share the device.
#include "VexelAudio.h"

#include <gtest/gtest.h>

// The next acquire takes the open started ahead (started once however often it is asked
// for); while the device is held every acquire shares it, and no open is started for it.
// Once it is let go of, an acquire opens it again, and so does an open started ahead.
TEST(VexelAudio, AnOpenStartedAheadGoesToTheNextAcquire)
{
    OpenAudioDeviceAhead();
    OpenAudioDeviceAhead();
    std::shared_ptr<TVexelAudioDevice> first = AcquireAudioDevice();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AcquireAudioDevice(), first);
    OpenAudioDeviceAhead();
    EXPECT_EQ(AcquireAudioDevice(), first);

    first.reset();
    std::shared_ptr<TVexelAudioDevice> again = AcquireAudioDevice();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(AcquireAudioDevice(), again);
    again.reset();
    OpenAudioDeviceAhead();
    std::shared_ptr<TVexelAudioDevice> ahead = AcquireAudioDevice();
    EXPECT_NE(ahead, nullptr);
    EXPECT_EQ(AcquireAudioDevice(), ahead);
}
