/*
 * Runs one query in the dataset's transaction and keeps its plan, column names and rows in memory.
 * Open gathers the names and rows in locals and moves them into the members only after the last
 * fetch and the plan request, so a throw midway leaves the dataset closed. Close drops just the
 * flag: the rows of the last good open stay readable.
 */
#include "isql/script_dataset.h"

namespace voriz {

std::string RawPlan(db::Statement& st)
{
    isc_stmt_handle* h = st.handle();
    if (!h || !*h || !st.database())
        return std::string();
    const char item[] = {isc_info_sql_get_plan};
    // The buffer grows 2048, 8192, 32767 while the plan comes back truncated. Its length is passed
    // as a short, so 32767 is the ceiling, and the loop has to break there because the size would
    // stay at 32767 for ever.
    for (std::size_t size = 2048; size <= 32767; size = std::min<std::size_t>(size * 4, 32767)) {
        std::string buf(size, '\0');
        ISC_STATUS_ARRAY status{};
        db::ServerCall call(*st.database(), db::ServerOperation::Information);
        isc_dsql_sql_info(status, h, sizeof item, item, static_cast<short>(size), buf.data());
        db::Check(status);
        const unsigned char c = static_cast<unsigned char>(buf[0]);
        if (c == isc_info_truncated) {
            if (size == 32767)
                break;
            continue;
        }
        if (c != isc_info_sql_get_plan)
            return std::string();
        const unsigned len = static_cast<unsigned short>(isc_vax_integer(buf.data() + 1, 2));
        // Byte 0 is the item and bytes 1 and 2 the length, so the text starts at 3.
        return buf.substr(3, len);
    }
    return "\n" + st.plan();
}

void TScriptDataset::Close()
{
    active_ = false;
}

void TScriptDataset::Open()
{
    Close();
    if (!database_ || !transaction_)
        throw db::Error("Dataset has no database or transaction");
    if (!transaction_->active())
        transaction_->start();
    db::Statement st(*database_, *transaction_);
    st.setParamCheck(false);
    st.setSql(sql_);
    st.prepare();
    std::vector<std::string> names;
    const int n = st.fieldCount();
    for (int i = 0; i < n; ++i)
        names.push_back(st.field(i).trimmedName());
    std::vector<std::vector<std::optional<std::string>>> rows;
    for (st.execute(); st.isOpen() && !st.eof(); st.next()) {
        std::vector<std::optional<std::string>> row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            db::Field f = st.field(i);
            if (f.isNull())
                row.emplace_back(std::nullopt);
            else
                row.emplace_back(f.asText());
        }
        rows.push_back(std::move(row));
    }
    plan_ = RawPlan(st);
    names_ = std::move(names);
    rows_ = std::move(rows);
    active_ = true;
}

} // namespace voriz
