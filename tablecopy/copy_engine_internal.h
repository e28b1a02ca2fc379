#pragma once
// Shared by the copy engine's files only: column kinds, row failures, error texts, the writer.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/db.h"
#include "tablecopy/copy_engine.h"
#include "tablecopy/row_render.h"

namespace voriz {
namespace copy_detail {

// How a value of a column is read from the source: character values as their text,
// binary values as their bytes, all others (numbers, dates, times, floating values) as a
// typed value and, where needed, its text form.
enum class SrcKind { Text, Binary, Typed };

struct SrcCol {
    SrcKind kind = SrcKind::Text;
    int sqlType = 0;
    int scale = 0;
    int subType = 0;
    int length = 0;    // bytes (CHAR: with its padding)
    int charset = 0;   // character values and text blobs (0 NONE, 1 OCTETS)
};

SrcCol ColOf(db::Field f);

// How the direct copy binds a column's values to the target's INSERT (see DirectWriter).
enum class Bind { Text, Bytes, Raw };

// The declaration of a typed value in a block ("numeric(18,2)", "date"); empty for a type
// that is not a plain typed value.
std::string TypeDeclaration(int sqlType, int scale);

struct RowFailure {
    int row;
    db::Error error;
};

// An error's text for a message box: for a database error a Japanese line that says what
// failed, then the library's text (UTF-8 unless it quotes code page bytes of a value).
std::string ErrorShown(const std::exception& e);

} // namespace copy_detail

// ---------------------------------------------------------------------------------------
// Direct copy writer: executes the rows on the target. The INSERT of the table is prepared
// once with one parameter per column, and each row's values are bound to it:
//   - a character value as the text of the INSERT (trimmed; NULL where the INSERT text has
//     null), which the server converts to the column's type exactly as the quoted literal;
//   - a binary value as its bytes (the X'..' literal of the INSERT text);
//   - a number, date, time or floating value whose target column has the same type and
//     scale as the source column as the value itself: the server would read the text of
//     the INSERT back into this very value, so the result is the same without the round
//     trip through text; into a column of another type it goes as its text.
//
// Through a server, rows are gathered in batches, and a full batch goes in one EXECUTE
// BLOCK round trip, on the writer's own thread while the run reads the next rows from the
// source: the two databases are separate attachments, and the target's statements and
// transaction are touched by one thread at a time (the run waits for the batch in flight
// before it executes, commits or rolls back anything itself). Embedded there are no round
// trips to save, and the engine gains nothing from a second thread, so every row is
// executed as soon as it is read. A block that fails is undone by the server as one
// statement and its rows are run again one by one, so the failing row, its error and the
// rows before it come out as with one statement per row. Output lines of a batch are
// emitted when it has run, up to the failing row.

class CopyEngine::DirectWriter {
public:
    struct Pending {
        std::vector<CellValue> values;
        int row = 0;
        std::string line;   // output line of the row
    };

    // batchRows 1: every row executed at once on the run's thread.
    DirectWriter(CopyEngine& e, const std::string& sqlTable, const std::vector<std::string>& cols,
                 const std::vector<copy_detail::SrcCol>& src, int batchRows);
    ~DirectWriter();

    using Bind = copy_detail::Bind;

    // True when the row's value of column c is bound as the typed value (raw bytes).
    bool UsesRaw(std::size_t c) const { return binds_[c] == Bind::Raw; }
    // How the values of column c are bound, and the target's parameter for them; false
    // when the INSERT could not be prepared.
    bool Prepared() const { return !prepareError_; }
    Bind BindOf(std::size_t c) const { return binds_[c]; }
    const db::Param& TargetParam(std::size_t c) const { return params_[c]; }

    // Takes the row (values are swapped out). May execute rows, this one or earlier ones,
    // and throws RowFailure for the first that fails.
    void Add(std::vector<CellValue>& values, int row, std::string&& line);

    // Executes every row added so far.
    void Flush();

    // After a failure elsewhere: waits for the batch in flight and forgets the rows not
    // yet executed, so that the transaction may be ended.
    void Abandon();

private:
    struct Batch {
        std::vector<Pending> rows;
        std::size_t used = 0;
        // Outcome: the first row that failed, with its error (or another exception).
        std::size_t failedAt = 0;
        bool failed = false;
        std::unique_ptr<db::Error> error;
        std::exception_ptr other;
    };

