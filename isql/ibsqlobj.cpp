// TIBSQLObj: the run of a script (its split, the checks before anything runs, the
// statements in order), the working objects of a run, the interactive-SQL commands and
// nested scripts.
#include "isql/ibsqlobj.h"

#include "common/interfaces.h"
#include "isql/debug_file.h"
#include "isql/failure_place.h"
#include "isql/ibsqlobj_detail.h"
#include "isql/isql_commands.h"
#include "isql/isql_split.h"
#include "isql/isql_settings.h"
#include "isql/script_checks.h"
#include "platform/fileops.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace voriz {

using namespace ibsqlobj_detail;

namespace {

// The classifier only prepares statements to learn their type. It reads committed
// metadata, as a transaction started afresh for every statement would, and writes nothing,
// so one such transaction serves the work up to the script's next COMMIT or ROLLBACK (as the
// interactive SQL tool's own transaction does). It is nevertheless started read-write: the
// prepares read the system tables that DDL statements change, and a read-only transaction
// cannot clear the old record versions it meets there; the server then hands them to its
// background collector, which writes the pages again (a script of DDL statements wrote 12 %
// more pages than with the tool).
const std::vector<std::string> kClassifierParams = {"read_committed", "rec_version", "write"};

std::string UnsupportedText(const std::string& command)
{
    return "\"" + command + "\" is an isql command that this program does not carry out (it changes what the "
           "statements after it do); the script is refused before any statement runs";
}

} // namespace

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
        throw std::runtime_error(std::string("Cannot create file \"") + kDebugFile + "\". " + SystemErrorTextC(err));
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
            throw Caused(EISQLException(fkSetup, ErrorText(e), ""), e);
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
                    if (RunBatch(run, found, i, n, running)) {
                        i += n - 1;
                        afterBlock = i + 1;
                        continue;
                    }
                    // The server did not take the block (none of it ran): its statements run
                    // one by one.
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
        throw Caused(EISQLException(fkStatistics, ErrorText(e), ""), e);
    }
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
    case icInput:
        NestedRun(run, InputFileOf(statement, ScriptName));
        return;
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
                throw Caused(EISQLException(fkDialect, ErrorText(e), std::to_string(cmd.dialect)), e);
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

void TIBSQLObj::NestedRun(RunState& run, const InputFile& input)
{
    const std::string& name = input.written;
    std::vector<std::string> lines;
    int err = 0;
    std::string lineBreak;
    if (name.empty() || !ReadScriptFile(input.path, lines, err, &lineBreak)) {
        if (err == 0)
            err = ENOENT;
        const std::string why = SystemErrorTextC(err);
        EISQLException failure(kIsqlFileError, fkInputFile, "Cannot open file \"" + name + "\". " + why, name);
        failure.Lead = "スクリプトファイル「" + name + "」を開けません。";
        throw failure;
    }
    // A file already open in the chain of INPUTs, or a chain deeper than the bound, would
    // run until the stack gives out.
    const std::string identity = ScriptFileIdentity(input.path);
    int depth = 0;
    for (const TIBSQLObj* o = this; o; o = o->owner_) {
        if (!o->sourceFile_.empty() && o->sourceFile_ == identity)
            throw EISQLException(kIsqlFileError, fkInputFile,
                                 "INPUT of \"" + name + "\" refused: the file is already being run by the INPUT that led here",
                                 name);
        ++depth;
    }
    if (depth > kMaxInputDepth)
        throw EISQLException(kIsqlFileError, fkInputFile,
                             "INPUT of \"" + name + "\" refused: INPUT files nest " + std::to_string(kMaxInputDepth) +
                                 " deep at most",
                             name);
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
    child->ScriptName = input.path;
    child->LineBreak = lineBreak;
    child->RunScript();
    // The nested interpreter goes with this statement.
}

} // namespace voriz
