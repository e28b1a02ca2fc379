// The copy run: checks, confirmation, counting, and the copy of each ticked table in its mode.
#include "tablecopy/copy_engine_internal.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <thread>

#include "common/db_failure.h"
#include "common/prompter.h"
#include "platform/codepage.h"

namespace voriz {

using namespace copy_detail;

namespace copy_detail {

std::string ErrorShown(const std::exception& e)
{
    if (const auto* failure = dynamic_cast<const db::Error*>(&e))
        return DbFailureText(*failure);
    return ShownUtf8(e.what());
}

} // namespace copy_detail

namespace {

// Text of the database for the operator: code page bytes shown as UTF-8.
std::string Shown(const std::string& bytes) { return ToUtf8Lossy(bytes); }

} // namespace

// Values of one table in the run.

struct CopyEngine::TableRun {
    std::string name;        // trimmed list entry
    std::string sqlName;     // as put into SQL text
    std::int64_t expected = 0;
    std::string prefix;      // expected + "件中"
    int rowsDone = 0;
    std::int64_t recordMax = 1;
    std::uint32_t start = 0;
};

std::string CopyEngine::ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorShown(e);
    } catch (...) {
    }
    return "不明なエラーが発生しました。";
}

std::string CopyEngine::ModeName(CopyMode mode)
{
    switch (mode) {
    case CopyMode::DbCommit: return "データベース間データコピー";
    case CopyMode::Insert: return "テーブルInsert文エクスポート";
    case CopyMode::Csv: return "CSVエクスポート";
    }
    return {};
}

std::string CopyEngine::ValidateRun(CopyFocus* focus) const
{
    auto fail = [&](CopyFocus f, const char* text) {
        if (focus)
            *focus = f;
        return std::string(text);
    };
    if (focus)
        *focus = CopyFocus::None;
    if (!db_[0].connected())
        return fail(CopyFocus::DataBase1, "コピー元DBをオープンして下さい。");
    if (Mode == CopyMode::DbCommit) {
        if (!db_[1].connected())
            return fail(CopyFocus::DataBase2, "コピー先DBをオープンして下さい。");
    } else if (!MemoFlag) {
        return fail(CopyFocus::MemoFlag, "DB更新の指定以外は、ログ出力のチェックを付けて下さい。");
    }
    if (TickedCount() == 0)
        return fail(CopyFocus::TableList1, "対象となるテーブルを選択して下さい。");
    return {};
}

void CopyEngine::Message(const std::string& text)
{
    Prompter().Message(view_->DialogParent(), kCaption, text, MsgIcon::None);
}

bool CopyEngine::Run()
{
    CopyFocus focus = CopyFocus::None;
    std::string warn = ValidateRun(&focus);
    if (!warn.empty()) {
        view_->Focus(focus);
        Prompter().Message(view_->DialogParent(), kCaption, warn, MsgIcon::Warning);
        return false;
    }
    if (!SkipConfirmation &&
        !Prompter().AskYesNo(view_->DialogParent(), kCaption, ModeName(Mode) + "を行いますか？",
                             MsgIcon::Question))
        return false;
    RunChecked();
    return true;
}

std::int64_t CopyEngine::CountRows(const std::string& table)
{
    ReadFromSource("select count(*) as c from " + SqlName(table), !IsPlainIdentifier(table));
    return data_->field(0).asInt64();
}

// Opens the source's reader on the query. A name that needs double quotes is read in
// dialect 3, where quotes delimit names (in the source's dialect 1 they delimit strings).
void CopyEngine::ReadFromSource(const std::string& sql, bool quotedName)
{
    if (!defTr_[0].active())
        defTr_[0].start();
    if (!data_)
        data_ = std::make_unique<db::Statement>(db_[0], defTr_[0]);
    data_->close();
    data_->setParamCheck(false);
    data_->setSql(sql);
    if (!quotedName) {
        data_->open();
        return;
    }
    db_[0].setDialect(3);
    try {
        data_->open();
    } catch (...) {
        db_[0].setDialect(1);
        throw;
    }
    db_[0].setDialect(1);
}

void CopyEngine::RecordFailure(const std::string& name, const std::string& reason)
{
    outcome_.failures.push_back({name, reason});
    if (log_)
        log_->LogError("【" + Shown(name) + "】 " + reason);
}

