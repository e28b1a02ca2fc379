#pragma once
// The program's settings: one INI file in the user's configuration folder
// (~/.config/voriz_azivaz/voriz_azivaz.ini) plus environment overrides.
//   db/user              default "sysdba"     (ISC_USER overrides)
//   db/password          default "rowanhill"  (ISC_PASSWORD overrides)
//   text/codepage        default "CP932"
//   service/<name>       local service for "InterBaseGuardian" / "InterBaseServer",
//                        default "firebird3.0"
//   service/waitSeconds  default 60
//   db/waitBoundSeconds  default 3600: a single call that waits this long on the database
//                        server (a statement, a commit, a connect) is cancelled and the
//                        update fails (and is put back); 0 = no bound. A long UPDATE is normal,
//                        hence the generous default.
//   service/serverUser   the user the database server runs as; default: found from the
//                        running server, else "firebird"
//   isql/batchDML        default true: the script interpreter sends runs of plain data
//                        changes to the database in blocks (false: one statement at a time)
//   backup/generations  default 2: database backups kept beside the database (qk_bk01.gdb the
//                        newest, qk_bk02.gdb the one before, ...); 1 to 99
//   suite/root           the suite's root folder, default "/srv/tolvex" (initial paths)
//   ui/language          "ja" (default): Qt's own texts in Japanese; other values leave
//                        that to the locale
// VORIZ_SETTINGS in the environment names another INI file to read instead.
// The password is never written to any output; use MaskSecret where one could appear.
#include <string>

namespace voriz {

struct Settings {
    std::string dbUser;
    std::string dbPassword;
    std::string codepage;
    std::string guardianService;
    std::string serverService;
    int serviceWaitSeconds = 60;
    int serverWaitBoundSeconds = 3600;
    std::string serverUser;   // empty: found from the running server
    bool isqlBatchDML = true;
    int backupGenerations = 2;
    std::string suiteRoot = "/srv/tolvex";
    std::string language = "ja";
};

// The settings in force (read once, on first use).
const Settings& AppSettings();
// Reads the file and environment again (tests change the environment).
void ReloadSettings();
// Replaces the settings in force (tests).
void OverrideSettings(const Settings& s);

// Local service name for a name the code uses ("InterBaseGuardian", "InterBaseServer");
// other names are returned as they are.
std::string ServiceNameFor(const std::string& name);

// "****" for any non-empty secret, empty for empty.
std::string MaskSecret(const std::string& secret);

} // namespace voriz
