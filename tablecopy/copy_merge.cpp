// The merge of the bank and branch masters of bank code 9900 into the target database.
#include "tablecopy/copy_engine_internal.h"

#include <QString>

#include <algorithm>
#include <climits>

#include "platform/codepage.h"

namespace voriz {

using namespace copy_detail;

namespace {

// Serves for field names and for key values alike. The bytes are turned into UTF-8 first, so that
// letter case is folded on characters and not on single code page bytes.
bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return QString::compare(QString::fromStdString(ToUtf8Lossy(a)),
                            QString::fromStdString(ToUtf8Lossy(b)), Qt::CaseInsensitive) == 0;
}

} // namespace

void CopyEngine::MergeBankMaster()
{
    MergeOne("TBL_GINKO", "select * from tbl_ginko where ginko_code = '9900'", {"GINKO_CODE"});
}

void CopyEngine::MergeBranchMaster()
{
    // Every row selected here has bank code 9900, so the branch code must be part of the key: with
    // GINKO_CODE alone, the delete for one branch would remove all branches of the bank, those
    // just inserted included.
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
    // A default HeldField stands for NULL, which MergeOne relies on for target columns the source
    // lacks.
    bool isNull = true;
    bool blob = false;
    std::string raw;    // raw bytes (asBytes)
    std::string text;   // asText
};
using HeldRow = std::vector<HeldField>;

// Copies the whole result into memory, so the caller can close the query before it changes the
// table.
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

// The pointer refers into r and is good only while that row exists unchanged; null when no field
// has the name.
const HeldField* FieldNoCase(const HeldRow& r, const std::string& name)
{
    for (const auto& f : r)
        if (SameNameNoCase(f.name, name))
            return &f;
    return nullptr;
}

} // namespace

// Replaces rows by key: each source row deletes the target row with its key, if there is one, and
// is then inserted. Target rows whose key the source lacks stay. A database error inside the loop
// is reported and recorded here and the method returns normally, so the run goes on to its next
// step.
void CopyEngine::MergeOne(const char* table, const char* query, const std::vector<std::string>& keys)
{
    // Set before anything can throw: RunChecked records an escaping error under this name.
    runTable_ = table;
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
    // The names come from the query and not from the held rows, so they are known even when the
    // target has no rows for the bank.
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
    const std::uint32_t start = Tick();
    int done = 0;
    int sinceCommit = 0;
    bool failed = false;
    try {
        for (const HeldRow& row : src) {
            // Locate the key in the target rows, without regard to letter case.
            std::vector<std::string> keyVals;
            for (const auto& k : keys) {
                const HeldField* f = FieldNoCase(row, k);
                // A NULL key counts as empty text, here and on the target's side below.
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
                    // The delete takes the key as the target row holds it. The match above ignores
                    // letter case, so with 'a01' in the source and 'A01' in the target, the
                    // source's text could miss the row in SQL.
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
                // Keeps the held rows in step with the table; found must not be used after this.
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
                // NULL is tested first, as a NULL field holds no value. Numbers and dates go as
                // raw bytes together with their source type and scale, without which the bytes
                // mean nothing: a stored 1250 with scale -2 is 12.50.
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
            // The inserted row joins the held rows, so a later source row with the same key finds
            // and replaces it: of duplicates, the last one stays.
            HeldRow copy;
            for (std::size_t i = 0; i < used.size(); ++i) {
                HeldField h;
                if (used[i])
                    h = *used[i];
                // The key search goes by name, and a field the source lacks has none until here.
                h.name = dstNames[i];
                copy.push_back(std::move(h));
            }
            dst.push_back(std::move(copy));
            // Commits at the 1001st row, not the 1000th: 2500 rows are committed after 1001 and
            // 2002, and the last 498 after the loop. The transaction stays open for the next rows.
            if (++sinceCommit > 1000 && tr2.active()) {
                tr2.commitRetaining();
                sinceCommit = 0;
            }
            ++done;
        }
        if (tr2.active())
            tr2.commitRetaining();
    } catch (const db::Error& err) {
        failed = true;
        const std::string reason = ErrorShown(err);
        Message(reason);
        RecordFailure(table, reason);
        if (tr2.active()) {
            try {
                // Undoes only the rows since the last intermediate commit. An error of the
                // rollback itself is dropped, so that the lists are still cleared and the closing
                // line still appears.
                tr2.rollback();
            } catch (...) {
            }
        }
        // Ending the target's default transaction closes its list queries.
        ClearTargetLists();
    }
    // The closing line of a merge that failed is red, as that of a failed table.
    const std::string end = std::string("▲【") + table + "】 - " + std::to_string(done) + "件処理終了";
    if (log_ && failed)
        log_->LogError(end);
    else if (log_)
        log_->LogDetail(end);
    view_->TableDone(table, done, Tick() - start, failed);
}

} // namespace voriz
