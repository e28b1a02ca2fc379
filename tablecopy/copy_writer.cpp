// The direct copy's batch writer: the prepared INSERT, EXECUTE BLOCK batches and their thread.
#include "tablecopy/copy_engine_internal.h"

#include <algorithm>

namespace voriz {

using namespace copy_detail;

namespace copy_detail {

// The binary test comes before the text test, so a binary BLOB or CHARACTER SET OCTETS column is
// not taken for text, although its SQL type is one of the text types.
SrcCol ColOf(db::Field f)
{
    SrcCol c;
    c.sqlType = f.sqlType();
    c.scale = f.scale();
    c.subType = f.subType();
    c.length = f.length();
    c.charset = f.charsetId();
    if (f.isBinary())
        c.kind = SrcKind::Binary;
    else if (c.sqlType == SQL_TEXT || c.sqlType == SQL_VARYING || c.sqlType == SQL_BLOB)
        c.kind = SrcKind::Text;
    else
        c.kind = SrcKind::Typed;
    return c;
}

// Scale is zero or negative, as Firebird reports it: SQL_INT64 with scale -2 becomes
// "numeric(18,2)", with scale 0 "bigint". An empty result means the type has no declaration here,
// and Prepare then binds the column as text.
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

} // namespace copy_detail

// A failing Prepare does not throw from here. The error is kept and Add throws it with the number
// of the first row, so a source without rows reports nothing.
CopyEngine::DirectWriter::DirectWriter(CopyEngine& e, const std::string& sqlTable, const std::vector<std::string>& cols,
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

// Rows still gathered are not executed here and the outcome of a running batch is dropped, so
// Flush must come first when they count. stop_ is set under the mutex so that the thread cannot
// miss it between its test and its sleep.
CopyEngine::DirectWriter::~DirectWriter()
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

// Values are swapped, not copied: after a batched row the caller holds the buffers of an older row
// and must refill every value. The RowFailure thrown may name an earlier row, because Submit
// reports the batch handed over before this one.
void CopyEngine::DirectWriter::Add(std::vector<CellValue>& values, int row, std::string&& line)
{
    if (prepareError_)
        throw RowFailure{row, *prepareError_};
    // A row too large for the block's declarations runs alone. The Flush before it keeps the rows
    // in source order and leaves single_ free of the worker.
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
    // Slots are kept between batches for their buffers; only the first b.used of them hold current
    // rows.
    if (b.rows.size() <= b.used)
        b.rows.emplace_back();
    Pending& p = b.rows[b.used++];
    p.values.swap(values);
    p.row = row;
    p.line = std::move(line);
    if (static_cast<int>(b.used) >= batchRows_)
        Submit();
}

// Collect comes first because the worker's rows are older and because ExecSingle uses the same
// statement as the worker. A partly filled batch always runs row by row, since the block takes
// exactly batchRows_ rows.
void CopyEngine::DirectWriter::Flush()
{
    Collect();
    Batch& b = batches_[fill_];
    for (std::size_t i = 0; i < b.used; ++i)
        ExecSingle(b.rows[i]);
    b.used = 0;
}

// For use after a failure. The worker must be idle before its batch is cleared, and resetting
// inFlight_ keeps a later Collect from reporting the discarded batch. Rows already executed are
// not undone here.
void CopyEngine::DirectWriter::Abandon()
{
    Wait();
    inFlight_ = false;
    batches_[0].used = batches_[1].used = 0;
}

void CopyEngine::DirectWriter::Prepare()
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
        // The lowest bit of a described type only marks it as nullable; without clearing it the
        // comparisons below would miss nullable columns.
        int t = p.describedType() & ~1;
        Bind b = Bind::Text;
        // Raw needs the same type and scale on both sides, as the client's bytes are passed on
        // unconverted. Any other non-binary column goes as text and the server converts it.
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
        // Zero, the length of raw columns, tells BatchFits not to check the size.
        limits_.push_back(len);
    }
    single_ = std::move(s);
    // Rows per block: a message of at most about 48 KB and at most 1500 parameters.
    int byBytes = static_cast<int>(48000 / std::max<std::size_t>(1, rowBytes));
    int byParams = static_cast<int>(1500 / std::max<std::size_t>(1, cols_.size()));
    // With ten text columns of 100 bytes, rowBytes is 1040: 46 rows by size, 150 by parameters, so
    // at most 46. A quotient of zero for a very wide row becomes 1, and Add then skips batching.
    batchRows_ = std::max(1, std::min({batchRows_, byBytes, byParams}));
    if (cols_.empty())
        batchRows_ = 1;
}

