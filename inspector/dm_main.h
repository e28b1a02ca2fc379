#pragma once
// TdmMain: the read-only queries of the object inspector over a database's system tables.
//
// Each routine fills a caller-supplied list (passed empty; the routine appends) with rows
// whose fields are joined by the separator "~|". Several routines first add a header row
// with the column captions. The inspector splits the rows again with TakeNextField, which
// trims every field. On a database error a routine reports its catalogue number and the
// error text through the error reporter (by default the numbered message window); the
// rows added before the error stay in the list.
//
// Text: object names passed in are the names as the database holds them (raw bytes of the
// connection's character set, as listed by ListObjectNames); they always travel as bound
// parameters. Rows come back as UTF-8 (database bytes decoded with the code page).
#include <functional>
#include <string>
#include <vector>

#include "common/utility.h"   // kFieldSeparator, TakeNextField

namespace voriz::db {
class Database;
}

namespace voriz {

using RowList = std::vector<std::string>;

// Object kinds of the inspector, by the code the opener sets.
enum ObjectKind {
    kKindDomain = 10,
    kKindTable = 12,
    kKindView = 14,
    kKindProcedure = 16,
    kKindFunction = 18,
    kKindGenerator = 20,
    kKindException = 22,
    kKindFilter = 24,
    kKindRole = 26,
};

// Text of a trigger type code: "BEFORE INSERT", ..., "AFTER DELETE" for 1-6; triggers for
// several actions read e.g. "BEFORE INSERT OR UPDATE"; an unknown code gives its number.
std::string TriggerTypeText(int code);

// SQL dialect in which statements on the connection are parsed: the connection's dialect,
// lowered to the database's own when that is lower.
int DatabaseDialect(db::Database& db);
// A name as a delimited identifier: in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(const std::string& name);

class TdmMain {
public:
    TdmMain();

    // How a routine reports a database error: catalogue number and error text.
    // Default: ShowNumberedMessage.
    std::function<void(int number, const std::string& detail)> onError;

    void ReadCheckConstraintRows(db::Database& db, const std::string& table, RowList& rows);
    void ReadColumnRows(db::Database& db, const std::string& table, RowList& rows);
    void ReadIndexRows(db::Database& db, const std::string& table, RowList& rows);
    void ReadForeignKeyRows(db::Database& db, const std::string& table, RowList& rows);
    void ReadTriggerRows(db::Database& db, const std::string& table, RowList& rows);
    void ReadUniqueConstraintRows(db::Database& db, const std::string& table, RowList& rows);
    void ReadProcedureRows(db::Database& db, const std::string& procedure, RowList& params,
                           RowList& source);
    void ReadProcedureSource(db::Database& db, const std::string& procedure, RowList& source);
    void ReadFunctionRows(db::Database& db, const std::string& function, RowList& args,
                          std::string& moduleName, std::string& entryPoint,
                          std::string& returnText);
    void ReadFilterRows(db::Database& db, RowList& rows);
    void ReadRoleRows(db::Database& db, RowList& rows);
    void ReadExceptionRows(db::Database& db, RowList& rows);
    void ReadGeneratorRows(db::Database& db, bool showSystem, RowList& rows);
    // Current value of a generator (read with increment 0, so it does not move), as text.
    // Errors (db::Error) pass to the caller.
    std::string ReadGeneratorValue(db::Database& db, const std::string& generator);
    void ReadViewRows(db::Database& db, RowList& rows);
    void ReadDomainRows(db::Database& db, bool showSystem, RowList& rows);

private:
    void Report(int number, const std::string& detail);
};

// Process-wide metadata query module (created at start-up).
extern TdmMain* dmMain;

} // namespace voriz
