/*
 * Registers both transactions in the database's list and hands their indexes to the interpreter,
 * whose Dataset pointer aims at the member filled just before.
 */
#include "isql/script_session.h"

#include "db/db.h"
#include "platform/settings.h"

namespace voriz {

ScriptSession::ScriptSession(db::Database& database)
{
    database.newTransaction({}, &ddlIndex);
    dataset = TScriptDataset(database, database.newTransaction({}, &defaultIndex));
    sql.Database = &database;
    sql.Dataset = &dataset;
    sql.DefaultTransIDX = defaultIndex;
    sql.DDLTransIDX = ddlIndex;
    sql.AutoDDL = true;
    sql.Statistics = true;
    sql.BatchDML = AppSettings().isqlBatchDML;
}

} // namespace voriz
