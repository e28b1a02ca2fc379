#include "console/data_copy_step.h"

#include <cerrno>
#include <filesystem>

#include "common/prompter.h"
#include "console/db_file_checks.h"
#include "platform/codepage.h"
#include "platform/file_access.h"
#include "platform/fileops.h"
#include "tablecopy/copy_engine.h"
#include "tablecopy/row_render.h"

namespace voriz {

namespace {

// True when both names lead to the same file (both must exist) or are the same path.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec) && !ec)
        return true;
    auto ca = std::filesystem::weakly_canonical(a, ec);
    auto cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

const char* const kFailed = "▲データコピーに失敗しました。";
const char* const kCancelled = "▲データコピーを中止しました。";

std::string Kept(const std::string& target) { return "[ " + target + " ]は元のままです。"; }

} // namespace

void DataCopyStep::LogFailure(int err)
{
    log_.LogError(std::string(kFailed) + " - " + SystemErrorText(err));
}

void DataCopyStep::CloseTool()
{
    if (window_)
        window_->CloseCopy();
    tool_.CloseAll();
}

// The new database is removed when it did not take the suite database's place.
void DataCopyStep::Discard()
{
    if (fresh_.empty())
        return;
    MakeWritable(fresh_);
    DeleteFileAt(fresh_);
    fresh_.clear();
}

// Names of the list that match no table of the DATA database: the operator chooses whether
// the step goes on without them (続行) or stops (中止, the default).
bool DataCopyStep::ConfirmUnmatched(const std::vector<std::string>& names, const std::string& caption)
{
    std::string shown;
    for (const auto& n : names)
        shown += (shown.empty() ? "" : "、") + ("[ " + ToUtf8Lossy(n) + " ]");
    const std::string text = "テーブルリストの次の名前はコピー元DBのテーブルにありません。\n\n" + shown +
                             "\n\n続行すると、これらを除いたテーブルだけをコピーします。";
    const int answer = Prompter().AskChoice(nullptr, caption, text, {"続行", "中止"}, 1, 1);
    if (answer != 0) {
        log_.LogError(shown + "がコピー元DBにないため中止しました。");
        return false;
    }
    log_.LogStage(shown + "を除いて続行しました（操作者の選択）。");
    return true;
}

bool DataCopyStep::Run(const DataCopyInputs& in)
{
    log_.LogDetail("▼データコピーを開始します。");
    const std::string tmpl = TrimControl(in.templatePath);
    const std::string target = TrimControl(in.newDbPath);
    const std::string data = TrimControl(in.dataPath);
    const std::string list = TrimControl(in.tableListPath);

    // All inputs first: a missing one must not touch the suite's database.
    for (const std::string* p : {&tmpl, &data, &list}) {
        errno = 0;
        if (!FileExists(*p)) {
            int err = errno ? errno : ENOENT;
            log_.LogError("[ " + *p + " ]が存在しません。");
            LogFailure(err);
            return false;
        }
    }
    for (const std::string* p : {&tmpl, &data}) {
        if (SameFile(*p, target)) {
            log_.LogError("[ " + *p + " ]は置き換えるDB [ " + target + " ] と同じファイルです。");
            LogFailure(EINVAL);
            return false;
        }
    }

    // The new database replaces the file a linked path leads to; the link stays. No other run
    // may work on that file, and no engine may hold it open until it is replaced.
    const std::string real = RealFilePath(target);
    RunLock run;
    std::string refusal;
    if (!BeginDatabaseRun(run, real, log_, &refusal)) {
        const int err = errno;
        log_.LogError(refusal);
        LogFailure(err);
        return false;
    }
    DatabaseFileGuard guard;
    if (FileExists(real) && !guard.Acquire(real)) {
        const int err = errno;
        if (err == EBUSY)
            log_.LogError(FileInUseText(real));
        LogFailure(err);
        return false;
    }

    CopyEngine& t = tool_;
    t.SetDatabaseText(1, data);
    t.SetDatabaseText(2, "");
    t.Mode = CopyMode::DbCommit;
    t.MemoFlag = false;
    t.MergeBankMasters = in.mergeBankMasters;
    if (window_)
        window_->SettingsChanged();
    bool ran = false;
    try {
        // The table list is checked against the DATA database before anything is written.
        t.ToggleConnection(1);
        const std::vector<std::string> unmatched = t.LoadCheckList(list);
        for (const std::string& name : unmatched)
            log_.LogError(CopyEngine::UnmatchedLine(name));
        if (t.TickedCount() == 0) {
            CloseTool();
            log_.LogError("[ " + list + " ]にコピーするテーブルがありません。");
            log_.LogError(kFailed);
            return false;
        }
        if (!unmatched.empty() && !ConfirmUnmatched(unmatched, in.caption)) {
            CloseTool();
            log_.LogError(kCancelled);
            return false;
        }

        // The template, copied beside the suite's database, becomes the copy target.
        fresh_ = CopyToTemporaryBeside(tmpl, real);
        if (fresh_.empty()) {
            const int err = errno;
            CloseTool();
            LogFailure(err);
            return false;
        }
        bool writable = false;
        try {
            writable = MakeWritable(fresh_);
        } catch (...) {
            writable = false;
        }
        if (!writable) {
            CloseTool();
            Discard();
            log_.LogError("[ " + target + " ]属性の変更に失敗。");
            return false;
        }
        log_.LogStage("新DB [ " + fresh_ + " ] をテンプレートから作成しました。");

        t.SetDatabaseText(2, fresh_);
        if (window_)
            window_->SettingsChanged();
        t.ToggleConnection(2);
        t.SkipConfirmation = true;
        if (window_)
            window_->ShowCopy();
        ran = t.Run();
    } catch (...) {
        // The reason goes into the log itself: the operator reads it with the step's end.
        log_.LogError(CopyEngine::ErrorText(std::current_exception()));
        CloseTool();
        Discard();
        log_.LogError(Kept(target));
        log_.LogError(kFailed);
        return false;
    }
    CloseTool();

    const CopyOutcome& outcome = t.LastRun();
    if (!ran || !outcome.Complete()) {
        Discard();
        if (outcome.cancelled) {
            log_.LogError(Kept(target));
            log_.LogError(kCancelled);
            return false;
        }
        // A refused run has shown its warning: nothing was copied.
        for (const auto& f : outcome.failures)
            log_.LogError("【" + ToUtf8Lossy(f.name) + "】をコピーできませんでした。 - " + f.reason);
        log_.LogError(Kept(target));
        log_.LogError(kFailed);
        return false;
    }

    // Every table arrived: the new database takes the suite database's place, with the
    // owner, group and mode of the file it replaces (a new one is opened to the server).
    if (!SettleReplacedFile(fresh_, ReadOwnership(real))) {
        const int err = errno;
        Discard();
        log_.LogError("[ " + target + " ]の所有者・アクセス権を設定できません。");
        log_.LogError(Kept(target));
        LogFailure(err);
        return false;
    }
    if (!ReplaceWithTemporary(fresh_, real)) {
        const int err = errno;
        fresh_.clear();   // removed by the failed replace
        log_.LogError(Kept(target));
        LogFailure(err);
        return false;
    }
    fresh_.clear();
    guard.Release();
    log_.LogStage("新DB [ " + target + " ] 作成しました。");
    log_.LogDetail("▲データコピーを完了しました。");
    return true;
}

} // namespace voriz
