/*
 * Turns the numeric codes of Firebird's system tables into the wording of a column or domain
 * definition. FieldTypeText works from its arguments alone, while TMetadataTexts asks the
 * database: whichever of its public methods runs first creates and starts the transaction that
 * both share. Character sets and collations are kept in maps after the first read, so the same
 * object does not see later changes to them; array bounds are queried afresh on each call.
 */
#include "inspector/metadata_text.h"

#include "db/db.h"

namespace voriz {

namespace {

// Strips blanks and control bytes at both ends. The casts keep bytes above 127 from counting as
// negative where char is signed, which would strip them too.
std::string Trimmed(std::string s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// Null marks a code that has no name here; FieldTypeText turns it into an empty string.
const char* BaseTypeName(int type)
{
    switch (type) {
    case 7: return "SMALLINT";
    case 8: return "INTEGER";
    case 9: return "QUAD";
    case 10: return "FLOAT";
    case 14: return "CHAR";
    case 27: return "DOUBLE PRECISION";
    case 37: return "VARCHAR";
    case 40: return "CSTRING";
    case 45: return "BLOB_ID";
    case 261: return "BLOB";
    case 13: return "TIME";
    case 12: return "DATE";
    case 35: return "TIMESTAMP";
    case 16: return "INT64";
    case 23: return "BOOLEAN";
    default: return nullptr;
    }
}

// Digits an integer of the type can hold, for scaled values stored without a precision.
int DefaultPrecision(int type)
{
    switch (type) {
    case 7: return 4;
    case 8: return 9;
    case 27: return 15;
    default: return 18;
    }
}

} // namespace

std::string FieldTypeText(int type, int subType, int scale, int segmentLength, int precision,
                          int length)
{
    const char* base = BaseTypeName(type);
    if (!base)
        return std::string();
    const bool integral = type == 7 || type == 8 || type == 16 || type == 9;
    const bool scaledDouble = type == 27 && scale < 0;
    // The sub type counts for integers only, a negative scale for type 27 as well. With precision
    // 0, type 16, sub type 2 and scale -4 give "DECIMAL(18, 4)"; type 27 and scale -2 give
    // "NUMERIC(15, 2)".
    if ((integral && (scale < 0 || subType == 1 || subType == 2)) || scaledDouble) {
        const char* word = subType == 2 ? "DECIMAL" : "NUMERIC";
        const int prec = precision > 0 ? precision : DefaultPrecision(type);
        return std::string(word) + "(" + std::to_string(prec) + ", " + std::to_string(-scale) + ")";
    }
    std::string text = base;
    if (type == 14 || type == 37 || type == 40)
        text += "(" + std::to_string(length) + ")";
    return text;
}

TMetadataTexts::TMetadataTexts(db::Database& database) : db_(database) {}

// An exception must not leave a destructor, so a failed commit is dropped; the transaction was
// only read in, so no change is lost. Without an earlier query there is no transaction to end.
TMetadataTexts::~TMetadataTexts()
{
    if (tr_ && tr_->active()) {
        try {
            tr_->commit();
        } catch (const db::Error&) {
        }
    }
}

void TMetadataTexts::LoadCharsets()
{
    if (loaded_)
        return;
    if (!tr_)
        tr_ = std::make_unique<db::Transaction>(db_, std::vector<std::string>{
                                                          "read", "read_committed", "rec_version", "nowait"});
    if (!tr_->active())
        tr_->start();
    {
        db::Query q(db_, *tr_,
                    "select RDB$CHARACTER_SET_ID, RDB$CHARACTER_SET_NAME, RDB$DEFAULT_COLLATE_NAME"
                    " from RDB$CHARACTER_SETS");
        for (q.open(); !q.eof(); q.next())
            sets_[static_cast<int>(q.field(0).asInt64())] = {q.field(1).asTrimmedText(),
                                                            q.field(2).asTrimmedText()};
    }
    {
        db::Query q(db_, *tr_,
                    "select RDB$CHARACTER_SET_ID, RDB$COLLATION_ID, RDB$COLLATION_NAME"
                    " from RDB$COLLATIONS");
        for (q.open(); !q.eof(); q.next())
            collations_[{static_cast<int>(q.field(0).asInt64()),
                         static_cast<int>(q.field(1).asInt64())}] = q.field(2).asTrimmedText();
    }
    // Set only after both queries have succeeded: if one throws, the next call reads again and
    // overwrites by key what was already stored.
    loaded_ = true;
}

std::string TMetadataTexts::CharacterSetText(int charsetId, int collationId)
{
    LoadCharsets();
    auto set = sets_.find(charsetId);
    if (set == sets_.end())
        return std::string();
    std::string text = " CHARACTER SET " + set->second.first;
    if (collationId == 0)
        return text;
    auto coll = collations_.find({charsetId, collationId});
    // A collation that is not in the map is left out rather than failing the whole text. Names
    // were trimmed on loading, so padding cannot make the default look like a different collation.
    if (coll == collations_.end() || coll->second == set->second.second)
        return text;
    return text + " COLLATE " + coll->second;
}

std::string TMetadataTexts::ArrayBoundsText(const std::string& domainName)
{
    if (!tr_)
        tr_ = std::make_unique<db::Transaction>(db_, std::vector<std::string>{
                                                          "read", "read_committed", "rec_version", "nowait"});
    if (!tr_->active())
        tr_->start();
    db::Query q(db_, *tr_,
                "select RDB$LOWER_BOUND, RDB$UPPER_BOUND from RDB$FIELD_DIMENSIONS"
                " where RDB$FIELD_NAME = ? order by RDB$DIMENSION");
    // Bound as a parameter, so quotes in a domain name need no escaping.
    q.param(0).setText(Trimmed(domainName));
    std::string text = "[";
    bool first = true;
    for (q.open(); !q.eof(); q.next()) {
        if (!first)
            text += ", ";
        first = false;
        text += std::to_string(q.field(0).asInt64()) + ":" + std::to_string(q.field(1).asInt64());
    }
    // Rows (1, 10) and (0, 4) give "[1:10, 0:4] "; a domain without dimensions gives "[] ".
    return text + "] ";
}

} // namespace voriz
