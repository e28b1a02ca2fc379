// The checks a script passes before any statement of it runs (see script_checks.h).
#include "isql/script_checks.h"

#include "isql/isql_commands.h"
#include "isql/isql_exception.h"
#include "isql/isql_settings.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"
#include "platform/fileops.h"

#include <cerrno>
#include <filesystem>
#include <functional>

namespace voriz {

namespace {

using Check = std::function<std::optional<ScriptFault>(const std::vector<std::string>&, const SplitOutcome&,
                                                       const std::vector<SplitStatement>&)>;

std::optional<ScriptFault> SplitFailure(const std::vector<std::string>&, const SplitOutcome& split,
                                        const std::vector<SplitStatement>&)
{
    switch (split.result) {
    case SplitResult::Ok:
        return std::nullopt;
    case SplitResult::UnclosedComment:
        return ScriptFault{false, {}, split.line + 1, "Unable to parse script", {}};
    case SplitResult::LoneCommentEnd:
        return ScriptFault{false, {}, split.line + 1,
                           "Unable to parse script: the comment end \"*/\" on line " +
                               std::to_string(split.line + 1) + " has no statement before it",
                           {}};
    case SplitResult::TooLong:
        return ScriptFault{false, {}, split.line + 1,
                           "Unable to parse script: the statement that begins on line " +
                               std::to_string(split.line + 1) + " is longer than the server accepts (" +
                               std::to_string(kMaxStatementBytes) + " bytes)",
                           {}};
    }
    return std::nullopt;
}

// The server takes a statement as text that a NUL byte would end.
std::optional<ScriptFault> NulByte(const std::vector<std::string>& lines, const SplitOutcome&,
                                   const std::vector<SplitStatement>& found)
{
    // Only the first statement with a NUL is reported. The split text tells that there is one but
    // not where, so the script's lines from firstLine to lastLine are searched for it.
    for (const SplitStatement& st : found) {
        if (st.text.find('\0') == std::string::npos)
            continue;
        // Stands when none of those lines holds the byte, so the fault still names the statement.
        std::size_t line = st.firstLine;
        for (std::size_t i = st.firstLine; i <= st.lastLine && i < lines.size(); ++i)
            if (lines[i].find('\0') != std::string::npos) {
                line = i;
                break;
            }
        return ScriptFault{false, {}, line + 1,
                           "Unable to parse script: line " + std::to_string(line + 1) +
                               " holds a NUL byte, which no statement can carry",
                           {}};
    }
    return std::nullopt;
}

// The checks of a split script, in order.
const Check kChecks[] = {SplitFailure, NulByte};

std::optional<ScriptFault> InputFault(const std::string& file, std::size_t line, const std::string& message,
                                      const std::string& subject)
{
    return ScriptFault{true, file, line, message, subject};
}

// Walks the script and the files it INPUTs depth first. chain holds the identities of the files
// open at this moment, outermost first. A fault returns without taking entries off again, which is
// harmless because it ends the whole walk.
std::optional<ScriptFault> CheckChain(const std::string& path, const std::string& terminator,
                                      std::vector<std::string>& chain)
{
    std::vector<std::string> lines;
    std::string lineBreak;
    int err = 0;
    if (!ReadScriptFile(path, lines, err, &lineBreak)) {
        // A read that fails without setting err is reported as a missing file.
        const std::string why = SystemErrorTextC(err ? err : ENOENT);
        return InputFault(ToUtf8Lossy(path), 0, "Cannot open file \"" + ToUtf8Lossy(path) + "\". " + why,
                          ToUtf8Lossy(path));
    }
    std::vector<SplitStatement> found;
    const SplitOutcome split = SplitScript(lines, terminator, found, nullptr, lineBreak);
    if (std::optional<ScriptFault> f = CheckSplitScript(lines, split, found)) {
        f->file = ToUtf8Lossy(path);
        return f;
    }
    // Entered before the statements are looked at, so that a file that INPUTs itself is found as
    // well.
    chain.push_back(ScriptFileIdentity(path));
    for (const SplitStatement& st : found) {
        ISQLCommandInfo cmd;
        try {
            cmd = ClassifyISQLCommand(st.text);
        } catch (const EConvertError&) {
            continue;   // a dialect number: the run reports it when it gets there
        }
        if (cmd.code != icInput)
            continue;
        const InputFile in = InputFileOf(st.text, path);
        const std::string& shown = in.written;
        const std::string& input = in.path;
        const std::string here = ToUtf8Lossy(path);
        // The path is tested as resolved, but the message shows the name as the script writes it.
        if (shown.empty() || !FileExists(input))
            return InputFault(here, st.firstLine + 1,
                              "Cannot open file \"" + shown + "\". " + SystemErrorTextC(ENOENT), shown);
        const std::string identity = ScriptFileIdentity(input);
        for (const std::string& open : chain)
            if (open == identity)
                return InputFault(here, st.firstLine + 1,
                                  "INPUT of \"" + shown +
                                      "\" refused: the file is already being run by the INPUT that led here",
                                  shown);
        // chain also counts the outermost script, hence ">" and not ">=". Were the limit 3, the
        // script and three nested files would make 4 entries, and an INPUT in the innermost would
        // be refused.
        if (static_cast<int>(chain.size()) > kMaxInputDepth)
            return InputFault(here, st.firstLine + 1,
                              "INPUT of \"" + shown + "\" refused: INPUT files nest " +
                                  std::to_string(kMaxInputDepth) + " deep at most",
                              shown);
        // A nested script starts with the terminator of the settings, as the interpreter
        // runs it.
        if (std::optional<ScriptFault> f = CheckChain(input, terminator, chain))
            return f;
    }
    // Taken off once the file is done, so a script may INPUT the same file twice in a row; only a
    // file still open is refused.
    chain.pop_back();
    return std::nullopt;
}

} // namespace

std::optional<ScriptFault> CheckSplitScript(const std::vector<std::string>& lines, const SplitOutcome& split,
                                            const std::vector<SplitStatement>& found)
{
    // The first fault wins, so a script that did not split is reported as such before its
    // statements are searched for NUL bytes.
    for (const Check& check : kChecks)
        if (std::optional<ScriptFault> f = check(lines, split, found))
            return f;
    return std::nullopt;
}

// Resolves the name in an INPUT statement to a path. written is empty when there is no name;
// otherwise path is set even if no such file exists, so callers must test it.
InputFile InputFileOf(std::string_view statement, const std::string& scriptFile)
{
    // The argument after the command word, as isql takes it: in quotes or as it stands.
    const std::string_view t = TrimView(statement);
    const std::size_t blank = t.find_first_of(" \t\r\n");
    std::string name = blank == std::string_view::npos ? std::string() : TrimText(t.substr(blank + 1));
    if (name.size() >= 2 && (name.front() == '\'' || name.front() == '"') && name.back() == name.front()) {
        const char q = name.front();
        std::string unquoted;
        // Drops the outer quotes and halves doubled ones: 'it''s.sql' becomes it's.sql.
        for (std::size_t i = 1; i + 1 < name.size(); ++i) {
            unquoted += name[i];
            if (name[i] == q && name[i + 1] == q)
                ++i;
        }
        name = unquoted;
    }
    InputFile f;
    f.written = ToUtf8Lossy(name);
    if (f.written.empty())
        return f;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(f.written);
    // A relative name counts from the directory of the script that holds the INPUT, not from the
    // working directory, unless that script is not an existing file.
    if (p.is_relative() && !scriptFile.empty() && FileExists(scriptFile))
        p = fs::path(scriptFile).parent_path() / p;
    f.path = p.string();
    if (fs::exists(p, ec))
        return f;
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    // The name as written was not found, so case is ignored: for Tables.sql, first TABLES.SQL is
    // tried, then any entry that equals it in upper case, such as tables.SQL.
    const std::string want = UpperAnsi(p.filename().string());
    if (fs::exists(dir / want, ec)) {
        f.path = (dir / want).string();
        return f;
    }
    // With ec given, a directory that cannot be opened yields no entries instead of throwing, and
    // path keeps the name as written.
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (UpperAnsi(e.path().filename().string()) == want) {
            f.path = e.path().string();
            break;
        }
    return f;
}

// Gives different spellings of one file the same text, so that "a/../b.sql" and "b.sql" compare
// equal in the chain. The absolute path is the fallback when canonicalising fails.
std::string ScriptFileIdentity(const std::string& path)
{
    std::error_code ec;
    std::string identity = std::filesystem::weakly_canonical(path, ec).string();
    if (ec || identity.empty())
        identity = std::filesystem::absolute(path, ec).string();
    return identity;
}

std::optional<ScriptFault> CheckScriptFile(const std::string& path)
{
    std::vector<std::string> chain;
    return CheckChain(path, IsqlText("ISQLTerminator", ";"), chain);
}

std::string FaultText(const ScriptFault& fault)
{
    std::string out = fault.message;
    if (!fault.file.empty()) {
        out += " (" + fault.file;
        if (fault.line > 0)
            out += ", line " + std::to_string(fault.line);
        out += ")";
    }
    return out;
}

} // namespace voriz
