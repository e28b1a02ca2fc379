// TIBSQLObj: the statements that attach, create or drop a database.
#include "isql/ibsqlobj.h"

#include "isql/db_statements.h"
#include "isql/ibsqlobj_detail.h"

namespace voriz {

using namespace ibsqlobj_detail;

namespace {

constexpr const char* kOpenDatabaseText = "Cannot perform operation -- DB is currently open";

} // namespace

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
        throw Caused(EISQLException(fkCreateDatabase, e.what(), name), e);
    } catch (const std::exception& e) {
        throw Caused(EISQLException(fkCreateDatabase, ErrorText(e), name), e);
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
        throw Caused(EISQLException(fkConnect, ErrorText(e), name), e);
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
