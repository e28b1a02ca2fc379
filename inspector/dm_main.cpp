/*
 * Reads the Firebird system tables and turns each result row into one line of text, its fields
 * divided by kFieldSeparator, appended to a list the caller owns. Most readers hand their SQL and
 * a row callback to FrameRunner::Run, which commits and restarts the connection's default
 * transaction around the query, so work pending there is committed by a read. Domains and
 * generator values are read in transactions of their own. Database errors go through Report to
 * onError with a number that identifies the routine, and rows added before the error stay in the
 * list. ReadGeneratorValue is the exception: it lets errors pass to its caller.
 */
#include "inspector/dm_main.h"

#include <memory>
#include <utility>

#include "common/prompter.h"
#include "db/db.h"
#include "inspector/metadata_text.h"
#include "platform/codepage.h"

namespace voriz {

TdmMain* dmMain = nullptr;

namespace {

// Field value decoded for showing: as read, or trimmed.
std::string Text(const db::Field& f) { return ToUtf8Lossy(f.asText()); }
std::string TrimmedText(const db::Field& f) { return ToUtf8Lossy(f.asTrimmedText()); }
// NULL becomes 0, so flag columns that were never set read as "not set" in the tests below.
int Int(const db::Field& f) { return f.isNull() ? 0 : static_cast<int>(f.asInt64()); }

// An empty field still gets its separator, so columns keep their positions. Three fields a, empty,
// c give a, separator, separator, c, with nothing after the last.
std::string Join(std::initializer_list<std::string> fields)
{
    std::string row;
    bool first = true;
    for (const auto& f : fields) {
        if (!first)
            row += kFieldSeparator;
        first = false;
        row += f;
    }
    return row;
}

// Joins fields, each followed by the separator.
std::string JoinTerminated(std::initializer_list<std::string> fields)
{
    std::string row;
    for (const auto& f : fields)
        row += f + kFieldSeparator;
    return row;
}

// Matches the prefix at any position in the name, not just at its start.
bool ContainsRdb(const std::string& s) { return s.find("RDB$") != std::string::npos; }

// Type text of a column or domain row: array bounds of the domain when it has dimensions,
// then the type with the field length (system tables) or the character length.
std::string RowTypeText(db::Query& q, TMetadataTexts& texts, const std::string& domain,
                        bool useFieldLength)
{
    std::string type;
    // A NULL dimension count reads as 0 and means the field is no array.
    if (Int(q.field("RDB$DIMENSIONS")) > 0)
        type = texts.ArrayBoundsText(domain);
    // Only one of the two lengths reaches FieldTypeText: bytes for system tables, characters
    // otherwise. For a multi-byte character set the two differ, for example 40 bytes against 10
    // characters in a four-byte set.
    const int length = useFieldLength ? Int(q.field("RDB$FIELD_LENGTH"))
                                      : Int(q.field("RDB$CHARACTER_LENGTH"));
    return type + " " + FieldTypeText(Int(q.field("RDB$FIELD_TYPE")),
                                      Int(q.field("RDB$FIELD_SUB_TYPE")),
                                      Int(q.field("RDB$FIELD_SCALE")),
                                      Int(q.field("RDB$SEGMENT_LENGTH")),
                                      Int(q.field("RDB$FIELD_PRECISION")), length);
}

// Character set and collation texts of a column or domain row; empty where the row has
// none or the default (id 0).
std::pair<std::string, std::string> CharsetTexts(db::Query& q, TMetadataTexts& texts)
{
    const db::Field set = q.field("RDB$CHARACTER_SET_ID");
    const db::Field coll = q.field("RDB$COLLATION_ID");
    std::pair<std::string, std::string> t;
    if (!set.isNull() && set.asInt64() != 0)
        t.first = texts.CharacterSetText(Int(set), 0);
    // Collation ids are numbered within a character set, so the set's id has to go along with the
    // collation's.
    if (!coll.isNull() && coll.asInt64() != 0)
        t.second = texts.CharacterSetText(Int(set), Int(coll));
    return t;
}

} // namespace

// Codes 1 to 6 are the single-action triggers and are looked up directly. Larger codes below 128
// are decoded bit by bit, and whatever yields no action comes back as its number.
std::string TriggerTypeText(int code)
{
    switch (code) {
    case 1: return "BEFORE INSERT";
    case 2: return "AFTER INSERT";
    case 3: return "BEFORE UPDATE";
    case 4: return "AFTER UPDATE";
    case 5: return "BEFORE DELETE";
    case 6: return "AFTER DELETE";
    default: break;
    }
    // Triggers for several actions: the prefix in the lowest bit of code + 1, then up to
    // three two-bit action slots (1 insert, 2 update, 3 delete).
    if (code > 0 && code < 128) {
        // Code 17 gives v = 18, binary 10010: the lowest bit 0 means BEFORE, slot 1 holds 1 and
        // slot 2 holds 2, so the text is "BEFORE INSERT OR UPDATE". Code 18 gives 19, the same
        // slots with AFTER.
        const int v = code + 1;
        std::string text = (v & 1) ? "AFTER" : "BEFORE";
        static const char* const kActions[] = {"", "INSERT", "UPDATE", "DELETE"};
        bool any = false;
        for (int slot = 1; slot <= 3; ++slot) {
            // The slots start at bits 1, 3 and 5, hence the shift of slot * 2 - 1.
            const int action = (v >> (slot * 2 - 1)) & 3;
            if (!action)
                continue;
            text += any ? " OR " : " ";
            text += kActions[action];
            any = true;
        }
        // Without an action the prefix alone would mislead: code 127 gives v = 128, whose three
        // slots are all 0, and is shown as "127".
        if (any)
            return text;
    }
    return std::to_string(code);
}

TdmMain::TdmMain()
{
    // The default handler shows a message; replacing onError redirects the reports of every reader
    // here, and an empty onError silences them.
    onError = [](int number, const std::string& detail) { ShowNumberedMessage(number, detail); };
}

void TdmMain::Report(int number, const std::string& detail)
{
    if (onError)
        onError(number, detail);
}

// The common frame of the routines that read through the connection's default
// transaction: commit and restart it, header row, one query (name bound as parameter 0
// when given), one call of perRow per result row, database errors reported with the
// routine's number, and the transaction committed in every case.
struct FrameRunner {
    TdmMain& dm;
    std::function<void(int, const std::string&)> report;