    void Prepare();
    bool BatchFits(const std::vector<CellValue>& v) const;
    void BindValue(db::Param& p, std::size_t c, const CellValue& v);
    void ExecRow(const Pending& p);
    // One row at once, on the run's thread.
    void ExecSingle(Pending& p);
    bool PrepareBlock();
    // Runs a full batch; on the writer's thread.
    void RunBatch(Batch& b) noexcept;
    // Hands the batch being filled to the writer's thread (after the one in flight has run).
    void Submit();
    // Waits for the batch in flight, emits the output lines of its rows that ran and
    // throws the failure of its failing row.
    void Collect();
    void Wait();
    void Work();

    CopyEngine& e_;
    std::string table_;
    std::vector<std::string> cols_;
    std::vector<copy_detail::SrcCol> src_;
    int batchRows_;
    std::unique_ptr<db::Error> prepareError_;
    std::unique_ptr<db::Statement> single_;
    std::unique_ptr<db::Statement> block_;
    bool blockFailed_ = false;
    std::vector<Bind> binds_;
    std::vector<std::string> declared_;
    std::vector<std::size_t> limits_;
    std::vector<db::Param> params_;
    std::vector<db::Param> blockParams_;

    // Two batches: one being filled by the run, one in flight on the writer's thread.
    Batch batches_[2];
    int fill_ = 0;
    bool inFlight_ = false;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Batch* job_ = nullptr;   // guarded by mutex_
    bool stop_ = false;      // guarded by mutex_
};

// ---------------------------------------------------------------------------------------
// Direct copy inside the server. Where the target's server can open the source itself (both
// databases behind the same server, or both opened embedded by this process, whose engine is
// then the server), the rows need not come through the program at all: one EXECUTE BLOCK on
// the target reads the source with EXECUTE STATEMENT ... ON EXTERNAL DATA SOURCE and inserts
// every row, in the table's transaction, as the rows would have arrived through the program:
//   - a typed value bound as it is (see DirectWriter) is the block's variable of the same
//     type, and a binary value (CHARACTER SET OCTETS, BLOB SUB_TYPE 0) its bytes;
//   - a character value is trimmed of the bytes of code 32 or less at both ends and is NULL
//     when nothing is left. The block tests the first and the last byte of each text (the
//     cheapest tests the server has: every row pays for them), and only a text that needs
//     it is trimmed (TRIM, then byte by byte);
//   - the text never leaves character set NONE: its bytes are not converted on the way.
// Only columns for which that holds are copied this way; a table with any other column (a
// typed value into a column of another type, a text of another character set, ...) goes
// through the program. So do tables the run writes output lines for, and tables larger than
// the commit-retaining limit (whose rows a cancel partly keeps).
//
// The block returns the number of rows copied every kStep rows, so the run shows progress and
// notices a cancel (which rolls the table back as ever). When the block fails
// (a row that the target refuses, a source the server cannot open), it is undone to a
// savepoint taken before it and the table is copied through the program, which stops at the
// same row with the message of that row's own INSERT. So does a table with a text that has
// more than kEdge control bytes at an end (the block gives it up).

namespace copy_detail {

// The name under which the target's side opens the source, or "" when it cannot.
std::string ServerSideSource(const std::string& sourceName, const std::string& targetName);

} // namespace copy_detail

class CopyEngine::ServerCopy {
public:
    static constexpr int kStep = 2048;   // rows between two progress rows (a power of two)
    static constexpr int kEdge = 64;     // control bytes at an end of a text the block trims

    // The block for the table, if every column can be copied inside the server; Usable()
    // tells. The writer has prepared the INSERT and chosen each column's binding.
    ServerCopy(CopyEngine& e, const std::string& source, const std::string& sqlTable,
               const std::vector<std::string>& cols, const std::vector<copy_detail::SrcCol>& src,
               const DirectWriter& writer);
    bool Usable() const { return !block_.empty(); }
    const std::string& Block() const { return block_; }

    // Starts the copy and waits for the first progress row. False when the server refused
    // or failed it: nothing of it is left in the target.
    bool Start();
    // Waits for the next progress row. False when the copy has ended (Finished()) or failed
    // (undone, as for Start).
    bool Next();
    // Rows copied so far (as of the last progress row).
    std::int64_t Rows() const { return rows_; }
    bool Finished() const { return finished_; }
    // Stops the copy and undoes what it wrote.
    void Undo();
    // Stops the copy; what it wrote goes with the table's transaction.
    void Close() { statement_.reset(); }

private:
    // Takes the progress row fetched: false when the block gave the table up (undone).
    bool Took();
    void Failed();

    CopyEngine& e_;
    std::string block_;
    std::unique_ptr<db::Statement> statement_;
    bool savepoint_ = false;
    std::int64_t rows_ = 0;
    bool finished_ = false;
};

} // namespace voriz
