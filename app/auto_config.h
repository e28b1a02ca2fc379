#pragma once
// The unattended update's configuration: folders, the configuration file (an XML data
// packet with one string field DBNAME) and the console fields derived from the database
// name.
#include <optional>
#include <stdexcept>
#include <string>

namespace voriz {

// The folder of the running program, without a trailing "/" (the root keeps it).
std::string ProgramFolder();

// The working folder: the program folder with the first "/QUENMARK" removed when
// useSuiteConf (exact, case-sensitive; unchanged when there is none).
std::string WorkingFolder(const std::string& programFolder, bool useSuiteConf);

// useSuiteConf: the working folder cut before its last "/", followed by "/conf/CONF.xml";
// otherwise the program folder followed by "/voriz_azivazPath.xml".
std::string ConfigFilePath(const std::string& programFolder, bool useSuiteConf);

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest configuration file read (the packet of one short row is well under 1 KiB) and
// the longest DBNAME taken (no path is longer than the system's limit). Both are checked
// before the text is copied: a huge file or value costs no memory.
constexpr long long kMaxConfigFileBytes = 64 * 1024;
constexpr std::size_t kMaxConfigValueChars = 4096;

// Reads DBNAME of the first row. An empty optional when the packet has no row; a row
// without DBNAME reads as "". Throws ConfigError (with a message naming the file and the
// fault) when the file cannot be read, is larger than kMaxConfigFileBytes, is not such a
// packet, or its DBNAME is longer than kMaxConfigValueChars.
std::optional<std::string> ReadConfigDbName(const std::string& file);
// The same for the file's bytes (file names it in messages).
std::optional<std::string> ConfigDbNameOf(const std::string& bytes, const std::string& file);
// Writes the packet with one row DBNAME = dbName (UTF-8), replacing the file. Throws
// ConfigError when the value is longer than the field (255 characters) or the file cannot
// be written.
void WriteConfigDbName(const std::string& file, const std::string& dbName);
// The packet's bytes for one row (what WriteConfigDbName writes).
std::string ConfigPacket(const std::string& dbName);

// The database name split into folder D, file name N and server prefix P.
struct DbNameParts {
    std::string folder;       // D (no trailing "/" unless it is the root)
    std::string file;         // N
    std::string prefix;       // P ("" unless the folder was found only after the prefix)
    bool folderMissing = false;   // neither the folder nor the folder after the prefix exist
};
// N: after the last "/" or ":"; D: before it. When D does not exist: P := the text up to
// and including the first ":" (empty when none) and D := the folder part of the rest.
DbNameParts SplitDbName(const std::string& dbName);

// The values the unattended window puts into its own and the console's fields.
struct AutoFields {
    std::string dxFilePath;
    std::string dxbeSourceDB;
    std::string dxbeTableList;
    std::string dxbeNewDB;
    std::string dxbeSourceDB2;
    std::string dxbeDataDB;
    std::string dxbeDataBaseName;
    std::string dxbeDataBaseNameScript;
    std::string dxbeScript;
    std::string lblDatabase;
};
AutoFields DeriveAutoFields(const DbNameParts& parts, const std::string& workingFolder,
                            const std::string& firstArgument);
// After the operator picked another database file.
AutoFields DeriveFieldsForPickedFile(const std::string& file, const AutoFields& current);

// The warning shown when the unattended update starts.
extern const char* const kStartWarning;
// The text that ends the program when the configuration file is missing.
std::string MissingConfigText(bool useSuiteConf);

// What the unattended update derives at its start, apart from any window.
struct UnattendedSetup {
    std::string programFolder;
    std::string workingFolder;
    std::string configFile;
    std::string readError;   // why the configuration could not be read ("" when it was)
    DbNameParts parts;
    AutoFields fields;
};
// configFile: the configuration file to read instead of the one the program folder gives
// ("" for that one).
UnattendedSetup LoadUnattendedSetup(const std::string& programFolder, bool useSuiteConf,
                                    const std::string& firstArgument, const std::string& configFile = "");

} // namespace voriz
