#include "isql/ibsqlobj.h"

#include "common/interfaces.h"
#include "isql/db_statements.h"
#include "isql/dml_batch.h"
#include "isql/isql_commands.h"
#include "isql/isql_split.h"
#include "isql/isql_settings.h"
#include "isql/masking.h"
#include "isql/script_checks.h"
#include "isql/splitter.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"
#include "platform/fileops.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace voriz {

namespace {

constexpr const char* kDebugFile = "DEBUG.SQL";
constexpr const char* kOpenDatabaseText = "Cannot perform operation -- DB is currently open";

// The classifier only prepares statements to learn their type. It reads committed
// metadata, as a transaction started afresh for every statement would, and writes nothing,
// so one such transaction serves the work up to the script's next COMMIT or ROLLBACK (as the
// interactive SQL tool's own transaction does). It is nevertheless started read-write: the
// prepares read the system tables that DDL statements change, and a read-only transaction
// cannot clear the old record versions it meets there; the server then hands them to its
// background collector, which writes the pages again (a script of DDL statements wrote 12 %
// more pages than with the tool).
const std::vector<std::string> kClassifierParams = {"read_committed", "rec_version", "write"};

std::string Shown(std::string_view bytes)
{
    return ToUtf8Lossy(bytes);
}

// Statement text fit to show as a failure subject: passwords masked, cut to a readable
// length, UTF-8.
std::string Subject(std::string_view statement)
{
    return ShownStatement(statement);
}

std::string ErrorText(const std::exception& e)
{
    return Shown(e.what());
}

// A failure's text about a statement: a password of the statement that the server echoes
// ("Token unknown ... secret") is masked.
std::string ErrorText(const std::exception& e, std::string_view statement)
{
    std::vector<std::string> secrets;
    MaskSecrets(statement, &secrets);
    return Shown(secrets.empty() ? std::string(e.what()) : MaskTokens(e.what(), secrets));
}

// Writes "DEBUG.SQL" readable by its owner only (it may hold what a password was masked
// from in a form the masking does not know): the script's lines as masked, each ended by
// CR LF, written as they are masked. Returns errno, 0 on success.
int WriteDebugFile(const std::vector<std::string>& lines)
{
    const int fd = ::open(kDebugFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    int err = 0;
    if (::fchmod(fd, 0600) != 0)
        err = errno;
    auto write = [&](const char* data, std::size_t size) {
        std::size_t done = 0;
        while (err == 0 && done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0) {
                if (errno != EINTR)
                    err = errno;
                continue;
            }
            done += static_cast<std::size_t>(n);
        }
    };
    constexpr std::size_t kChunk = 1 << 16;
    std::string chunk;
    chunk.reserve(kChunk + 1);
    MaskScriptLines(lines, [&](std::string_view masked) {
        for (const char c : masked) {
            if (c == '\n')
                chunk += '\r';
            chunk += c;
            if (chunk.size() >= kChunk) {
                write(chunk.data(), chunk.size());
                chunk.clear();
            }
        }
    });
    write(chunk.data(), chunk.size());
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

using Clock = std::chrono::steady_clock;

double DaysBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count() / 86400.0;
}

std::string Format(const char* fmt, const char* sep, long long a)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, sep, a);
    return buf;
}

std::string FormatTime(const char* fmt, double days)
{
    long long ms = std::llround(std::fabs(days) * 86400000.0);
    ms %= 86400000LL;
    const int h = static_cast<int>(ms / 3600000);
    const int m = static_cast<int>(ms / 60000 % 60);
    const int s = static_cast<int>(ms / 1000 % 60);
    const int z = static_cast<int>(ms % 1000);
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, "~|", h, m, s, z);
    return buf;
}



// Where the statement's text begins in its first script line (npos when not found there).
std::size_t FirstLineColumn(const SplitStatement& st, const std::vector<std::string>& lines,
                            std::string_view lineBreak)
{
    if (st.firstLine >= lines.size())
        return std::string::npos;
    const std::string_view text(st.text);
    return lines[st.firstLine].find(text.substr(0, std::min(text.find(lineBreak), text.size())));
}

// The server counts the lines and columns of a statement's own text ("line 3, column 9").
// The split dropped blank lines and the blanks before the statement: the line becomes the
// script's line, and a column of the first line is counted from the start of the script line
// (firstColumn: where the text begins there, FirstLineColumn).
std::string WithScriptLines(const std::string& message, const SplitStatement& st, std::size_t firstColumn)
{
    constexpr std::string_view kLine = "line ";
    constexpr std::string_view kColumn = ", column ";
    auto digits = [&](std::size_t at, std::size_t& end) {
        end = at;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9')
            ++end;
        return end > at && end - at < 9 ? std::stoul(message.substr(at, end - at)) : 0ul;
    };
    std::string out;
    std::size_t from = 0;
    for (std::size_t p = message.find(kLine); p != std::string::npos; p = message.find(kLine, p + 1)) {
        std::size_t lineEnd = 0, colEnd = 0;
        const unsigned long line = digits(p + kLine.size(), lineEnd);
        const std::size_t scriptLine = st.ScriptLine(line);
        if (scriptLine == std::string::npos || message.compare(lineEnd, kColumn.size(), kColumn) != 0)
            continue;
        unsigned long column = digits(lineEnd + kColumn.size(), colEnd);
        if (column == 0)
            continue;
        if (line == 1 && firstColumn != std::string::npos)
            column += firstColumn;
        out += message.substr(from, p - from);
        out += "line " + std::to_string(scriptLine + 1) + ", column " + std::to_string(column);
        from = colEnd;
        p = colEnd - 1;
    }
    out += message.substr(from);
    return out;
}

