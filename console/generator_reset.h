#pragma once
// The generator reset step: sets the five key generators of the suite to the highest key in
// use in their tables, on the connection, transaction and statements it is given.
#include <string>

#include "common/interfaces.h"
#include "db/db.h"

namespace voriz {

class GeneratorReset {
public:
    GeneratorReset(ILogSink& log, db::Database& database, db::Transaction& transaction,
                   db::Statement& select, db::Statement& exec)
        : log_(log), db_(database), tr_(transaction), select_(select), exec_(exec) {}
    // False when the database file is missing; true otherwise (also after a database error,
    // which is logged). Errors opening the connection, and errors that are not database
    // errors, travel out (the connection is closed first).
    bool Run(const std::string& databasePath);
    // One row: "SET GENERATOR <generator> TO <max of key>", executed and logged.
    void SetGeneratorToMax(const std::string& table, const std::string& key,
                           const std::string& generator);

private:
    ILogSink& log_;
    db::Database& db_;
    db::Transaction& tr_;
    db::Statement& select_;
    db::Statement& exec_;
};

} // namespace voriz
