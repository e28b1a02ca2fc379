#include "tablecopy/copy_engine.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/prompter.h"
#include "platform/codepage.h"

namespace voriz {

const char* const CopyEngine::kCaption = "データベース間テーブルコピーツール";

namespace {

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

const std::vector<std::string> kTrParams = {"read_committed", "rec_version", "nowait"};

// Text of the database for the operator: code page bytes shown as UTF-8.
std::string Shown(const std::string& bytes) { return ToUtf8Lossy(bytes); }

// A database error's text for a message box: the library's text is UTF-8 unless it quotes
// code page bytes of a value.
std::string ErrorShown(const std::exception& e)
{
    std::string s = e.what();
    QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    if (q.toUtf8() == QByteArray(s.data(), static_cast<qsizetype>(s.size())) &&
        !q.contains(QChar::ReplacementCharacter))
        return s;
    return ToUtf8Lossy(s);
}

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return QString::compare(QString::fromStdString(ToUtf8Lossy(a)),
                            QString::fromStdString(ToUtf8Lossy(b)), Qt::CaseInsensitive) == 0;
}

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

SrcCol ColOf(db::Field f)
{
    SrcCol c;
    c.sqlType = f.sqlType();
    c.scale = f.scale();
    c.subType = f.subType();
    if (f.isBinary())
        c.kind = SrcKind::Binary;
    else if (c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING || c.sqlType == SQL_BLOB)
        c.kind = SrcKind::Text;
    else
        c.kind = SrcKind::Typed;
    return c;
}

// The declaration of a typed value in an EXECUTE BLOCK parameter list.
std::string TypeDeclaration(int sqlType, int scale)
{
    auto num = [&](int prec, const char* plain) {
        return scale ? "numeric(" + std::to_string(prec) + "," + std::to_string(-scale) + ")"
                     : std::string(plain);
    };
    switch (sqlType) {
    case SQL_SHORT: return num(4, "smallint");
    case SQL_LONG: return num(9, "integer");
    case SQL_INT64: return num(18, "bigint");
    case SQL_FLOAT: return "float";
    case SQL_DOUBLE: return "double precision";
    case SQL_TYPE_DATE: return "date";
    case SQL_TYPE_TIME: return "time";
    case SQL_TIMESTAMP: return "timestamp";
    case SQL_BOOLEAN: return "boolean";
    default: return {};
    }
}

// A database name that goes through a server ("host:path"), not opened embedded.
bool IsRemote(const std::string& name)
{
    std::size_t c = name.find(':');
    return c != std::string::npos && c > 1;
}

// A name of the catalogue as its list entry: the text with the padding blanks of its
// CHAR(31) column. Names in UNICODE_FSS reach a connection of character set NONE padded to
// three bytes per character; the entry keeps the column's width in characters.
std::string CatalogueName(db::Field f)
{
    std::string s = f.asText();
    if (f.charsetId() != 3)
        return s;
    std::size_t width = static_cast<std::size_t>(f.length()) / 3;
    std::size_t e = s.size();
    while (e > 0 && s[e - 1] == ' ')
        --e;
    s.resize(e);
    std::size_t chars = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++chars;
    if (chars < width)
        s.append(width - chars, ' ');
    return s;
}

struct RowFailure {
    int row;
    db::Error error;
};

std::uint32_t NowTick()
{
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// ---------------------------------------------------------------------------------------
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
                 const std::vector<SrcCol>& src, int batchRows)
        : e_(e), table_(sqlTable), src_(src), batchRows_(std::max(1, batchRows))
    {
        for (const auto& c : cols)
            cols_.push_back(SqlName(c));
        try {
            Prepare();
        } catch (const db::Error& err) {
            prepareError_ = std::make_unique<db::Error>(err);
            binds_.assign(cols_.size(), Bind::Text);
        }
    }

