#pragma once
// What the source files of TIBSQLObj share, and no other file includes: the working objects
// of a run, the state of one run, and the wording of a failure of a statement.
#include "common/db_failure.h"
#include "db/db.h"
#include "isql/ibsqlobj.h"
#include "isql/dml_batch.h"
#include "isql/masking.h"
#include "isql/splitter.h"
#include "isql/text_ops.h"
#include "platform/codepage.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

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

namespace ibsqlobj_detail {

inline std::string Shown(std::string_view bytes)
{
    return ToUtf8Lossy(bytes);
}

// Statement text fit to show as a failure subject: passwords masked, cut to a readable
// length, UTF-8.
inline std::string Subject(std::string_view statement)
{
    return ShownStatement(statement);
}

inline std::string ErrorText(const std::exception& e)
{
    return Shown(e.what());
}

// A failure's text about a statement: a password of the statement that the server echoes
// ("Token unknown ... secret") is masked.
inline std::string ErrorText(const std::exception& e, std::string_view statement)
{
    std::vector<std::string> secrets;
    MaskSecrets(statement, &secrets);
    return Shown(secrets.empty() ? std::string(e.what()) : MaskTokens(e.what(), secrets));
}

// The failure with its first line for the operator taken from what caused it: a database
// error's own words, or the lead of an interpreter failure it passes on.
inline EISQLException Caused(EISQLException x, const std::exception& cause)
{
    if (const auto* db = dynamic_cast<const db::Error*>(&cause))
        x.Lead = DbFailureFirstLine(*db);
    else if (const auto* inner = dynamic_cast<const EISQLException*>(&cause))
        x.Lead = inner->Lead;
    return x;
}

using Clock = std::chrono::steady_clock;

inline double DaysBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count() / 86400.0;
}

inline void FreeQuietly(db::Statement& st)
{
    try {
        st.free();
    } catch (...) {
    }
}

// The failure of a statement run through st: its handle released, the server's text.
inline EISQLException FailedStatement(db::Statement& st, TFailureKind kind, const std::exception& e,
                                      const std::string& statement)
{
    FreeQuietly(st);
    return Caused(EISQLException(kind, ErrorText(e, statement), Subject(statement)), e);
}

} // namespace ibsqlobj_detail

} // namespace voriz
