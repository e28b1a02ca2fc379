// Blocks: what the catalogue says of the tables, functions and procedures a statement
// reaches, and whether the statement may go into a block.
#include "isql/dml_batch.h"

#include <algorithm>

namespace voriz {

using namespace dml;

namespace {

// RDB$SYSTEM_FLAG of the triggers that check a CHECK constraint, and of those that carry
// out the action of a foreign key of another table (the cascades, read on their own).
constexpr int64_t kCheckConstraintTrigger = 3;
constexpr int64_t kForeignKeyActionTrigger = 4;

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
                    "UNION ALL SELECT 3, TRIM(TRAILING FROM RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES "
                    "UNION ALL SELECT 4, TRIM(TRAILING FROM RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                    "UNION ALL SELECT 5, TRIM(TRAILING FROM RDB$PACKAGE_NAME) FROM RDB$PACKAGES "
                    "UNION ALL SELECT 5, TRIM(TRAILING FROM RDB$FIELD_NAME) FROM RDB$FIELDS "
                    " WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$FIELD_NAME NOT STARTING WITH 'RDB$'");
        // The kind as a number: a text literal comes back padded to the connection's
        // bytes per character.
        for (q.open(); !q.eof(); q.next()) {
            const int64_t kind = q.field(0).asInt64();
            std::string name = q.field(1).asText();
            Names* into[] = {&relations_, &functions_, &procedures_, &generators_, &others_};
            into[std::clamp<int64_t>(kind, 1, 5) - 1]->insert(std::move(name));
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
                "CASE WHEN R.RDB$VIEW_BLR IS NULL AND R.RDB$EXTERNAL_FILE IS NULL THEN 0 ELSE 1 END "
                "FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = ?");
    q.setParamCheck(false);
    q.param(0).setText(table);
    q.open();
    if (q.eof())
        return facts;
    const int64_t type = q.field(0).asInt64();
    // Ordinary and temporary tables of the database, no view, external or system table.
    if (!(type == 0 || type == 4 || type == 5 || type == -1) || q.field(1).asInt64() != 0 ||
        q.field(2).asInt64() != 0)
        return facts;
    q.close();

    // Columns: a computed column only of the row's own columns, a default only a constant or
    // the user, a domain check only a plain expression of its value. An identity column
    // steps its generator once per row, in a block as alone.
    struct Column {
        std::string computed, defaultSource, check;
    };
    std::vector<Column> columns;
    q.setSql("SELECT TRIM(TRAILING FROM F.RDB$FIELD_NAME), D.RDB$COMPUTED_SOURCE, "
             "CASE WHEN D.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END, "
             "COALESCE(F.RDB$DEFAULT_SOURCE, D.RDB$DEFAULT_SOURCE), D.RDB$VALIDATION_SOURCE, "
             "CASE WHEN D.RDB$FIELD_TYPE IN (14, 37, 40) THEN COALESCE(D.RDB$CHARACTER_LENGTH, 0) ELSE 0 END "
             "FROM RDB$RELATION_FIELDS F LEFT JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE "
             "WHERE F.RDB$RELATION_NAME = ? ORDER BY F.RDB$FIELD_POSITION");
    q.param(0).setText(table);
    for (q.open(); !q.eof(); q.next()) {
        const std::string column = q.field(0).asText();
        facts.columns.insert(column);
        facts.ordered.push_back(column);
        facts.textLength[column] = static_cast<int>(q.field(5).asInt64());
        Column c;
        if (q.field(2).asInt64() != 0)
            c.computed = q.field(1).isNull() ? std::string("?") : q.field(1).asText();
        if (!q.field(3).isNull())
            c.defaultSource = q.field(3).asText();
        if (!q.field(4).isNull())
            c.check = q.field(4).asText();
        columns.push_back(std::move(c));
    }
    q.close();
    for (const Column& c : columns) {
        if ((!c.computed.empty() && !PlainExpression(c.computed, facts.columns)) ||
            (!c.defaultSource.empty() && !PlainDefault(c.defaultSource)) ||
            (!c.check.empty() && !PlainCheck(c.check, {"VALUE"})))
            return facts;
    }

