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
};

SrcCol ColOf(db::Field f);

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

    // True when the row's value of column c is bound as the typed value (raw bytes).
    bool UsesRaw(std::size_t c) const { return binds_[c] == Bind::Raw; }

    // Takes the row (values are swapped out). May execute rows, this one or earlier ones,
    // and throws RowFailure for the first that fails.
    void Add(std::vector<CellValue>& values, int row, std::string&& line);

    // Executes every row added so far.
    void Flush();

    // After a failure elsewhere: waits for the batch in flight and forgets the rows not
    // yet executed, so that the transaction may be ended.
    void Abandon();

private:
    enum class Bind { Text, Bytes, Raw };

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

} // namespace voriz
