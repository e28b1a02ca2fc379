#pragma once
// The command line of the command line programs: QCommandLineParser with --help and
// --version, the exit statuses listed at the end of the help text. A wrong command line is
// reported on standard error with the usage, and the program ends with exit status 2.
#include <QCommandLineParser>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace voriz {

// The version of the programs (the project's version).
const char* ProgramVersion();

class ProgramCommandLine {
public:
    // program: its name ("voriz-isql"); description: what it does (first lines of --help);
    // exitStatuses: each status with its meaning, for --help.
    ProgramCommandLine(std::string program, const QString& description,
                       std::vector<std::pair<int, std::string>> exitStatuses);

    // Add the program's own options and positional arguments here before Process.
    QCommandLineParser parser;

    // Parses the arguments. --help prints the help text with the exit statuses to standard
    // output and --version the program's name and version; both end the program with 0.
    // An unknown option, a missing option value, or fewer/more positional arguments than
    // minPositional/maxPositional print the fault and the usage to standard error and end
    // the program with 2.
    void Process(int argc, char** argv, int minPositional, int maxPositional);

    // The bytes of a positional argument or option value as they were on the command line
    // (a path that is not UTF-8 keeps its bytes).
    std::string Positional(int index) const;
    std::string Value(const QString& option) const;

    // --suite DIR and --config FILE, for the programs that run the unattended update: where
    // the suite is found when the program does not lie in it. Add before Process.
    void AddSuiteOptions();
    // DIR without trailing slashes, and FILE; empty when the option was not given.
    std::string SuiteFolder() const;
    std::string ConfigFile() const;

    // The help text (--help).
    QString HelpText() const;
    // Prints the fault and the usage to standard error and ends the program with 2.
    [[noreturn]] void Fail(const QString& fault) const;

private:
    std::string Raw(const QString& decoded) const;
    std::string program_;
    std::vector<std::string> raw_;
    QStringList decoded_;
    std::vector<std::pair<int, std::string>> exitStatuses_;
};

} // namespace voriz
