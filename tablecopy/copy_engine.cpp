// The copy engine's connections, its table and field lists, the ticks and the selection.
#include "tablecopy/copy_engine.h"

#include <algorithm>
#include <chrono>

#include "platform/codepage.h"

namespace voriz {

const char* const CopyEngine::kCaption = "データベース間テーブルコピーツール";

namespace {

// Views are listed in RDB$RELATIONS too; the subquery takes them out, and the system flag leaves
// out the catalogue's own tables.
const char* const kTableListSql =
    "select RDB$RELATION_NAME as TABLE_NAME\n"
    "  from RDB$RELATIONS\n"
    " where RDB$SYSTEM_FLAG=0\n"
    "   and RDB$RELATION_NAME not in (select distinct RDB$VIEW_NAME from RDB$VIEW_RELATIONS)\n"
    " order by RDB$RELATION_NAME";

const char* const kFieldListSql =
    "select RDB$FIELD_NAME as FIELD_NAME\n"
    "  from RDB$RELATION_FIELDS\n"
    " where RDB$RELATION_NAME = :TABLE_NAME";

// Each statement sees what others have committed by then, reads the last committed version of a
// row under change, and gets a lock conflict as an error at once instead of waiting.
const std::vector<std::string> kTrParams = {"read_committed", "rec_version", "nowait"};

// A name of the catalogue as its list entry: the text with the padding blanks of its
// CHAR(31) column. Names in UNICODE_FSS reach a connection of character set NONE padded to
// three bytes per character; the entry keeps the column's width in characters.
std::string CatalogueName(db::Field f)
{
    std::string s = f.asText();
    if (f.charsetId() != 3)
        return s;
    // Length is in bytes, three per character: 93 gives a width of 31. "BANK" is stripped to 4
    // characters and gets 27 blanks. A name of two three-byte characters counts as 2 and gets 29,
    // making 35 bytes.
    std::size_t width = static_cast<std::size_t>(f.length()) / 3;
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ')
        --e;
    s.resize(e);
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++chars;
    if (chars < width)
        s.append(width - chars, ' ');
    return s;
}

std::uint32_t NowTick()
{
    using namespace std::chrono;
    // Cut to 32 bits, the value wraps after about 49.7 days. Unsigned subtraction of two ticks
    // still gives the right interval across one wrap.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// A null view is replaced by the empty nullView_, so view_ can be called without a test. The
// transactions keep addresses of members, which ties them to this object; update_ belongs to the
// target only.
CopyEngine::CopyEngine(ILogSink* log, ICopyView* view)
    : log_(log), view_(view ? view : &nullView_)
{
    db_[0].setDialect(1);
    db_[1].setDialect(3);
    for (int i = 0; i < 2; ++i) {
        defTr_[i].setDatabase(&db_[i]);
        defTr_[i].setParams(kTrParams);
        db_[i].setDefaultTransaction(&defTr_[i]);
    }
    update_.setDatabase(&db_[1]);
    update_.setParams(kTrParams);
}

CopyEngine::~CopyEngine()
{
    // The source reader goes before its connection is closed. CloseAll still notifies the view of
    // each connection it closes, so the view must be alive here; exceptions are swallowed because
    // a destructor must not let them out.
    data_.reset();
    try {
        CloseAll();
    } catch (...) {
    }
}

// Sides are 1 (source) and 2 (target) and index the arrays as side - 1. These accessors check no
// range, so the caller must pass 1 or 2.
void CopyEngine::SetDatabaseText(int side, const std::string& text) { dbText_[side - 1] = text; }
const std::string& CopyEngine::DatabaseText(int side) const { return dbText_[side - 1]; }
bool CopyEngine::Connected(int side) const { return db_[side - 1].connected(); }
const std::vector<std::string>& CopyEngine::Tables(int side) const { return tables_[side - 1]; }
const std::vector<std::string>& CopyEngine::Fields(int side) const { return fields_[side - 1]; }
int CopyEngine::Selected(int side) const { return selected_[side - 1]; }
std::uint32_t CopyEngine::Tick() const { return NowTick(); }

bool CopyEngine::Ticked(int index) const
{
    return index >= 0 && index < static_cast<int>(ticks_.size()) && ticks_[index];
}

void CopyEngine::SetTicked(int index, bool ticked)
{
    if (index >= 0 && index < static_cast<int>(ticks_.size()))
        ticks_[index] = ticked;
}

int CopyEngine::TickedCount() const
{
    // Ticks are stored as char 0 or 1, which is why counting the value 1 is enough.
    return static_cast<int>(std::count(ticks_.begin(), ticks_.end(), 1));
}

void CopyEngine::ToggleConnection(int side)
{
    int i = side - 1;
    db::Database& d = db_[i];
    // Lists left over from a connection that went down without passing through AfterClose are
    // emptied first.
    if (!d.connected() && !tables_[i].empty())
        AfterClose(side);
    // The edit's text without surrounding blanks and control characters.
    std::string name = TrimControl(dbText_[i]);
    // With A open and B in the edit, A is closed here, the next test is skipped, and B is opened.
    // With the name unchanged, the next test closes the connection and returns.
    if (d.connected() && d.name() != name) {
        // A new name closes the connection first; the press then opens the new file.
        if (i == 0)
            data_.reset();
        d.close();
        AfterClose(side);
    }
    if (d.connected()) {
        if (i == 0)
            data_.reset();
        d.close();
        AfterClose(side);
        return;
    }
    d.setName(name);
    // If this throws, the lists are already empty and AfterOpen is not reached.
    d.open();
    AfterOpen(side);
}

void CopyEngine::CloseAll()
{
    for (int side = 1; side <= 2; ++side) {
        if (db_[side - 1].connected()) {
            if (side == 1)
                data_.reset();
            db_[side - 1].close();
            AfterClose(side);
        }
    }
}

void CopyEngine::AfterOpen(int side)
{
    int i = side - 1;
    view_->ConnectionChanged(side, true);
    tables_[i].clear();
    fields_[i].clear();
    selected_[i] = -1;
    if (i == 0)
        ticks_.clear();
    if (!defTr_[i].active())
        defTr_[i].start();
    db::Query q(db_[i], defTr_[i], kTableListSql);
    try {
        for (q.open(); !q.eof(); q.next())
            tables_[i].push_back(CatalogueName(q.field(0)));
    } catch (...) {
        // A partly read list is dropped, and the view is told before the error travels on, so it
        // does not keep showing old entries.
        tables_[i].clear();
        view_->TableListChanged(side);
        throw;
    }
    // One tick per table, all off. Saving and loading check lists index ticks_ by table position,
    // so the sizes must agree.
    if (i == 0)
        ticks_.assign(tables_[0].size(), 0);
    view_->TableListChanged(side);
    view_->FieldListChanged(side);
}

void CopyEngine::AfterClose(int side)
{
    int i = side - 1;
    tables_[i].clear();
    fields_[i].clear();
    selected_[i] = -1;
    if (i == 0)
        ticks_.clear();
    // Passes the state the connection really has, not a fixed false.
    view_->ConnectionChanged(side, db_[i].connected());
    view_->TableListChanged(side);
    view_->FieldListChanged(side);
}

void CopyEngine::ClearTargetLists()
{
    tables_[1].clear();
    fields_[1].clear();
    selected_[1] = -1;
    view_->TableListChanged(2);
    view_->FieldListChanged(2);
}

void CopyEngine::RefreshFields(int side, const std::string& table)
{
    int i = side - 1;
    // Emptied before the query, so fields of the table selected earlier cannot remain if starting
    // the transaction or reading fails.
    fields_[i].clear();
    try {
        if (!defTr_[i].active())
            defTr_[i].start();
        db::Query q(db_[i], defTr_[i], kFieldListSql);
        // The name goes in with its padding; SQL ignores trailing blanks when it compares CHAR
        // values.
        q.param("TABLE_NAME").setText(table);
        for (q.open(); !q.eof(); q.next())
            fields_[i].push_back(CatalogueName(q.field(0)));
    } catch (...) {
        fields_[i].clear();
        view_->FieldListChanged(side);
        throw;
    }
    view_->FieldListChanged(side);
}

void CopyEngine::SelectSource(int index)
{
    if (index < 0 || index >= static_cast<int>(tables_[0].size()))
        return;
    selected_[0] = index;
    view_->SelectionChanged(1);
    // A copy, because view callbacks run before the last use of the name and a reference would
    // depend on the list staying unchanged.
    const std::string entry = tables_[0][index];
    RefreshFields(1, entry);
    const auto& t2 = tables_[1];
    // Without an equal name on the target side, its selection and field list stay as they were.
    for (std::size_t j = 0; j < t2.size(); ++j) {
        if (t2[j] == entry) {
            selected_[1] = static_cast<int>(j);
            // SelectTarget does not report a selection change itself, so the view is told here.
            view_->SelectionChanged(2);
            SelectTarget(static_cast<int>(j));
            break;
        }
    }
}

// An index outside the list is ignored. The selection is set before the fields are read, so it
// stands even if that read throws.
void CopyEngine::SelectTarget(int index)
{
    if (index < 0 || index >= static_cast<int>(tables_[1].size()))
        return;
    selected_[1] = index;
    RefreshFields(2, tables_[1][index]);
}

} // namespace voriz