    // What a change of the table runs besides: the active triggers, the CHECK constraints,
    // and the cascades of the foreign keys of other tables that refer to it.
    struct Source {
        int64_t flag;
        std::string text;
    };
    std::vector<Source> triggers;
    q.setSql("SELECT COALESCE(RDB$SYSTEM_FLAG, 0), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS "
             "WHERE RDB$RELATION_NAME = ? AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 "
             "AND COALESCE(RDB$SYSTEM_FLAG, 0) <> " + std::to_string(kForeignKeyActionTrigger));
    q.param(0).setText(table);
    for (q.open(); !q.eof(); q.next()) {
        if (q.field(1).isNull())
            return facts;
        triggers.push_back({q.field(0).asInt64(), q.field(1).asText()});
    }
    q.close();
    std::vector<std::string> cascades;
    q.setSql("SELECT DISTINCT TRIM(TRAILING FROM C2.RDB$RELATION_NAME) FROM RDB$RELATION_CONSTRAINTS C "
             "JOIN RDB$REF_CONSTRAINTS K ON K.RDB$CONST_NAME_UQ = C.RDB$CONSTRAINT_NAME "
             "JOIN RDB$RELATION_CONSTRAINTS C2 ON C2.RDB$CONSTRAINT_NAME = K.RDB$CONSTRAINT_NAME "
             "WHERE C.RDB$RELATION_NAME = ? "
             "AND (K.RDB$UPDATE_RULE NOT IN ('RESTRICT', 'NO ACTION') "
             "  OR K.RDB$DELETE_RULE NOT IN ('RESTRICT', 'NO ACTION'))");
    q.param(0).setText(table);
    for (q.open(); !q.eof(); q.next())
        cascades.push_back(q.field(0).asText());
    q.close();

    facts.writes.insert(table);
    // A table the change may reach changes in turn: it must fit itself, and its own reach
    // counts as this one's.
    auto reach = [&](const std::string& other, bool writes) {
        if (other == table) {
            if (!writes)
                facts.reads.insert(other);
            return true;
        }
        const TableFacts& o = Table(other, catalogue);
        if (!o.fits)
            return false;
        if (writes) {
            facts.writes.insert(o.writes.begin(), o.writes.end());
            facts.reads.insert(o.reads.begin(), o.reads.end());
        } else {
            facts.reads.insert(other);
        }
        return true;
    };
    for (const std::string& child : cascades)
        if (!reach(child, true))
            return facts;
    for (const Source& t : triggers) {
        if (t.flag == kCheckConstraintTrigger && PlainCheck(t.text, facts.columns))
            continue;
        if (t.flag != kCheckConstraintTrigger && t.flag != 0)
            return facts;
        // A trigger, or a CHECK that reads more than the row: what it names is read as the
        // server would run it; a block holds it when it names no time of day, nothing that a
        // block changes or that cannot be read here, and of the catalogue's objects only
        // tables that fit. Every table a trigger names may change; a CHECK only reads.
        const SourceReading r = ReadSource(t.text);
        if (r.timeOfDay || r.unknowable)
            return facts;
        for (const std::string& name : r.names) {
            if (procedures_.count(name) || functions_.count(name) || others_.count(name))
                return facts;
            if (relations_.count(name) && !reach(name, t.flag == 0))
                return facts;
        }
    }
    facts.fits = true;
    return facts;
}

const TDmlBatcher::TableFacts& TDmlBatcher::Table(const std::string& table, db::Transaction& catalogue)
{
    auto known = tables_.find(table);
    if (known != tables_.end())
        return known->second;
    // A table reached again while its own facts are read (triggers that reach each other):
    // kept out of blocks.
    static const TableFacts kNone;
    if (!reading_.insert(table).second)
        return kNone;
    TableFacts facts;
    try {
        facts = ReadTable(table, catalogue);
    } catch (const db::Error&) {
        facts = TableFacts{};   // a name the catalogue cannot take (not plain text): run on its own
    }
    reading_.erase(table);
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

// A computed column's "(...)" : a plain expression of the row's columns.
bool TDmlBatcher::PlainExpression(std::string_view source, const Names& columns) const
{
    std::string code;
    std::vector<Token> t;
    if (HasTimeWord(source) || !CodeOf(source, code) || !Tokens(code, t) || t.empty())
        return false;
    return PlainWords(t, functions_, [&](std::string_view name) { return columns.count(name) != 0; });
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
    // A generator's next value (GEN_ID (G, n), NEXT VALUE FOR G): a block takes it once for
    // each statement, in order, as the statements alone do.
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        auto word = [&](std::size_t k, std::string_view w) { return t[k].kind == Token::Word && t[k].text == w; };
        auto generator = [&](std::size_t k) {
            return k < t.size() && (t[k].kind == Token::Word || t[k].kind == Token::Quoted) &&
                   generators_.count(NameOf(t[k]));
        };
        std::size_t last = 0;
        if (word(i, "GEN_ID") && t[i + 1].kind == Token::Mark && t[i + 1].text == "(" && generator(i + 2))
            last = i + 2;
        else if (i + 3 < t.size() && word(i, "NEXT") && word(i + 1, "VALUE") && word(i + 2, "FOR") && generator(i + 3))
            last = i + 3;
        for (std::size_t k = i; k <= last && last > 0; ++k)
            if (t[k].kind != Token::Mark)
                t[k].kind = Token::Number;   // passed over as a value
    }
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