std::string UnsupportedText(const std::string& command)
{
    return "\"" + command + "\" is an isql command that this program does not carry out (it changes what the "
           "statements after it do); the script is refused before any statement runs";
}

// A failure with the place of its statement in the script. A failure of a nested script
// already names its own.
EISQLException Located(const EISQLException& e, const std::string& scriptName, std::size_t line,
                       const std::string& message)
{
    EISQLException out(e.FailureCode, e.FailureKind, message, e.FailureSubject);
    out.ScriptName = scriptName;
    out.ScriptLine = line;
    return out;
}

// A file name of INPUT as the interactive SQL tool takes it: in single or double quotes
// (a doubled quote inside stands for one) or as it stands.
std::string InputFileName(std::string_view name)
{
    if (name.size() < 2 || (name.front() != '\'' && name.front() != '"') || name.back() != name.front())
        return std::string(name);
    const char q = name.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        out += name[i];
        if (name[i] == q && name[i + 1] == q)
            ++i;
    }
    return out;
}

void FreeQuietly(db::Statement& st)
{
    try {
        st.free();
    } catch (...) {
    }
}

// The failure of a statement run through st: its handle released, the server's text.
EISQLException FailedStatement(db::Statement& st, TFailureKind kind, const std::exception& e,
                               const std::string& statement)
{
    FreeQuietly(st);
    return EISQLException(kind, ErrorText(e, statement), Subject(statement));
}

} // namespace

std::vector<std::string> StatisticsLines(const TQueryStats& st)
{
    std::vector<std::string> lines;
    lines.reserve(10);
    lines.push_back(FormatTime("Execution Time (hh:mm:ss.ssss)%s%.2d:%.2d:%.2d.%.4d", st.ExecuteTime));
    lines.push_back(FormatTime("Prepare Time (hh:mm:ss.ssss)%s%.2d:%.2d:%.2d:%.4d", st.PrepareTime));
    lines.push_back(Format("Starting Memory%s%lld", "~|", st.StartingMemory));
    lines.push_back(Format("Current Memory%s%lld", "~|", st.CurrentMemory));
    lines.push_back(Format("Delta Memory%s%lld", "~|", st.CurrentMemory - st.StartingMemory));
    lines.push_back(Format("Number of Buffers%s%lld", "~|", st.NumberOfBuffers));
    lines.push_back(Format("Reads%s%lld", "~|", st.Reads));
    lines.push_back(Format("Writes%s%lld", "~|", st.Writes));
    lines.push_back("Plan~|" + (st.Plan.empty() ? std::string("Not Available") : st.Plan));
    lines.push_back(Format("Records Fetched%s%lld", "~|", st.RecordsFetched));
    return lines;
}

// ---------------------------------------------------------------------------------------

// The objects a run works with, bound to Database.
struct TIBSQLObj::WorkingSet {
    bool exists = false;
    db::Transaction* runnerTrans = nullptr;   // statement runner's transaction
    db::Transaction* ddlTrans = nullptr;      // DDL transaction
    std::unique_ptr<db::Transaction> classifierTrans;
    // One statement object prepares each statement in the classifier transaction and,
    // keeping that prepared handle, executes it in the transaction its type calls for.
    std::unique_ptr<db::Statement> work;
};

struct TIBSQLObj::RunState {
    int dialect = 3;
    std::string charset;
    std::string lastDbName;   // UTF-8
    WorkingSet ws;
    LeadBytes lb;
    std::unique_ptr<TDmlBatcher> batcher;   // through a server, with BatchDML
    // The type the server gave the statement just run (Unknown for others).
    db::StatementType serverType = db::StatementType::Unknown;
    // A statement that may have changed the catalogue ran since the last COMMIT or ROLLBACK.
    bool changePending = false;
    // The statement being run, and the last one run on its own in the default transaction
    // since that was last ended: some work fails only at the commit (a user made through
    // EXECUTE STATEMENT, a commit trigger), and such a failure belongs to the statement
    // that did the work, not to the COMMIT.
    const SplitStatement* current = nullptr;
    const SplitStatement* lastChange = nullptr;
};

// After a data change or a savepoint the catalogue is as it was; after COMMIT or ROLLBACK
// too, unless something since the last one may have left a change waiting for it. Anything
// else (DDL, a procedure, INPUT, CONNECT...) may have changed it, now or at the next COMMIT.
bool TIBSQLObj::CatalogueMayHaveChanged(RunState& run)
{
    switch (run.serverType) {
    case db::StatementType::Insert:
    case db::StatementType::Update:
    case db::StatementType::Delete:
    case db::StatementType::Savepoint:
        return false;
    case db::StatementType::Commit:
    case db::StatementType::Rollback:
        return std::exchange(run.changePending, false);
    default:
        run.changePending = true;
        return true;
    }
}

TIBSQLObj::TIBSQLObj(TIBSQLObj* owner) : owner_(owner) {}

TIBSQLObj::~TIBSQLObj() = default;

void TIBSQLObj::Event(TSQLEvent e, TSQLSubEvent s, const TEventData& data)
{
    if (OnISQLEvent)
        OnISQLEvent(e, s, data, Database);
}

