#pragma once
// The table copy engine: two database connections (source in dialect 1, target in
// dialect 3), their table and field lists, the ticked tables, and the copy run in its three
// modes (direct copy, INSERT text, CSV text) with the bank and branch master merge.
// It knows no widget: the table copy window (TfrmSwapMain) and the command line voriz-copy
// wire it to their controls through ICopyView.
//
// Names in the lists are the bytes the catalogue gives (code page, untrimmed, with the
// padding blanks), so that a saved check list keeps its format. The padding means nothing:
// a name is compared without surrounding blanks wherever it is matched against a text.
// Texts for the log and the message boxes are UTF-8.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "common/prompter.h"
#include "db/db.h"
#include "tablecopy/row_render.h"

namespace voriz {

enum class CopyMode { DbCommit, Insert, Csv };

// How the last run ended: which tables (or merges) failed and why, and whether the operator
// cancelled it. A caller that must know that every table arrived reads this, not the log.
struct CopyOutcome {
    struct Failure {
        std::string name;     // table name (code page, trimmed)
        std::string reason;   // UTF-8
    };
    bool ran = false;                 // the tables were processed (checks and question passed)
    bool cancelled = false;
    std::string cancelledTable;       // the table the cancel stopped (code page, trimmed)
    std::int64_t rowsLeftIn = 0;      // rows of that table that stay committed in the target
    // Direct copy: the tables that arrived whole before the cancel (name, rows); they stay.
    std::vector<std::pair<std::string, std::int64_t>> copied;
    std::vector<Failure> failures;
    bool Complete() const { return ran && !cancelled && failures.empty(); }
};

// The control that gets the focus when a check before a run fails.
enum class CopyFocus { None, DataBase1, DataBase2, MemoFlag, TableList1 };

// What the engine shows. Every method has an empty default.
class ICopyView {
public:
    virtual ~ICopyView() = default;
    // After a connection opened (open = true) or closed.
    virtual void ConnectionChanged(int side, bool open) {}
    // The table list (side 1 source, 2 target) was filled or emptied.
    virtual void TableListChanged(int side) {}
    virtual void FieldListChanged(int side) {}
    // Ticks of the source list changed (all at once).
    virtual void TicksChanged() {}
    // The selected entry of a list changed (side 1 or 2).
    virtual void SelectionChanged(int side) {}
    // Progress labels (UTF-8) and bars. Called at a bounded rate during a run, and always
    // with the final state of a table or run.
    virtual void ShowProgress(const std::string& label, const std::string& remaining,
                              int allMax, int allPos, int recordMax, int recordPos) {}
    // One output line (code page bytes; may hold line breaks).
    virtual void OutputLine(const std::string& bytes) {}
    virtual void ClearOutput() {}
    virtual void ControlsEnabled(bool enabled) {}
    virtual void Focus(CopyFocus target) {}
    // Lets pending window messages run (once per row, table and list entry).
    virtual void ProcessEvents() {}
    // A table of the run (or of the merge) has ended: its name (code page, trimmed), the
    // rows processed, the milliseconds it took, and whether it failed.
    virtual void TableDone(const std::string& name, std::int64_t rows, std::uint32_t ms,
                           bool failed) {}
    // Parent and caption of the message boxes.
    virtual WindowRef DialogParent() { return nullptr; }
};

class CopyEngine {
public:
    // Fixed texts of the tool.
    static const char* const kCaption;  // "データベース間テーブルコピーツール"

    explicit CopyEngine(ILogSink* log = nullptr, ICopyView* view = nullptr);
    ~CopyEngine();
    CopyEngine(const CopyEngine&) = delete;
    CopyEngine& operator=(const CopyEngine&) = delete;

    void SetLog(ILogSink* log) { log_ = log; }
    void SetView(ICopyView* view) { view_ = view ? view : &nullView_; }

    // ---- window fields ------------------------------------------------------------------
    // Set from the window's thread while the run goes on (the run may be on another).
    std::atomic<bool> CancelRequested = false;
    // True while the cancel question is put to the operator: a table is not committed
    // before the answer, so that a cancel answered after its last row was read still
    // rolls it back.
    std::atomic<bool> CancelAsked = false;
    bool SkipConfirmation = false;
    std::int32_t RowsDone = 0;
    bool MergeBankMasters = false;
    CopyMode Mode = CopyMode::Insert;
    std::atomic<bool> MemoFlag = false;   // "ログ出力する"

    // ---- connections --------------------------------------------------------------------
    // The text of the file edit of a side (UTF-8; trimmed when a toggle uses it).
    void SetDatabaseText(int side, const std::string& text);
    const std::string& DatabaseText(int side) const;
    // Reverses the connection state of a side (opens it and fills its table list, or
    // closes it). Opening errors (db::Error) are raised; the connection then stays closed.
    void ToggleConnection(int side);
    bool Connected(int side) const;
    // Closes both connections (source first).
    void CloseAll();