    template <class PerRow>
    void Run(db::Database& db, int number, const char* header, RowList& rows,
             const std::string& sql, const std::string* name, PerRow perRow)
    {
        db::Transaction& tr = db.defaultTransaction();
        try {
            // A fresh transaction makes the query see what others have committed since the last
            // read, whatever the isolation level of the default transaction.
            if (tr.active())
                tr.commit();
            tr.start();
        } catch (const db::Error& e) {
            report(number, ToUtf8Lossy(e.what()));
            // Nothing has been added to rows yet, so after a failed start the list lacks even its
            // header.
            return;
        }
        if (header)
            rows.push_back(header);
        // Declared outside the try block so that cleanup can destroy the query on each way out.
        std::unique_ptr<db::Query> q;
        auto cleanup = [&] {
            // The query goes first, so that no statement is still using the transaction when it is
            // committed.
            q.reset();
            try {
                if (tr.active())
                    tr.commit();
            } catch (const db::Error& e) {
                // A failing commit is reported and not thrown, which also keeps it from replacing
                // the exception that the catch-all branch is about to rethrow.
                report(number, ToUtf8Lossy(e.what()));
            }
        };
        try {
            q = std::make_unique<db::Query>(db, tr, sql);
            q->setParamCheck(false);
            if (name)
                q->param(0).setText(*name);
            // The callback runs while the cursor is open. A db::Error it throws ends the loop and
            // is reported like an error of the query itself.
            for (q->open(); !q->eof(); q->next())
                perRow(*q);
            q->close();
        } catch (const db::Error& e) {
            report(number, ToUtf8Lossy(e.what()));
        } catch (...) {
            // Exceptions other than db::Error are not reported here; the transaction is still
            // closed before they go on to the caller.
            cleanup();
            throw;
        }
        cleanup();
    }
};

// Captures this, so it can be used only inside TdmMain's member functions.
#define FRAME FrameRunner{*this, [this](int n, const std::string& d) { Report(n, d); }}

// The join returns one row for each trigger of a constraint, and a check constraint normally has
// two, one for insert and one for update. Only the first row of each name is kept. The
// constraint's source follows as a fourth field after the three named in the header.
void TdmMain::ReadCheckConstraintRows(db::Database& db, const std::string& table, RowList& rows)
{
    std::string previous;
    bool first = true;
    FRAME.Run(db, 41, "Name~|Can Defer~|Initially Deferred", rows,
              "select A.RDB$CONSTRAINT_NAME, A.RDB$DEFERRABLE, A.RDB$INITIALLY_DEFERRED,"
              " C.RDB$TRIGGER_SOURCE"
              " from RDB$RELATION_CONSTRAINTS A, RDB$CHECK_CONSTRAINTS B, RDB$TRIGGERS C"
              " where A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME"
              " and B.RDB$TRIGGER_NAME = C.RDB$TRIGGER_NAME"
              " and A.RDB$RELATION_NAME = ?"
              // The action triggers of foreign keys (ON DELETE CASCADE ...) are listed in
              // RDB$CHECK_CONSTRAINTS too; they are no check constraints.
              " and A.RDB$CONSTRAINT_TYPE = 'CHECK'"
              " order by A.RDB$CONSTRAINT_NAME",
              &table, [&](db::Query& q) {
                  // Comparing with the previous row alone is enough because the query orders by
                  // constraint name; changing that order would let duplicates through.
                  const std::string name = q.field(0).asText();
                  if (!first && name == previous)
                      return;
                  first = false;
                  previous = name;
                  rows.push_back(Join({TrimmedText(q.field(0)), TrimmedText(q.field(1)),
                                       TrimmedText(q.field(2)), TrimmedText(q.field(3))}));
              });
}

// Each column is joined to its domain, which holds the type. Default and NOT NULL can be set on
// either, so both are read under aliases and merged.
void TdmMain::ReadColumnRows(db::Database& db, const std::string& table, RowList& rows)
{
    TMetadataTexts texts(db);
    // Tests the start of the name, and decides that the byte length is shown instead of the
    // character length.
    const bool systemTable = table.rfind("RDB$", 0) == 0;
    FRAME.Run(db, 37, "Name~|Type~|Character Set~|Collation~|Default Value~|Allow Nulls", rows,
              "select A.RDB$FIELD_NAME, A.RDB$FIELD_SOURCE, B.RDB$FIELD_TYPE,"
              " B.RDB$SEGMENT_LENGTH, B.RDB$FIELD_SUB_TYPE, B.RDB$FIELD_LENGTH,"
              " B.RDB$FIELD_SCALE, B.RDB$DEFAULT_SOURCE DEF_DOM, A.RDB$DEFAULT_SOURCE DEF_NATIVE,"
              " A.RDB$NULL_FLAG NULLS1, B.RDB$NULL_FLAG NULLS2, B.RDB$SYSTEM_FLAG,"
              " B.RDB$DIMENSIONS, B.RDB$CHARACTER_LENGTH, B.RDB$FIELD_PRECISION,"
              " B.RDB$CHARACTER_SET_ID, B.RDB$COLLATION_ID"
              " from RDB$RELATION_FIELDS A, RDB$FIELDS B"
              " where A.RDB$RELATION_NAME = ? and A.RDB$FIELD_SOURCE = B.RDB$FIELD_NAME"
              " order by A.RDB$RELATION_NAME, A.RDB$FIELD_POSITION",
              &table, [&](db::Query& q) {
                  const std::string source = q.field("RDB$FIELD_SOURCE").asTrimmedText();
                  std::string type = RowTypeText(q, texts, source, systemTable);
                  // A column declared with a plain type gets a generated domain such as RDB$12,
                  // whose name says nothing and is left out. A domain named D_PRICE is shown as
                  // "(D_PRICE)" before the type, and so are system domains.
                  if (!ContainsRdb(source) || Int(q.field("RDB$SYSTEM_FLAG")) == 1)
                      type = "(" + ToUtf8Lossy(source) + ") " + type;
                  const auto [charset, collation] = CharsetTexts(q, texts);
                  std::string def;
                  // The column's own default overrides that of its domain, so it is tested first.
                  if (!q.field("DEF_NATIVE").isNull())
                      def = TrimmedText(q.field("DEF_NATIVE"));
                  else if (!q.field("DEF_DOM").isNull())
                      def = TrimmedText(q.field("DEF_DOM"));
                  // One flag is enough: a column based on a NOT NULL domain refuses NULL even when
                  // its own flag is unset.
                  const bool notNull = Int(q.field("NULLS1")) == 1 || Int(q.field("NULLS2")) == 1;
                  rows.push_back(Join({Text(q.field(0)), type, charset, collation, def,
                                       notNull ? "No" : "Yes"}));
              });
}

void TdmMain::ReadIndexRows(db::Database& db, const std::string& table, RowList& rows)
{
    FRAME.Run(db, 38, "Name~|Unique~|Descending~|Active", rows,
              "select RDB$INDEX_NAME, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE, RDB$INDEX_INACTIVE"
              " from RDB$INDICES where RDB$RELATION_NAME = ? order by RDB$INDEX_NAME",
              &table, [&](db::Query& q) {
                  // A NULL flag reads as 0, so an index without flags shows as not unique,
                  // ascending and active. The last column turns the stored "inactive" flag around.
                  rows.push_back(Join({Text(q.field(0)), Int(q.field(1)) == 1 ? "Yes" : "No",
                                       Int(q.field(2)) == 1 ? "Yes" : "No",
                                       Int(q.field(3)) == 1 ? "No" : "Yes"}));
              });
}

// Only foreign keys have a row in RDB$REF_CONSTRAINTS, so the join drops primary keys although the
// type condition admits them. The second use of RDB$RELATION_CONSTRAINTS, C, finds the key that is
// referred to, and through it the reference table.
void TdmMain::ReadForeignKeyRows(db::Database& db, const std::string& table, RowList& rows)
{
    FRAME.Run(db, 39,
              "Name~|Can Defer~|Initially Deferred~|Match Option~|Update Rule~|Delete Rule~|"
              "Index~|Reference Table",
              rows,
              "select A.RDB$CONSTRAINT_NAME, A.RDB$DEFERRABLE, A.RDB$INITIALLY_DEFERRED,"
              " B.RDB$MATCH_OPTION, B.RDB$UPDATE_RULE, B.RDB$DELETE_RULE, A.RDB$INDEX_NAME,"
              " C.RDB$RELATION_NAME"
              " from RDB$RELATION_CONSTRAINTS A, RDB$REF_CONSTRAINTS B, RDB$RELATION_CONSTRAINTS C"
              " where A.RDB$CONSTRAINT_NAME = B.RDB$CONSTRAINT_NAME"
              " and C.RDB$CONSTRAINT_NAME = B.RDB$CONST_NAME_UQ"
              " and A.RDB$RELATION_NAME = ?"
              " and (A.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' or A.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY')"
              " order by A.RDB$CONSTRAINT_NAME",
              &table, [&](db::Query& q) {
                  rows.push_back(Join({Text(q.field(0)), Text(q.field(1)), Text(q.field(2)),
                                       Text(q.field(3)), Text(q.field(4)), Text(q.field(5)),
                                       Text(q.field(6)), Text(q.field(7))}));
              });
}

// Triggers listed in RDB$CHECK_CONSTRAINTS are left out, which removes those generated for check
// constraints and for foreign key actions.
void TdmMain::ReadTriggerRows(db::Database& db, const std::string& table, RowList& rows)
{
    FRAME.Run(db, 42, "Name~|Type~|Active", rows,
              "select RDB$TRIGGER_NAME, RDB$TRIGGER_TYPE, RDB$TRIGGER_INACTIVE, RDB$TRIGGER_SOURCE"
              " from RDB$TRIGGERS where RDB$RELATION_NAME = ?"
              " and RDB$TRIGGER_NAME not in (select RDB$TRIGGER_NAME from RDB$CHECK_CONSTRAINTS)"
              " order by RDB$TRIGGER_NAME",
              &table, [&](db::Query& q) {
                  const db::Field source = q.field(3);
                  // The source is a fourth field after the three in the header. "Not Available"
                  // stands for a NULL source, which differs from a source that is present but
                  // empty.
                  rows.push_back(Join({Text(q.field(0)), TriggerTypeText(Int(q.field(1))),
                                       Int(q.field(2)) == 1 ? "InActive" : "Active",
                                       source.isNull() ? "Not Available" : Text(source)}));
              });
}

// The last field names the index that enforces the constraint.
void TdmMain::ReadUniqueConstraintRows(db::Database& db, const std::string& table,
                                       RowList& rows)
{
    FRAME.Run(db, 40, "Name~|Can Defer~|Initially Deferred~|Index", rows,
              "select RDB$CONSTRAINT_NAME, RDB$DEFERRABLE, RDB$INITIALLY_DEFERRED, RDB$INDEX_NAME"
              " from RDB$RELATION_CONSTRAINTS"
              " where RDB$RELATION_NAME = ? and RDB$CONSTRAINT_TYPE = 'UNIQUE'"
              " order by RDB$CONSTRAINT_NAME",
              &table, [&](db::Query& q) {
                  rows.push_back(Join({Text(q.field(0)), Text(q.field(1)), Text(q.field(2)),
                                       Text(q.field(3))}));
              });
}

// Fills two lists from one query: params gets the header and a row per parameter, source gets a
// single entry. The inner joins return nothing for a procedure without parameters, and source then
// stays empty; ReadProcedureSource gets the text without depending on parameters.
void TdmMain::ReadProcedureRows(db::Database& db, const std::string& procedure, RowList& params,
                                RowList& source)
{
    bool first = true;
    FRAME.Run(db, 32, "Parameter~|Type~|Input/Output", params,
              "select p.RDB$PROCEDURE_SOURCE, p.RDB$DESCRIPTION, pp.RDB$PARAMETER_NAME,"
              " pp.RDB$PARAMETER_TYPE, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, f.RDB$FIELD_LENGTH,"
              " f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_PRECISION"
              " from RDB$PROCEDURES p, RDB$PROCEDURE_PARAMETERS pp, RDB$FIELDS f"
              " where p.RDB$PROCEDURE_NAME = ? and p.RDB$PACKAGE_NAME is null"
              " and pp.RDB$PROCEDURE_NAME = p.RDB$PROCEDURE_NAME and pp.RDB$PACKAGE_NAME is null"
              " and f.RDB$FIELD_NAME = pp.RDB$FIELD_SOURCE",
              &procedure, [&](db::Query& q) {
                  // The source is repeated on each parameter row, so it is taken from the first
                  // one only.
                  if (first)
                      source.push_back(Text(q.field(0)));
                  first = false;
                  // The fixed 0 stands in the place of the segment length, which this query does
                  // not read.
                  const std::string type = FieldTypeText(
                      Int(q.field("RDB$FIELD_TYPE")), Int(q.field("RDB$FIELD_SUB_TYPE")),
                      Int(q.field("RDB$FIELD_SCALE")), 0, Int(q.field("RDB$FIELD_PRECISION")),
                      Int(q.field("RDB$CHARACTER_LENGTH")));
                  params.push_back(Join({Text(q.field(2)), type,
                                         Int(q.field(3)) == 0 ? "Input" : "Output"}));
              });
}

// Asks RDB$PROCEDURES alone, so it also works for a procedure that has no parameters. No header is
// written, and errors carry the same number, 32, as in ReadProcedureRows.
void TdmMain::ReadProcedureSource(db::Database& db, const std::string& procedure,
                                  RowList& source)
{
    bool first = true;
    FRAME.Run(db, 32, nullptr, source,
              "select RDB$PROCEDURE_SOURCE from RDB$PROCEDURES"
              " where RDB$PROCEDURE_NAME = ? and RDB$PACKAGE_NAME is null",
              &procedure, [&](db::Query& q) {
                  if (first)
                      source.push_back(Text(q.field(0)));
                  first = false;
              });
}

// The return value is stored among the arguments, at the position given by RDB$RETURN_ARGUMENT.
// That row becomes returnText and the others become rows of args.
void TdmMain::ReadFunctionRows(db::Database& db, const std::string& function, RowList& args,
                               std::string& moduleName, std::string& entryPoint,
                               std::string& returnText)
{
    // Cleared before the query, so a function that is not found, or an early error, does not leave
    // the values of an earlier call.
    moduleName.clear();
    entryPoint.clear();
    returnText.clear();
    FRAME.Run(db, 33, "Parameter~|Type", args,
              "select f.RDB$RETURN_ARGUMENT, fa.RDB$ARGUMENT_POSITION, fa.RDB$MECHANISM,"
              " f.RDB$MODULE_NAME, f.RDB$ENTRYPOINT, fa.RDB$FIELD_TYPE, fa.RDB$FIELD_SCALE,"
              " fa.RDB$FIELD_LENGTH, fa.RDB$FIELD_SUB_TYPE, fa.RDB$FIELD_PRECISION,"
              " fa.RDB$CHARACTER_LENGTH"
              " from RDB$FUNCTIONS f, RDB$FUNCTION_ARGUMENTS fa"
              " where f.RDB$FUNCTION_NAME = ? and f.RDB$PACKAGE_NAME is null"
              " and fa.RDB$FUNCTION_NAME = f.RDB$FUNCTION_NAME and fa.RDB$PACKAGE_NAME is null",
              &function, [&](db::Query& q) {
                  // Module and entry point belong to the function and repeat on each argument row,
                  // so assigning them again changes nothing.
                  moduleName = TrimmedText(q.field(3));
                  entryPoint = TrimmedText(q.field(4));
                  // Declared arguments of external functions may carry no character
                  // length; their byte length is the length then.
                  const db::Field charLength = q.field(10);
                  const int length = charLength.isNull() ? Int(q.field(7)) : Int(charLength);
                  const std::string type =
                      FieldTypeText(Int(q.field(5)), Int(q.field(8)), Int(q.field(6)), 0,
                                    Int(q.field(9)), length);
                  const int m = Int(q.field(2));
                  // Mechanism 1 gives "BY REFERENCE", -1 gives "BY REFERENCE FREE IT" and 0 gives
                  // an empty text. The result is used only for the return value.
                  std::string mechanism = (m == 1 || m == -1) ? "BY REFERENCE" : "";
                  if (m < 0)
                      mechanism += " FREE IT";
                  const int position = Int(q.field(1));
                  // With a return argument of 0, the row at position 0 becomes the RETURNS text
                  // and position 1 is listed as "Parameter 1". With a return argument of 2,
                  // position 2 is the one taken out of the list.
                  if (Int(q.field(0)) == position)
                      returnText = "RETURNS " + type + " " + mechanism;
                  else
                      args.push_back("Parameter " + std::to_string(position) + kFieldSeparator + type);
              });
}

void TdmMain::ReadFilterRows(db::Database& db, RowList& rows)
{
    FRAME.Run(db, 36, nullptr, rows, "select * from rdb$filters order by rdb$function_name",
              nullptr, [&](db::Query& q) {
                  // Unlike Join, this leaves a separator after the last field too, so splitting a
                  // row yields an empty piece at its end.
                  rows.push_back(JoinTerminated({Text(q.field("RDB$MODULE_NAME")),
                                                 Text(q.field("RDB$ENTRYPOINT")),
                                                 Text(q.field("RDB$INPUT_SUB_TYPE")),
                                                 Text(q.field("RDB$OUTPUT_SUB_TYPE"))}));
              });
}

// Membership comes from the privileges recorded under the role's name. There is one row per grant,
// and a role granted to nobody does not appear.
void TdmMain::ReadRoleRows(db::Database& db, RowList& rows)
{
    FRAME.Run(db, 28, "Owner~|Member", rows,
              "select rdb$role_name, rdb$owner_name, rdb$user from rdb$roles, rdb$user_privileges"
              " where rdb$relation_name=rdb$role_name order by rdb$role_name",
              nullptr, [&](db::Query& q) {
                  rows.push_back(Join({Text(q.field(1)), Text(q.field(2))}));
              });
}

void TdmMain::ReadExceptionRows(db::Database& db, RowList& rows)
{
    FRAME.Run(db, 35, nullptr, rows, "select * from rdb$exceptions order by rdb$exception_number",
              nullptr, [&](db::Query& q) {
                  rows.push_back(Join({Text(q.field("RDB$EXCEPTION_NUMBER")),
                                       Text(q.field("RDB$MESSAGE")),
                                       Text(q.field("RDB$DESCRIPTION"))}));
              });
}

// Each row needs a further query, because the system table holds no current value. If reading one
// value fails, the error is reported under 34 and the remaining generators are not listed.
void TdmMain::ReadGeneratorRows(db::Database& db, bool showSystem, RowList& rows)
{
    // The explicit NULL test is needed because NULL <> 1 is not true in SQL, and generators with
    // an unset flag would vanish from the list.
    FRAME.Run(db, 34, nullptr, rows,
              showSystem ? "select * from rdb$Generators order by rdb$generator_id"
                         : "select * from rdb$Generators Where RDB$SYSTEM_FLAG <> 1 OR "
                           "RDB$SYSTEM_FLAG is NULL order by rdb$generator_id",
              nullptr, [&](db::Query& q) {
                  // Runs in a transaction of its own, so the default transaction and its open
                  // cursor are not disturbed.
                  const std::string value =
                      ReadGeneratorValue(db, q.field("RDB$GENERATOR_NAME").asTrimmedText());
                  rows.push_back(Join({Text(q.field("RDB$GENERATOR_ID")), value}));
              });
}

// Returns the lower of the connection's dialect and the database's own. A dialect 3 connection to
// a dialect 1 database gives 1.
int DatabaseDialect(db::Database& db)
{
    int dialect = db.dialect();
    try {
        const int own = static_cast<int>(db.infoItem(isc_info_db_sql_dialect));
        // A value of 0 or less is no usable dialect and is ignored. If the query for it fails, the
        // connection's dialect stands.
        if (own > 0 && own < dialect)
            dialect = own;
    } catch (const db::Error&) {
    }
    return dialect;
}

// Doubles each quote inside the name so that it cannot end the identifier early: a"b becomes
// "a""b".
std::string QuoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// Throws on failure instead of reporting, which leaves the choice of error number to the caller.
std::string TdmMain::ReadGeneratorValue(db::Database& db, const std::string& generator)
{
    // Below dialect 3 double quotes delimit strings, so the name must go in bare. From dialect 3
    // on, quoting keeps names with lower case or special characters intact.
    const std::string ident = DatabaseDialect(db) >= 3 ? QuoteIdentifier(generator) : generator;
    db::Transaction tr(db, {"read_committed", "rec_version", "nowait"});
    tr.start();
    // A step of 0 returns the current value without advancing the generator. The name is part of
    // the statement because an identifier cannot be passed as a parameter.
    db::Query q(db, tr, "select gen_id(" + ident + ", 0) as GEN_ID from RDB$DATABASE");
    q.setParamCheck(false);
    q.prepare();
    q.execute();
    // Copied out before the query is closed.
    std::string value = q.field("GEN_ID").asText();
    q.close();
    tr.commit();
    return value;
}

// A relation counts as a view when RDB$VIEW_RELATIONS names it. The rows hold description and
// source but no name, so they can be matched to views only by their order, that of the relation
// id.
void TdmMain::ReadViewRows(db::Database& db, RowList& rows)
{
    FRAME.Run(db, 19, nullptr, rows,
              "select rdb$description, rdb$view_source from rdb$relations where rdb$relation_name"
              " in (select rdb$view_name from rdb$view_relations) ORDER BY RDB$RELATION_ID",
              nullptr, [&](db::Query& q) {
                  rows.push_back(Join({Text(q.field(0)), Text(q.field(1))}));
              });
}

// Manages its own transaction instead of using FrameRunner, so the default transaction stays as it
// is.
void TdmMain::ReadDomainRows(db::Database& db, bool showSystem, RowList& rows)
{
    try {
        TMetadataTexts texts(db);
        // Declared before the query, so on an exception the query is destroyed first and the
        // transaction after it.
        db::Transaction tr(db, {"read_committed", "rec_version", "nowait"});
        db::Query q(db, tr,
                    showSystem
                        ? "SELECT * FROM RDB$FIELDS WHERE (RDB$FIELD_NAME NOT STARTING WITH 'RDB$' "
                          "AND RDB$SYSTEM_FLAG <> 1 OR RDB$SYSTEM_FLAG is NULL) or "
                          "rdb$system_flag = 1 ORDER BY RDB$FIELD_NAME"
                        : "SELECT * FROM RDB$FIELDS WHERE RDB$FIELD_NAME NOT STARTING WITH 'RDB$' "
                          "AND RDB$SYSTEM_FLAG <> 1 OR RDB$SYSTEM_FLAG is NULL ORDER BY "
                          "RDB$FIELD_NAME");
        q.setParamCheck(false);
        tr.start();
        for (q.open(); !q.eof(); q.next()) {
            std::string type = RowTypeText(q, texts, q.field("RDB$FIELD_NAME").asTrimmedText(),
                                           showSystem);
            const auto [charset, collation] = CharsetTexts(q, texts);
            rows.push_back(JoinTerminated({type, charset, collation,
                                           Text(q.field("RDB$DEFAULT_SOURCE")),
                                           q.field("RDB$NULL_FLAG").isNull() ? "Yes" : "No",
                                           Text(q.field("RDB$VALIDATION_SOURCE"))}));
        }
        q.close();
        tr.commit();
    } catch (const std::exception& e) {
        // The catch lies outside the loop, so the first failure ends the reading, and the rows
        // gathered until then remain.
        Report(68, ToUtf8Lossy(e.what()));
    }
}

} // namespace voriz
