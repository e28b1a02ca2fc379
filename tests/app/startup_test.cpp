// Run modes chosen from the command line, and the creation of the windows.
#include "app/windows/startup.h"
#include "ui/qt_prompter.h"
#include "console/windows/frm_main.h"
#include "support/testenv.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_progress.h"

using namespace voriz;

// One or two arguments with a non-empty first one select the unattended mode; no argument, an
// empty first one, or three and more select the console. The console cases also expect an empty
// first argument. So {"XML", "b", "c"} yields "" and UseSuiteConfFor returns true, although "XML"
// alone gives false. The comparison is case-sensitive, as "xml" shows.
TEST(RunMode, ArgumentTable)
{
    struct Case {
        std::vector<std::string> args;
        RunMode mode;
        const char* first;
        bool useSuiteConf;
    };
    const Case cases[] = {
        {{}, RunMode::Console, "", true},
        {{"MLXXX_TOLVEX.GDB"}, RunMode::Unattended, "MLXXX_TOLVEX.GDB", true},
        {{"XML"}, RunMode::Unattended, "XML", false},
        {{"xml"}, RunMode::Unattended, "xml", true},
        {{"XML", "second"}, RunMode::Unattended, "XML", false},
        {{"a.gdb", "b"}, RunMode::Unattended, "a.gdb", true},
        {{""}, RunMode::Console, "", true},
        {{"", "b"}, RunMode::Console, "", true},
        {{"XML", "b", "c"}, RunMode::Console, "", true},
        {{"a", "b", "c", "d"}, RunMode::Console, "", true},
    };
    for (const Case& c : cases) {
        const StartupArgs a = ParseArguments(c.args);
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(a.mode, c.mode);
        EXPECT_EQ(a.first, c.first);
        EXPECT_EQ(UseSuiteConfFor(a.first), c.useSuiteConf);
    }
    EXPECT_EQ(ParseArguments({"x", "y"}).second, "y");
}

// The windows are reached through globals that CreateWindows fills and DestroyWindows sets back to
// null.
TEST(Startup, ConsoleModeCreatesTheConsoleAsMainWindowAndTheProgressWindow)
{
    QWidget* main = CreateWindows(ParseArguments({}));
    ASSERT_NE(frmMain, nullptr);
    EXPECT_EQ(main, frmMain);
    EXPECT_NE(frmProgressBar, nullptr);
    EXPECT_NE(frmLogForm, nullptr);
    EXPECT_NE(frmAnime, nullptr);
    EXPECT_NE(Dialog, nullptr);
    // False here, although UseSuiteConfFor("") is true in the table above: the console does not
    // take that value over.
    EXPECT_FALSE(frmMain->UseSuiteConf);
    EXPECT_FALSE(frmMain->isVisible());
    EXPECT_FALSE(frmLogForm->isVisible());
    EXPECT_FALSE(frmAnime->isVisible());
    DestroyWindows();
    EXPECT_EQ(frmMain, nullptr);
    EXPECT_EQ(frmLogForm, nullptr);
}

TEST(Startup, UnattendedModeKeepsTheConsoleHiddenWithoutProgressWindow)
{
    // Must be set before CreateWindows, because the warning comes up during creation.
    ScriptedPrompter prompter;   // the unattended window's creation warning
    SetPrompter(&prompter);
    struct Case { const char* arg; bool useSuiteConf; };
    for (Case c : {Case{"XML", false}, Case{"xml", true}, Case{"MLXXX_TOLVEX.GDB", true}}) {
        CreateWindows(ParseArguments({c.arg}));
        ASSERT_NE(frmMain, nullptr);
        EXPECT_EQ(frmMain->UseSuiteConf, c.useSuiteConf);
        EXPECT_FALSE(frmMain->isVisible());
        EXPECT_EQ(frmMain->parent(), nullptr);
        EXPECT_EQ(frmProgressBar, nullptr);
        EXPECT_NE(frmLogForm, nullptr);
        EXPECT_EQ(FirstArgument(), c.arg);
        // Ends each round, so the next argument starts without windows left from the previous one.
        DestroyWindows();
    }
    // The prompter is a local object; the global pointer must not outlive it.
    SetPrompter(nullptr);
}