void TIBSQLObj::RunScript()
{
    static const std::vector<std::string> kEmpty;
    const std::vector<std::string>& given = Query ? *Query : kEmpty;
    // A line that still holds a line break (a lone CR from a file of another system) is
    // split there, as CR, LF and CR LF end lines everywhere else.
    std::vector<std::string> ownLines;
    const bool breaks = std::any_of(given.begin(), given.end(), [](const std::string& l) {
        return l.find_first_of("\r\n") != std::string::npos;
    });
    if (breaks) {
        ownLines.reserve(given.size());
        for (const std::string& l : given) {
            if (l.find_first_of("\r\n") == std::string::npos) {
                ownLines.push_back(l);
                continue;
            }
            const std::size_t before = ownLines.size();
            SplitLineEnds(l, ownLines);
            if (ownLines.size() == before)
                ownLines.emplace_back();
        }
    }
    const std::vector<std::string>& lines = breaks ? ownLines : given;
    // Lines of the interpreter's own (handed over or split again) go as soon as the split
    // and the comparison with the tool's split have read them.
    const bool handedOver = Query == &ownQuery_;
    if (breaks && handedOver)
        std::vector<std::string>().swap(ownQuery_);
    std::vector<std::string>* letGo = breaks ? &ownLines : handedOver ? &ownQuery_ : nullptr;

    RunState run;
    run.dialect = IsqlInt("DefaultDialect", 3);
    run.charset = IsqlText("CharacterSet", "None");
    const std::string terminator = IsqlText("ISQLTerminator", ";");

    // DEBUG.SQL: the script as started, every password it carries masked, written before the
    // split as it is masked (no copy of the whole script is made).
    if (const int err = WriteDebugFile(lines); err != 0) {
        std::string why = SystemErrorText(err);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        throw std::runtime_error(std::string("Cannot create file \"") + kDebugFile + "\". " + why);
    }

    // The split, and with it the comparison with the tool's split and what a failure's place
    // needs of each statement's first line (where its text begins there).
    std::vector<SplitStatement> found;
    std::vector<std::size_t> firstColumns;
    IsqlSplitComparer isql(terminator, LineBreak, found);
    std::size_t fed = 0, released = 0;
    auto finalStatements = [&](std::size_t final) {
        for (std::size_t k = firstColumns.size(); k < final; ++k) {
            firstColumns.push_back(FirstLineColumn(found[k], lines, LineBreak));
            if (found[k].text.find('\0') != std::string::npos)
                letGo = nullptr;   // the check names the line that holds the NUL byte
        }
        isql.Final(final);
    };
    auto consumed = [&](std::size_t upTo) {
        finalStatements(found.empty() ? 0 : found.size() - 1);
        for (; fed < upTo; ++fed)
            isql.Feed(lines[fed], fed);
        // The last statement's first line stays until the statement is final.
        const std::size_t keep = found.empty() ? upTo : std::min(upTo, found.back().firstLine);
        for (; letGo && released < keep; ++released)
            std::string().swap((*letGo)[released]);
    };
    const SplitOutcome split = SplitScript(lines, terminator, found, EventPump, LineBreak, consumed);
    finalStatements(found.size());
    if (split.result == SplitResult::Ok)
        for (; fed < lines.size(); ++fed)
            isql.Feed(lines[fed], fed);

    auto refuse = [this](const std::string& message, std::size_t line) {
        return Located(EISQLException(fkParse, message, ""), ScriptName, line + 1, message);
    };
    // The checks every script passes before any of it runs (the preview makes the same).
    if (const std::optional<ScriptFault> fault = CheckSplitScript(lines, split, found))
        throw refuse(fault->message, fault->line - 1);
    // The script as the interactive SQL tool reads it must give the same statements.
    if (const auto d = isql.Finish())
        throw refuse(SplitDifferenceText(*d), d->line);
    // An isql command that would change what the statements after it do is refused before
    // anything runs.
    for (const SplitStatement& st : found) {
        ISQLCommandInfo cmd;
        try {
            cmd = ClassifyISQLCommand(st.text);
        } catch (const EConvertError&) {
            continue;   // reported when the run reaches it
        }
        if (cmd.code == icUnsupported)
            throw Located(EISQLException(fkStatement, "", Subject(st.text)), ScriptName, st.firstLine + 1,
                          UnsupportedText(cmd.text));
    }
    statements_ = static_cast<int>(found.size()) - 1;
    std::vector<std::string>().swap(ownLines);
    if (handedOver)
        std::vector<std::string>().swap(ownQuery_);

    if (!Database)
        throw EISQLException(fkSetup, "No database connection object is set", "");

    struct Release {
        TIBSQLObj* self;
        RunState* run;
        bool armed = true;
        ~Release()
        {
            if (!armed)
                return;
            // A failed run leaves the transactions as they are; only the run's own
            // objects go.
            run->batcher.reset();
            run->ws.work.reset();
            run->ws.classifierTrans.reset();
        }
    } release{this, &run};

    if (Database->connected()) {
        try {
            SetupWorkingSet(run);
        } catch (const EISQLException&) {
            throw;
        } catch (const std::exception& e) {
            throw EISQLException(fkSetup, ErrorText(e), "");
        }
    }

    std::vector<char> replaced(found.size(), 0);
    // Measured statements run on their own.
    std::vector<char> alone(found.size(), 0);
    if (Statistics) {
        bool later = false;
        for (std::size_t i = found.size(); i-- > 0;) {
            replaced[i] = later;
            alone[i] = !later;
            later = later || SurelyTakesStatistics(run, found[i].text);
        }
    }
    countersOwed_ = false;
    planOwed_.clear();
    batched_ = 0;
    std::size_t running = 0;   // the statement being run
    // A long wait on the server names the statement it waits for.
    db::WaitContext waitingFor;
    try {
        std::size_t oneByOne = 0;   // statements before this index run one at a time
        std::size_t afterBlock = found.size();   // the statement right after the last block
        for (std::size_t i = 0; i < found.size(); ++i) {
            running = i;
            waitingFor.set((ScriptName.empty() ? std::string("スクリプト") : "[ " + ScriptName + " ]") + "の" +
                           std::to_string(found[i].firstLine + 1) + "行目の文");
            if (EventPump)
                EventPump->ProcessEvents();
            if (OnQueryProgress)
                OnQueryProgress(this);
            measure_ = Statistics && !replaced[i];
            if (BatchDML && i >= oneByOne && run.ws.exists) {
                if (!run.batcher)
                    run.batcher = std::make_unique<TDmlBatcher>(*Database);
                const std::size_t n = run.batcher->Gather(found, i, alone, *run.ws.classifierTrans);
                if (n > 0) {
                    if (RunBatch(run, found, i, n)) {
                        i += n - 1;
                        afterBlock = i + 1;
                        continue;
                    }
                    // The block was undone: its statements one by one give the failure.
                    oneByOne = i + n;
                }
            }
            // Only a data change that the block before it could have held runs while the
            // prepared blocks are kept.
            if (run.batcher && i != afterBlock)
                run.batcher->Release();
            run.serverType = db::StatementType::Unknown;
            run.current = &found[i];
            RunStatement(run, found[i].text);
            if (run.batcher && CatalogueMayHaveChanged(run))
                run.batcher->Forget();
        }
    } catch (...) {
        // A statement of a block took the record last: its plan as one run alone has it.
        if (!planOwed_.empty() && run.ws.exists) {
            try {
                stats_.Plan = PlanOfStatement(run, planOwed_);
            } catch (...) {
            }
            planOwed_.clear();
        }
        // The statement that was to replace an unmeasured one did not run: the record
        // gets the counters as they are now.
        if (countersOwed_ && Database && Database->connected()) {
            try {
                measure_ = true;
                ReadCounters();
                stats_.StartingMemory = stats_.CurrentMemory;
            } catch (...) {
            }
        }
        try {
            throw;
        } catch (const EISQLException& e) {
            if (e.ScriptLine != 0 || running >= found.size())
                throw;
            const SplitStatement& st = found[running];
            throw Located(e, ScriptName, st.firstLine + 1, WithScriptLines(e.what(), st, firstColumns[running]));
        }
    }

    try {
        for (auto& l : StatisticsLines(stats_))
            statisticsList_.push_back(std::move(l));
        release.armed = false;
        run.batcher.reset();
        ReleaseWorkingSet(run);
    } catch (const std::exception& e) {
        throw EISQLException(fkStatistics, ErrorText(e), "");
    }
}

