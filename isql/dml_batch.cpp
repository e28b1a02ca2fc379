#include "isql/dml_batch.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <stdexcept>

namespace voriz {

namespace {

// The most bytes of declared values a block takes (the server keeps a buffer of that size).
constexpr std::size_t kMaxMessage = 512 * 1024;
// Per statement in a block, besides its text: the line that records its ROW_COUNT.
constexpr std::size_t kStatementOverhead = 72;
constexpr std::size_t kBlockOverhead = 128;

} // namespace

std::size_t TDmlBatcher::Gather(const std::vector<SplitStatement>& statements, std::size_t first,
                                const std::vector<char>& alone, db::Transaction& catalogue)
{
    const int dialect = db_.dialect();
    auto fits = [&](std::size_t k, DmlShape& shape) { return Fits(statements[k].text, shape, catalogue); };
    // A block needs two statements and one after it: the catalogue is asked only then.
    if (first + 3 > statements.size())
        return 0;
    if (textFitOf_ != statements.data() || textFitDialect_ != dialect || first < textFitFrom_ ||
        first > textFitTo_) {
        textFitOf_ = statements.data();
        textFitDialect_ = dialect;
        textFitFrom_ = textFitTo_ = first;
    }
    for (std::size_t k = std::max(first, textFitTo_); k < first + 3; ++k) {
        if (!ShapeOfDml(statements[k].text, dialect).batchable)
            return 0;
        textFitTo_ = k + 1;
    }
    std::size_t count = 0;
    std::size_t text = kBlockOverhead;
    std::size_t message = 0;
    int contexts = 0;
    DmlShape shape;
    // The forms of the block's statements and of the one after it.
    forms_.clear();
    formsFirst_ = first;
    // What the block's statements may change, and what their CHECK constraints read.
    Names writes, reads;
    auto meet = [](const Names& a, const Names& b) {
        return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return b.count(x) != 0; });
    };
    while (first + count < statements.size() && count < maxStatements_) {
        const std::size_t k = first + count;
        if (alone[k] || !fits(k, shape))
            break;
        const TableFacts& facts = Table(shape.table, catalogue);
        if (meet(facts.writes, reads) || meet(facts.reads, writes))
            break;
        writes.insert(facts.writes.begin(), facts.writes.end());
        reads.insert(facts.reads.begin(), facts.reads.end());
        forms_.push_back(FormOf(statements[k].text, catalogue));
        text += statements[k].text.size() + kStatementOverhead;
        contexts += shape.contexts;
        for (const BlockValue& v : forms_.back().values)
            message += v.text ? static_cast<std::size_t>(v.width * charBytes_) + 2 : sizeof v.number;
        if (text > kMaxText || contexts > kMaxContexts || message > kMaxMessage)
            break;
        ++count;
    }
    // The statement after the block runs on its own and takes the statistics record; it
    // must be one the block could have held.
    const std::size_t next = first + count;
    if (count > 0 && (next >= statements.size() || (forms_.size() == count && !fits(next, shape))))
        --count;
    if (count < 2)
        return 0;
    forms_.resize(std::min(forms_.size(), count + 1));
    if (forms_.size() == count)
        forms_.push_back(FormOf(statements[first + count].text, catalogue));
    // Where the kind of statement changes in the second half, the block ends at the change
    // that the keys on both sides of it rank first: a run that repeats a pattern is then cut
    // at the same place in each repetition, and its blocks are prepared once.
    std::size_t cut = count;
    std::size_t best = 0;
    for (std::size_t c = std::max<std::size_t>(2, count / 2); c < count; ++c) {
        if (forms_[c].key == forms_[c - 1].key)
            continue;
        const std::size_t rank = std::hash<std::string>{}(forms_[c - 1].key) * 31 + std::hash<std::string>{}(forms_[c].key);
        if (cut == count || rank < best) {
            cut = c;
            best = rank;
        }
    }
    return cut;
}

