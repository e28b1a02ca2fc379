#pragma once
// Runs of plain data changes sent to the database together. Every statement run on its own
// is prepared anew and costs round trips through a server (prepare with type, execute, plan
// and rows affected); a run of INSERT, UPDATE and DELETE statements goes instead as one
// EXECUTE BLOCK that executes them in order and returns one row with each one's ROW_COUNT
// as it completes, and a block of the same statements with other values is prepared once
// (below), embedded too.
//
// Every statement of a block runs under a savepoint of its own, as it does alone: one that
// fails leaves nothing of itself, the statements before it stay done, and none after it
// runs. The rows fetched before the failure tell which statement failed, and its failure is
// the one it gives alone (the server's line naming the place in the block taken off). So a
// block runs every statement exactly once, as the statements one by one do: a generator
// step, a trigger's work, an autonomous transaction happen as often as alone, also when a
// statement fails.
//
// What a block still changes is that the statements are one statement to the server: the
// time of day of CURRENT_TIMESTAMP and its kin is read once for all of them, and the
// monitoring tables show the block. A statement goes into a block only when neither can
// change what it does, judged from an allow-list of what it may contain and reach:
//   - its text begins with INSERT INTO, UPDATE or DELETE FROM a table named plainly (or in
//     double quotes in dialect 3), and is not UPDATE OR INSERT;
//   - it has no RETURNING, no ":" or "?" (parameters, variables), no ";" outside quotes
//     and comments (a second statement), no Q'..' literal, no NUL byte, no ROW_COUNT,
//     SQLCODE, GDSCODE or SQLSTATE (the block's own), and does not end inside a literal, a
//     quoted name or a comment;
//   - it names no time of day anywhere in its text (CURRENT_TIME..., CURRENT_DATE,
//     LOCALTIME..., 'NOW', 'TODAY', 'TOMORROW', 'YESTERDAY');
//   - every other word is a keyword of plain data changes and queries, a built-in function
//     whose value depends on its arguments alone (none that a function of the database of
//     the same name replaces), a generator's next value (GEN_ID (G, n), NEXT VALUE FOR G),
//     a table it reaches, a name it gives one, or a column of one: no stored function or
//     procedure, no UDF, no view, no context variable;
//   - every table it reaches is an ordinary or temporary table of the database (no view,
//     external or system table) whose computed columns read only the row, whose defaults
//     are constants or the user, whose domain checks are plain expressions of the value,
//     and whose active triggers and CHECK constraints, and the cascades of foreign keys
//     that refer to it, name no time of day, no monitoring table, no EXECUTE STATEMENT, no
//     procedure, function, package or domain, and of the tables only ones that fit the
//     same way;
//   - no statement of the block may change a table (itself, through a trigger or a cascade)
//     that a CHECK constraint run by another statement of the block reads.
//
// The names of tables, functions, procedures, generators, packages and domains are read from
// the catalogue once, each table's columns, triggers and defaults when a statement first
// reaches it; Forget() after anything that may change the catalogue.
//
// The plain values of a block's statements go to the server as its input parameters, so that
// a block of the same statements with other values is prepared once and executed again:
// only a literal that stands alone where its type cannot matter (an item of INSERT ...
// VALUES, the value of UPDATE ... SET col =, the right side of col = in a search condition),
// declared with the type the literal itself has (text in the connection's character set,
// INTEGER, BIGINT or NUMERIC of its scale), and a text only where the server cannot refuse
// it as a parameter (the block never fails on its input). Everything else stays in the text.
//
// A block is prepared where a statement run on its own is classified (it sees the same
// metadata) and executed in the default transaction. Prepared blocks are kept only while
// nothing but blocks and the data changes between them run (Release()), so that no prepared
// statement holds a table that a later statement alters or drops. A block the server does
// not prepare has not run: the caller runs its statements one by one.
#include "db/db.h"
#include "isql/dml_text.h"
#include "isql/splitter.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace voriz {

// A literal of a statement that a block takes as an input parameter.
struct BlockValue {
    std::size_t begin = 0, end = 0;   // its bytes in the statement's text
    bool text = false;                // a quoted literal (else an exact number)
    std::string bytes;                // text: its value
    int64_t number = 0;               // number: its value with the point taken out
    int scale = 0;                    // number: digits after the point
    int width = 0;                    // text: declared length in characters
};