// Statements [first, first + count) as one block. After it succeeded, every statement of it
// is reported as DML handling reports it, with the window messages and the progress call
// between statements that a run of one statement at a time makes (those of the first
// statement came before the block).
bool TIBSQLObj::RunBatch(RunState& run, const std::vector<SplitStatement>& statements, std::size_t first,
                         std::size_t count)
{
    WorkingSet& ws = run.ws;
    std::vector<long long> rows;
    const Clock::time_point t0 = Clock::now();
    try {
        if (Dataset && Dataset->Transaction())
            ws.runnerTrans = Dataset->Transaction();
        // Prepared where a statement run on its own is classified, so that it sees the same
        // metadata; executed in the statement runner's transaction.
        if (!ws.classifierTrans->active())
            ws.classifierTrans->start();
        if (!run.batcher->Run(statements, first, count, *ws.classifierTrans, *ws.runnerTrans, rows))
            return false;
    } catch (const std::exception& e) {
        throw EISQLException(fkDML, ErrorText(e), Subject(statements[first].text));
    }
    const Clock::time_point t1 = Clock::now();
    // None of these statements is measured: the statement after the block takes the record.
    if (Statistics) {
        countersOwed_ = true;
        stats_.ExecuteTime = DaysBetween(t0, t1) / static_cast<double>(count);
    }
    batched_ += count;
    stats_.RecordsFetched = rows.back();
    planOwed_ = statements[first + count - 1].text;
    for (std::size_t k = 0; k < count; ++k) {
        if (k > 0) {
            if (EventPump)
                EventPump->ProcessEvents();
            if (OnQueryProgress)
                OnQueryProgress(this);
        }
        Event(evDML, subNone, rows[k]);
    }
    return true;
}

// The plan of a statement as DML handling reads it, from a prepare alone.
std::string TIBSQLObj::PlanOfStatement(RunState& run, const std::string& statement)
{
    db::Transaction& t = *run.ws.classifierTrans;
    if (!t.active())
        t.start();
    db::Statement st(*Database, t);
    st.setParamCheck(false);
    st.setSql(statement);
    st.prepare();
    return RawPlan(st);
}

void TIBSQLObj::SetupWorkingSet(RunState& run)
{
    WorkingSet& ws = run.ws;
    db::Transaction* ddl = Database->transaction(DDLTransIDX);
    db::Transaction* def = Database->transaction(DefaultTransIDX);
    if (!ddl || !def)
        throw EISQLException(fkSetup, "No transaction at index " +
                                          std::to_string(!ddl ? DDLTransIDX : DefaultTransIDX) +
                                          " of the connection",
                             "");
    ws.ddlTrans = ddl;
    ws.runnerTrans = def;
    ws.classifierTrans = std::make_unique<db::Transaction>(*Database, kClassifierParams);
    ws.work = std::make_unique<db::Statement>(*Database, *ws.classifierTrans);
    ws.work->setParamCheck(false);
    ws.exists = true;
}