    ~DirectWriter()
    {
        if (!thread_.joinable())
            return;
        Wait();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    // True when the row's value of column c is bound as the typed value (raw bytes).
    bool UsesRaw(std::size_t c) const { return binds_[c] == Bind::Raw; }

    // Takes the row (values are swapped out). May execute rows, this one or earlier ones,
    // and throws RowFailure for the first that fails.
    void Add(std::vector<CellValue>& values, int row, std::string&& line)
    {
        if (prepareError_)
            throw RowFailure{row, *prepareError_};
        if (batchRows_ <= 1 || !BatchFits(values)) {
            Flush();
            Pending p;
            p.values.swap(values);
            p.row = row;
            p.line = std::move(line);
            ExecSingle(p);
            values.swap(p.values);
            return;
        }
        Batch& b = batches_[fill_];
        if (b.rows.size() <= b.used)
            b.rows.emplace_back();
        Pending& p = b.rows[b.used++];
        p.values.swap(values);
        p.row = row;
        p.line = std::move(line);
        if (static_cast<int>(b.used) >= batchRows_)
            Submit();
    }

    // Executes every row added so far.
    void Flush()
    {
        Collect();
        Batch& b = batches_[fill_];
        for (std::size_t i = 0; i < b.used; ++i)
            ExecSingle(b.rows[i]);
        b.used = 0;
    }

    // After a failure elsewhere: waits for the batch in flight and forgets the rows not
    // yet executed, so that the transaction may be ended.
    void Abandon()
    {
        Wait();
        inFlight_ = false;
        batches_[0].used = batches_[1].used = 0;
    }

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

    void Prepare()
    {
        std::string sql = "insert into " + table_ + " (";
        for (std::size_t i = 0; i < cols_.size(); ++i)
            sql += (i ? "," : "") + cols_[i];
        sql += ") values (";
        for (std::size_t i = 0; i < cols_.size(); ++i)
            sql += i ? ",?" : "?";
        sql += ")";
        auto s = std::make_unique<db::Statement>(e_.db_[1], e_.update_);
        s->setParamCheck(false);
        s->setSql(sql);
        s->prepare();
        std::size_t rowBytes = 0;
        for (std::size_t i = 0; i < cols_.size(); ++i) {
            db::Param p = s->param(static_cast<int>(i));
            int t = p.describedType() & ~1;
            Bind b = Bind::Text;
            if (src_[i].kind == SrcKind::Binary)
                b = Bind::Bytes;
            else if (src_[i].kind == SrcKind::Typed && t == src_[i].sqlType &&
                     p.describedScale() == src_[i].scale && !TypeDeclaration(t, src_[i].scale).empty())
                b = Bind::Raw;
            binds_.push_back(b);
            params_.push_back(p);
            // Declaration of the column's parameter in a block.
            std::size_t len = 0;
            if (b == Bind::Raw) {
                declared_.push_back(TypeDeclaration(t, src_[i].scale));
                rowBytes += 8;
            } else {
                if (t == SQL_BLOB)
                    len = 4000;
                else if (t == SQL_TEXT || t == SQL_VARYING)
                    len = static_cast<std::size_t>(std::max(1, p.describedLength()));
                else
                    len = 64;
                declared_.push_back("varchar(" + std::to_string(len) + ")" +
                                    (b == Bind::Bytes ? " character set octets" : " character set none"));
                rowBytes += len + 4;
            }
            limits_.push_back(len);
        }
        single_ = std::move(s);
        // Rows per block: a message of at most about 48 KB and at most 1500 parameters.
        int byBytes = static_cast<int>(48000 / std::max<std::size_t>(1, rowBytes));
        int byParams = static_cast<int>(1500 / std::max<std::size_t>(1, cols_.size()));
        batchRows_ = std::max(1, std::min({batchRows_, byBytes, byParams}));
        if (cols_.empty())
            batchRows_ = 1;
    }

    bool BatchFits(const std::vector<CellValue>& v) const
    {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (limits_[i] && !v[i].isNull && v[i].bytes.size() > limits_[i])
                return false;
        return true;
    }

    void BindValue(db::Param& p, std::size_t c, const CellValue& v)
    {
        if (v.isNull) {
            p.setNull();
            return;
        }
        switch (binds_[c]) {
        case Bind::Raw:
            p.setRaw(src_[c].sqlType, v.raw, src_[c].scale, src_[c].subType);
            break;
        case Bind::Bytes:
            p.setText(v.bytes);
            break;
        case Bind::Text: {
            const std::string& s = v.bytes;
            std::size_t b0 = 0, e0 = s.size();
            while (b0 < e0 && static_cast<unsigned char>(s[b0]) <= 32)
                ++b0;
            while (e0 > b0 && static_cast<unsigned char>(s[e0 - 1]) <= 32)
                --e0;
            if (b0 == e0)
                p.setNull();   // null in the INSERT text
            else
                p.setText(std::string_view(s).substr(b0, e0 - b0));
            break;
        }
        }
    }

    void ExecRow(const Pending& p)
    {
        for (std::size_t i = 0; i < params_.size(); ++i)
            BindValue(params_[i], i, p.values[i]);
        single_->execute();
    }

    // One row at once, on the run's thread.
    void ExecSingle(Pending& p)
    {
        if (!p.line.empty())
            e_.EmitLine(p.line);
        try {
            ExecRow(p);
        } catch (const db::Error& err) {
            throw RowFailure{p.row, err};
        }
    }

    bool PrepareBlock()
    {
        if (block_)
            return true;
        if (blockFailed_)
            return false;
        std::string sql = "execute block (";
        for (int r = 0; r < batchRows_; ++r)
            for (std::size_t c = 0; c < cols_.size(); ++c) {
                if (r || c)
                    sql += ",";
                sql += "P" + std::to_string(r) + "_" + std::to_string(c) + " " + declared_[c] + " = ?";
            }
        sql += ") as begin\n";
        std::string head = "insert into " + table_ + " (";
        for (std::size_t i = 0; i < cols_.size(); ++i)
            head += (i ? "," : "") + cols_[i];
        head += ") values (";
        for (int r = 0; r < batchRows_; ++r) {
            sql += head;
            for (std::size_t c = 0; c < cols_.size(); ++c)
                sql += (c ? ",:P" : ":P") + std::to_string(r) + "_" + std::to_string(c);
            sql += ");\n";
        }
        sql += "end";
        try {
            auto s = std::make_unique<db::Statement>(e_.db_[1], e_.update_);
            s->setParamCheck(false);
            s->setSql(sql);
            s->prepare();
            blockParams_.clear();
            for (int i = 0; i < s->paramCount(); ++i)
                blockParams_.push_back(s->param(i));
            block_ = std::move(s);
            return true;
        } catch (const db::Error&) {
            blockFailed_ = true;   // one statement per row then
            return false;
        }
    }

    // Runs a full batch; on the writer's thread.
    void RunBatch(Batch& b) noexcept
    {
        b.failed = false;
        b.error.reset();
        b.other = nullptr;
        try {
            if (PrepareBlock()) {
                const std::size_t n = cols_.size();
                for (std::size_t r = 0; r < b.used; ++r)
                    for (std::size_t c = 0; c < n; ++c)
                        BindValue(blockParams_[r * n + c], c, b.rows[r].values[c]);
                try {
                    block_->execute();
                    return;
                } catch (const db::Error&) {
                    // Undone as a whole: the rows one by one for the exact failure.
                }
            }
            for (std::size_t r = 0; r < b.used; ++r) {
                try {
                    ExecRow(b.rows[r]);
                } catch (const db::Error& err) {
                    b.failed = true;
                    b.failedAt = r;
                    b.error = std::make_unique<db::Error>(err);
                    return;
                }
            }
        } catch (...) {
            b.other = std::current_exception();
        }
    }

    // Hands the batch being filled to the writer's thread (after the one in flight has run).
    void Submit()
    {
        Collect();
        if (!thread_.joinable())
            thread_ = std::thread([this] { Work(); });
        Batch& b = batches_[fill_];
        fill_ = 1 - fill_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &b;
        }
        inFlight_ = true;
        wake_.notify_one();
    }

