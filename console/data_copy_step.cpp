#include "console/data_copy_step.h"

#include <cerrno>
#include <filesystem>

#include "console/db_file_checks.h"
#include "platform/file_access.h"
#include "platform/fileops.h"
#include "tablecopy/frm_swap_main.h"
#include "tablecopy/row_render.h"
#include "ui/event_pump.h"

#include <QRadioButton>
#include <QCheckBox>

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

} // namespace

void DataCopyStep::LogFailure(int err)
{
    log_.LogError(std::string(kFailed) + " - " + SystemErrorText(err));
}

bool DataCopyStep::Run(const DataCopyInputs& in)
{
    log_.LogDetail("▼データコピーを開始します。");
    const std::string tmpl = TrimControl(in.templatePath);
    const std::string target = TrimControl(in.newDbPath);
    const std::string data = TrimControl(in.dataPath);
    const std::string list = TrimControl(in.tableListPath);

    // All inputs first: a missing one must not leave the suite's database replaced.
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

    // The template goes over the file a linked path leads to; the link stays. No other run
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

    // The table list is applied to the DATA database first: a list that ticks nothing stops
    // the step while the suite's database is still untouched.
    TfrmSwapMain& t = tool_;
    t.dxBE_DataBase1->setTextUtf8(data);
    t.dxBE_DataBase2->setTextUtf8(target);
    t.rbDBCommit->setChecked(true);
    t.chkMemoFlag->setChecked(false);
    t.MergeBankMasters = in.mergeBankMasters;
    bool ran = false;
    try {
        t.btnClearClick();
        t.btDataBase1Click();
        t.LoadCheckList(list);   // names that match no table are logged in red by the tool
        if (t.Engine().TickedCount() == 0) {
            t.CloseTool();
            log_.LogError("[ " + list + " ]にコピーするテーブルがありません。");
            log_.LogError(kFailed);
            return false;
        }

        const std::optional<FileOwnership> replaced = ReadOwnership(real);
        if (!CopyFileAtomic(tmpl, real)) {
            const int err = errno;
            t.CloseTool();
            LogFailure(err);
            return false;
        }
        guard.Release();
        // The new database keeps the owner, group and mode of the file it replaces; a new one
        // is made readable and writable by the server's user.
        if (!SettleReplacedFile(real, replaced)) {
            const int err = errno;
            t.CloseTool();
            log_.LogError("[ " + target + " ]の所有者・アクセス権を設定できません。");
            LogFailure(err);
            return false;
        }
        log_.LogStage("新DB [ " + target + " ] 作成しました。");
        bool writable = false;
        try {
            writable = MakeWritable(target);
        } catch (...) {
            writable = false;
        }
        if (!writable) {
            t.CloseTool();
            log_.LogError("[ " + target + " ]属性の変更に失敗。");
            return false;
        }

        t.btDataBase2Click();
        t.SkipConfirmation = true;
        t.show();
        t.repaint();
        EventPump().ProcessEvents();
        ran = t.btnCreateClick();
        EventPump().ProcessEvents();
    } catch (...) {
        log_.LogError(kFailed);
        t.CloseTool();
        throw;
    }
    t.CloseTool();
    if (!ran) {
        // The run was refused (its warning has been shown): nothing was copied.
        log_.LogError(kFailed);
        return false;
    }
    log_.LogDetail("▲データコピーを完了しました。");
    return true;
}

} // namespace voriz
