// The commands of the service manager run with a clean environment, their output is read
// in full, and a command that runs past its bound is ended.
#include "service/service_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
namespace svcproc = voriz::svcproc;

TEST(ServiceProcess, CommandsSeeNoneOfTheCallersSecretsAndTheirOutputIsReadInFull)
{
    setenv("VORIZ_PROBE_SECRET", "probe", 1);
    auto r = svcproc::Run({"/usr/bin/env"}, std::chrono::steady_clock::now() + 10s, true);
    unsetenv("VORIZ_PROBE_SECRET");
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.output.find("PATH=/usr/local/sbin:"), std::string::npos);
    EXPECT_TRUE(r.output.find("VORIZ_PROBE_SECRET") == std::string::npos);
    EXPECT_TRUE(r.output.find("ISC_PASSWORD") == std::string::npos);

    // More than a pipe holds, written after a pause.
    r = svcproc::Run({"/bin/sh", "-c", "sleep 0.1; head -c 200000 /dev/zero; exit 3"},
                     std::chrono::steady_clock::now() + 10s, true);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(r.output == std::string(200000, '\0'));
}

// An init script's start leaves a daemon behind that may keep the script's output open: the
// command has ended when the script has, with what it wrote.
TEST(ServiceProcess, ACommandEndsWithItsOwnEndNotWithWhatItLeftRunning)
{
    const auto t0 = std::chrono::steady_clock::now();
    auto r = svcproc::Run({"/bin/sh", "-c", "sleep 5 & echo started; exit 4"}, t0 + 20s, true);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.output, "started\n");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
}

TEST(ServiceProcess, CommandPastItsBoundIsEndedAndDidNotRun)
{
    auto r = svcproc::Run({"/bin/sleep", "5"}, std::chrono::steady_clock::now() + 200ms);
    EXPECT_FALSE(r.ran);
    r = svcproc::Run({"/nonexistent/program"}, std::chrono::steady_clock::now() + 1s);
    EXPECT_FALSE(r.ran);
}