    // ---- lists --------------------------------------------------------------------------
    const std::vector<std::string>& Tables(int side) const;
    const std::vector<std::string>& Fields(int side) const;
    bool Ticked(int index) const;
    void SetTicked(int index, bool ticked);   // no view notification (the view asked)
    int TickedCount() const;
    int Selected(int side) const;             // -1 when none
    // Selecting a source table (clbTableList11Click): refreshes the source field list and,
    // when the target lists a table of exactly the same name, selects it there and refreshes
    // the target field list.
    void SelectSource(int index);
    // lbTableList2Click: refreshes the target field list for the entry.
    void SelectTarget(int index);

    // ---- check-list files ---------------------------------------------------------------
    // Writes the ticked entries (as listed, CR LF after each) to path; writes nothing when
    // none is ticked. Returns false when nothing was written. Throws std::runtime_error.
    bool SaveCheckList(const std::string& path) const;
    // Ticks exactly the entries that some line of the file names (case-insensitive, and
    // without surrounding blanks on either side; blank lines are ignored). Returns the names
    // of the file that match no entry (trimmed code page bytes, in file order, each once).
    // Throws std::runtime_error when the file cannot be read (ticks unchanged).
    std::vector<std::string> LoadCheckList(const std::string& path);
    // The UTF-8 log line for a name of a check list that matches no source table.
    static std::string UnmatchedLine(const std::string& name);

    // ---- the run ------------------------------------------------------------------------
    // The checks before a run: empty when the run may start, else the warning text (and
    // *focus the control to focus).
    std::string ValidateRun(CopyFocus* focus = nullptr) const;
    static std::string ModeName(CopyMode mode);
    // The text of an error for the operator (UTF-8): for a database error a Japanese line
    // that says what failed, then the library's text; any other exception's own text.
    static std::string ErrorText(std::exception_ptr error);
    // The run after the checks and the confirmation: counting, the tables, the merge and
    // the completion line. Database errors of single tables are shown and logged; other
    // errors travel on after the completion line (the controls are enabled again).
    void RunChecked();
    // The whole press of "データ移動": checks (warning box), confirmation (unless
    // SkipConfirmation), then RunChecked. True when the run took place; false when a check
    // refused it or the question was answered Cancel.
    bool Run();
    bool Running() const { return running_; }
    const CopyOutcome& LastRun() const { return outcome_; }

    // The merge of the bank and branch masters of bank code 9900 (both members).
    void MergeBankMaster();
    void MergeBranchMaster();

    // ---- tuning (benchmarks, tests) -----------------------------------------------------
    // Rows sent in one round trip in a direct copy through a server, while the next rows are
    // read (1 = one statement per row). An embedded target always takes one statement per
    // row (no round trips to save).
    int BatchRows = 64;
    // Batches on an embedded target too (tests).
    bool BatchEmbedded = false;
    // A direct copy runs inside the server where it can (see ServerCopy); false sends
    // every row through the program.
    bool CopyInsideServer = true;
    // Rows since commit after which a direct copy commits and keeps its transaction.
    std::int64_t CommitRetainLimit = 3000000;
    // Shortest time between two progress displays.
    int ProgressIntervalMs = 100;

    // The connections (tests and tools).
    db::Database& Source() { return db_[0]; }
    db::Database& Target() { return db_[1]; }

private:
    struct TableRun;
    class DirectWriter;
    class ServerCopy;

    void AfterOpen(int side);
    void AfterClose(int side);
    void RefreshFields(int side, const std::string& table);
    void ClearTargetLists();
    std::int64_t CountRows(const std::string& table);
    // The source's reader (data_) on the first row of the query.
    void ReadFromSource(const std::string& sql, bool quotedName);
    // Copies the selected table, counted at the start of the run.
    void CopyTable(std::uint32_t startTick, std::int64_t expected);
    void ShowRowProgress(TableRun& t, bool force);
    void MergeOne(const char* table, const char* query, const std::vector<std::string>& keys);
    void RecordFailure(const std::string& name, const std::string& reason);
    // Waits while the cancel question is up.
    void AwaitCancelAnswer() const;
    void Message(const std::string& text);
    void EmitLine(const std::string& bytes);
    std::uint32_t Tick() const;

    ILogSink* log_;
    ICopyView nullView_;
    ICopyView* view_;
    std::string dbText_[2];
    db::Database db_[2];
    db::Transaction defTr_[2];
    db::Transaction update_;
    std::unique_ptr<db::Statement> data_;   // the source reader
    std::vector<std::string> tables_[2];
    std::vector<std::string> fields_[2];
    std::vector<char> ticks_;
    int selected_[2] = {-1, -1};
    std::atomic<bool> running_ = false;
    // run values
    std::int64_t allMax_ = 1;
    std::int64_t allPos_ = 0;
    std::chrono::steady_clock::time_point lastShow_{};
    CopyOutcome outcome_;
    std::string runTable_;   // the table (or merge) in progress: code page, trimmed
};

} // namespace voriz
