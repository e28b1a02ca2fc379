/*
 * Builds the table copy dialog, turns presses and selections into CopyEngine calls, and shows what
 * the engine reports back. Engine callbacks may arrive on a worker thread, so they copy what they
 * need from the engine there and hand a lambda to SendToWindow, which is where the widgets are
 * touched. Output lines take their own route: a mutex-guarded list on the worker, then a pending
 * list on the window thread, then the text area in chunks. The flags filling_ and selecting_ keep
 * changes made by the engine from coming back to it as user input. A close runs through done(),
 * which refuses it while a run is going on.
 */
#include "tablecopy/windows/frm_swap_main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/prompter.h"
#include "platform/codepage.h"
#include "ui/error_display.h"
#include "ui/event_pump.h"
#include "ui/fonts.h"
#include "ui/frm_log.h"
#include "ui/placement.h"
#include "ui/window_thread.h"

namespace voriz {

TfrmSwapMain* frmSwapMain = nullptr;

// Looked up again for each message, so a SetLog made after construction reaches the engine too,
// which holds only the address of logForward_. The result may be null when neither log exists; the
// LogForward methods test for that and drop the message.
ILogSink* TfrmSwapMain::LogForward::Target() const
{
    if (w->logTarget_)
        return w->logTarget_;
    return frmLogForm;
}

// The window is created without a parent, so no Qt owner deletes it. The destructor resets
// frmSwapMain, and a call after that builds a new window instead of returning a dead one.
TfrmSwapMain& SwapMain()
{
    if (!frmSwapMain)
        frmSwapMain = new TfrmSwapMain(nullptr);
    return *frmSwapMain;
}

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Table names, field names and output lines reach the window as code page bytes and must pass
// through here; Q alone expects UTF-8.
QString FromCodePage(const std::string& bytes) { return Q(ToUtf8Lossy(bytes)); }

// The file pickers of the two database edits.
const char* const kDatabaseFilter =
    "データベース (*.gdb *.fdb *.ib);;すべてのファイル (*)";
// The pickers of the check lists.
const char* const kCheckListFilter = "テーブルリスト (*.txt);;すべてのファイル (*)";

// Without autoFillBackground a child widget does not paint its Window colour, so the palette
// change alone would stay invisible.
void SetPanelColour(QFrame* p, const QColor& c)
{
    QPalette pal = p->palette();
    pal.setColor(QPalette::Window, c);
    p->setPalette(pal);
    p->setAutoFillBackground(true);
    p->update();
}

} // namespace

// Exceptions must not travel through Qt's event loop, so slots wrap their handler in this. The
// handlers themselves stay unwrapped, which lets code that calls them directly receive the
// exception.
template <class F> void TfrmSwapMain::Guarded(F f)
{
    try {
        f();
    } catch (...) {
        ShowUnhandledError(std::current_exception());
    }
}