TDmlBatcher::BlockRun TDmlBatcher::Run(const std::vector<SplitStatement>& statements, std::size_t first,
                                       std::size_t count, db::Transaction& prepareIn, db::Transaction& runIn)
{
    BlockRun out;
    if (formsFirst_ != first || forms_.size() < count) {
        forms_.clear();
        formsFirst_ = first;
        for (std::size_t k = first; k < first + count; ++k)
            forms_.push_back(FormOf(statements[k].text, prepareIn));
    }
    std::string text = BlockText(statements, first, count, &forms_, charset_);
    auto kept = std::find_if(prepared_.begin(), prepared_.end(), [&](const Prepared& p) { return p.text == text; });
    if (kept == prepared_.end()) {
        auto st = std::make_unique<db::Statement>(db_, prepareIn);
        st->setParamCheck(false);
        st->setSql(text);
        try {
            st->prepare();
        } catch (const db::Error&) {
            // A statement the server does not take, or a block beyond its limits: the next
            // blocks are smaller.
            maxStatements_ = std::max<std::size_t>(2, maxStatements_ / 2);
            return out;
        }
        if (prepared_.size() >= kKeptBlocks)
            prepared_.erase(std::min_element(prepared_.begin(), prepared_.end(),
                                             [](const Prepared& a, const Prepared& b) { return a.used < b.used; }));
        prepared_.push_back({std::move(text), std::move(st), 0});
        kept = prepared_.end() - 1;
    }
    out.prepared = true;
    kept->used = ++uses_;
    db::Statement& st = *kept->statement;
    st.setTransaction(runIn);
    if (!runIn.active())
        runIn.start();
    int n = 0;
    for (std::size_t k = 0; k < count; ++k) {
        for (const BlockValue& v : forms_[k].values) {
            db::Param p = st.param(n++);
            if (v.text) {
                p.setText(v.bytes);
            } else if (v.width == 9) {
                const auto value = static_cast<int32_t>(v.number);
                p.setRaw(SQL_LONG, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), -v.scale);
            } else {
                p.setRaw(SQL_INT64, std::string_view(reinterpret_cast<const char*>(&v.number), sizeof v.number),
                         -v.scale);
            }
        }
    }
    // Each statement runs under a savepoint of its own (the server's, for every statement of
    // a block): one that fails leaves nothing, those before it stay, and nothing after it
    // runs. The failure is the one the statement gives alone, with the block's place of it
    // taken off. Nothing runs a second time.
    out.rows.reserve(count);
    try {
        // To the end: the block has then run whole.
        for (st.execute(); !st.eof(); st.next())
            out.rows.push_back(st.field(0).asInt64());
    } catch (const db::Error& e) {
        out.failure = db::Error(WithoutBlockPlace(e.what()), e.sqlCode(), e.gdsCode());
    }
    try {
        st.close();
    } catch (const db::Error&) {
    }
    if (!out.failure && out.rows.size() != count)
        throw db::Error("The block of " + std::to_string(count) + " statements returned " +
                        std::to_string(out.rows.size()) + " row counts");
    return out;
}

std::string WithoutBlockPlace(const std::string& message)
{
    // The server adds the place in the block as the last line: "At block line: 7, col: 1".
    constexpr std::string_view kPlace = "At block line: ";
    const std::size_t start = message.rfind('\n');
    const std::size_t line = start == std::string::npos ? 0 : start + 1;
    if (message.compare(line, kPlace.size(), kPlace) != 0)
        return message;
    std::size_t p = line + kPlace.size();
    auto digits = [&] {
        const std::size_t b = p;
        while (p < message.size() && message[p] >= '0' && message[p] <= '9')
            ++p;
        return p > b;
    };
    constexpr std::string_view kColumn = ", col: ";
    if (!digits() || message.compare(p, kColumn.size(), kColumn) != 0)
        return message;
    p += kColumn.size();
    if (!digits() || p != message.size())
        return message;
    return message.substr(0, start == std::string::npos ? 0 : start);
}

} // namespace voriz