    // Waits for the batch in flight, emits the output lines of its rows that ran and
    // throws the failure of its failing row.
    void Collect()
    {
        if (!inFlight_)
            return;
        Wait();
        inFlight_ = false;
        Batch& b = batches_[1 - fill_];
        const std::size_t ran = b.other ? 0 : b.failed ? b.failedAt + 1 : b.used;
        for (std::size_t r = 0; r < ran; ++r)
            if (!b.rows[r].line.empty())
                e_.EmitLine(b.rows[r].line);
        b.used = 0;
        if (b.other)
            std::rethrow_exception(b.other);
        if (b.failed)
            throw RowFailure{b.rows[b.failedAt].row, *b.error};
    }

    void Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return job_ == nullptr; });
    }

    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return job_ != nullptr || stop_; });
            if (!job_)
                return;
            Batch* b = job_;
            lock.unlock();
            RunBatch(*b);
            lock.lock();
            job_ = nullptr;
            done_.notify_one();
        }
    }

    CopyEngine& e_;
    std::string table_;
    std::vector<std::string> cols_;
    std::vector<SrcCol> src_;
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

// ---------------------------------------------------------------------------------------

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
    data_.reset();
    try {
        CloseAll();
    } catch (...) {
    }
}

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
    return static_cast<int>(std::count(ticks_.begin(), ticks_.end(), 1));
}

