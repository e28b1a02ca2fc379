/*
 * Builds the fixed-size console window and runs its five update steps through one common frame. A
 * button handler passes its step to RunStep, which checks the step's box, disables the window,
 * shows the busy window, calls the body through RunStepBody and then shows the log. UnattendedRun
 * leaves out the parts that need an operator, so entries from several steps stay together in one
 * log. The data copy buttons start disabled and are enabled by RunStep after the database backup
 * step. The log and busy windows are globals made elsewhere and must exist before a step runs.
 */
#include "console/windows/frm_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <exception>
#include <vector>
#include <stdexcept>

#include "common/prompter.h"
#include "console/script_update.h"
#include "platform/fileops.h"
#include "platform/settings.h"
#include "ui/fonts.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/placement.h"
#include "ui/window_thread.h"

namespace voriz {

// The constructor does not assign this pointer. The destructor clears it, but only when it points
// at the window being destroyed, so a pointer to another instance survives.
TfrmMain* frmMain = nullptr;

namespace {

constexpr int kWidth = 739;
constexpr int kHeight = 445;
constexpr int kTopBand = 12;
constexpr int kStatusBand = 22;
constexpr int kLeftX = 8;
constexpr int kLeftW = 215;
constexpr int kRightX = 232;
// 739 - 232 - 8 = 499 pixels, which leaves the same 8 pixel margin on the right as kLeftX leaves
// on the left.
constexpr int kRightW = kWidth - kRightX - 8;
constexpr int kRowH = 25;
constexpr int kFirstRow = 18;
constexpr int kLabelX = 95;
constexpr int kLabelW = 55;
// Must stay equal to kLabelX + kLabelW (95 + 55 = 150). AddField places the edit at x +
// labelWidth, while the edit's width is worked out from this constant.
constexpr int kEditX = 150;

// Both pointers refer to string literals, so a row stays valid after RowOf has returned it by
// value.
struct StepRow {
    const char* busyTitle;
    const char* skipMessage;
};

// The switch has no default label. The empty row after it is only for a value outside the enum.
StepRow RowOf(TfrmMain::Step step)
{
    switch (step) {
    case TfrmMain::Step::SetupBackup:
        return {"SETUPバックアップ＆コピー中", "●SETUPバックアップ＆コピースキップしました。"};
    case TfrmMain::Step::DBBackup:
        return {"データベースバックアップ中", "●データベースバックアップスキップしました。"};
    case TfrmMain::Step::DataCopy:
        return {"データベースコピー中", "●データベースコピースキップしました。"};
    case TfrmMain::Step::Gen:
        return {"ジェネレータ設定中", "●ジェネレータ設定スキップしました。"};
    case TfrmMain::Step::Script:
        return {"スクリプト実行中", "●スクリプト実行スキップしました。"};
    }
    return {"", ""};
}

// The height follows from the number of rows: 2 rows give 18 + 2 * 25 + 4 = 72 pixels, 1 row gives
// 47 and 5 rows give 147. The constructor reads this height back to place the next group.
QGroupBox* MakeGroup(QWidget* parent, const char* caption, int y, int rows)
{
    auto* g = new QGroupBox(QString::fromUtf8(caption), parent);
    g->setGeometry(kRightX, y, kRightW, kFirstRow + rows * kRowH + 4);
    return g;
}

// The box starts ticked, so a step runs unless the operator clears it. The tick is set before the
// constructor connects any signal, so no handler sees it.
QCheckBox* MakeCheck(QWidget* parent, const char* caption, int x, int y, int w)
{
    auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
    c->setGeometry(x, y, w, 21);
    c->setChecked(true);
    return c;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int y, int h = 32)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setGeometry(kLeftX, y, kLeftW, h);
    // A focused button presses on Enter as well as on Space.
    b->setAutoDefault(true);
    return b;
}

} // namespace

// Makes a label, an edit and its picker button in one row of a group. The label is the edit's
// buddy, and the button's handler is told which field it belongs to, so one handler serves every
// field made here.
TdxButtonEdit* TfrmMain::AddField(QWidget* group, const char* label, const char* text, int x,
                                  int y, int labelWidth, int width)
{
    auto* l = new QLabel(QString::fromUtf8(label), group);
    l->setGeometry(x, y, labelWidth, 21);
    auto* e = new TdxButtonEdit(group);
    e->setGeometry(x + labelWidth, y, width, 21);
    // An empty default has to stay empty. Passed through SuitePath it would turn into the suite
    // folder itself and look like a chosen path.
    e->setTextUtf8(*text ? SuitePath(text) : std::string());
    l->setBuddy(e);
    connect(e, &TdxButtonEdit::buttonClicked, this, [this, e] { dxbeSourceDBButtonClick(e); });
    return e;
}

