#pragma once
// The dataset through which a script run opens its SELECT-like statements, so that the
// caller can show their rows: query text, transaction, all rows fetched at open.
// Values are kept as the bytes the server gave (never decoded).
#include "db/db.h"

#include <optional>
#include <string>
#include <vector>

namespace voriz {

class TScriptDataset {
public:
    TScriptDataset() = default;
    TScriptDataset(db::Database& database, db::Transaction& transaction)
        : database_(&database), transaction_(&transaction) {}

    db::Database* Database() const { return database_; }
    void SetDatabase(db::Database* d) { Close(); database_ = d; }
    db::Transaction* Transaction() const { return transaction_; }
    void SetTransaction(db::Transaction* t) { Close(); transaction_ = t; }

    const std::string& SQL() const { return sql_; }
    void SetSQL(const std::string& sql) { Close(); sql_ = sql; }

    // Prepares the text in the dataset's transaction (started when not active), opens it
    // and fetches every row. On failure the dataset stays closed and db::Error travels on.
    void Open();
    void Close();
    bool Active() const { return active_; }

    // Access plan as the server reports it (leading line break included).
    const std::string& Plan() const { return plan_; }
    int64_t RecordCount() const { return static_cast<int64_t>(rows_.size()); }

    const std::vector<std::string>& FieldNames() const { return names_; }
    // Rows of the last open; nullopt for NULL.
    const std::vector<std::vector<std::optional<std::string>>>& Rows() const { return rows_; }

private:
    db::Database* database_ = nullptr;
    db::Transaction* transaction_ = nullptr;
    std::string sql_;
    bool active_ = false;
    std::string plan_;
    std::vector<std::string> names_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
};

// The plan of a prepared statement as the server reports it, with its leading line break;
// empty when the server gives none.
std::string RawPlan(db::Statement& st);

} // namespace voriz
