#pragma once
// The interpreter on an attached database as voriz-isql runs a script, the way the update
// console does: a DDL transaction, then the default transaction with the dataset that shows
// SELECT-like statements, AutoDDL and statistics on, blocks of data changes as the settings
// say. The caller sets the script (sql.Query) and its handlers, then runs sql.RunScript().
#include "isql/ibsqlobj.h"
#include "isql/script_dataset.h"

namespace voriz {

namespace db {
class Database;
}

struct ScriptSession {
    explicit ScriptSession(db::Database& database);
    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    int ddlIndex = 0;       // the DDL transaction's index in the database's list
    int defaultIndex = 0;   // the default transaction's
    TScriptDataset dataset;
    TIBSQLObj sql;          // points to dataset: the session never moves
};

} // namespace voriz