// suiteRoot_ is set in the initialiser list because AddField needs it, through SuitePath, while
// the body is still building the fields.
TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent), suiteRoot_(AppSettings().suiteRoot)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Tolvexシリーズ 　銀行・支店マスタアップデートプログラム"));
    // Taken once, after the title is set. Message boxes use this copy through Caption(), so a
    // later change of the window title does not reach them.
    caption_ = windowTitle().toStdString();
    setFont(DefaultWindowFont());
    setFixedSize(kWidth, kHeight);

    // Bands.
    pnlTop = new QFrame(this);
    pnlTop->setFrameShape(QFrame::Panel);
    pnlTop->setFrameShadow(QFrame::Raised);
    pnlTop->setGeometry(0, 0, kWidth, kTopBand);

    pnlStatus = new QFrame(this);
    pnlStatus->setFrameShape(QFrame::Panel);
    pnlStatus->setFrameShadow(QFrame::Sunken);
    pnlStatus->setGeometry(0, kHeight - kStatusBand, kWidth, kStatusBand);
    clkTime = new QLabel(pnlStatus);
    clkTime->setObjectName(QStringLiteral("clkTime"));
    clkTime->setAlignment(Qt::AlignCenter);
    clkTime->setFrameShape(QFrame::Panel);
    clkTime->setFrameShadow(QFrame::Sunken);
    clkTime->setGeometry(kWidth - 82, 2, 80, kStatusBand - 4);

    // Groups on the right.
    int y = kTopBand + 2;
    // 499 - 150 - 8 = 341 pixels, so an edit that starts at 150 ends 8 pixels inside the right
    // edge of its group.
    const int editW = kRightW - kEditX - 8;

    // The groups are stacked by adding each height and a gap of 4 to y: they start at 14, 90, 141,
    // 292 and 343. The last one ends at 415, and the status band begins at 445 - 22 = 423, so one
    // more row of 25 pixels does not fit without a larger kHeight.
    grpSetupBackup = MakeGroup(this, "ＳＥＴＵＰバックアップ＆コピー", y, 2);
    dxcbSetupBackup = MakeCheck(grpSetupBackup, "実行する", 8, kFirstRow, 85);
    dxbeSourceSetup = AddField(grpSetupBackup, "元SETUP", "Setup/setup.exe", kLabelX,
                               kFirstRow, kLabelW, editW);
    dxbeNewSetup = AddField(grpSetupBackup, "新SETUP", "Tools/setup/setup.exe", kLabelX,
                            kFirstRow + kRowH, kLabelW, editW);
    // The top of the group is kept before y moves on, because the left column is laid out later
    // and lines its buttons up with it. The backup button, for example, lands at 90 + 10 = 100.
    const int ySetup = y;
    y += grpSetupBackup->height() + 4;

    grpDBBackup = MakeGroup(this, "データベースバックアップ", y, 1);
    dxcbDBBackup = MakeCheck(grpDBBackup, "実行する", 8, kFirstRow, 85);
    dxbeSourceDB = AddField(grpDBBackup, "元DB", "db/tolvex.gdb", kLabelX, kFirstRow,
                            kLabelW, editW);
    const int yDB = y;
    y += grpDBBackup->height() + 4;

    grpDataCopy = MakeGroup(this, "データコピー", y, 5);
    dxcbDataCopy = MakeCheck(grpDataCopy, "連続実行する", 8, kFirstRow, 110);
    dxcbGinkoMove = MakeCheck(grpDataCopy, "銀行・支店マスタ（9900）を移行", 130, kFirstRow, 260);
    dxbeTableList = AddField(grpDataCopy, "スクリプト",
                             "Tools/UPDATE_DATA/移行テーブルリスト.txt", kLabelX,
                             kFirstRow + kRowH, kLabelW, editW);
    dxbeNewDB = AddField(grpDataCopy, "新DB", "Tools/DATABASE/MLXXX_TOLVEX.GDB", kLabelX,
                         kFirstRow + 2 * kRowH, kLabelW, editW);
    dxbeSourceDB2 = AddField(grpDataCopy, "元DB", "db/tolvex.gdb", kLabelX,
                             kFirstRow + 3 * kRowH, kLabelW, editW);
    dxbeDataDB = AddField(grpDataCopy, "DATA", "db/work_tolvex.gdb", kLabelX,
                          kFirstRow + 4 * kRowH, kLabelW, editW);
    const int yCopy = y;
    y += grpDataCopy->height() + 4;

    grpGen = MakeGroup(this, "ジェネレータ制御", y, 1);
    dxcbGen = MakeCheck(grpGen, "実行する", 8, kFirstRow, 85);
    dxbeDataBaseName = AddField(grpGen, "DB", "db/tolvex.gdb", kLabelX, kFirstRow, kLabelW,
                                editW);
    const int yGen = y;
    y += grpGen->height() + 4;

    grpScript = MakeGroup(this, "スクリプト", y, 2);
    dxcbScript = MakeCheck(grpScript, "実行する", 8, kFirstRow, 85);
    dxbeDataBaseNameScript = AddField(grpScript, "DB", "db/tolvex.gdb", kLabelX, kFirstRow,
                                      kLabelW, editW);
    // This field has no default path and starts blank.
    dxbeScript = AddField(grpScript, "スクリプト", "", kLabelX, kFirstRow + kRowH, kLabelW, editW);
    const int yScript = y;

    // Left column, each button beside its group.
    btnSetupBackup = MakeButton(this, "ＳＥＴＵＰバックアップ＆コピー", ySetup + 8);
    btnSetupBackup->setToolTip(QStringLiteral("指定ＳＥＴＵＰをバックアップします。"));
    rbt1 = new QRadioButton(QStringLiteral("労務・労保"), this);
    rbt2 = new QRadioButton(QStringLiteral("労務"), this);
    rbt3 = new QRadioButton(QStringLiteral("労保"), this);
    rbt1->setGeometry(kLeftX + 4, ySetup + 44, 90, 20);
    rbt2->setGeometry(kLeftX + 100, ySetup + 44, 55, 20);
    rbt3->setGeometry(kLeftX + 158, ySetup + 44, 55, 20);
    // Matches the default path already in dxbeNewSetup. The toggled signals are connected further
    // down, so this does not call rbt1Click.
    rbt1->setChecked(true);

    btnDBBackup = MakeButton(this, "データベースバックアップ", yDB + 10);
    btnDBBackup->setToolTip(QStringLiteral("指定ＤＢをバックアップし、ワークＤＢを作成します。"));
    btnDBCOPY = MakeButton(this, "データコピー ※DBバックアップ後有効", yCopy + 14);
    // Stays disabled, together with Button5, until UnlockDataCopy runs.
    btnDBCOPY->setEnabled(false);
    Button5 = MakeButton(this, "データコピー画面単独実行", yCopy + 54);
    Button5->setEnabled(false);
    btnDBView = MakeButton(this, "データベース参照", yCopy + 104, 28);
    btnGen = MakeButton(this, "ジェネレータ制御", yGen + 10);
    btnScript = MakeButton(this, "スクリプト実行", yScript + 18);

    // Tab order: each step's button, then its group's boxes and fields (a field's edit,
    // then its "…").
    std::vector<QWidget*> order;
    // Captures order by reference, so it appends to the list that is assigned after the lambda is
    // made.
    auto addField = [&order](TdxButtonEdit* f) {
        order.push_back(f->edit());
        order.push_back(f->button());
    };
    order = {btnSetupBackup, rbt1, rbt2, rbt3, dxcbSetupBackup};
    addField(dxbeSourceSetup);
    addField(dxbeNewSetup);
    order.insert(order.end(), {btnDBBackup, dxcbDBBackup});
    addField(dxbeSourceDB);
    order.insert(order.end(), {btnDBCOPY, Button5, btnDBView, dxcbDataCopy, dxcbGinkoMove});
    for (TdxButtonEdit* f : {dxbeTableList, dxbeNewDB, dxbeSourceDB2, dxbeDataDB})
        addField(f);
    order.insert(order.end(), {btnGen, dxcbGen});
    addField(dxbeDataBaseName);
    order.insert(order.end(), {btnScript, dxcbScript});
    addField(dxbeDataBaseNameScript);
    addField(dxbeScript);
    // Qt links the widgets in pairs, so the calls must run from front to back: a to b, then b to
    // c. In another order a later call can undo an earlier link.
    for (std::size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    btnSetupBackup->setFocus();

    // Hidden members of the script steps.
    reSqlInput = new QPlainTextEdit(this);
    reSqlInput->hide();
    reSQLOutput = new QPlainTextEdit(this);
    reSQLOutput->hide();
    lvStats = new QTreeWidget(this);
    lvStats->setColumnCount(2);
    lvStats->hide();

    // Wiring.
    connect(btnSetupBackup, &QPushButton::clicked, this, &TfrmMain::btnSetupBackupClick);
    connect(btnDBBackup, &QPushButton::clicked, this, &TfrmMain::btnDBBackupClick);
    connect(btnDBCOPY, &QPushButton::clicked, this, &TfrmMain::btnDBCOPYClick);
    connect(Button5, &QPushButton::clicked, this, &TfrmMain::Button5Click);
    connect(btnGen, &QPushButton::clicked, this, &TfrmMain::btnGenClick);
    connect(btnScript, &QPushButton::clicked, this, &TfrmMain::btnScriptClick);
    connect(btnDBView, &QPushButton::clicked, this, &TfrmMain::btnDBViewClick);
    // Choosing another radio button emits toggled twice, once for the button going off and once
    // for the one going on. Only the second one acts, so the path is set once per choice.
    for (QRadioButton* r : {rbt1, rbt2, rbt3})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rbt1Click();
        });
    connect(dxcbDataCopy, &QCheckBox::toggled, this, [this](bool) { dxcbDataCopyClick(); });

    // Clock.
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    auto tick = [this] { clkTime->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))); };
    connect(clock_, &QTimer::timeout, this, tick);
    // Called once by hand, as the timer first fires after a full second and the clock would be
    // blank until then.
    tick();
    clock_->start();

    // Database components.
    ibdMain.setDialect(3);
    ibtTransaction.setDatabase(&ibdMain);
    // Statements see the latest committed record versions, and a lock conflict fails at once
    // instead of making the window wait.
    ibtTransaction.setParams({"read_committed", "rec_version", "nowait"});
    ibdMain.setDefaultTransaction(&ibtTransaction);
    // The three statements share one connection and one transaction, so a commit or rollback of
    // ibtTransaction affects the work of all of them.
    for (db::Statement* st : {&ibqSelect, &ibsqlExe, &ibqTableList}) {
        st->setDatabase(ibdMain);
        st->setTransaction(ibtTransaction);
    }
    // The same table query the update preview uses to decide whether a product's base script is
    // needed.
    ibqTableList.setSql(kUserTablesSql);

    // Creation handler.
    UnattendedRun = false;
    reSqlInput->clear();
    reSQLOutput->clear();
    QueryHistory.Clear();
    FillIsqlSettings();

    CenterOnScreen(this);
}