void CopyEngine::ToggleConnection(int side)
{
    int i = side - 1;
    db::Database& d = db_[i];
    if (!d.connected() && !tables_[i].empty())
        AfterClose(side);
    // The edit's text without surrounding blanks and control characters.
    std::string name = TrimControl(dbText_[i]);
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
        tables_[i].clear();
        view_->TableListChanged(side);
        throw;
    }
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
    fields_[i].clear();
    try {
        if (!defTr_[i].active())
            defTr_[i].start();
        db::Query q(db_[i], defTr_[i], kFieldListSql);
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
    const std::string entry = tables_[0][index];
    RefreshFields(1, entry);
    const auto& t2 = tables_[1];
    for (std::size_t j = 0; j < t2.size(); ++j) {
        if (t2[j] == entry) {
            selected_[1] = static_cast<int>(j);
            view_->SelectionChanged(2);
            SelectTarget(static_cast<int>(j));
            break;
        }
    }
}

void CopyEngine::SelectTarget(int index)
{
    if (index < 0 || index >= static_cast<int>(tables_[1].size()))
        return;
    selected_[1] = index;
    RefreshFields(2, tables_[1][index]);
}

// ---- check-list files -----------------------------------------------------------------

bool CopyEngine::SaveCheckList(const std::string& path) const
{
    std::string out;
    int n = 0;
    for (std::size_t i = 0; i < tables_[0].size(); ++i)
        if (ticks_[i]) {
            out += tables_[0][i];
            out += "\r\n";
            ++n;
        }
    if (n == 0)
        return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    f.close();
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    return true;
}

void CopyEngine::LoadCheckList(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    std::stringstream ss;
    ss << f.rdbuf();
    if (f.bad())
        throw std::runtime_error("[ " + path + " ] - " + std::strerror(errno));
    std::string bytes = ss.str();
    std::vector<QString> lines;
    std::size_t p = 0;
    while (p < bytes.size()) {
        std::size_t e = bytes.find_first_of("\r\n", p);
        if (e == std::string::npos)
            e = bytes.size();
        lines.push_back(QString::fromStdString(ToUtf8Lossy(bytes.substr(p, e - p))));
        if (e < bytes.size() && bytes[e] == '\r' && e + 1 < bytes.size() && bytes[e + 1] == '\n')
            ++e;
        p = e + 1;
    }
    for (std::size_t i = 0; i < tables_[0].size(); ++i) {
        QString entry = QString::fromStdString(ToUtf8Lossy(tables_[0][i]));
        bool hit = false;
        for (const QString& l : lines)
            if (QString::compare(l, entry, Qt::CaseInsensitive) == 0) {
                hit = true;
                break;
            }
        ticks_[i] = hit;
    }
    view_->TicksChanged();
}