void TIBSQLObj::NewWorkingSet(RunState& run, bool afterConnect)
{
    WorkingSet& ws = run.ws;
    ws.work.reset();
    ws.classifierTrans.reset();
    int first = 0, second = 0;
    db::Transaction& t1 = Database->newTransaction({}, &first);
    db::Transaction& t2 = Database->newTransaction({}, &second);
    DefaultTransIDX = first;
    DDLTransIDX = second;
    ws.ddlTrans = &t2;
    ws.runnerTrans = (afterConnect && Dataset && Dataset->Transaction()) ? Dataset->Transaction() : &t1;
    ws.classifierTrans = std::make_unique<db::Transaction>(*Database, kClassifierParams);
    ws.work = std::make_unique<db::Statement>(*Database, *ws.classifierTrans);
    ws.work->setParamCheck(false);
    ws.exists = true;
}

void TIBSQLObj::ReleaseWorkingSet(RunState& run)
{
    WorkingSet& ws = run.ws;
    ws.work.reset();
    if (ws.classifierTrans) {
        if (ws.classifierTrans->active())
            ws.classifierTrans->commit();
        ws.classifierTrans.reset();   // leaves the connection's list of transactions
    }
    ws.exists = false;
}

void TIBSQLObj::RunStatement(RunState& run, const std::string& statement)
{
    const ISQLCommandInfo cmd = ClassifyISQLCommand(statement);
    switch (cmd.code) {
    case icIgnored:
    case icCount:
    case icEcho:
    case icList:
    case icPlan:
    case icStats:
    case icTime:
        return;
    case icInput: {
        // The argument is upper-cased; the name as written is at the same place.
        const std::string_view t = TrimView(statement);
        const std::size_t blank = t.find(' ');
        const std::string written = blank == std::string_view::npos ? std::string() : TrimText(t.substr(blank + 1));
        NestedRun(run, InputFileName(cmd.text), InputFileName(written));
        return;
    }
    case icNames:
        run.charset = cmd.text;
        return;
    case icDialect:
        run.dialect = cmd.dialect;
        // Before a connection the value waits for CONNECT or CREATE DATABASE, which apply it
        // and where the database checks it.
        if (Database && Database->connected()) {
            try {
                if (cmd.dialect < 1 || cmd.dialect > Database->infoItem(isc_info_db_sql_dialect))
                    throw db::Error("SQL Dialect Invalid");
                Database->setDialect(cmd.dialect);
            } catch (const std::exception& e) {
                throw EISQLException(fkDialect, ErrorText(e), std::to_string(cmd.dialect));
            }
        }
        if (cmd.dialect >= 1 && cmd.dialect <= 3) {
            static const TSQLSubEvent subs[] = {subDialect1, subDialect2, subDialect3};
            Event(evDialect, subs[cmd.dialect - 1], static_cast<long long>(cmd.dialect));
        }
        return;
    case icUnsupported:
        throw EISQLException(fkStatement, UnsupportedText(cmd.text), Subject(statement));
    case icAutoDDL:
        AutoDDL = cmd.onOff;
        Event(evAutoDDL, subAutoDDL, cmd.onOff);
        return;
    case icOutput:
    case icNone:
        ServerStatement(run, statement);
        return;
    }
}

void TIBSQLObj::NestedRun(RunState& run, const std::string& fileName, const std::string& written)
{
    const std::string path = ResolveInputFile(Shown(written), Shown(fileName));
    std::vector<std::string> lines;
    int err = 0;
    std::string lineBreak;
    if (fileName.empty() || !ReadScriptFile(path, lines, err, &lineBreak)) {
        if (err == 0)
            err = ENOENT;
        std::string why = SystemErrorText(err);
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r'))
            why.pop_back();
        throw EISQLException(kIsqlFileError, fkInputFile,
                             "Cannot open file \"" + Shown(fileName) + "\". " + why,
                             Shown(fileName));
    }
    // A file already open in the chain of INPUTs, or a chain deeper than the bound, would
    // run until the stack gives out.
    const std::string identity = ScriptFileIdentity(path);
    int depth = 0;
    for (const TIBSQLObj* o = this; o; o = o->owner_) {
        if (!o->sourceFile_.empty() && o->sourceFile_ == identity)
            throw EISQLException(kIsqlFileError, fkInputFile,
                                 "INPUT of \"" + Shown(fileName) +
                                     "\" refused: the file is already being run by the INPUT that led here",
                                 Shown(fileName));
        ++depth;
    }
    if (depth > kMaxInputDepth)
        throw EISQLException(kIsqlFileError, fkInputFile,
                             "INPUT of \"" + Shown(fileName) + "\" refused: INPUT files nest " +
                                 std::to_string(kMaxInputDepth) + " deep at most",
                             Shown(fileName));
    auto child = std::make_unique<TIBSQLObj>(this);
    child->sourceFile_ = identity;
    child->TakeQuery(std::move(lines));
    child->Database = Database;
    child->Dataset = Dataset;
    child->OnDataOutput = OnDataOutput;
    child->OnISQLEvent = OnISQLEvent;
    child->DefaultTransIDX = DefaultTransIDX;
    child->DDLTransIDX = DDLTransIDX;
    child->AutoDDL = AutoDDL;
    child->BatchDML = BatchDML;
    child->Statistics = false;
    child->EventPump = EventPump;
    child->ScriptName = path;
    child->LineBreak = lineBreak;
    child->RunScript();
    // The nested interpreter goes with this statement.
}