TfrmMain::~TfrmMain()
{
    if (frmMain == this)
        frmMain = nullptr;
}

// ---- step frame ---------------------------------------------------------------------

void TfrmMain::RunStep(Step step)
{
    const StepRow row = RowOf(step);
    QCheckBox* box = nullptr;
    // A new step needs a case here as well as in RowOf and RunStepBody, because box is
    // dereferenced below and has no other value than null without one.
    switch (step) {
    case Step::SetupBackup: box = dxcbSetupBackup; break;
    case Step::DBBackup: box = dxcbDBBackup; break;
    case Step::DataCopy: box = dxcbDataCopy; break;
    case Step::Gen: box = dxcbGen; break;
    case Step::Script: box = dxcbScript; break;
    }

    std::exception_ptr error;
    // Cleared first, so a step that is skipped or throws leaves false and not the result of the
    // step before it.
    LastStepResult = false;
    try {
        if (!UnattendedRun)
            Log().ClearLog();
        if (!box->isChecked()) {
            Log().LogError(row.skipMessage);
        } else {
            setEnabled(false);
            // While this is set, closeEvent refuses to close the window.
            stepRunning_ = true;
            IBusyIndicator& busy = Busy();
            try {
                busy.SetTitle(row.busyTitle);
                busy.SetDetail("");
                busy.ShowBusy();
                busy.StartAnimation();
                LastStepResult = RunStepBody(step);
            } catch (...) {
                // Held and not passed on here, so that the busy window is hidden and the console
                // enabled again before the log appears.
                error = std::current_exception();
            }
            busy.StopAnimation();
            busy.HideBusy();
            stepRunning_ = false;
            setEnabled(true);
        }
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }

    // The log is shown after a failure or a skip too, since the entries tell the operator what
    // happened. An error raised while showing it does not replace an earlier one.
    try {
        if (!UnattendedRun)
            ShowLogModal();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    // Reached whether the backup ran, was skipped or threw, so the data copy buttons are enabled
    // in each of these cases.
    if (step == Step::DBBackup)
        UnlockDataCopy();
    // Disabling the window moved the focus off the button pressed; it goes back there, so
    // that the operator goes on from where they were.
    if (!UnattendedRun) {
        QPushButton* pressed = step == Step::SetupBackup ? btnSetupBackup
                               : step == Step::DBBackup  ? btnDBBackup
                               : step == Step::DataCopy  ? btnDBCOPY
                               : step == Step::Gen       ? btnGen
                                                         : btnScript;
        pressed->setFocus(Qt::OtherFocusReason);
    }
    // Comes last, so the caller gets the error only after the log, the buttons and the focus have
    // been dealt with.
    if (error)
        std::rethrow_exception(error);
}

// The returned value becomes LastStepResult.
bool TfrmMain::RunStepBody(Step step)
{
    switch (step) {
    case Step::SetupBackup: return BackupAndCopySetup();
    case Step::DBBackup: return BackupDatabase();
    case Step::DataCopy: return RunDataCopy();
    case Step::Gen: return ResetGenerators();
    case Step::Script: return UpdateByScripts();
    }
    return false;
}

// Replaces the caption too, which drops the note that the button works only after the backup.
// Calling it again changes nothing.
void TfrmMain::UnlockDataCopy()
{
    btnDBCOPY->setText(QStringLiteral("データコピー"));
    btnDBCOPY->setEnabled(true);
    Button5->setEnabled(true);
}

void TfrmMain::btnSetupBackupClick() { RunStep(Step::SetupBackup); }
void TfrmMain::btnDBBackupClick() { RunStep(Step::DBBackup); }
void TfrmMain::btnDBCOPYClick() { RunStep(Step::DataCopy); }
void TfrmMain::btnGenClick() { RunStep(Step::Gen); }
void TfrmMain::btnScriptClick() { RunStep(Step::Script); }

// Opens the table copy tool outside the step frame: no box is checked, the log is not cleared and
// LastStepResult keeps its value. The log is shown only when the tool returns without an
// exception.
void TfrmMain::Button5Click()
{
    std::exception_ptr error;
    try {
        ShowTableCopyTool();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        std::rethrow_exception(error);
    ShowLogModal();
}

// Serves all three radio buttons and overwrites whatever path was typed or picked in dxbeNewSetup.
void TfrmMain::rbt1Click()
{
    if (rbt3->isChecked())
        dxbeNewSetup->setTextUtf8(SuitePath("Tools/setup/ROHO/setup.exe"));
    else if (rbt2->isChecked())
        dxbeNewSetup->setTextUtf8(SuitePath("Tools/setup/ROMU/setup.exe"));
    else if (rbt1->isChecked())
        dxbeNewSetup->setTextUtf8(SuitePath("Tools/setup/setup.exe"));
}

void TfrmMain::dxcbDataCopyClick()
{
    // Disabling the box does not clear its tick, so the earlier choice is back when the data copy
    // is ticked again.
    dxcbGinkoMove->setEnabled(dxcbDataCopy->isChecked());
}

void TfrmMain::dxbeSourceDBButtonClick(TdxButtonEdit* field)
{
    if (!field)
        return;
    // The picker gets the field's present text and the suite folder to work out where it opens.
    const std::string dir = PickerStartFolder(field->textUtf8(), SuiteRoot());
    // With no file returned, the field keeps its text.
    if (auto file = Prompter().OpenFile(this, "", dir, PickerFilterFor(field)))
        field->setTextUtf8(*file);
}

std::string TfrmMain::SuiteRoot() const
{
    std::string root = suiteRoot_;
    // Strips trailing slashes but keeps a lone one: "/opt/suite//" becomes "/opt/suite", while "/"
    // stays the root and does not become empty.
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

std::string TfrmMain::SuitePath(const std::string& relative) const
{
    const std::string root = SuiteRoot();
    // Adds a slash only where one is missing. "/opt/suite" gives "/opt/suite/db/tolvex.gdb", "/"
    // gives "/db/tolvex.gdb", and an empty root leaves the path relative.
    return root.empty() || root.back() == '/' ? root + relative : root + "/" + relative;
}

std::string TfrmMain::PickerFilterFor(const TdxButtonEdit* field) const
{
    if (field == dxbeSourceSetup || field == dxbeNewSetup)
        return "SETUP (*.exe);;すべてのファイル (*)";
    if (field == dxbeTableList || field == dxbeScript)
        return "テキスト (*.txt);;すべてのファイル (*)";
    // Fields not named above hold database files, so a new field of another kind needs its own
    // case before this line.
    return kDatabaseFileFilter;
}

// ---- closing --------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* e)
{
    if (stepRunning_) {
        // The step would go on behind a closed window and the program end under it.
        e->ignore();
        Prompter().Message(this, Caption(), "処理中は終了できません。処理が終わるまでお待ち下さい。",
                           MsgIcon::Warning);
        raise();
        activateWindow();
        return;
    }
    // Closing the console ends the program: the windows opened from it close first, each
    // after its own question about unsaved edits; one that stays keeps the console open.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // close() is tested last, so hidden and modal windows are never asked to close. Windows
        // that closed before one refused stay closed.
        if (w != this && w->isVisible() && !w->isModal() && !w->close()) {
            e->ignore();
            return;
        }
    }
    QWidget::closeEvent(e);
    // In an unattended run the close is accepted, but the application is not told to quit from
    // here.
    if (!UnattendedRun)
        QCoreApplication::quit();
}

// ---- reporting ----------------------------------------------------------------------

void TfrmMain::ShowStepError(const std::string& text)
{
    Prompter().Message(this, Caption(), text, MsgIcon::Error);
    // Written after the message, so the operator is still told when Log() throws because there is
    // no log window.
    Log().LogError(text);
}

std::string TfrmMain::SystemErrorText(int code)
{
    // The qualifier is needed: without it the name would find this member again and recurse.
    return voriz::SystemErrorText(code);
}

// Throws instead of returning null, so callers use the reference without a check. In RunStep the
// exception is caught and handed on at the end.
ILogSink& TfrmMain::Log() const
{
    if (!frmLogForm)
        throw std::logic_error("the processing log window does not exist");
    return *frmLogForm;
}

IBusyIndicator& TfrmMain::Busy() const
{
    if (!frmAnime)
        throw std::logic_error("the busy window does not exist");
    return *frmAnime;
}

void TfrmMain::ShowLogModal()
{
    if (!frmLogForm)
        throw std::logic_error("the processing log window does not exist");
    // Needs the window itself, not the ILogSink that Log() returns, which is why the pointer is
    // checked again here.
    Prompter().ShowModal(frmLogForm);
}

std::string TfrmMain::Caption() const
{
    return caption_;
}

// ---- interpreter callbacks ----------------------------------------------------------

void TfrmMain::DataOutput(const std::string& text)
{
    // The text is converted and captured by value, so the lambda does not depend on the caller's
    // string still existing when it runs.
    SendToWindow(this, [this, line = QString::fromStdString(text)] { reSQLOutput->appendPlainText(line); });
}

void TfrmMain::ISQLEvent(const std::string& event, const std::string& subEvent, const IsqlValue& data)
{
    // Events other than the AutoDDL switch are ignored.
    if (event != "evAutoDDL" || subEvent != "subAutoDDL")
        return;
    // The value may come as a bool, a number or text. Any number but 0 turns AutoDDL on; text does
    // so only in the listed spellings, so "On" turns it off. A value of another type leaves the
    // setting alone.
    if (const bool* b = std::get_if<bool>(&data))
        AutoDDL = *b;
    else if (const int* i = std::get_if<int>(&data))
        AutoDDL = *i != 0;
    else if (const std::string* s = std::get_if<std::string>(&data))
        AutoDDL = *s == "1" || *s == "true" || *s == "TRUE" || *s == "True" || *s == "ON" || *s == "on";
}

} // namespace voriz
