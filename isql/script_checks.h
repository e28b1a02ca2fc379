#pragma once
// The checks a script passes before any statement of it runs, in one place for everything
// that judges a script: the interpreter makes them on every script it is given, and the
// unattended update makes them (through CheckScriptFile) on every script file before the
// file runs, as its preview does before the run, so that what the preview calls runnable
// the run runs, and what the run refuses the preview marks. A new check of a script's text
// is one more function in the list of CheckSplitScript (script_checks.cpp).
#include "isql/splitter.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// INPUT files nest this deep at most.
constexpr int kMaxInputDepth = 32;

// Why a script cannot run, in the interpreter's words.
struct ScriptFault {
    bool inputFile = false;   // a fault of an INPUT statement's file (else of the text)
    std::string file;         // UTF-8: the script file the fault is in ("" when not known)
    std::size_t line = 0;     // 1-based line of that file (0 when the fault has no line)
    std::string message;      // UTF-8, as the interpreter reports it
    std::string subject;      // UTF-8: the INPUT file concerned, for inputFile
};

// The checks of a split script: the split itself, the length of every statement, no NUL
// byte. lines are the script's lines as split, found its statements.
std::optional<ScriptFault> CheckSplitScript(const std::vector<std::string>& lines, const SplitOutcome& split,
                                            const std::vector<SplitStatement>& found);

// The file an INPUT statement runs, read the same way by the interpreter (wherever it runs:
// the update, the console, voriz-isql) and by the checks of a script before it runs.
struct InputFile {
    std::string written;   // UTF-8: the name as the statement writes it, without its quotes ("" none)
    std::string path;      // UTF-8: the file it names
};
// statement: the INPUT statement (code-page bytes). Its argument is taken in single or
// double quotes (a doubled quote inside stands for one) or as it stands, its case kept. A
// relative name is taken from the folder of scriptFile, the script file that holds the
// statement, as isql takes it (from the current folder when scriptFile is "" or no file).
// Names in scripts were written for a system whose file names ignore case: the name as
// written, then its file name in upper case, then a case-blind match in its folder.
InputFile InputFileOf(std::string_view statement, const std::string& scriptFile);
// The identity of a script file in a chain of INPUTs (its absolute, resolved path).
std::string ScriptFileIdentity(const std::string& path);

// A script file and every file its INPUT statements run: each readable, passing
// CheckSplitScript, no INPUT of a file already in the chain that leads to it, no chain
// deeper than kMaxInputDepth. The script starts with the terminator of the interpreter's
// settings, as the interpreter runs it.
std::optional<ScriptFault> CheckScriptFile(const std::string& path);

// "<message> (<file>, line <n>)" for logs and checks.
std::string FaultText(const ScriptFault& fault);

} // namespace voriz
