/*
 * Builds one Settings value from an INI file, built-in defaults and environment variables, and
 * keeps it for the whole process in g_settings under g_mutex. The first AppSettings call fills it
 * unless an override came earlier; ReloadSettings and OverrideSettings replace it. ReadSettings
 * takes no lock itself, which lets AppSettings call it while holding the mutex.
 */
#include "platform/settings.h"

#include <QSettings>
#include <QString>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace voriz {

namespace {

constexpr const char* kDefaultUser = "sysdba";
constexpr const char* kDefaultPassword = "rowanhill";
constexpr const char* kDefaultCodepage = "CP932";
constexpr const char* kDefaultService = "firebird3.0";
// The Settings struct repeats this number and some of those below as initialisers, for an object
// that ReadSettings did not fill, so change both together.
constexpr int kDefaultWaitSeconds = 60;
constexpr int kDefaultServerWaitBound = 3600;
constexpr const char* kDefaultSuiteRoot = "/srv/tolvex";
constexpr const char* kDefaultLanguage = "ja";

std::mutex g_mutex;
std::optional<Settings> g_settings;

std::string Text(QSettings& ini, const char* key, const char* fallback)
{
    QString v = ini.value(QString::fromLatin1(key)).toString().trimmed();
    // A key that is missing, empty or only blanks gives the fallback, so the INI file cannot set
    // an empty text through here.
    return v.isEmpty() ? std::string(fallback) : v.toStdString();
}

Settings ReadSettings()
{
    Settings s;
    // VORIZ_SETTINGS names another INI file (tests, several configurations side by side).
    const char* other = std::getenv("VORIZ_SETTINGS");
    std::unique_ptr<QSettings> file =
        other && *other
            ? std::make_unique<QSettings>(QString::fromLocal8Bit(other), QSettings::IniFormat)
            : std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                          QStringLiteral("voriz_azivaz"),
                                          QStringLiteral("voriz_azivaz"));
    QSettings& ini = *file;
    s.dbUser = Text(ini, "db/user", kDefaultUser);
    // The password is taken as it is written (no trimming of its own characters beyond
    // what the INI reader does).
    QVariant pw = ini.value(QStringLiteral("db/password"));
    s.dbPassword = pw.isValid() && !pw.toString().isEmpty() ? pw.toString().toStdString()
                                                             : std::string(kDefaultPassword);
    s.codepage = Text(ini, "text/codepage", kDefaultCodepage);
    s.guardianService = Text(ini, "service/InterBaseGuardian", kDefaultService);
    s.serverService = Text(ini, "service/InterBaseServer", kDefaultService);
    bool ok = false;
    int wait = ini.value(QStringLiteral("service/waitSeconds")).toInt(&ok);
    // A missing or non-numeric value leaves ok false. 0 and negatives also give the default here,
    // while the bound below accepts 0 because there it means no bound.
    s.serviceWaitSeconds = ok && wait > 0 ? wait : kDefaultWaitSeconds;
    const int bound = ini.value(QStringLiteral("db/waitBoundSeconds")).toInt(&ok);
    s.serverWaitBoundSeconds = ok && bound >= 0 ? bound : kDefaultServerWaitBound;
    s.serverUser = ini.value(QStringLiteral("service/serverUser")).toString().trimmed().toStdString();
    s.isqlBatchDML = ini.value(QStringLiteral("isql/batchDML"), true).toBool();
    const int generations = ini.value(QStringLiteral("backup/generations")).toInt(&ok);
    // A value out of range, such as 0 or 100, keeps the struct's initial 2 rather than the nearest
    // limit.
    if (ok && generations >= 1 && generations <= 99)
        s.backupGenerations = generations;
    s.suiteRoot = Text(ini, "suite/root", kDefaultSuiteRoot);
    s.language = Text(ini, "ui/language", kDefaultLanguage);

    // Environment overrides, as Firebird's own tools read them.
    if (const char* u = std::getenv("ISC_USER"); u && *u)
        s.dbUser = u;
    // A variable that is set but empty does not count, so the value from the file stays.
    if (const char* p = std::getenv("ISC_PASSWORD"); p && *p)
        s.dbPassword = p;
    return s;
}

} // namespace

const Settings& AppSettings()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // Reading under the lock makes threads that arrive together on first use share one read.
    if (!g_settings)
        g_settings = ReadSettings();
    return *g_settings;
}

void ReloadSettings()
{
    // Read before locking, so that other threads are not held up by the file access.
    Settings s = ReadSettings();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = std::move(s);
}

void OverrideSettings(const Settings& s)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_settings = s;
}

std::string ServiceNameFor(const std::string& name)
{
    const Settings& s = AppSettings();
    if (name == "InterBaseGuardian")
        return s.guardianService;
    if (name == "InterBaseServer")
        return s.serverService;
    return name;
}

std::string MaskSecret(const std::string& secret)
{
    // The mask has a fixed length, so it does not tell how long the secret is.
    return secret.empty() ? std::string() : std::string("****");
}

} // namespace voriz
