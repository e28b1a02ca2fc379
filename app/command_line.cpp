/*
 * Parses a program's arguments with QCommandLineParser and ends the process itself on --help,
 * --version or a wrong line. Options are added first, then Process runs, then the getters are of
 * use: Process fills raw_ and decoded_, two lists with the same indexes, and Raw uses them to get
 * from Qt's decoded text back to the original bytes.
 */
#include "app/command_line.h"

#include <cstdio>
#include <cstdlib>

#ifndef VORIZ_VERSION
#define VORIZ_VERSION "0"
#endif

namespace voriz {

const char* ProgramVersion() { return VORIZ_VERSION; }

ProgramCommandLine::ProgramCommandLine(std::string program, const QString& description,
                                       std::vector<std::pair<int, std::string>> exitStatuses)
    : program_(std::move(program)), exitStatuses_(std::move(exitStatuses))
{
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    parser.addVersionOption();
}

QString ProgramCommandLine::HelpText() const
{
    QString text = parser.helpText();
    // Qt names the program by the path it was started with; the help names it plainly.
    const qsizetype usage = text.indexOf(QLatin1String("Usage: "));
    if (usage >= 0) {
        // 7 is the length of the searched text. What stands from there to the next space is
        // replaced, so "Usage: ./bin/voriz-isql [options]" becomes "Usage: voriz-isql [options]".
        const qsizetype start = usage + 7;
        const qsizetype end = text.indexOf(QLatin1Char(' '), start);
        if (end > start)
            text.replace(start, end - start, QString::fromStdString(program_));
    }
    text += QLatin1String("\nExit status:\n");
    for (const auto& [code, meaning] : exitStatuses_)
        text += QStringLiteral("  %1  %2\n").arg(code).arg(QString::fromStdString(meaning));
    return text;
}

void ProgramCommandLine::Fail(const QString& fault) const
{
    const QString help = HelpText();
    // Qt's help text begins with the usage line, so the text up to the first line break is enough
    // here.
    const QString usage = help.left(help.indexOf(QLatin1Char('\n')));
    std::fprintf(stderr, "%s: %s\n%s\nTry '%s --help' for more information.\n", program_.c_str(),
                 fault.toUtf8().constData(), usage.toUtf8().constData(), program_.c_str());
    std::exit(2);
}

std::string ProgramCommandLine::Raw(const QString& decoded) const
{
    // Index 0 is the program itself and is skipped. A text that equals no whole argument, such as
    // the DIR of --suite=DIR, is returned as the decoded text in UTF-8.
    for (qsizetype i = decoded_.size() - 1; i > 0; --i)
        if (decoded_[i] == decoded)
            return raw_[static_cast<std::size_t>(i)];
    return decoded.toStdString();
}

std::string ProgramCommandLine::Positional(int index) const
{
    // value() gives an empty string for an index out of range, so a missing optional argument
    // reads as empty.
    return Raw(parser.positionalArguments().value(index));
}

std::string ProgramCommandLine::Value(const QString& option) const { return Raw(parser.value(option)); }

void ProgramCommandLine::AddSuiteOptions()
{
    parser.addOption(QCommandLineOption(
        QStringLiteral("suite"),
        QStringLiteral("The folder of the release inside the suite (where the program would lie, e.g. "
                       "SUITE/QUENMARK/UPD): everything the program finds from its own folder is found "
                       "from DIR."),
        QStringLiteral("DIR")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("config"), QStringLiteral("The configuration file (CONF.xml or voriz_azivazPath.xml) to read."),
        QStringLiteral("FILE")));
}

std::string ProgramCommandLine::SuiteFolder() const
{
    if (!parser.isSet(QStringLiteral("suite")))
        return std::string();
    std::string folder = Value(QStringLiteral("suite"));
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string ProgramCommandLine::ConfigFile() const
{
    return parser.isSet(QStringLiteral("config")) ? Value(QStringLiteral("config")) : std::string();
}

void ProgramCommandLine::Process(int argc, char** argv, int minPositional, int maxPositional)
{
    for (int i = 0; i < argc; ++i) {
        raw_.emplace_back(argv[i]);
        decoded_.append(QString::fromLocal8Bit(argv[i]));
    }
    // parse() reports faults through its result, whereas process() would print Qt's own texts and
    // exit, without the exit statuses and the plain program name.
    const bool parsed = parser.parse(decoded_);
    // --help and --version win over other faults of the line.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(HelpText().toUtf8().constData(), stdout);
        std::exit(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", program_.c_str(), ProgramVersion());
        std::exit(0);
    }
    if (!parsed)
        Fail(parser.errorText());
    // Counted after the parse has succeeded, so an unknown option is reported before a missing
    // argument.
    const auto n = parser.positionalArguments().size();
    if (n < minPositional)
        Fail(QStringLiteral("missing argument"));
    if (n > maxPositional)
        Fail(QStringLiteral("too many arguments"));
}

} // namespace voriz
