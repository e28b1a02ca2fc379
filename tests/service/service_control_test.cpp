// Service start and stop: the SysV backend against small init scripts of the test's own
// (state kept in a file), and against the real Firebird service of this machine.
#include "service_guard.h"

#include "platform/settings.h"
#include "service/service_control.h"
#include "support/testenv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

using namespace std::chrono_literals;
using voriz::ServiceControl;
using voriz::ServiceState;

namespace {

// An init script "NAME" in its own folder. start / stop / status act on a state file;
// what start does is given by the test.
class FakeInit {
public:
    explicit FakeInit(const std::string& startBody = "touch \"$D/state\"; exit 0")
    {
        Write("svc", startBody);
        backend = voriz::MakeSysVBackend(dir.path().string());
    }
    void Write(const std::string& name, const std::string& startBody, bool executable = true)
    {
        std::string file = dir.file(name);
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f << "#!/bin/sh\n"
             "D=\"$(dirname \"$0\")\"\n"
             "echo \"$1\" >> \"$D/calls\"\n"
             "case \"$1\" in\n"
             "  start) " << startBody << " ;;\n"
             "  stop) rm -f \"$D/state\"; exit 0 ;;\n"
             "  status) [ -e \"$D/state\" ] && exit 0; exit 3 ;;\n"
             "esac\n"
             "exit 2\n";
        f.close();
        ::chmod(file.c_str(), executable ? 0755 : 0644);
    }
    void SetRunning(bool on)
    {
        if (on)
            testenv::WriteBytes(dir.file("state"), "");
        else
            std::remove(dir.file("state").c_str());
    }
    // The commands other than "status", in order, e.g. "start stop".
    std::string Requests() const { return Calls(false); }
    // Every command, "status" among them.
    std::string Calls(bool withStatus = true) const
    {
        std::ifstream f(dir.file("calls"));
        std::string line, out;
        while (std::getline(f, line))
            if (withStatus || line != "status")
                out += (out.empty() ? "" : " ") + line;
        return out;
    }
    testenv::TempDir dir;
    std::unique_ptr<voriz::IServiceBackend> backend;
};

} // namespace

TEST(ServiceControlSysV, StartAndStopWaitForTheTargetState)
{
    FakeInit init;
    ServiceControl control(*init.backend, 5s, 10ms);
    EXPECT_EQ(control.State("svc"), ServiceState::Stopped);
    EXPECT_TRUE(control.Start("svc"));
    EXPECT_EQ(control.State("svc"), ServiceState::Running);
    EXPECT_TRUE(control.Stop("svc"));
    EXPECT_EQ(control.State("svc"), ServiceState::Stopped);
    EXPECT_EQ(init.Requests(), "start stop");
}

TEST(ServiceControlSysV, StartOfARunningAndStopOfAStoppedServiceAreRefusedAtOnce)
{
    FakeInit init;
    ServiceControl control(*init.backend, 5s, 10ms);
    init.SetRunning(true);
    EXPECT_FALSE(control.Start("svc"));
    init.SetRunning(false);
    EXPECT_FALSE(control.Stop("svc"));
    EXPECT_EQ(init.Requests(), "");   // no request reached the script
}

// A state the caller has just seen is not asked for again before the request; the target
// state still is, after it, and a state seen as the target refuses the request at once.
TEST(ServiceControlSysV, AStateJustSeenIsNotAskedAgain)
{
    FakeInit init;
    ServiceControl control(*init.backend, 5s, 10ms);
    EXPECT_TRUE(control.Start("svc", ServiceState::Stopped));
    EXPECT_EQ(init.Calls(), "start status");
    EXPECT_TRUE(control.Stop("svc"));
    EXPECT_EQ(init.Calls(), "start status status stop status");
    EXPECT_FALSE(control.Stop("svc", ServiceState::Stopped));
    EXPECT_FALSE(control.Start("svc", ServiceState::Running));
    EXPECT_EQ(init.Calls(), "start status status stop status");
    EXPECT_EQ(control.State("svc"), ServiceState::Stopped);
}

TEST(ServiceControlSysV, StateReachedLaterIsPolledFor)
{
    FakeInit init("(sleep 0.3; touch \"$D/state\") & exit 0");
    ServiceControl control(*init.backend, 10s, 20ms);
    EXPECT_TRUE(control.Start("svc"));
    EXPECT_EQ(control.State("svc"), ServiceState::Running);
}