// ---- the run ----------------------------------------------------------------------------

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

void CopyEngine::Run()
{
    CopyFocus focus = CopyFocus::None;
    std::string warn = ValidateRun(&focus);
    if (!warn.empty()) {
        view_->Focus(focus);
        Prompter().Message(view_->DialogParent(), kCaption, warn, MsgIcon::Warning);
        return;
    }
    if (!SkipConfirmation &&
        !Prompter().AskOkCancel(view_->DialogParent(), kCaption, ModeName(Mode) + "を行いますか？",
                                MsgIcon::Information))
        return;
    RunChecked();
}

std::int64_t CopyEngine::CountRows(const std::string& table)
{
    if (!defTr_[0].active())
        defTr_[0].start();
    if (!data_)
        data_ = std::make_unique<db::Statement>(db_[0], defTr_[0]);
    data_->close();
    data_->setParamCheck(false);
    data_->setSql("select count(*) as c from " + SqlName(table));
    OpenReader(!IsPlainIdentifier(table));
    return data_->field(0).asInt64();
}

// Opens the source reader. A name that needs double quotes is read in dialect 3, where
// quotes delimit names (in the source's dialect 1 they delimit strings).
void CopyEngine::OpenReader(bool quotedName)
{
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

void CopyEngine::RunChecked()
{
    view_->ControlsEnabled(false);
    running_ = true;
    CancelRequested = false;
    std::int64_t total = 0;
    try {
        for (std::size_t i = 0; i < tables_[0].size(); ++i)
            if (ticks_[i])
                total += CountRows(TrimControl(tables_[0][i]));
    } catch (...) {
        running_ = false;
        view_->ControlsEnabled(true);
        throw;
    }
    if (total == 0)
        total = 1;
    if (MergeBankMasters)
        total += 2;
    allMax_ = total;
    allPos_ = 0;
    RowsDone = 0;
    std::uint32_t start = Tick();
    view_->ShowProgress("", "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)), 0, 1, 0);

    auto finish = [&] {
        if (log_)
            log_->LogDetail("●完了しました。\r\n経過時間 = " + FormatElapsed(Tick() - start, true));
        running_ = false;
        view_->ControlsEnabled(true);
    };
    try {
        view_->ClearOutput();
        for (std::size_t i = 0; i < tables_[0].size(); ++i) {
            view_->ProcessEvents();
            if (i < ticks_.size() && ticks_[i]) {
                SelectSource(static_cast<int>(i));
                CopyTable(start);
                if (CancelRequested)
                    break;
            }
        }
        if (MergeBankMasters) {
            MergeBankMaster();
            MergeBranchMaster();
        }
    } catch (...) {
        if (update_.active()) {
            try {
                update_.rollback();
            } catch (...) {
            }
        }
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
    std::string remaining;
    if (RowsDone > 0) {
        std::uint32_t elapsed = Tick() - t.start;
        std::uint64_t est = static_cast<std::uint64_t>(elapsed) * static_cast<std::uint64_t>(allMax_) /
                            static_cast<std::uint64_t>(RowsDone);
        remaining = FormatElapsed(static_cast<std::uint32_t>(est - elapsed), false);
    }
    view_->ShowProgress(label, remaining, static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(std::min<std::int64_t>(allPos_, INT32_MAX)),
                        static_cast<int>(std::min<std::int64_t>(t.recordMax, INT32_MAX)),
                        t.rowsDone);
}

void CopyEngine::CopyTable(std::uint32_t startTick)
{
    TableRun t;
    t.start = startTick;
    int sel = selected_[0];
    view_->ShowProgress("", "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(allPos_), 1, 0);
    t.name = TrimControl(tables_[0][sel]);
    t.sqlName = SqlName(t.name);

    // Expected count, then the reader on the first row.
    t.expected = CountRows(t.name);
    data_->close();
    data_->setSql("select * from " + t.sqlName);
    OpenReader(!IsPlainIdentifier(t.name));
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
        Message(ErrorShown(err));
        if (update_.active())
            update_.rollback();
        // Rows read ahead of the failing one do not count.
        int ahead = t.rowsDone - row;
        if (ahead > 0) {
            RowsDone -= ahead;
            allPos_ -= ahead;
            t.rowsDone = row;
        }
        ShowRowProgress(t, true);
        if (log_)
            log_->LogDetail("▲【" + Shown(t.name) + "】 - " + std::to_string(t.rowsDone) + "件処理終了");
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
                                                IsRemote(db_[1].name()) || BatchEmbedded ? BatchRows : 1);

    std::vector<CellValue> values(columns.size());
    std::string line;
    for (;;) {
        if (data_->eof() || CancelRequested) {
            try {
                if (writer)
                    writer->Flush();
                if (update_.active())
                    update_.commit();
            } catch (const RowFailure& f) {
                fail(f.error, f.row);
                return;
            } catch (const db::Error& err) {
                fail(err, t.rowsDone);
                return;
            }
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

        try {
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
                        sinceCommit = 0;
                    }
                } else {
                    EmitLine(line);
                }
            }
        } catch (const RowFailure& f) {
            fail(f.error, f.row);
            return;
        } catch (const db::Error& err) {
            fail(err, t.rowsDone);
            return;
        }
        data_->next();
    }
    ShowRowProgress(t, true);
}

// ---- bank and branch master merge ------------------------------------------------------

void CopyEngine::MergeBankMaster()
{
    MergeOne("TBL_GINKO", "select * from tbl_ginko where ginko_code = '9900'", {"GINKO_CODE"});
}

void CopyEngine::MergeBranchMaster()
{
    MergeOne("TBL_SITEN", "select * from tbl_siten where ginko_code = '9900'",
             {"GINKO_CODE", "SITEN_CODE"});
}

namespace {

// One row held by a merge dataset: per field its name, type and value.
struct HeldField {
    std::string name;   // trimmed
    int sqlType = 0;
    int scale = 0;
    int subType = 0;
    bool isNull = true;
    bool blob = false;
    std::string raw;    // raw bytes (asBytes)
    std::string text;   // asText
};
using HeldRow = std::vector<HeldField>;

std::vector<HeldRow> HoldAll(db::Query& q)
{
    std::vector<HeldRow> rows;
    int n = q.fieldCount();
    for (q.open(); !q.eof(); q.next()) {
        HeldRow r;
        for (int i = 0; i < n; ++i) {
            db::Field f = q.field(i);
            HeldField h;
            h.name = f.trimmedName();
            h.sqlType = f.sqlType();
            h.scale = f.scale();
            h.subType = f.subType();
            h.blob = f.isBlob();
            h.isNull = f.isNull();
            if (!h.isNull) {
                h.text = f.asText();
                h.raw = h.blob ? h.text : f.asBytes();
            }
            r.push_back(std::move(h));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

const HeldField* FieldNoCase(const HeldRow& r, const std::string& name)
{
    for (const auto& f : r)
        if (SameNameNoCase(f.name, name))
            return &f;
    return nullptr;
}

} // namespace

void CopyEngine::MergeOne(const char* table, const char* query, const std::vector<std::string>& keys)
{
    view_->ShowProgress("", "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(allPos_), 1, 0);
    db::Transaction& tr1 = defTr_[0];
    db::Transaction& tr2 = defTr_[1];
    if (!tr1.active())
        tr1.start();
    if (!tr2.active())
        tr2.start();
    // Opening the two row sets: errors here end the run.
    db::Query q1(db_[0], tr1, query);
    std::vector<HeldRow> src = HoldAll(q1);
    q1.close();
    db::Query q2(db_[1], tr2, query);
    std::vector<HeldRow> dst = HoldAll(q2);
    std::vector<std::string> dstNames;
    for (int i = 0; i < q2.fieldCount(); ++i)
        dstNames.push_back(q2.field(i).trimmedName());
    q2.close();

    std::size_t count = src.size();
    std::string label = std::to_string(count) + "件中";
    if (log_)
        log_->LogDetail(std::string("▼【") + table + "】 - " + std::to_string(count) + "件処理開始");
    view_->ShowProgress(label, "", static_cast<int>(std::min<std::int64_t>(allMax_, INT32_MAX)),
                        static_cast<int>(allPos_), count == 0 ? 1 : static_cast<int>(count), 0);
    int done = 0;
    int sinceCommit = 0;
    try {
        for (const HeldRow& row : src) {
            // Locate the key in the target rows, without regard to letter case.
            std::vector<std::string> keyVals;
            for (const auto& k : keys) {
                const HeldField* f = FieldNoCase(row, k);
                keyVals.push_back(f && !f->isNull ? f->text : std::string());
            }
            auto found = dst.end();
            for (auto it = dst.begin(); it != dst.end(); ++it) {
                bool eq = true;
                for (std::size_t k = 0; k < keys.size() && eq; ++k) {
                    const HeldField* f = FieldNoCase(*it, keys[k]);
                    std::string v = f && !f->isNull ? f->text : std::string();
                    eq = SameNameNoCase(TrimControl(v), TrimControl(keyVals[k]));
                }
                if (eq) {
                    found = it;
                    break;
                }
            }
            if (found != dst.end()) {
                std::string sql = std::string("delete from ") + table + " where ";
                std::vector<std::string> vals;
                for (std::size_t k = 0; k < keys.size(); ++k) {
                    const HeldField* f = FieldNoCase(*found, keys[k]);
                    sql += (k ? " and " : "") + keys[k] + " = ?";
                    vals.push_back(f ? f->text : std::string());
                }
                db::Statement del(db_[1], tr2);
                del.setParamCheck(false);
                del.setSql(sql);
                for (std::size_t k = 0; k < vals.size(); ++k)
                    del.param(static_cast<int>(k)).setText(vals[k]);
                del.execute();
                dst.erase(found);
            }
            // The new row: every target field takes the source field of the same name
            // (without regard to case), NULL included; fields the source lacks stay NULL.
            std::vector<const HeldField*> used;
            for (const auto& tn : dstNames)
                used.push_back(FieldNoCase(row, tn));
            std::string sql = std::string("insert into ") + table + " (";
            for (std::size_t i = 0; i < dstNames.size(); ++i)
                sql += (i ? "," : "") + SqlName(dstNames[i]);
            sql += ") values (";
            for (std::size_t i = 0; i < dstNames.size(); ++i)
                sql += i ? ",?" : "?";
            sql += ")";
            db::Statement ins(db_[1], tr2);
            ins.setParamCheck(false);
            ins.setSql(sql);
            for (std::size_t i = 0; i < used.size(); ++i) {
                db::Param p = ins.param(static_cast<int>(i));
                const HeldField* f = used[i];
                if (!f || f->isNull)
                    p.setNull();
                else if (f->blob)
                    p.setBlob(f->raw, f->subType);
                else if (f->sqlType == SQL_TEXT || f->sqlType == SQL_VARYING)
                    p.setText(f->text);
                else
                    p.setRaw(f->sqlType, f->raw, f->scale, f->subType);
            }
            ins.execute();
            HeldRow copy;
            for (std::size_t i = 0; i < used.size(); ++i) {
                HeldField h;
                if (used[i])
                    h = *used[i];
                h.name = dstNames[i];
                copy.push_back(std::move(h));
            }
            dst.push_back(std::move(copy));
            if (++sinceCommit > 1000 && tr2.active()) {
                tr2.commitRetaining();
                sinceCommit = 0;
            }
            ++done;
        }
        if (tr2.active())
            tr2.commitRetaining();
    } catch (const db::Error& err) {
        Message(ErrorShown(err));
        if (tr2.active()) {
            try {
                tr2.rollback();
            } catch (...) {
            }
        }
        // Ending the target's default transaction closes its list queries.
        ClearTargetLists();
    }
    if (log_)
        log_->LogDetail(std::string("▲【") + table + "】 - " + std::to_string(done) + "件処理終了");
}

} // namespace voriz