// ---------------------------------------------------------------------------------------
// Server statements

void TIBSQLObj::ServerStatement(RunState& run, const std::string& statement)
{
    const std::string upper = run.lb.Upper(std::string_view(statement).substr(0, 16));
    const DatabaseStatement dbs = DatabaseStatementOf(upper);
    switch (dbs) {
    case DatabaseStatement::Drop:
        DropDatabase(run, statement);
        return;
    case DatabaseStatement::Create:
        CreateDatabase(run, statement);
        return;
    case DatabaseStatement::Connect:
        Connect(run, statement);
        return;
    case DatabaseStatement::None:
        break;
    }

    WorkingSet& ws = run.ws;
    if (!ws.exists)
        throw EISQLException(fkStatement, "No active connection", Subject(statement));

    // Classification: prepared in the classifier transaction.
    db::Statement& st = *ws.work;
    db::StatementType type;
    const Clock::time_point t0 = Clock::now();
    try {
        st.setSql(statement);
        st.setTransaction(*ws.classifierTrans);
        if (!ws.classifierTrans->active())
            ws.classifierTrans->start();
        type = st.type();
    } catch (const std::exception& e) {
        throw FailedStatement(st, fkStatement, e, statement);
    }
    const Clock::time_point t1 = Clock::now();
    if (Statistics)
        prepareDays_ = DaysBetween(t0, t1);
    run.serverType = type;

    switch (type) {
    case db::StatementType::Select:
    case db::StatementType::ExecProcedure:
    case db::StatementType::SelectForUpdate:
        SelectHandling(run, statement);
        break;
    case db::StatementType::Insert:
    case db::StatementType::Update:
    case db::StatementType::Delete:
        DMLHandling(run, statement);
        break;
    case db::StatementType::DDL:
    case db::StatementType::SetGenerator:
        DDLHandling(run, statement);
        break;
    case db::StatementType::Commit:
        st.free();
        EndTransactions(run, statement, true);
        break;
    case db::StatementType::Rollback:
        st.free();
        EndTransactions(run, statement, false);
        break;
    case db::StatementType::Savepoint:
        SavepointHandling(run, statement);
        break;
    default:
        st.free();   // passed over
        break;
    }
}

// The record keeps the statistics of the last SELECT or DML statement, and only a completed
// run shows them (a failure adds no lines). A statement that a later statement of the run
// surely replaces in the record is therefore not measured: through a server that saves two
// database-information requests per statement of a long script of INSERTs.
//
// A later statement surely replaces it when it is an INSERT, UPDATE or DELETE without
// RETURNING (its type is a data change, and DML handling always takes the record), or, with
// a dataset, any statement beginning with SELECT, INSERT, UPDATE or DELETE (SELECT handling
// with a dataset takes it too). Anything less certain is measured.
bool TIBSQLObj::SurelyTakesStatistics(const RunState& run, std::string_view statement) const
{
    const std::string_view t = TrimView(statement);
    const std::string head = run.lb.Upper(t.substr(0, 7));
    auto word = [&](std::string_view w) {
        return StartsWith(head, w) &&
               (t.size() == w.size() || static_cast<unsigned char>(t[w.size()]) <= ' ' || t[w.size()] == '(');
    };
    const bool change = word("INSERT") || word("UPDATE") || word("DELETE");
    if (Dataset)
        return change || word("SELECT");
    return change && run.lb.Find(run.lb.Upper(t), "RETURNING") == std::string::npos;
}

void TIBSQLObj::ReadStartMemory()
{
    if (!measure_) {
        countersOwed_ = true;
        return;
    }
    stats_.StartingMemory = Database->infoItem(isc_info_current_memory);
}

void TIBSQLObj::ReadCounters()
{
    if (!measure_) {
        countersOwed_ = true;
        return;
    }
    const db::DatabaseInfo info = Database->info();
    stats_.CurrentMemory = info.currentMemory;
    stats_.NumberOfBuffers = info.numBuffers;
    stats_.Reads = info.reads;
    stats_.Writes = info.writes;
    countersOwed_ = false;
}

void TIBSQLObj::SelectHandling(RunState& run, const std::string& statement)
{
    WorkingSet& ws = run.ws;
    db::Statement& st = *ws.work;
    try {
        if (Dataset) {
            st.free();
            if (!ws.runnerTrans->active())
                ws.runnerTrans->start();
            Dataset->Close();
            Dataset->SetSQL(statement);
            if (Statistics)
                ReadStartMemory();
            const Clock::time_point t0 = Clock::now();
            Dataset->Open();
            const Clock::time_point t1 = Clock::now();
            stats_.Plan = Dataset->Plan();
            planOwed_.clear();
            stats_.RecordsFetched = Dataset->RecordCount();
            if (Statistics) {
                stats_.ExecuteTime = DaysBetween(t0, t1);
                stats_.PrepareTime = prepareDays_;
                ReadCounters();
            }
        } else {
            st.setTransaction(*ws.runnerTrans);
            if (!ws.runnerTrans->active())
                ws.runnerTrans->start();
            // Executed without fetching a row; the results are discarded.
            ISC_STATUS_ARRAY status{};
            {
                db::ServerCall call(*Database, db::ServerOperation::Execute);
                isc_dsql_execute(status, ws.runnerTrans->handle(), st.handle(),
                                 static_cast<unsigned short>(Database->dialect()), nullptr);
            }
            db::Check(status);
            st.free();
        }
    } catch (const std::exception& e) {
        throw FailedStatement(st, fkSelect, e, statement);
    }
}