void CopyEngine::AwaitCancelAnswer() const
{
    while (CancelAsked)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void CopyEngine::RunChecked()
{
    view_->ControlsEnabled(false);
    running_ = true;
    CancelRequested = false;
    outcome_ = CopyOutcome{};
    runTable_.clear();
    // Every table is counted once, here: the count stands for the table when its turn comes
    // (a second count there would read the whole table once more).
    std::int64_t total = 0;
    std::vector<std::int64_t> counted(tables_[0].size(), 0);
    try {
        for (std::size_t i = 0; i < tables_[0].size(); ++i)
            if (ticks_[i])
                total += counted[i] = CountRows(TrimControl(tables_[0][i]));
    } catch (...) {
        running_ = false;
        view_->ControlsEnabled(true);
        throw;
    }
    outcome_.ran = true;
    if (total == 0)
        total = 1;
    if (MergeBankMasters)
        total += 2;
    allMax_ = total;
    allPos_ = 0;
    RowsDone = 0;
    std::uint32_t start = Tick();
    view_->ShowProgress("", "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)), 0, 1, 0);

    // The closing line says how the run ended: only a run in which every table arrived says
    // "完了"; a cancelled or failed run ends in red.
    auto finish = [&] {
        if (log_) {
            const std::string elapsed = "\r\n経過時間 = " + FormatElapsed(Tick() - start, true);
            // A cancel between tables leaves the tables copied before it: the log names them.
            std::string stayed;
            for (const auto& [name, rows] : outcome_.copied)
                stayed += (stayed.empty() ? "" : "、") + ("【" + Shown(name) + "】" + std::to_string(rows) + "件");
            if (outcome_.cancelled && !stayed.empty())
                log_->LogError("●中止の前にコピーを終えた " + stayed + " はコピー先に残っています。");
            if (!outcome_.cancelled && CancelRequested)
                log_->LogError("●中止の指示より前に処理が終わっていました。コピーしたデータはすべてコピー先に残っています。");
            if (outcome_.cancelled)
                log_->LogError("●中止しました。" + elapsed);
            else if (!outcome_.failures.empty())
                log_->LogError("●エラーで終了しました。失敗したテーブル " +
                               std::to_string(outcome_.failures.size()) + "件" + elapsed);
            else
                log_->LogDetail("●完了しました。" + elapsed);
        }
        running_ = false;
        view_->ControlsEnabled(true);
    };
    try {
        view_->ClearOutput();
        for (std::size_t i = 0; i < tables_[0].size(); ++i) {
            view_->ProcessEvents();
            if (CancelRequested) {
                outcome_.cancelled = true;
                break;
            }
            if (i < ticks_.size() && ticks_[i]) {
                SelectSource(static_cast<int>(i));
                CopyTable(start, counted[i]);
                if (outcome_.cancelled)
                    break;
            }
        }
        // A cancel skips the merge as well: nothing more is written after it.
        if (MergeBankMasters && !outcome_.cancelled) {
            MergeBankMaster();
            MergeBranchMaster();
        }
        // A question still up is answered before the run says how it ended.
        AwaitCancelAnswer();
    } catch (...) {
        if (update_.active()) {
            try {
                update_.rollback();
            } catch (...) {
            }
        }
        // The reason goes into the log before the closing line; the error travels on.
        RecordFailure(runTable_, ErrorText(std::current_exception()));
        finish();
        throw;
    }
    finish();
}

void CopyEngine::EmitLine(const std::string& bytes)
{
    if (MemoFlag)
        view_->OutputLine(bytes);
}

void CopyEngine::ShowRowProgress(TableRun& t, bool force)
{
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastShow_ < std::chrono::milliseconds(ProgressIntervalMs))
        return;
    lastShow_ = now;
    std::string label = t.prefix + std::to_string(t.rowsDone) + "件処理";
    // The time since the run started, and the estimate of what is left.
    const std::uint32_t elapsed = Tick() - t.start;
    std::string remaining = "経過 " + FormatElapsed(elapsed, false);
    if (RowsDone > 0) {
        std::uint64_t est = static_cast<std::uint64_t>(elapsed) * static_cast<std::uint64_t>(allMax_) /
                            static_cast<std::uint64_t>(RowsDone);
        remaining += "　残り " + FormatElapsed(static_cast<std::uint32_t>(est - elapsed), false);
    }
    view_->ShowProgress(label, remaining, static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(std::min<std::int64_t>(allPos_, INT32_MAX)),
                        static_cast<int>(std::min<std::int64_t>(t.recordMax, INT32_MAX)),
                        t.rowsDone);
}

void CopyEngine::CopyTable(std::uint32_t startTick, std::int64_t expected)
{
    TableRun t;
    t.start = startTick;
    const std::uint32_t tableStart = Tick();
    int sel = selected_[0];
    view_->ShowProgress("", "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(allPos_), 1, 0);
    t.name = TrimControl(tables_[0][sel]);
    runTable_ = t.name;
    t.sqlName = SqlName(t.name);

    // The reader on the first row.
    t.expected = expected;
    ReadFromSource("select * from " + t.sqlName, !IsPlainIdentifier(t.name));
    t.prefix = std::to_string(t.expected) + "件中";

    std::vector<std::string> columns;
    if (Mode == CopyMode::DbCommit) {
        for (const auto& f : fields_[0])
            if (std::find(fields_[1].begin(), fields_[1].end(), f) != fields_[1].end())
                columns.push_back(f);
    } else {
        columns = fields_[0];
    }
    if (log_)
        log_->LogDetail("▼【" + Shown(t.name) + "】 - " + std::to_string(t.expected) + "件処理開始");
    t.recordMax = t.expected == 0 ? 1 : t.expected;
    t.rowsDone = 0;
    view_->ShowProgress(t.prefix, "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(allPos_), static_cast<int>(std::min<std::int64_t>(t.recordMax, INT32_MAX)), 0);

    // Source field of each column, and how its values are read.
    std::vector<int> srcIndex;
    std::vector<SrcCol> kinds;
    for (const auto& c : columns) {
        std::string n = TrimControl(c);
        int idx = -1;
        int fc = data_->fieldCount();
        for (int k = 0; k < fc && idx < 0; ++k)
            if (data_->field(k).trimmedName() == n)
                idx = k;
        if (idx < 0)
            idx = data_->fieldIndex(n);
        if (idx < 0)
            throw std::runtime_error("Field '" + Shown(n) + "' not found");
        srcIndex.push_back(idx);
        kinds.push_back(ColOf(data_->field(idx)));
    }

    std::unique_ptr<DirectWriter> writer;
    auto fail = [&](const db::Error& err, int row) {
        if (writer)
            writer->Abandon();
        const std::string reason = ErrorShown(err);
        Message(reason);
        if (update_.active())
            update_.rollback();
        RecordFailure(t.name, reason);
        // Rows read ahead of the failing one do not count.
        int ahead = t.rowsDone - row;
        if (ahead > 0) {
            RowsDone -= ahead;
            allPos_ -= ahead;
            t.rowsDone = row;
        }
        ShowRowProgress(t, true);
        if (log_)
            log_->LogError("▲【" + Shown(t.name) + "】 - " + std::to_string(t.rowsDone) + "件処理終了");
        view_->TableDone(t.name, t.rowsDone, Tick() - tableStart, true);
    };

    if (Mode == CopyMode::DbCommit)
        update_.start();
    std::string head;
    try {
        if (update_.active()) {
            db::Statement del(db_[1], update_);
            del.setParamCheck(false);
            del.setSql("delete from " + t.sqlName);
            del.execute();
        }
        if (Mode == CopyMode::Csv)
            EmitLine(BuildCsvHeader(columns));
    } catch (const db::Error& err) {
        fail(err, 0);
        return;
    }
    head = BuildInsertHead(t.sqlName, columns);
    view_->ProcessEvents();
    std::int64_t sinceCommit = 0;
    if (Mode == CopyMode::DbCommit)
        writer = std::make_unique<DirectWriter>(*this, t.sqlName, columns, kinds,
                                                db::ThroughServer(db_[1].name()) || BatchEmbedded ? BatchRows : 1);

    // Runs a write; a failure of a row or of the target ends the table (false).
    auto written = [&](auto&& write) {
        try {
            write();
            return true;
        } catch (const RowFailure& f) {
            fail(f.error, f.row);
        } catch (const db::Error& err) {
            fail(err, t.rowsDone);
        }
        return false;
    };

    // A confirmed cancel stops at the next row: what the table had written is rolled back
    // (the rows of an intermediate commit stay, and the log says how many).
    std::int64_t committedRows = 0;
    auto cancel = [&] {
        if (writer)
            writer->Abandon();
        if (update_.active())
            update_.rollback();
        outcome_.cancelled = true;
        outcome_.cancelledTable = t.name;
        outcome_.rowsLeftIn = committedRows;
        std::string how;
        if (Mode != CopyMode::DbCommit)
            how = std::to_string(t.rowsDone) + "件出力して中止しました。";
        else if (committedRows == 0)
            how = "中止しました。このテーブルへの書き込みは取り消しました。";
        else
            how = "中止しました。コミット済みの" + std::to_string(committedRows) +
                  "件がコピー先に残っています。";
        if (log_)
            log_->LogError("▲【" + Shown(t.name) + "】 - " + how);
        ShowRowProgress(t, true);
        view_->TableDone(t.name, committedRows, Tick() - tableStart, true);
    };

    // Inside the server where it can (copy_engine_internal.h); a copy there that fails has
    // left nothing behind, and the rows then come through the program.
    if (writer && CopyInsideServer && !MemoFlag && t.expected <= CommitRetainLimit) {
        ServerCopy inside(*this, ServerSideSource(db_[0].name(), db_[1].name()), t.sqlName, columns, kinds,
                          *writer);
        bool going = false;
        if (inside.Usable() && !written([&] { going = inside.Start(); }))
            return;
        while (going) {
            const std::int64_t ahead = inside.Rows() - t.rowsDone;
            if (inside.Rows() > CommitRetainLimit) {   // the table grew since it was counted
                if (!written([&] { inside.Undo(); }))
                    return;
                break;
            }
            t.rowsDone = static_cast<int>(inside.Rows());
            allPos_ += ahead;
            RowsDone += static_cast<std::int32_t>(ahead);
            ShowRowProgress(t, false);
            view_->ProcessEvents();
            if (CancelRequested) {
                inside.Close();
                cancel();
                return;
            }
            if (!written([&] { going = inside.Next(); }))
                return;
        }
        if (inside.Finished()) {
            AwaitCancelAnswer();   // as at the end of the rows below
            if (CancelRequested) {
                cancel();
                return;
            }
            if (!written([&] { update_.commit(); }))
                return;
            outcome_.copied.emplace_back(t.name, t.rowsDone);
            ShowRowProgress(t, true);
            view_->TableDone(t.name, t.rowsDone, Tick() - tableStart, false);
            return;
        }
        allPos_ -= t.rowsDone;
        RowsDone -= t.rowsDone;
        t.rowsDone = 0;
    }

    std::vector<CellValue> values(columns.size());
    std::string line;
    for (;;) {
        if (CancelRequested) {
            cancel();
            return;
        }
        if (data_->eof()) {
            // The cancel question may be up while the last rows went by: its answer comes
            // before the table is made permanent, so a late cancel rolls it back as well.
            AwaitCancelAnswer();
            if (CancelRequested) {
                cancel();
                return;
            }
            if (!written([&] {
                    if (writer)
                        writer->Flush();
                    if (update_.active())
                        update_.commit();
                }))
                return;
            break;
        }
        ++t.rowsDone;
        ++allPos_;
        ++RowsDone;
        ShowRowProgress(t, false);
        view_->ProcessEvents();

        // Values of the row.
        if (values.size() != columns.size())
            values.resize(columns.size());
        const bool textForm = Mode != CopyMode::DbCommit || MemoFlag;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            db::Field f = data_->field(srcIndex[c]);
            CellValue& v = values[c];
            v.isNull = f.isNull();
            v.binary = kinds[c].kind == SrcKind::Binary;
            if (v.isNull) {
                v.bytes.clear();
            } else if (writer && writer->UsesRaw(c)) {
                v.raw = f.asBytes();
                if (textForm)
                    v.bytes = f.asText();
            } else {
                v.bytes = f.asText();
            }
        }

        if (!written([&] {
            if (Mode == CopyMode::Csv) {
                if (MemoFlag)
                    EmitLine(BuildCsvLine(values));
            } else {
                line.clear();
                if (MemoFlag) {
                    line = head;
                    AppendInsertValues(line, values);
                }
                if (writer) {
                    writer->Add(values, t.rowsDone, std::move(line));
                    if (++sinceCommit > CommitRetainLimit && update_.active()) {
                        writer->Flush();
                        update_.commitRetaining();
                        committedRows = t.rowsDone;
                        sinceCommit = 0;
                    }
                } else {
                    EmitLine(line);
                }
            }
        }))
            return;
        data_->next();
    }
    if (Mode == CopyMode::DbCommit)
        outcome_.copied.emplace_back(t.name, t.rowsDone);
    ShowRowProgress(t, true);
    view_->TableDone(t.name, t.rowsDone, Tick() - tableStart, false);
}

} // namespace voriz
