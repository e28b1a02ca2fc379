#pragma once
// The data copy step: builds the new database from the release's template and fills it from
// the DATA database through the table copy tool's engine, driven in code; the tool's window
// (when there is one) shows the copy.
//
// Every input is checked before anything is written: the template, the DATA database and the
// table list file must exist, neither the template nor the DATA database may be the file
// about to be replaced, and every name of the table list must match a table of the DATA
// database (a name that matches none stops the step with a question; going on is the
// operator's explicit choice, and the log says so). The new database is then built beside
// the suite's database under a temporary name and filled; only when every listed table (and
// the bank master merge, when asked for) has arrived does it take the suite database's
// place. A failed table, a cancel or an error leaves the suite's database as it was and
// removes the new one; the log names each table that failed and why.
#include <string>
#include <vector>

#include "common/interfaces.h"
#include "tablecopy/copy_window.h"

namespace voriz {

class CopyEngine;

struct DataCopyInputs {
    std::string templatePath;   // 新DB (read, copied)
    std::string newDbPath;      // 元DB: replaced by the filled copy of the template
    std::string dataPath;       // DATA: the copy source
    std::string tableListPath;  // the tables to copy
    bool mergeBankMasters = false;
    std::string caption;        // title of the step's question (the console's caption)
};

class DataCopyStep {
public:
    DataCopyStep(ILogSink& log, CopyEngine& tool, ICopyWindow* window = nullptr)
        : log_(log), tool_(tool), window_(window) {}
    // True when every listed table arrived and the new database took the suite database's
    // place. Errors of the tool's connections and of reading the table list are logged with
    // their reason (the tool is closed) and give false.
    bool Run(const DataCopyInputs& in);

private:
    bool ConfirmUnmatched(const std::vector<std::string>& names, const std::string& caption);
    void Discard();
    void LogFailure(int err);
    // The tool closed: its window, then both connections.
    void CloseTool();
    ILogSink& log_;
    CopyEngine& tool_;
    ICopyWindow* window_;
    std::string fresh_;   // the new database while it is being built (temporary name)
};

} // namespace voriz
