// TIBSQLObj: the statements sent to the server, classified by the type the server reports
// after a prepare and handled as a query, a data change, DDL, a savepoint or the end of the
// transactions; and runs of data changes sent as one block.
#include "isql/ibsqlobj.h"

#include "common/interfaces.h"
#include "isql/db_statements.h"
#include "isql/failure_place.h"
#include "isql/ibsqlobj_detail.h"
#include "isql/isql_commands.h"

#include <utility>

namespace voriz {

using namespace ibsqlobj_detail;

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

// Statements [first, first + count) as one block. Every statement of it that completed is
// reported as DML handling reports it, with the window messages and the progress call
// between statements that a run of one statement at a time makes (those of the first
// statement came before the block); a statement of it that failed ends the run with its
// failure as DML handling gives it, running pointing at it. False when the server did not
// take the block: none of it ran.
bool TIBSQLObj::RunBatch(RunState& run, const std::vector<SplitStatement>& statements, std::size_t first,
                         std::size_t count, std::size_t& running)
{
    WorkingSet& ws = run.ws;
    TDmlBatcher::BlockRun block;
    const Clock::time_point t0 = Clock::now();
    try {
        if (Dataset && Dataset->Transaction())
            ws.runnerTrans = Dataset->Transaction();
        // Prepared where a statement run on its own is classified, so that it sees the same
        // metadata; executed in the statement runner's transaction.
        if (!ws.classifierTrans->active())
            ws.classifierTrans->start();
        block = run.batcher->Run(statements, first, count, *ws.classifierTrans, *ws.runnerTrans);
        if (!block.prepared)
            return false;
    } catch (const std::exception& e) {
        throw Caused(EISQLException(fkDML, ErrorText(e), Subject(statements[first].text)), e);
    }
    const Clock::time_point t1 = Clock::now();
    const std::size_t done = block.rows.size();
    // None of these statements is measured: the statement after the block takes the record.
    if (Statistics) {
        countersOwed_ = true;
        stats_.ExecuteTime = DaysBetween(t0, t1) / static_cast<double>(done + (block.failure ? 1 : 0));
    }
    batched_ += done;
    if (done > 0) {
        stats_.RecordsFetched = block.rows.back();
        planOwed_ = statements[first + done - 1].text;
        run.lastChange = &statements[first + done - 1];
    }
    auto between = [this] {
        if (EventPump)
            EventPump->ProcessEvents();
        if (OnQueryProgress)
            OnQueryProgress(this);
    };
    for (std::size_t k = 0; k < done; ++k) {
        if (k > 0)
            between();
        Event(evDML, subNone, block.rows[k]);
    }
    if (block.failure) {
        if (done > 0)
            between();
        const std::string& failed = statements[first + done].text;
        running = first + done;
        run.current = &statements[running];
        throw EISQLException(fkDML, ErrorText(*block.failure, failed), Subject(failed));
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

void TIBSQLObj::ServerStatement(RunState& run, const std::string& statement)
{
    const DatabaseStatement dbs = DatabaseStatementOf(statement);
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
        throw Caused(EISQLException(fkDDL, ErrorText(e, statement), Subject(statement)), e);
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
    return Located(Caused(EISQLException(fkCommit, message, Subject(work.text)), e), ScriptName, work.firstLine + 1,
                   message);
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
            throw Caused(EISQLException(commit ? fkCommit : fkRollback, ErrorText(e, statement), Subject(statement)), e);
        throw CommitFailureOfWork(run, e, *work);
    }
    run.lastChange = nullptr;
    Event(evEndTransaction, subNone, false);
}

} // namespace voriz
