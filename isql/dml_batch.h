#pragma once
// Runs of plain data changes sent to the server together. Through a server every statement
// run on its own costs round trips (prepare with type, execute, plan and rows affected);
// a run of INSERT, UPDATE and DELETE statements goes instead as one EXECUTE BLOCK that
// executes them in order and returns each one's ROW_COUNT.
//
// A statement goes into a block only when the block cannot change what it does:
//   - its text begins with INSERT INTO, UPDATE or DELETE FROM a table named plainly (or in
//     double quotes in dialect 3), and is not UPDATE OR INSERT;
//   - it has no RETURNING, no ":" or "?" (parameters, variables), no ";" outside quotes
//     and comments (a second statement), no Q'..' literal, no NUL byte, and does not end
//     inside a literal, a quoted name or a comment;
//   - it names nothing a block evaluates otherwise: no time of day (CURRENT_TIME...,
//     CURRENT_DATE, LOCALTIME..., 'NOW', 'TODAY', 'TOMORROW', 'YESTERDAY', anywhere in the
//     text), no variable of procedure language (ROW_COUNT, SQLCODE, GDSCODE, SQLSTATE) and
//     no generator step (GEN_ID, NEXT VALUE FOR), which a block run again after a failure
//     would take twice;
//   - its table is an ordinary or temporary table of the database (no view, external or
//     system table) with no trigger of its own (a trigger may take the time of day, step a
//     generator or write elsewhere), no system trigger or column default that takes the
//     time of day, and no foreign key of another table that cascades its changes.
// Tables are looked up once in the catalogue and remembered until Forget().
//
// A block is undone by the server as a whole when any of its statements fails; the caller
// then runs the statements one by one, so that the failure is that of per-statement
// execution.
#include "db/db.h"
#include "isql/splitter.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// What a statement's text says about its place in a block.
struct DmlShape {
    bool batchable = false;
    std::string table;     // the table as the catalogue names it
    int contexts = 0;      // estimate of the block contexts it takes
};

DmlShape ShapeOfDml(std::string_view statement, int dialect);

// The statement begins with INSERT, UPDATE or DELETE (it changes no catalogue).
bool DmlHead(std::string_view statement);

class TDmlBatcher {
public:
    // Largest block: statements, bytes of text, contexts (the server allows 256).
    static constexpr std::size_t kMaxStatements = 120;
    static constexpr std::size_t kMaxText = 60000;
    static constexpr int kMaxContexts = 240;

    explicit TDmlBatcher(db::Database& db) : db_(db) {}

    // Number of statements from first on that go into one block, followed by a statement
    // of the same kind that the caller runs on its own; 0 when fewer than two would. alone
    // marks statements that must run on their own. Tables are looked up in catalogue (a
    // read-committed transaction, started when needed).
    std::size_t Gather(const std::vector<SplitStatement>& statements, std::size_t first,
                       const std::vector<char>& alone, db::Transaction& catalogue);

    // Runs statements [first, first + count) as one block in trans (active). True with
    // rows[k] the rows affected by each; false when the block failed (nothing of it stays).
    bool Run(const std::vector<SplitStatement>& statements, std::size_t first, std::size_t count,
             db::Transaction& trans, std::vector<long long>& rows);

    // The catalogue may have changed: tables are looked up again.
    void Forget() { tables_.clear(); }

    // The block text for the statements (exposed for tests).
    static std::string BlockText(const std::vector<SplitStatement>& statements, std::size_t first,
                                 std::size_t count);

private:
    bool TableFits(const std::string& table, db::Transaction& catalogue);

    db::Database& db_;
    std::map<std::string, bool> tables_;
    std::size_t maxStatements_ = kMaxStatements;
};

} // namespace voriz
