/*
 * Checks how the settings in force are put together: built-in defaults, then the ini file named by
 * VORIZ_SETTINGS, then ISC_USER and ISC_PASSWORD on top. A test sets the variables with scoped
 * objects, calls ReloadSettings and reads AppSettings or ServiceNameFor. Changing a variable or
 * the file has to come before the reload. The settings are shared by the whole process, so each
 * test that changes them has to put them back.
 */
#include "platform/settings.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace voriz;

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    // Keeps the name pointer without copying the text, so the name must outlive the object. A null
    // value removes the variable, while "" sets it to empty, a difference the tests rely on.
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (const char* v = std::getenv(name))
            old_ = v;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // old_ without a value means that the variable did not exist before, so it is removed rather
    // than left empty.
    ~EnvVar()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
private:
    const char* name_;
    std::optional<std::string> old_;
};

class SettingsFile : public ::testing::Test {
protected:
    // Runs after the test body, when its EnvVar objects have already restored the environment, so
    // the reload no longer sees the test's values.
    void TearDown() override { ReloadSettings(); }
    testenv::TempDir dir;
    // Must stay below dir: members are initialised in order of declaration, and this one uses dir.
    std::string ini = dir.file("voriz_azivaz.ini");
};

TEST_F(SettingsFile, DefaultsWithoutFileOrEnvironment)
{
    // The path is set but no file is written there, so a missing file must lead to the defaults.
    EnvVar file("VORIZ_SETTINGS", ini.c_str());
    EnvVar user("ISC_USER", nullptr);
    EnvVar pass("ISC_PASSWORD", nullptr);
    ReloadSettings();
    const Settings& s = AppSettings();
    EXPECT_EQ(s.dbUser, "sysdba");
    EXPECT_EQ(s.dbPassword, "rowanhill");
    EXPECT_EQ(s.codepage, "CP932");
    EXPECT_EQ(s.guardianService, "firebird3.0");
    EXPECT_EQ(s.serverService, "firebird3.0");
    EXPECT_EQ(s.serviceWaitSeconds, 60);
    EXPECT_EQ(s.serverWaitBoundSeconds, 3600);
    EXPECT_TRUE(s.isqlBatchDML);
    EXPECT_EQ(s.suiteRoot, "/srv/tolvex");
    EXPECT_EQ(s.language, "ja");
    EXPECT_EQ(ServiceNameFor("InterBaseGuardian"), "firebird3.0");
    EXPECT_EQ(ServiceNameFor("InterBaseServer"), "firebird3.0");
    // A name without a mapping comes back unchanged.
    EXPECT_EQ(ServiceNameFor("cron"), "cron");
}

TEST_F(SettingsFile, FileValuesAndEnvironmentOverrides)
{
    testenv::WriteBytes(ini, "[db]\nuser=alice\npassword=file-secret\nwaitBoundSeconds=0\n"
                             "[text]\ncodepage=CP1252\n"
                             "[service]\nInterBaseGuardian=fbguard\nInterBaseServer=fbserver\n"
                             "waitSeconds=7\n"
                             "[isql]\nbatchDML=false\n"
                             "[suite]\nroot=/opt/給与 suite\n[ui]\nlanguage=system\n");
    EnvVar file("VORIZ_SETTINGS", ini.c_str());
    {
        EnvVar user("ISC_USER", nullptr);
        EnvVar pass("ISC_PASSWORD", nullptr);
        ReloadSettings();
        const Settings& s = AppSettings();
        EXPECT_EQ(s.dbUser, "alice");
        EXPECT_EQ(s.dbPassword, "file-secret");
        EXPECT_EQ(s.codepage, "CP1252");
        EXPECT_EQ(ServiceNameFor("InterBaseGuardian"), "fbguard");
        EXPECT_EQ(ServiceNameFor("InterBaseServer"), "fbserver");
        EXPECT_EQ(s.serviceWaitSeconds, 7);
        EXPECT_EQ(s.serverWaitBoundSeconds, 0);   // no bound
        EXPECT_FALSE(s.isqlBatchDML);
        EXPECT_EQ(s.suiteRoot, "/opt/給与 suite");
        EXPECT_EQ(s.language, "system");
    }
    {
        EnvVar user("ISC_USER", "bob");
        EnvVar pass("ISC_PASSWORD", "env-secret");
        ReloadSettings();
        // The environment wins over alice from the file, while the code page, which has no
        // variable here, stays as the file says.
        EXPECT_EQ(AppSettings().dbUser, "bob");
        EXPECT_EQ(AppSettings().dbPassword, "env-secret");
        EXPECT_EQ(AppSettings().codepage, "CP1252");
    }
    {
        // An empty variable overrides nothing.
        EnvVar user("ISC_USER", "");
        EnvVar pass("ISC_PASSWORD", "");
        ReloadSettings();
        EXPECT_EQ(AppSettings().dbUser, "alice");
        EXPECT_EQ(AppSettings().dbPassword, "file-secret");
    }
}

TEST_F(SettingsFile, BadWaitFallsBackToTheDefault)
{
    // Text that is no number and a negative number both give the default; 0 is a valid bound, as
    // the test above shows.
    testenv::WriteBytes(ini, "[service]\nwaitSeconds=soon\n[db]\nwaitBoundSeconds=-5\n");
    EnvVar file("VORIZ_SETTINGS", ini.c_str());
    ReloadSettings();
    EXPECT_EQ(AppSettings().serviceWaitSeconds, 60);
    EXPECT_EQ(AppSettings().serverWaitBoundSeconds, 3600);
}

TEST(Settings, OverrideReplacesTheSettingsInForce)
{
    Settings saved = AppSettings();
    Settings s = saved;
    s.guardianService = "guard-x";
    OverrideSettings(s);
    EXPECT_EQ(ServiceNameFor("InterBaseGuardian"), "guard-x");
    // Puts back the saved copy, since this test has no fixture to reload afterwards.
    OverrideSettings(saved);
}

TEST(Settings, MaskSecretNeverShowsTheSecret)
{
    EXPECT_EQ(MaskSecret(""), "");
    for (std::string secret : {"rowanhill", "x", "a-much-longer-secret-value"}) {
        std::string shown = MaskSecret(secret);
        // The mask has the same four characters for 1 letter as for 26, so it does not give away
        // the length either.
        EXPECT_EQ(shown, "****");
        EXPECT_EQ(shown.find(secret), std::string::npos);
    }
}

} // namespace