namespace {

// Plan and rows affected of an executed statement in one information request.
void PlanAndRecords(db::Statement& st, db::StatementType type, std::string& plan, long long& records)
{
    unsigned char want = 0;
    switch (type) {
    case db::StatementType::Insert: want = isc_info_req_insert_count; break;
    case db::StatementType::Update: want = isc_info_req_update_count; break;
    case db::StatementType::Delete: want = isc_info_req_delete_count; break;
    default: want = isc_info_req_select_count; break;
    }
    const char items[] = {isc_info_sql_get_plan, isc_info_sql_records};
    char buf[4096];
    ISC_STATUS_ARRAY status{};
    {
        db::ServerCall call(*st.database(), db::ServerOperation::Information);
        isc_dsql_sql_info(status, st.handle(), sizeof items, items, sizeof buf, buf);
    }
    db::Check(status);
    // A statement without a plan (an INSERT of values) gets no plan item at all.
    bool gotPlan = false, gotRecords = false, truncated = false;
    plan.clear();
    std::size_t p = 0;
    while (p < sizeof buf) {
        const unsigned char item = static_cast<unsigned char>(buf[p]);
        if (item == isc_info_end)
            break;
        if (item == isc_info_truncated || p + 3 > sizeof buf) {
            truncated = true;
            break;
        }
        const std::size_t len = static_cast<unsigned short>(isc_vax_integer(buf + p + 1, 2));
        const std::size_t body = p + 3;
        if (body + len > sizeof buf) {
            truncated = true;
            break;
        }
        if (item == isc_info_sql_get_plan) {
            plan.assign(buf + body, len);
            gotPlan = true;
        } else if (item == isc_info_sql_records) {
            records = 0;
            std::size_t q = body;
            while (q + 3 <= body + len && static_cast<unsigned char>(buf[q]) != isc_info_end) {
                const unsigned char code = static_cast<unsigned char>(buf[q]);
                const std::size_t l = static_cast<unsigned short>(isc_vax_integer(buf + q + 1, 2));
                if (q + 3 + l > body + len)
                    break;
                if (code == want)
                    records = isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(buf + q + 3),
                                                   static_cast<short>(l));
                q += 3 + l;
            }
            gotRecords = true;
        }
        p = body + len;
    }
    if (truncated && !gotPlan)
        plan = RawPlan(st);
    if (truncated && !gotRecords)
        records = st.rowsAffected();
}

} // namespace

// The statement runner's transaction (the dataset's, when one is set) bound to st and started.
void TIBSQLObj::BindToDefaultTransaction(WorkingSet& ws, db::Statement& st)
{
    if (Dataset && Dataset->Transaction())
        ws.runnerTrans = Dataset->Transaction();
    st.setTransaction(*ws.runnerTrans);
    if (!ws.runnerTrans->active())
        ws.runnerTrans->start();
}

void TIBSQLObj::DMLHandling(RunState& run, const std::string& statement)
{
    WorkingSet& ws = run.ws;
    db::Statement& st = *ws.work;
    long long rows = 0;
    try {
        BindToDefaultTransaction(ws, st);
        if (Statistics)
            ReadStartMemory();
        const db::StatementType type = st.type();
        const Clock::time_point t0 = Clock::now();
        st.execute();
        const Clock::time_point t1 = Clock::now();
        PlanAndRecords(st, type, stats_.Plan, rows);
        planOwed_.clear();
        stats_.RecordsFetched = rows;
        if (Statistics) {
            stats_.ExecuteTime = DaysBetween(t0, t1);
            stats_.PrepareTime = prepareDays_;
            ReadCounters();
        }
    } catch (const std::exception& e) {
        throw FailedStatement(st, fkDML, e, statement);
    }
    Event(evDML, subNone, rows);
    run.lastChange = run.current;
    st.free();
}

void TIBSQLObj::DDLHandling(RunState& run, const std::string& statement)
{
    WorkingSet& ws = run.ws;
    db::Statement& st = *ws.work;
    try {
        st.setTransaction(*ws.ddlTrans);
        if (!ws.ddlTrans->active())
            ws.ddlTrans->start();
        st.execute();
        if (AutoDDL) {
            // The DDL transaction may be the default one: its commit then also commits the
            // work of the statements before, whose failure it must not take as its own.
            const SplitStatement* work = ws.ddlTrans == ws.runnerTrans ? run.lastChange : nullptr;
            try {
                ws.ddlTrans->commit();
            } catch (const std::exception& e) {
                run.lastChange = nullptr;
                if (work && work != run.current) {
                    try {
                        st.free();
                        if (ws.ddlTrans->active())
                            ws.ddlTrans->rollback();
                    } catch (...) {
                    }
                    throw CommitFailureOfWork(run, e, *work);
                }
                throw;
            }
            if (ws.ddlTrans == ws.runnerTrans)
                run.lastChange = nullptr;
        }
    } catch (const EISQLException&) {
        throw;
    } catch (const std::exception& e) {
        FreeQuietly(st);
        if (AutoDDL && ws.ddlTrans->active()) {
            try {
                ws.ddlTrans->rollback();
            } catch (...) {
            }
        }
        throw EISQLException(fkDDL, ErrorText(e, statement), Subject(statement));
    }
    const DDLKind k = ClassifyDDL(statement);
    Event(k.event, k.sub, run.lastDbName);
    st.free();
}

