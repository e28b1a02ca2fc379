// Blocks: what the catalogue says of the tables, functions and procedures a statement
// reaches, and whether the statement may go into a block.
#include "isql/dml_batch.h"

namespace voriz {

using namespace dml;

namespace {

// RDB$SYSTEM_FLAG of the triggers that check a CHECK constraint.
constexpr int64_t kCheckConstraintTrigger = 3;

} // namespace

bool TDmlBatcher::ReadNames(db::Transaction& catalogue)
{
    if (namesRead_)
        return namesUsable_;
    namesRead_ = true;
    namesUsable_ = false;
    try {
        if (!catalogue.active())
            catalogue.start();
        db::Query q(db_, catalogue,
                    "SELECT 1, TRIM(TRAILING FROM RDB$RELATION_NAME) FROM RDB$RELATIONS "
                    "UNION ALL SELECT 2, TRIM(TRAILING FROM RDB$FUNCTION_NAME) FROM RDB$FUNCTIONS "
                    "UNION ALL SELECT 3, TRIM(TRAILING FROM RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES");
        // The kind as a number: a text literal comes back padded to the connection's
        // bytes per character.
        for (q.open(); !q.eof(); q.next()) {
            const int64_t kind = q.field(0).asInt64();
            std::string name = q.field(1).asText();
            (kind == 1 ? relations_ : kind == 2 ? functions_ : procedures_).insert(std::move(name));
        }
        namesUsable_ = true;
    } catch (const db::Error&) {
        // Nothing is known: every statement runs on its own.
    }
    // The connection's character set: that of a literal without an introducer.
    try {
        db::Query q(db_, catalogue,
                    "SELECT TRIM(TRAILING FROM C.RDB$CHARACTER_SET_NAME), C.RDB$BYTES_PER_CHARACTER "
                    "FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C "
                    "ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID "
                    "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
        q.open();
        if (!q.eof() && q.field(1).asInt64() > 0) {
            charset_ = q.field(0).asText();
            charBytes_ = static_cast<int>(q.field(1).asInt64());
        }
    } catch (const db::Error&) {
        charset_.clear();   // texts stay in the statements
    }
    return namesUsable_;
}

TDmlBatcher::TableFacts TDmlBatcher::ReadTable(const std::string& table, db::Transaction& catalogue)
{
    TableFacts facts;
    if (!catalogue.active())
        catalogue.start();
    db::Query q(db_, catalogue,
                "SELECT COALESCE(R.RDB$RELATION_TYPE, -1), COALESCE(R.RDB$SYSTEM_FLAG, 1), "
                "CASE WHEN R.RDB$VIEW_BLR IS NULL AND R.RDB$EXTERNAL_FILE IS NULL THEN 0 ELSE 1 END, "
                "(SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS C "
                " JOIN RDB$REF_CONSTRAINTS K ON K.RDB$CONST_NAME_UQ = C.RDB$CONSTRAINT_NAME "
                " WHERE C.RDB$RELATION_NAME = R.RDB$RELATION_NAME "
                " AND (K.RDB$UPDATE_RULE NOT IN ('RESTRICT', 'NO ACTION') "
                "   OR K.RDB$DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION'))) "
                "FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = ?");
    q.setParamCheck(false);
    q.param(0).setText(table);
    q.open();
    if (q.eof())
        return facts;
    const int64_t type = q.field(0).asInt64();
    // Ordinary and temporary tables of the database, no view, external or system table,
    // no foreign key of another table that carries changes on.
    if (!(type == 0 || type == 4 || type == 5 || type == -1) || q.field(1).asInt64() != 0 ||
        q.field(2).asInt64() != 0 || q.field(3).asInt64() != 0)
        return facts;
    q.close();

    // Columns: no computed column, no identity, no default but a constant, no domain check
    // but one of plain expressions on its value.
    std::vector<std::string> checks;
    q.setSql("SELECT TRIM(TRAILING FROM F.RDB$FIELD_NAME), "
             "CASE WHEN D.RDB$COMPUTED_BLR IS NULL AND F.RDB$GENERATOR_NAME IS NULL "
             " AND F.RDB$IDENTITY_TYPE IS NULL THEN 0 ELSE 1 END, "
             "COALESCE(F.RDB$DEFAULT_SOURCE, D.RDB$DEFAULT_SOURCE), D.RDB$VALIDATION_SOURCE, "
             "CASE WHEN D.RDB$FIELD_TYPE IN (14, 37, 40) THEN COALESCE(D.RDB$CHARACTER_LENGTH, 0) ELSE 0 END "
             "FROM RDB$RELATION_FIELDS F LEFT JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
             "WHERE F.RDB$RELATION_NAME = ? ORDER BY F.RDB$FIELD_POSITION");
    q.param(0).setText(table);
    bool plain = true;
    for (q.open(); !q.eof(); q.next()) {
        const std::string column = q.field(0).asText();
        facts.columns.insert(column);
        facts.ordered.push_back(column);
        facts.textLength[column] = static_cast<int>(q.field(4).asInt64());
        if (q.field(1).asInt64() != 0 || (!q.field(2).isNull() && !PlainDefault(q.field(2).asText())))
            plain = false;
        if (!q.field(3).isNull() && !PlainCheck(q.field(3).asText(), {"VALUE"}))
            plain = false;
    }
    // Triggers: only those of CHECK constraints, on plain expressions of the table's columns.
    q.setSql("SELECT COALESCE(RDB$SYSTEM_FLAG, 0), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
             "WHERE RDB$RELATION_NAME = ?");
    q.param(0).setText(table);
    for (q.open(); plain && !q.eof(); q.next())
        plain = q.field(0).asInt64() == kCheckConstraintTrigger && !q.field(1).isNull() &&
                PlainCheck(q.field(1).asText(), facts.columns);
    facts.fits = plain;
    return facts;
}

const TDmlBatcher::TableFacts& TDmlBatcher::Table(const std::string& table, db::Transaction& catalogue)
{
    auto known = tables_.find(table);
    if (known != tables_.end())
        return known->second;
    TableFacts facts;
    try {
        facts = ReadTable(table, catalogue);
    } catch (const db::Error&) {
        facts = TableFacts{};   // a name the catalogue cannot take (not plain text): run on its own
    }
    return tables_.emplace(table, std::move(facts)).first->second;
}

// "CHECK (...)" of a constraint or a domain: a plain expression of the given names.
bool TDmlBatcher::PlainCheck(std::string_view source, const Names& names) const
{
    std::string code;
    std::vector<Token> t;
    if (HasTimeWord(source) || !CodeOf(source, code) || !Tokens(code, t) || t.empty() ||
        t[0].kind != Token::Word || t[0].text != "CHECK")
        return false;
    t.erase(t.begin());
    return PlainWords(t, functions_, [&](std::string_view name) { return names.count(name) != 0; });
}

bool TDmlBatcher::Fits(std::string_view statement, DmlShape& shape, db::Transaction& catalogue)
{
    std::string code;
    shape = ShapeOfDml(statement, db_.dialect(), &code);
    if (!shape.batchable || !ReadNames(catalogue))
        return false;
    // A table that keeps its changes out of blocks (the usual reason) ends the check here.
    if (relations_.count(shape.table) && !Table(shape.table, catalogue).fits)
        return false;
    std::vector<Token> t;
    if (!Tokens(code, t))
        return false;
    if (db_.dialect() == 1) {
        for (Token& k : t)
            if (k.kind == Token::Quoted)
                k.kind = Token::Literal;   // a text in double quotes
    }
    // The tables it reaches, with the names it gives them.
    Names aliases;
    std::vector<const TableFacts*> reached;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Words of the keyword list too: a table or procedure may bear a non-reserved one.
        if (t[i].kind != Token::Word && t[i].kind != Token::Quoted)
            continue;
        const std::string name = NameOf(t[i]);
        if (procedures_.count(name))
            return false;
        if (!relations_.count(name))
            continue;
        const TableFacts& facts = Table(name, catalogue);
        if (!facts.fits)
            return false;
        reached.push_back(&facts);
        std::size_t j = i + 1;
        if (j < t.size() && t[j].kind == Token::Word && t[j].text == "AS")
            ++j;
        if (j < t.size() && IsName(t[j]) && !(j + 1 < t.size() && t[j + 1].kind == Token::Mark &&
                                              (t[j + 1].text == "." || t[j + 1].text == "(")))
            aliases.insert(NameOf(t[j]));
    }
    return PlainWords(t, functions_, [&](std::string_view name) {
        if (relations_.count(name) || aliases.count(name))
            return true;
        for (const TableFacts* f : reached)
            if (f->columns.count(name))
                return true;
        return false;
    });
}

} // namespace voriz
