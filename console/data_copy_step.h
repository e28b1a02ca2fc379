#pragma once
// The data copy step: builds the new database from the release's template and fills it from
// the DATA database through the table copy tool, driven in code.
//
// Every input is checked before anything is overwritten: the template, the DATA database and
// the table list file must exist, and neither the template nor the DATA database may be the
// file about to be replaced. Only then is the template copied over the suite's database.
#include <string>

#include "common/interfaces.h"

namespace voriz {

class TfrmSwapMain;

struct DataCopyInputs {
    std::string templatePath;   // 新DB (read, copied)
    std::string newDbPath;      // 元DB: replaced by the template, then the copy target
    std::string dataPath;       // DATA: the copy source
    std::string tableListPath;  // the tables to copy
    bool mergeBankMasters = false;
};

class DataCopyStep {
public:
    DataCopyStep(ILogSink& log, TfrmSwapMain& tool) : log_(log), tool_(tool) {}
    // True when the tool's run has been carried out. Errors of the tool's connections and of
    // reading the table list travel out (the tool is closed first).
    bool Run(const DataCopyInputs& in);

private:
    void LogFailure(int err);
    ILogSink& log_;
    TfrmSwapMain& tool_;
};

} // namespace voriz