// SAVEPOINT, RELEASE SAVEPOINT and ROLLBACK TO SAVEPOINT act on the default transaction, as
// the interactive SQL tool runs them; they report no event.
void TIBSQLObj::SavepointHandling(RunState& run, const std::string& statement)
{
    WorkingSet& ws = run.ws;
    db::Statement& st = *ws.work;
    try {
        BindToDefaultTransaction(ws, st);
        st.execute();
    } catch (const std::exception& e) {
        throw FailedStatement(st, fkStatement, e, statement);
    }
    st.free();
}

EISQLException TIBSQLObj::CommitFailureOfWork(const RunState& run, const std::exception& e,
                                              const SplitStatement& work) const
{
    const std::string message = ErrorText(e, work.text) + "\r\nThe failure surfaced at the commit on line " +
                                std::to_string((run.current ? run.current->firstLine : 0) + 1) +
                                "; it belongs to the work done before it, the last statement of which is on line " +
                                std::to_string(work.firstLine + 1);
    return Located(EISQLException(fkCommit, message, Subject(work.text)), ScriptName, work.firstLine + 1, message);
}

void TIBSQLObj::EndTransactions(RunState& run, const std::string& statement, bool commit)
{
    WorkingSet& ws = run.ws;
    try {
        if (Dataset && Dataset->Transaction())
            ws.runnerTrans = Dataset->Transaction();
        if (ws.runnerTrans->active())
            commit ? ws.runnerTrans->commit() : ws.runnerTrans->rollback();
        if (ws.ddlTrans->active())
            commit ? ws.ddlTrans->commit() : ws.ddlTrans->rollback();
        // The classifier holds back the clearing of old record versions no longer than the
        // work it classified.
        if (ws.classifierTrans->active())
            ws.classifierTrans->commit();
    } catch (const std::exception& e) {
        const SplitStatement* work = commit ? run.lastChange : nullptr;
        run.lastChange = nullptr;
        if (!work || work == run.current)
            throw EISQLException(commit ? fkCommit : fkRollback, ErrorText(e, statement), Subject(statement));
        throw CommitFailureOfWork(run, e, *work);
    }
    run.lastChange = nullptr;
    Event(evEndTransaction, subNone, false);
}

// ---------------------------------------------------------------------------------------
// Database statements

// Closing the connection ends every transaction on it. While one of them is active (the
// default and DDL transactions, the dataset's, any other that work runs in), closing is
// refused: nothing is committed or rolled back behind the script's back. The run's own
// classifier transaction only reads.
void TIBSQLObj::RefuseWhileWorkIsOpen(RunState& run, const std::string& name)
{
    const int count = Database->transactionCount();
    for (int i = 0; i < count; ++i) {
        db::Transaction* t = Database->transaction(i);
        if (t && t != run.ws.classifierTrans.get() && t->active())
            throw EISQLException(fkConnect,
                                 std::string(kOpenDatabaseText) +
                                     "\r\nCommit or Rollback the current transaction",
                                 name);
    }
}

void TIBSQLObj::CloseAttachment(RunState& run, const std::string& name)
{
    if (!Database->connected())
        return;
    RefuseWhileWorkIsOpen(run, name);
    run.ws.work.reset();
    run.ws.classifierTrans.reset();
    run.ws.exists = false;
    Database->close();
}

void TIBSQLObj::CreateDatabase(RunState& run, const std::string& statement)
{
    CreateDatabaseParts parts;
    if (!ParseCreateDatabase(statement, parts))
        throw EISQLException(fkParse, "An error occured parsing CREATE statement.", "");
    const std::string name = Shown(parts.name);
    run.lastDbName = name;
    try {
        CloseAttachment(run, name);
        Database->setName(name);
        Database->setDialect(run.dialect);
        Database->setParams({});
        Database->create(parts.clauses);
        NewWorkingSet(run, false);
    } catch (const EISQLException& e) {
        throw EISQLException(fkCreateDatabase, e.what(), name);
    } catch (const std::exception& e) {
        throw EISQLException(fkCreateDatabase, ErrorText(e), name);
    }
    Event(evCreate, subDatabase, name);
}

void TIBSQLObj::Connect(RunState& run, const std::string& statement)
{
    ConnectParts parts;
    if (!ParseConnect(statement, parts))
        throw EISQLException(fkParse, "An error occured parsing CONNECT statement.", "");
    const std::string name = Shown(parts.name);
    run.lastDbName = name;
    try {
        CloseAttachment(run, name);
        Database->setName(name);
        std::vector<std::string> params = std::move(parts.params);
        if (!run.charset.empty() && run.charset != "NONE")
            params.push_back("lc_ctype=" + run.charset);
        Database->setParams(std::move(params));
        Database->addParam("isc_dpb_sql_dialect=" + std::to_string(run.dialect));
        Database->setDialect(run.dialect);
        Database->open();
        NewWorkingSet(run, true);
    } catch (const EISQLException&) {
        throw;
    } catch (const std::exception& e) {
        throw EISQLException(fkConnect, ErrorText(e), name);
    }
    Event(evConnect, subDatabase, name);
}

void TIBSQLObj::DropDatabase(RunState& run, const std::string& statement)
{
    // A failure here reaches the caller as the connection library raised it.
    // The working set stays: later statements of the run use it and fail.
    const std::string name = Database->name();
    if (Database->connected())
        RefuseWhileWorkIsOpen(run, Shown(name));
    Database->drop();
    Event(evDrop, subDatabase, name);
}

} // namespace voriz