// The size is taken before BindValue trims, so a padded value may go the single way although its
// trimmed text would fit.
bool CopyEngine::DirectWriter::BatchFits(const std::vector<CellValue>& v) const
{
    for (std::size_t i = 0; i < v.size(); ++i)
        if (limits_[i] && !v[i].isNull && v[i].bytes.size() > limits_[i])
            return false;
    return true;
}

void CopyEngine::DirectWriter::BindValue(db::Param& p, std::size_t c, const CellValue& v)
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
    // Same trimming and blank-to-null rule as the INSERT text, so both ways of copying store the
    // same value. Bytes above are passed untrimmed, and an empty one does not become null.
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

// Called from both threads on the same statement; this works only because the calling thread
// collects the running batch before it executes a row itself.
void CopyEngine::DirectWriter::ExecRow(const Pending& p)
{
    for (std::size_t i = 0; i < params_.size(); ++i)
        BindValue(params_[i], i, p.values[i]);
    single_->execute();
}

void CopyEngine::DirectWriter::ExecSingle(Pending& p)
{
    // Written before the execution, so the output also holds the line of the row that fails, as in
    // Collect.
    if (!p.line.empty())
        e_.EmitLine(p.line);
    try {
        ExecRow(p);
    } catch (const db::Error& err) {
        throw RowFailure{p.row, err};
    }
}

// Runs on the worker at its first batch, and the result, good or bad, is kept. For two rows of two
// columns the parameters are P0_0, P0_1, P1_0, P1_1, so column c of row r is at r * n + c in
// blockParams_.
bool CopyEngine::DirectWriter::PrepareBlock()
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

// An exception leaving the thread would end the process, so every outcome is stored in the batch
// for Collect to throw on the calling thread.
void CopyEngine::DirectWriter::RunBatch(Batch& b) noexcept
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
        // Rows before the failing one stay executed in the transaction, and later ones are not
        // tried. If all rows pass this time, the batch counts as successful.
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

void CopyEngine::DirectWriter::Submit()
{
    // Frees the other batch before the two change roles, and throws its failure before this batch
    // is handed over. At most one batch is in flight while Add fills the other.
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

void CopyEngine::DirectWriter::Collect()
{
    if (!inFlight_)
        return;
    Wait();
    inFlight_ = false;
    Batch& b = batches_[1 - fill_];
    // If the row at index 3 failed, four lines are written, the failing one included. After an
    // exception other than a row's failure none are.
    const std::size_t ran = b.other ? 0 : b.failed ? b.failedAt + 1 : b.used;
    for (std::size_t r = 0; r < ran; ++r)
        if (!b.rows[r].line.empty())
            e_.EmitLine(b.rows[r].line);
    // Only the count is reset, so the failing row's number can still be read from its slot below.
    b.used = 0;
    if (b.other)
        std::rethrow_exception(b.other);
    if (b.failed)
        throw RowFailure{b.rows[b.failedAt].row, *b.error};
}

void CopyEngine::DirectWriter::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return job_ == nullptr; });
}

void CopyEngine::DirectWriter::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return job_ != nullptr || stop_; });
        if (!job_)
            return;
        // The batch belongs to the worker while job_ is set, so it runs without the lock. job_ is
        // cleared only afterwards, which is what Wait relies on. A waiting job is run before stop_
        // is obeyed.
        Batch* b = job_;
        lock.unlock();
        RunBatch(*b);
        lock.lock();
        job_ = nullptr;
        done_.notify_one();
    }
}

} // namespace voriz
