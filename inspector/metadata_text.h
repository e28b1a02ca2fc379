#pragma once
// Text forms of column types, array bounds and character sets as they are written in a
// column or domain definition. Used by the metadata queries of the object inspector.
#include <map>
#include <memory>
#include <string>

namespace voriz::db {
class Database;
class Transaction;
}

namespace voriz {

// The type as written in a column definition, from the RDB$FIELDS codes:
//   7 SMALLINT, 8 INTEGER, 9 QUAD, 10 FLOAT, 14 CHAR, 27 DOUBLE PRECISION, 37 VARCHAR,
//   40 CSTRING, 45 BLOB_ID, 261 BLOB, 13 TIME, 12 DATE, 35 TIMESTAMP, 16 INT64
//   (and 23 BOOLEAN of Firebird 3).
// Integers with a scale below zero, or with sub type 1 / 2, read NUMERIC / DECIMAL with
// precision and scale: "NUMERIC(9, 2)". CHAR, VARCHAR and CSTRING carry the length:
// "VARCHAR(20)". An unknown code gives "".
std::string FieldTypeText(int type, int subType, int scale, int segmentLength, int precision,
                          int length);

// Reads what the texts need from one database: the character sets and collations (once,
// on first use) and the dimensions of array domains (per call). Queries run in a read-only
// transaction of its own on the given connection.
class TMetadataTexts {
public:
    explicit TMetadataTexts(db::Database& database);
    ~TMetadataTexts();
    TMetadataTexts(const TMetadataTexts&) = delete;
    TMetadataTexts& operator=(const TMetadataTexts&) = delete;

    // "[" + lower ":" upper of each dimension in dimension order, joined by ", ", + "] "
    // (trailing blank). The domain name is raw database bytes.
    std::string ArrayBoundsText(const std::string& domainName);
    // " CHARACTER SET " + set name when the collation is 0 or the set's default; else
    // " CHARACTER SET " + set name + " COLLATE " + collation name. Unknown ids give "".
    std::string CharacterSetText(int charsetId, int collationId);

private:
    void LoadCharsets();
    db::Database& db_;
    std::unique_ptr<db::Transaction> tr_;
    bool loaded_ = false;
    std::map<int, std::pair<std::string, std::string>> sets_;   // id -> (name, default collation)
    std::map<std::pair<int, int>, std::string> collations_;     // (set, collation) -> name
};

} // namespace voriz