// A statement as a block holds it: its values taken out, and a key that is equal for two
// statements exactly when they differ only in those values.
struct BlockForm {
    std::vector<BlockValue> values;
    std::string key;
};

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
    // read-committed transaction, started when needed). Where the kind of statement changes
    // in the block's second half the block may end there, at a place that depends on the
    // statements only, so that a script that repeats a pattern repeats its blocks.
    std::size_t Gather(const std::vector<SplitStatement>& statements, std::size_t first,
                       const std::vector<char>& alone, db::Transaction& catalogue);

    // What became of a block.
    struct BlockRun {
        bool prepared = false;          // false: the server did not take it; none of it ran
        std::vector<long long> rows;    // rows affected by each statement that completed
        // The failure of the statement after those (rows.size()), as it gives it alone; the
        // statements after it did not run.
        std::optional<db::Error> failure;
    };

    // Runs statements [first, first + count) as one block: prepared in prepareIn (active),
    // then executed in runIn, which is started only when the prepare succeeded.
    BlockRun Run(const std::vector<SplitStatement>& statements, std::size_t first, std::size_t count,
                 db::Transaction& prepareIn, db::Transaction& runIn);

    using Names = dml::Names;

    // The statement may go into a block (see above); shape receives what its text says.
    // The catalogue is read in catalogue (started when needed).
    bool Fits(std::string_view statement, DmlShape& shape, db::Transaction& catalogue);

    // The catalogue may have changed: it is read again.
    void Forget()
    {
        namesRead_ = false;
        relations_.clear();
        functions_.clear();
        procedures_.clear();
        generators_.clear();
        others_.clear();
        tables_.clear();
        charset_.clear();
        forms_.clear();
        Release();
    }

    // Frees the prepared blocks it keeps: before anything but a data change that a block
    // could hold runs.
    void Release() { prepared_.clear(); }

    // The statement's form in a block (its values found with what the catalogue says of the
    // columns they go to).
    BlockForm FormOf(std::string_view statement, db::Transaction& catalogue);

    // The block text for the statements (exposed for tests): with forms, their values are
    // the block's input parameters, in order.
    static std::string BlockText(const std::vector<SplitStatement>& statements, std::size_t first,
                                 std::size_t count, const std::vector<BlockForm>* forms = nullptr,
                                 std::string_view charset = {});

private:
    struct TableFacts {
        bool fits = false;
        Names columns;
        // The tables a change of this one may change (itself, what its triggers name, what
        // the cascades of foreign keys reach), and those that the CHECK constraints run by
        // such a change read: a block never holds a statement that may change what a CHECK
        // of another of its statements reads.
        Names writes, reads;
        // Declared length in characters of each column, 0 for one that holds no text; and
        // the columns in their order.
        std::map<std::string, int, std::less<>> textLength;
        std::vector<std::string> ordered;
    };
    struct Prepared {
        std::string text;
        std::unique_ptr<db::Statement> statement;
        unsigned long long used = 0;
    };
    static constexpr std::size_t kKeptBlocks = 8;
    bool ReadNames(db::Transaction& catalogue);
    TableFacts ReadTable(const std::string& table, db::Transaction& catalogue);
    const TableFacts& Table(const std::string& table, db::Transaction& catalogue);
    bool PlainCheck(std::string_view source, const Names& names) const;
    bool PlainExpression(std::string_view source, const Names& columns) const;

    db::Database& db_;
    bool namesRead_ = false;
    bool namesUsable_ = false;
    Names relations_, functions_, procedures_, generators_;
    Names others_;   // packages and domains: kept out of what a trigger may name
    std::map<std::string, TableFacts, std::less<>> tables_;
    Names reading_;   // tables whose facts are being read
    std::size_t maxStatements_ = kMaxStatements;
    // The connection's character set and its bytes per character (empty: unknown, texts
    // stay in the statements).
    std::string charset_;
    int charBytes_ = 0;
    // Forms of the statements the last Gather looked at, from formsFirst_ on.
    std::vector<BlockForm> forms_;
    std::size_t formsFirst_ = 0;
    std::vector<Prepared> prepared_;
    unsigned long long uses_ = 0;
    // Statements [textFitFrom_, textFitTo_) of the list at textFitOf_ whose text alone lets
    // them into a block in dialect textFitDialect_: the next Gather looks at most of them again.
    const SplitStatement* textFitOf_ = nullptr;
    std::size_t textFitFrom_ = 0, textFitTo_ = 0;
    int textFitDialect_ = 0;
};

// A failure's message without the line the server adds for the place in a block
// ("At block line: 7, col: 1"), when that is its last line.
std::string WithoutBlockPlace(const std::string& message);

} // namespace voriz