TEST(ServiceControlSysV, FailuresGiveFalse)
{
    struct Case {
        const char* what;
        const char* startBody;
    } cases[] = {
        {"state never reached within the bound", "exit 0"},
        {"start request fails", "exit 1"},
        {"request runs past the bound", "exec sleep 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeInit init(c.startBody);
        ServiceControl control(*init.backend, 400ms, 20ms);
        EXPECT_FALSE(control.Start("svc"));
        EXPECT_EQ(control.State("svc"), ServiceState::Stopped);
    }
}

// The run logs what the service manager answered: the command, its exit status and what it
// wrote (standard output and standard error), or why nothing was asked.
TEST(ServiceControlSysV, TheManagersAnswerIsKept)
{
    struct Case {
        const char* what;
        const char* startBody;
        bool running;
        bool done;
        std::vector<std::string> parts;
    } cases[] = {
        {"a start that failed", "echo 'Starting Firebird 3.0 server...'; echo 'failed.' >&2; exit 1", false, false,
         {"/svc start」終了コード 1：Starting Firebird 3.0 server... failed."}},
        {"a start that worked", "echo started; touch \"$D/state\"; exit 0", false, true, {"終了コード 0：started"}},
        {"nothing asked", "exit 0", true, false, {"サービス[ svc ]は既に起動しています。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeInit init(c.startBody);
        init.SetRunning(c.running);
        ServiceControl control(*init.backend, 2s, 20ms, 300ms);
        EXPECT_EQ(control.Start("svc"), c.done);
        for (const std::string& part : c.parts)
            EXPECT_NE(control.LastAnswer().find(part), std::string::npos) << control.LastAnswer();
        // Root asks directly; anyone else through sudo -n.
        if (::geteuid() == 0) {
            EXPECT_EQ(control.LastAnswer().find("sudo"), std::string::npos) << control.LastAnswer();
        }
    }
}

TEST(ServiceControlSysV, AnAcceptedStartThatFailsEndsTheWaitEarly)
{
    // The init script accepts the start (exit 0) but the service dies at once: the wait
    // ends after the settle time, not at the bound.
    FakeInit init("exit 0");
    ServiceControl control(*init.backend, 30s, 20ms, 500ms);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(control.Start("svc"));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(init.Requests(), "start");
}

TEST(ServiceControlSysV, TheObserverIsToldTheSecondsWaited)
{
    // A start that takes a little over a second before the service runs.
    FakeInit init("sleep 1.2; touch \"$D/state\"; exit 0");
    ServiceControl control(*init.backend, 10s, 20ms);
    std::vector<voriz::ServiceWait> seen;
    control.SetObserver([&](const voriz::ServiceWait& w) { seen.push_back(w); });
    EXPECT_TRUE(control.Start("svc"));
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().seconds, 0);
    EXPECT_FALSE(seen.front().finished);
    EXPECT_TRUE(seen.front().starting);
    EXPECT_EQ(seen.front().service, "svc");
    EXPECT_TRUE(seen.back().finished);
    EXPECT_GE(seen.back().seconds, 1);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_FALSE(seen[i].finished);
        if (i > 0) {
            EXPECT_EQ(seen[i].seconds, seen[i - 1].seconds + 1);   // once per whole second
        }
    }
    // A refused request is no wait.
    seen.clear();
    EXPECT_FALSE(control.Start("svc"));
    EXPECT_TRUE(seen.empty());
}

TEST(ServiceControlSysV, UnknownAndUnsafeNamesGiveFalseWithoutRunningAnything)
{
    FakeInit init;
    init.Write("plain", "touch \"$D/state\"; exit 0", false);   // not executable
    ServiceControl control(*init.backend, 1s, 10ms);
    for (const char* name : {"nosuch", "plain", "", "../svc", "svc/..", "a b", "svc;true", "-svc",
                             ".svc", "svc\n", "サービス"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(control.Start(name));
        EXPECT_FALSE(control.Stop(name));
        EXPECT_EQ(control.State(name), ServiceState::Unknown);
    }
    EXPECT_EQ(init.Requests(), "");
    EXPECT_TRUE(voriz::IsValidServiceName("firebird3.0"));
    EXPECT_TRUE(voriz::IsValidServiceName("getty@tty1"));
}

TEST(ServiceControlSysV, SuiteNamesAreMappedByTheSettingsAndOnlyTheLocalMachineIsServed)
{
    FakeInit init;
    voriz::Settings s = voriz::AppSettings();
    voriz::Settings changed = s;
    changed.guardianService = "svc";
    changed.serviceWaitSeconds = 5;
    voriz::OverrideSettings(changed);
    voriz::SetServiceBackend(init.backend.get());

    EXPECT_FALSE(voriz::ServiceStart("otherhost", "InterBaseGuardian"));
    EXPECT_TRUE(voriz::ServiceStart("", "InterBaseGuardian"));
    EXPECT_FALSE(voriz::ServiceStart("", "InterBaseGuardian"));
    EXPECT_TRUE(voriz::ServiceStop("", "InterBaseGuardian"));
    EXPECT_FALSE(voriz::ServiceStop("", "InterBaseGuardian"));
    EXPECT_EQ(init.Requests(), "start stop");

    voriz::SetServiceBackend(nullptr);
    voriz::OverrideSettings(s);
}

// ---- the real Firebird service -------------------------------------------------------

TEST(ServiceControlFirebird, StopAndStartAreAwaitedAndRepeatsAreRefused)
{
    REQUIRE_SERVER();
    svctest::ServiceGuard guard;
    ASSERT_TRUE(svctest::ServiceRunning());

    EXPECT_FALSE(voriz::ServiceStart("", "InterBaseGuardian"));   // already running

    ASSERT_TRUE(voriz::ServiceStop("", "InterBaseGuardian"));
    EXPECT_FALSE(svctest::ServiceRunning());
    EXPECT_FALSE(testenv::ServerListening());                     // server process gone too
    EXPECT_FALSE(voriz::ServiceStop("", "InterBaseGuardian"));    // already stopped

    ASSERT_TRUE(voriz::ServiceStart("", "InterBaseGuardian"));
    EXPECT_TRUE(svctest::ServiceRunning());
    EXPECT_TRUE(svctest::WaitListening(true));
}

TEST(ServiceControlFirebird, UnknownServiceGivesFalse)
{
    REQUIRE_SERVER();
    svctest::ServiceGuard guard;
    EXPECT_FALSE(voriz::ServiceStart("", "voriz_no_such_service"));
    EXPECT_FALSE(voriz::ServiceStop("", "voriz_no_such_service"));
    EXPECT_TRUE(svctest::ServiceRunning());
}