// The public reference members are bound to the engine's own fields: setting CancelRequested on
// the window sets it in the engine, and there is no second copy to keep in step.
TfrmSwapMain::TfrmSwapMain(QWidget* parent, ILogSink* log)
    : QDialog(parent),
      CancelRequested(engine_.CancelRequested),
      SkipConfirmation(engine_.SkipConfirmation),
      RowsDone(engine_.RowsDone),
      MergeBankMasters(engine_.MergeBankMasters),
      logTarget_(log),
      engine_(&logForward_, nullptr)
{
    // LogForward::Target reads w without a test and the field has no initial value, so this must
    // be set before anything is logged.
    logForward_.w = this;
    engine_.SetView(this);
    setObjectName(QStringLiteral("frmSwapMain"));
    setWindowTitle(Q(CopyEngine::kCaption));
    setFont(DefaultWindowFont());
    resize(880, 752);

    auto* root = new QVBoxLayout(this);

    // Connections, mode and the two large buttons.
    grpDataBase = new QGroupBox(
        Q("データベース指定（ボタンはトグル式。終了に時間がかかるケースもあるので待つこと）"), this);
    auto* top = new QHBoxLayout(grpDataBase);
    auto* rows = new QVBoxLayout;
    // The pointers are taken by reference so that one body can fill the member fields of either
    // side. The small panel is the connection lamp that ConnectionChanged colours.
    auto makeRow = [&](QPushButton*& bt, QFrame*& pnl, TdxButtonEdit*& edit, const char* caption) {
        auto* h = new QHBoxLayout;
        bt = new QPushButton(Q(caption), grpDataBase);
        bt->setFixedWidth(70);
        pnl = new QFrame(grpDataBase);
        pnl->setFrameShape(QFrame::Panel);
        pnl->setFrameShadow(QFrame::Sunken);
        pnl->setFixedSize(24, 22);
        edit = new TdxButtonEdit(grpDataBase);
        h->addWidget(bt);
        h->addWidget(pnl);
        h->addWidget(edit, 1);
        rows->addLayout(h);
    };
    makeRow(btDataBase1, pnlDataBase1, dxBE_DataBase1, "元DB");
    makeRow(btDataBase2, pnlDataBase2, dxBE_DataBase2, "先DB");
    auto* modeRow = new QHBoxLayout;
    rbDBCommit = new QRadioButton(Q("DB更新する"), grpDataBase);
    rbInsert = new QRadioButton(Q("INSERT出力"), grpDataBase);
    rbCSV = new QRadioButton(Q("CSV出力"), grpDataBase);
    // One mode has to be ticked from the start. With this one, a run started without choosing a
    // mode goes to CopyMode::Insert and not to the database update.
    rbInsert->setChecked(true);
    chkMemoFlag = new QCheckBox(Q("ログ出力する"), grpDataBase);
    btnClear = new QPushButton(Q("ログクリア"), grpDataBase);
    modeRow->addWidget(rbDBCommit);
    modeRow->addWidget(rbInsert);
    modeRow->addWidget(rbCSV);
    modeRow->addSpacing(20);
    modeRow->addWidget(chkMemoFlag);
    modeRow->addStretch(1);
    modeRow->addWidget(btnClear);
    rows->addLayout(modeRow);
    top->addLayout(rows, 1);
    btnCreate = new QPushButton(Q("データ移動"), grpDataBase);
    btnCancel = new QPushButton(Q("キャンセル"), grpDataBase);
    for (QPushButton* b : {btnCreate, btnCancel}) {
        b->setMinimumSize(100, 80);
        top->addWidget(b);
    }
    root->addWidget(grpDataBase);

    // Table lists and field lists between splitters.
    auto* vsplit = new QSplitter(Qt::Vertical, this);
    auto* tablesSplit = new QSplitter(Qt::Horizontal, vsplit);
    auto* g1 = new QGroupBox(Q("元DB　テーブル一覧"), tablesSplit);
    auto* g1l = new QVBoxLayout(g1);
    clbTableList1 = new QListWidget(g1);
    g1l->addWidget(clbTableList1, 1);
    auto* g1b = new QHBoxLayout;
    btnCheckedListStore = new QPushButton(Q("▼チェックリスト保存"), g1);
    btnCheckedListRestore = new QPushButton(Q("▲チェックリスト復元"), g1);
    g1b->addWidget(btnCheckedListStore);
    g1b->addWidget(btnCheckedListRestore);
    g1l->addLayout(g1b);
    auto* g2 = new QGroupBox(Q("先DB　テーブル一覧"), tablesSplit);
    auto* g2l = new QVBoxLayout(g2);
    lbTableList2 = new QListWidget(g2);
    g2l->addWidget(lbTableList2);
    auto* fieldsSplit = new QSplitter(Qt::Horizontal, vsplit);
    auto* g3 = new QGroupBox(Q("先DB　元DB　選択テーブルフィールド一覧"), fieldsSplit);
    auto* g3l = new QVBoxLayout(g3);
    lbFieldList1 = new QListWidget(g3);
    g3l->addWidget(lbFieldList1);
    auto* g4 = new QGroupBox(Q("先DB　元DB　選択テーブルフィールド一覧"), fieldsSplit);
    auto* g4l = new QVBoxLayout(g4);
    lbFieldList2 = new QListWidget(g4);
    g4l->addWidget(lbFieldList2);

    // Progress strip.
    auto* strip = new QWidget(vsplit);
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(0, 0, 0, 0);
    pgLabel = new QLabel(strip);
    pgLabelParsent = new QLabel(strip);
    pgbAll = new QProgressBar(strip);
    pgbRecord = new QProgressBar(strip);
    sl->addWidget(pgLabel, 1);
    sl->addWidget(pgLabelParsent, 1);
    auto* bars = new QVBoxLayout;
    bars->addWidget(pgbAll);
    bars->addWidget(pgbRecord);
    sl->addLayout(bars, 2);
    strip->setMaximumHeight(60);

    memQuery1 = new QPlainTextEdit(vsplit);
    memQuery1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The indexes follow the order in which children were created on vsplit: 0 the table lists, 1
    // the field lists, 2 the progress strip, 3 the text area. The strip gets no factor and is
    // capped at 60 pixels. A new child created earlier would shift these numbers.
    vsplit->setStretchFactor(0, 3);
    vsplit->setStretchFactor(1, 2);
    vsplit->setStretchFactor(3, 3);
    root->addWidget(vsplit, 1);

    // Keys: no button is the dialog's default (Enter in a file edit opens that side, Enter on
    // a focused button presses it), and the "…" buttons of the file edits take the Tab focus.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // Qt makes push buttons inside a QDialog auto-default, so this has to run after the last
        // button is created; one added below the loop would answer Enter again.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    for (TdxButtonEdit* e : {dxBE_DataBase1, dxBE_DataBase2})
        e->button()->setFocusPolicy(Qt::StrongFocus);

    // Wiring: presses by the user show their errors in the default error box.
    connect(btDataBase1, &QPushButton::clicked, this, [this] { Guarded([this] { btDataBase1Click(); }); });
    connect(btDataBase2, &QPushButton::clicked, this, [this] { Guarded([this] { btDataBase2Click(); }); });
    connect(dxBE_DataBase1, &TdxButtonEdit::buttonClicked, this, [this] { dxBE_DataBase1ButtonClick(); });
    connect(dxBE_DataBase2, &TdxButtonEdit::buttonClicked, this, [this] { dxBE_DataBase2ButtonClick(); });
    connect(dxBE_DataBase1->edit(), &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { OpenFromEdit(1); }); });
    connect(dxBE_DataBase2->edit(), &QLineEdit::returnPressed, this,
            [this] { Guarded([this] { OpenFromEdit(2); }); });
    // The field lists follow the selected table, chosen by mouse or by keys.
    connect(clbTableList1, &QListWidget::currentRowChanged, this, [this](int row) {
        // The row is -1 when the list is cleared. With selecting_ set, the move came from
        // SelectionChanged, and passing it on would send the engine its own selection back.
        if (!selecting_ && row >= 0)
            Guarded([this] { clbTableList11Click(); });
    });
    connect(clbTableList1, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        // itemChanged also fires when code sets a check state, hence the filling_ test. The row
        // number is the table's index in the engine, so the list must keep the order of
        // engine_.Tables(1) and must not be sorted.
        if (!filling_)
            engine_.SetTicked(clbTableList1->row(it), it->checkState() == Qt::Checked);
    });
    connect(lbTableList2, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!selecting_ && row >= 0)
            Guarded([this] { lbTableList2Click(); });
    });
    connect(btnCheckedListStore, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnCheckedListStoreClick(); }); });
    connect(btnCheckedListRestore, &QPushButton::clicked, this,
            [this] { Guarded([this] { btnCheckedListRestoreClick(); }); });
    connect(btnCreate, &QPushButton::clicked, this, [this] { Guarded([this] { btnCreateClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    // Passed on at once and not only by SyncSettings, because this box stays enabled during a run
    // and the change should count for the rows still to come.
    connect(chkMemoFlag, &QCheckBox::toggled, this, [this](bool on) { engine_.MemoFlag = on; });

    FormCreate();
    CenterOnScreen(this);
    dxBE_DataBase1->setFocus();
}

TfrmSwapMain::~TfrmSwapMain()
{
    // Another instance may exist beside the process-wide one; destroying it must leave the global
    // pointer alone.
    if (frmSwapMain == this)
        frmSwapMain = nullptr;
}

void TfrmSwapMain::FormCreate()
{
    pgLabel->clear();
    RowsDone = 0;
    for (QProgressBar* b : {pgbAll, pgbRecord}) {
        b->setRange(0, 100);
        b->setValue(0);
    }
    // These names refer to engine fields, so calling FormCreate during a run would wipe out a
    // cancel that has already been requested.
    CancelRequested = false;
    SkipConfirmation = false;
    MergeBankMasters = false;
}

// ---- connections and lists -------------------------------------------------------------

void TfrmSwapMain::btDataBase1Click()
{
    // The text goes first because ToggleConnection is told only the side, not the path.
    engine_.SetDatabaseText(1, dxBE_DataBase1->textUtf8());
    engine_.ToggleConnection(1);
}

void TfrmSwapMain::btDataBase2Click()
{
    engine_.SetDatabaseText(2, dxBE_DataBase2->textUtf8());
    engine_.ToggleConnection(2);
}

void TfrmSwapMain::OpenFromEdit(int side)
{
    TdxButtonEdit* edit = side == 1 ? dxBE_DataBase1 : dxBE_DataBase2;
    // The edits are disabled by SetControlsEnabled, and a disabled side must not be switched.
    if (!edit->isEnabled())
        return;
    const std::string text = edit->textUtf8();
    const db::Database& d = side == 1 ? engine_.Source() : engine_.Target();
    // Without this return, Enter on a file that is already open would go on to the toggle. The
    // comparison uses the TrimControl form of the text, not the raw text.
    if (d.connected() && d.name() == TrimControl(text))
        return;
    side == 1 ? btDataBase1Click() : btDataBase2Click();
}

// The picker opens in the folder of the edit's text and lists database files first.
void TfrmSwapMain::dxBE_DataBase1ButtonClick()
{
    // A cancelled picker returns no value and leaves the edit as it was. Picking only fills in the
    // text; it does not connect.
    if (auto f = Prompter().OpenFile(this, "", FolderPartOf(dxBE_DataBase1->textUtf8()), kDatabaseFilter))
        dxBE_DataBase1->setTextUtf8(*f);
}

void TfrmSwapMain::dxBE_DataBase2ButtonClick()
{
    if (auto f = Prompter().OpenFile(this, "", FolderPartOf(dxBE_DataBase2->textUtf8()), kDatabaseFilter))
        dxBE_DataBase2->setTextUtf8(*f);
}

// The engine's state is read where the engine runs (its thread); the window shows the copy.

void TfrmSwapMain::ConnectionChanged(int side, bool open)
{
    SendToWindow(this, [this, side, open] {
        SetPanelColour(side == 1 ? pnlDataBase1 : pnlDataBase2, open ? QColor(0, 128, 0) : QColor(255, 0, 0));
    });
}

void TfrmSwapMain::TableListChanged(int side)
{
    std::vector<std::string> names = engine_.Tables(side);
    std::vector<char> ticks;
    // Only the source list has ticks. For side 2 the loop ends at once and ticks stays empty,
    // which is fine because the lambda reads it for side 1 only.
    for (std::size_t i = 0; side == 1 && i < names.size(); ++i)
        ticks.push_back(engine_.Ticked(static_cast<int>(i)));
    SendToWindow(this, [this, side, names = std::move(names), ticks = std::move(ticks)] {
        // Setting flags and check states below emits itemChanged for each row; without the flag
        // every one of them would be written back to the engine through SetTicked.
        filling_ = true;
        QListWidget* lb = side == 1 ? clbTableList1 : lbTableList2;
        lb->clear();
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto* it = new QListWidgetItem(FromCodePage(names[i]), lb);
            if (side == 1) {
                it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
                it->setCheckState(ticks[i] ? Qt::Checked : Qt::Unchecked);
            }
        }
        filling_ = false;
    });
}

void TfrmSwapMain::FieldListChanged(int side)
{
    // The init capture is evaluated here, on the calling thread, so the lambda works on its own
    // copy and does not read the engine while a run may be changing it.
    SendToWindow(this, [this, side, fields = engine_.Fields(side)] {
        QListWidget* lb = side == 1 ? lbFieldList1 : lbFieldList2;
        lb->clear();
        for (const auto& n : fields)
            lb->addItem(FromCodePage(n));
    });
}

void TfrmSwapMain::TicksChanged()
{
    std::vector<char> ticks;
    for (std::size_t i = 0; i < engine_.Tables(1).size(); ++i)
        ticks.push_back(engine_.Ticked(static_cast<int>(i)));
    SendToWindow(this, [this, ticks = std::move(ticks)] {
        filling_ = true;
        // Bounded by both sizes, since the list on screen may not match the copied ticks when the
        // lambda runs: 3 ticks against 5 rows change the first three rows only.
        for (int i = 0; i < clbTableList1->count() && i < static_cast<int>(ticks.size()); ++i)
            clbTableList1->item(i)->setCheckState(ticks[i] ? Qt::Checked : Qt::Unchecked);
        filling_ = false;
    });
}

void TfrmSwapMain::SelectionChanged(int side)
{
    SendToWindow(this, [this, side, s = engine_.Selected(side)] {
        QListWidget* lb = side == 1 ? clbTableList1 : lbTableList2;
        // An index of -1 or one past the end leaves the current selection untouched.
        if (s >= 0 && s < lb->count()) {
            // The engine refreshes the field lists itself.
            selecting_ = true;
            lb->setCurrentRow(s);
            selecting_ = false;
        }
    });
}

void TfrmSwapMain::clbTableList11Click()
{
    // The row is read again instead of being passed in, so code can call this handler directly;
    // with nothing selected it does nothing.
    int row = clbTableList1->currentRow();
    if (row >= 0)
        engine_.SelectSource(row);
}

void TfrmSwapMain::lbTableList2Click()
{
    int row = lbTableList2->currentRow();
    if (row >= 0)
        engine_.SelectTarget(row);
}

// ---- check lists -----------------------------------------------------------------------

void TfrmSwapMain::btnCheckedListStoreClick()
{
    auto f = Prompter().SaveFile(this, "", "", kCheckListFilter);
    if (!f)
        return;
    engine_.SaveCheckList(*f);
}

void TfrmSwapMain::btnCheckedListRestoreClick()
{
    // The empty name makes LoadCheckList ask for the file. An empty result means either that every
    // name matched or that the picker was cancelled, and neither needs a message.
    std::vector<std::string> unmatched = LoadCheckList(std::string());
    if (unmatched.empty())
        return;
    std::string text = "チェックリストの次のテーブルはコピー元DBにありません。\n";
    // The heading already ends in a line break and each name brings one in front, which gives a
    // blank line and then one name per line.
    for (const auto& n : unmatched)
        text += "\n" + ToUtf8Lossy(n);
    Prompter().Message(this, windowTitle().toStdString(), text, MsgIcon::Warning);
}

std::vector<std::string> TfrmSwapMain::LoadCheckList(const std::string& FileName)
{
    std::string path = FileName;
    if (path.empty()) {
        auto f = Prompter().OpenFile(this, "", "", kCheckListFilter);
        if (!f)
            return {};
        path = *f;
    }
    std::vector<std::string> unmatched = engine_.LoadCheckList(path);
    // Logged here and not in the button handler, so a check list loaded from code leaves the same
    // log lines but shows no message box.
    for (const auto& n : unmatched)
        logForward_.LogError(CopyEngine::UnmatchedLine(n));
    return unmatched;
}

// ---- the run ---------------------------------------------------------------------------

void TfrmSwapMain::SyncSettings()
{
    // The radio buttons are read on the window thread before the run starts, since the worker must
    // not touch widgets. Whatever is neither DB update nor CSV counts as INSERT output.
    engine_.Mode = rbDBCommit->isChecked() ? CopyMode::DbCommit
                 : rbCSV->isChecked()      ? CopyMode::Csv
                                           : CopyMode::Insert;
    engine_.MemoFlag = chkMemoFlag->isChecked();
}

void TfrmSwapMain::SettingsChanged()
{
    // The reverse of SyncSettings. The four values are copied on the calling thread, and ticking
    // one radio button unticks the other two because they share a parent.
    SendToWindow(this, [this, source = engine_.DatabaseText(1), target = engine_.DatabaseText(2),
                        mode = engine_.Mode, memo = engine_.MemoFlag.load()] {
        dxBE_DataBase1->setTextUtf8(source);
        dxBE_DataBase2->setTextUtf8(target);
        (mode == CopyMode::DbCommit ? rbDBCommit : mode == CopyMode::Csv ? rbCSV : rbInsert)->setChecked(true);
        // If this changes the box, toggled fires and writes the captured value back into MemoFlag.
        chkMemoFlag->setChecked(memo);
    });
}

void TfrmSwapMain::ShowCopy()
{
    const bool here = OnWindowThread();
    SendToWindow(this, [this] {
        show();
        repaint();
    });
    // Events are pumped only when the caller is the window thread, whose event loop is held up by
    // this very call; from a worker the loop runs by itself.
    if (here)
        EventPump().ProcessEvents();
}

void TfrmSwapMain::CloseCopy()
{
    // The qualified call goes past this class's done(), so neither the refusal during a run nor
    // CloseAll in FormCloseQuery takes place.
    SendToWindow(this, [this] { QDialog::done(QDialog::Rejected); });
}

bool TfrmSwapMain::btnCreateClick()
{
    SyncSettings();
    running_ = true;
    // Clears running_ on every way out, an exception from the run included. Left true, it would
    // make FormCloseQuery refuse each later close.
    struct Ended {
        bool& running;
        ~Ended() { running = false; }
    } ended{running_};
    // The window keeps handling events until the run ends, so btnCancelClick and close requests
    // can come in while this call is still on the stack.
    return RunOffWindowThread([this] { return engine_.Run(); });
}

// While nothing runs there is nothing to stop: the press closes the window. While the
// question is up the run goes on, but it commits no table before the answer.
void TfrmSwapMain::btnCancelClick()
{
    // running_ covers a run started by this window's button, engine_.Running() one started by
    // other code; the window may be closed only if both are false.
    if (!running_ && !engine_.Running()) {
        Guarded([this] { done(QDialog::Rejected); });
        return;
    }
    engine_.CancelAsked = true;
    const bool stop = Prompter().AskYesNo(this, windowTitle().toStdString(),
                                          "データが消失しる恐れがありますが、処理を中止してよろしいでしょうか？",
                                          MsgIcon::Warning, true);
    if (stop)
        CancelRequested = true;
    // Cleared after CancelRequested is set. In the other order there would be a moment with
    // neither flag up, in which the engine could commit a table the user has just cancelled.
    engine_.CancelAsked = false;
}

void TfrmSwapMain::btnClearClick() { ClearOutput(); }

void TfrmSwapMain::SetControlsEnabled(bool enabled)
{
    // btnCancel and chkMemoFlag are left out so that they work during a run. The list type is
    // spelled out because the differing pointer types allow no deduction. FormCloseQuery reads the
    // state of btnCreate, so that button must stay in the list.
    for (QWidget* w : std::initializer_list<QWidget*>{btDataBase1, btDataBase2, dxBE_DataBase1,
                                                      dxBE_DataBase2, btnCreate, clbTableList1,
                                                      lbTableList2, rbDBCommit, rbInsert, rbCSV,
                                                      btnClear})
        w->setEnabled(enabled);
}

void TfrmSwapMain::ControlsEnabled(bool enabled)
{
    SendToWindow(this, [this, enabled] {
        // The last lines of a run may be waiting below the limits in OutputLine with no further
        // line to push them out, so they are written before the controls come back.
        if (enabled)
            FlushOutput();
        SetControlsEnabled(enabled);
    });
}

void TfrmSwapMain::Focus(CopyFocus target)
{
    SendToWindow(this, [this, target] {
        switch (target) {
        case CopyFocus::DataBase1: dxBE_DataBase1->setFocus(); break;
        case CopyFocus::DataBase2: dxBE_DataBase2->setFocus(); break;
        case CopyFocus::MemoFlag: chkMemoFlag->setFocus(); break;
        case CopyFocus::TableList1: clbTableList1->setFocus(); break;
        case CopyFocus::None: break;
        }
    });
}

void TfrmSwapMain::ShowProgress(const std::string& label, const std::string& remaining, int allMax,
                                int allPos, int recordMax, int recordPos)
{
    // label and remaining are references, but [=] copies the strings themselves, so the lambda
    // does not depend on the caller's objects.
    SendToWindow(this, [=, this] {
        pgLabel->setText(Q(label));
        pgLabelParsent->setText(Q(remaining));
        // A range of 0 to 0 would turn the bar into Qt's busy indicator, and a value above the
        // maximum would be ignored. So a maximum of 0 gives the range 0 to 1, and position 620 of
        // 500 is shown as 500.
        pgbAll->setRange(0, std::max(1, allMax));
        pgbAll->setValue(std::min(allPos, std::max(1, allMax)));
        pgbRecord->setRange(0, std::max(1, recordMax));
        pgbRecord->setValue(std::min(recordPos, std::max(1, recordMax)));
        FlushOutput();
    });
}

// Called once per row of a run on this thread (the console's data copy in a test, say):
// pending messages run when at least 2 ms have passed since they last ran, so a press of
// "キャンセル" is handled at once while the pump costs next to nothing. A run on a worker
// needs none.
void TfrmSwapMain::ProcessEvents()
{
    if (!OnWindowThread())
        return;
    if (pumpTimer_.isValid() && pumpTimer_.nsecsElapsed() < 2000000)
        return;
    EventPump().ProcessEvents();
    // Started after the pump returns, so the time spent handling events does not count towards the
    // 2 ms; the very first call finds the timer invalid and pumps at once.
    pumpTimer_.start();
}

// ---- output area -----------------------------------------------------------------------
// Lines are collected and put into the text area in chunks (at most every 100 ms during a
// run), so a million lines do not make the area crawl.

void TfrmSwapMain::AddOutputLine(const std::string& bytes)
{
    // Reads a widget, so this is for the window thread only. OutputLine does not look at the box
    // and writes whatever it is given.
    if (chkMemoFlag->isChecked())
        OutputLine(bytes);
}

void TfrmSwapMain::OutputLine(const std::string& bytes)
{
    if (!OnWindowThread()) {
        std::lock_guard<std::mutex> lock(workerOutMutex_);
        workerOut_.push_back(bytes);
        // Only the first line of a batch sends a message to the window. If 5000 lines arrive
        // before the window gets its turn, they travel with that one message instead of queueing
        // 5000.
        if (!workerOutSent_) {
            workerOutSent_ = true;
            SendToWindow(this, [this] { TakeWorkerOutput(); });
        }
        return;
    }
    QString s = FromCodePage(bytes);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    pendingOut_.append(s);
    if (!outTimer_.isValid())
        outTimer_.start();
    // Time is checked only when a line arrives, so the tail of a burst can wait here until
    // ShowProgress, ControlsEnabled or OutputText flushes it.
    if (pendingOut_.size() >= 20000 || outTimer_.elapsed() >= 100)
        FlushOutput();
}

void TfrmSwapMain::TakeWorkerOutput()
{
    std::vector<std::optional<std::string>> lines;
    {
        std::lock_guard<std::mutex> lock(workerOutMutex_);
        // The list is taken and the flag reset under one lock, so a line added afterwards sees
        // false and sends a new message. The lines are handled outside the lock, which keeps the
        // worker from waiting on the text area.
        lines.swap(workerOut_);
        workerOutSent_ = false;
    }
    for (const std::optional<std::string>& line : lines) {
        if (line)
            OutputLine(*line);
        else
            ClearOutput();
    }
}

void TfrmSwapMain::FlushOutput()
{
    outTimer_.restart();
    if (pendingOut_.isEmpty())
        return;
    // appendPlainText starts a new paragraph itself, so breaks are needed only between the lines.
    // One call per chunk replaces one update per line.
    memQuery1->appendPlainText(pendingOut_.join(QLatin1Char('\n')));
    pendingOut_.clear();
}

void TfrmSwapMain::ClearOutput()
{
    if (!OnWindowThread()) {
        // In line with the output: what came before goes, what comes after stays.
        std::lock_guard<std::mutex> lock(workerOutMutex_);
        workerOut_.clear();
        // The marker is needed although the list has just been emptied, because earlier lines may
        // already be in the text area. With A and B waiting, a clear followed by C leaves the
        // marker and then C.
        workerOut_.push_back(std::nullopt);
        if (!workerOutSent_) {
            workerOutSent_ = true;
            SendToWindow(this, [this] { TakeWorkerOutput(); });
        }
        return;
    }
    // Lines not yet flushed must go too, or the next flush would bring back text from before the
    // clear.
    pendingOut_.clear();
    memQuery1->clear();
}

QString TfrmSwapMain::OutputText()
{
    FlushOutput();
    return memQuery1->toPlainText();
}

// ---- closing ---------------------------------------------------------------------------

bool TfrmSwapMain::FormCloseQuery()
{
    // A disabled btnCreate counts as busy as well, which covers a run started by other code, where
    // running_ stays false.
    if (running_ || !btnCreate->isEnabled()) {
        Prompter().Message(this, windowTitle().toStdString(),
                           "処理中は終了できません。処理をキャンセルして下さい。", MsgIcon::Warning);
        raise();
        activateWindow();
        return false;
    }
    // If CloseAll throws, the exception passes through done() before QDialog::done is reached, so
    // the window stays open.
    if (engine_.Connected(1) || engine_.Connected(2))
        engine_.CloseAll();
    return true;
}

void TfrmSwapMain::done(int result)
{
    // Escape, the cancel button, CloseTool and the window's close button all arrive here. A
    // refused close just returns and leaves the dialog as it is.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

void TfrmSwapMain::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Reaches here when the focused control did not use the key.
        QWidget* f = focusWidget();
        // Radio buttons and check boxes are abstract buttons too; the extra casts limit Enter to
        // push and tool buttons, so it never changes a mode or a tick.
        if (auto* b = qobject_cast<QAbstractButton*>(f);
            b && (qobject_cast<QPushButton*>(b) || qobject_cast<QToolButton*>(b)) && b->isEnabled())
            b->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Opened again, the window shows no progress of an earlier run.
void TfrmSwapMain::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Show events also come when a minimised window is restored, and a run in progress must keep
    // its display then.
    if (engine_.Running())
        return;
    pgLabel->clear();
    pgLabelParsent->clear();
    for (QProgressBar* b : {pgbAll, pgbRecord}) {
        b->setRange(0, 100);
        b->setValue(0);
    }
}

void TfrmSwapMain::closeEvent(QCloseEvent* e)
{
    // Every close goes through done(), which asks FormCloseQuery once.
    e->ignore();
    // The event is ignored first so that Qt does not close the window on its own; if the query
    // agrees, done() hides it.
    Guarded([this] { done(QDialog::Rejected); });
}

} // namespace voriz
