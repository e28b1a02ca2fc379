// The metadata queries against the fixture database.
#include <gtest/gtest.h>

#include <QDialog>

#include "ui/frm_message.h"
#include "ui/qt_prompter.h"
#include "fixture.h"
#include "inspector/dm_main.h"
#include "inspector/metadata_text.h"

using namespace voriz;
using inspector_test::Fields;
using inspector_test::OpenFixture;
using Strings = std::vector<std::string>;

namespace {

// One call of onError, kept so that a test can check both how many errors came and which message
// number each carried.
struct Reported {
    int number;
    std::string detail;
};

// A TdmMain whose errors are collected.
struct Dm {
    TdmMain dm;
    std::vector<Reported> errors;
    Dm()
    {
        // The callback captures this, so a Dm has to stay where it was built: a copy would still
        // append to the errors of the original.
        dm.onError = [this](int n, const std::string& d) { errors.push_back({n, d}); };
    }
};

// Splits the rows with Fields in their order, header included. For a routine that writes a header,
// r[0] is the header and the data starts at r[1]; for one without, such as ReadExceptionRows, the
// data starts at r[0].
std::vector<Strings> AllFields(const RowList& rows)
{
    std::vector<Strings> out;
    for (const auto& r : rows)
        out.push_back(Fields(r));
    return out;
}

} // namespace

TEST(FieldTypeText, TextForms)
{
    // The scale is stored negated, so {8, 1, -2, 0, 9, 0} reads NUMERIC(9, 2), and sub type 2
    // turns the name into DECIMAL. With precision 0 and a negative scale the digits come from the
    // type: 4 for type 7, 15 for type 27. Sub type 1 with scale 0 still gives NUMERIC(5, 0), and
    // an unknown type such as 99 gives an empty text.
    struct Case {
        int type, sub, scale, seg, prec, len;
        const char* text;
    } cases[] = {
        {7, 0, 0, 0, 0, 0, "SMALLINT"},          {8, 0, 0, 0, 0, 0, "INTEGER"},
        {9, 0, 0, 0, 0, 0, "QUAD"},              {10, 0, 0, 0, 0, 0, "FLOAT"},
        {14, 0, 0, 0, 0, 4, "CHAR(4)"},          {27, 0, 0, 0, 0, 0, "DOUBLE PRECISION"},
        {37, 0, 0, 0, 0, 20, "VARCHAR(20)"},     {40, 0, 0, 0, 0, 255, "CSTRING(255)"},
        {45, 0, 0, 0, 0, 0, "BLOB_ID"},          {261, 1, 0, 80, 0, 0, "BLOB"},
        {13, 0, 0, 0, 0, 0, "TIME"},             {12, 0, 0, 0, 0, 0, "DATE"},
        {35, 0, 0, 0, 0, 0, "TIMESTAMP"},        {16, 0, 0, 0, 0, 0, "INT64"},
        {8, 1, -2, 0, 9, 0, "NUMERIC(9, 2)"},    {16, 2, -4, 0, 15, 0, "DECIMAL(15, 4)"},
        {7, 0, -1, 0, 0, 0, "NUMERIC(4, 1)"},    {27, 0, -3, 0, 0, 0, "NUMERIC(15, 3)"},
        {8, 1, 0, 0, 5, 0, "NUMERIC(5, 0)"},     {99, 0, 0, 0, 0, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FieldTypeText(c.type, c.sub, c.scale, c.seg, c.prec, c.len), c.text) << c.type;
}

TEST(TriggerTypeText, SingleAndMultipleActions)
{
    // Add 1 to a code to read it: the lowest bit is then 0 for BEFORE and 1 for AFTER, and the
    // pairs of bits above it name the actions, 1 insert, 2 update, 3 delete. 17 + 1 = 18 is binary
    // 10 01 0, before insert or update; 114 + 1 = 115 is 11 10 01 1, after all three. 8192 fits no
    // such form and comes back as its digits.
    const std::pair<int, const char*> cases[] = {
        {1, "BEFORE INSERT"}, {2, "AFTER INSERT"}, {3, "BEFORE UPDATE"}, {4, "AFTER UPDATE"},
        {5, "BEFORE DELETE"}, {6, "AFTER DELETE"}, {17, "BEFORE INSERT OR UPDATE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"}, {8192, "8192"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(TriggerTypeText(code), text) << code;
}

TEST(QuoteIdentifier, DoublesDoubleQuotes)
{
    // The apostrophe passes through unchanged; just the inner double quote is doubled, and the
    // outer pair is added even to a plain name such as GEN.
    EXPECT_EQ(QuoteIdentifier("G'x\"y"), "\"G'x\"\"y\"");
    EXPECT_EQ(QuoteIdentifier("GEN"), "\"GEN\"");
}

TEST(MetadataTexts, CharacterSetsAndArrayBounds)
{
    auto f = OpenFixture();
    TMetadataTexts t(f->db);
    // The trailing blank is part of the result; the column and domain rows rely on it to part the
    // bounds from the type.
    EXPECT_EQ(t.ArrayBoundsText("D_ARR"), "[1:3, 0:1] ");
    // Collation 0 is the default one of the character set, so no COLLATE clause follows.
    EXPECT_EQ(t.CharacterSetText(21, 0), " CHARACTER SET ISO8859_1");
    // DE_DE is not the default collation of ISO8859_1.
    std::string withCollation = t.CharacterSetText(21, 5);
    // rfind with position 0 matches at the start or not at all, so this is a test for the prefix;
    // the collation's name is left open here.
    EXPECT_EQ(withCollation.rfind(" CHARACTER SET ISO8859_1 COLLATE ", 0), 0u) << withCollation;
    // An unknown character set gives an empty text, not an error.
    EXPECT_EQ(t.CharacterSetText(9999, 0), "");
}

TEST(ReadColumnRows, TypesDomainsArraysDefaultsNulls)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadColumnRows(f->db, "EMP", rows);
    ASSERT_TRUE(d.errors.empty());
    // The header and 14 columns. The ASSERT stops the test here, since the lines below index rows
    // up to r[14].
    ASSERT_EQ(rows.size(), 15u);
    EXPECT_EQ(rows[0], "Name~|Type~|Character Set~|Collation~|Default Value~|Allow Nulls");
    auto r = AllFields(rows);
    EXPECT_EQ(r[1], (Strings{"ID", "INTEGER", "", "", "", "No"}));
    EXPECT_EQ(r[2], (Strings{"DEPT_ID", "INTEGER", "", "", "", "Yes"}));
    // A user domain: name in parentheses, two blanks, the type; NOT NULL from the domain.
    EXPECT_EQ(r[3], (Strings{"QTY", "(D_POSITIVE)  INTEGER", "", "", "DEFAULT 1", "No"}));
    EXPECT_EQ(r[4][0], "LABEL");
    EXPECT_EQ(r[4][1], "(D_NAME)  VARCHAR(20)");
    EXPECT_EQ(r[4][2], "CHARACTER SET ISO8859_1");
    EXPECT_EQ(r[4][3], "CHARACTER SET ISO8859_1 COLLATE DE_DE");
    // Arrays: bounds text with its trailing blank, one more blank, the type.
    EXPECT_EQ(r[5][1], "(D_ARR) [1:3, 0:1]  INTEGER");
    EXPECT_EQ(r[6][1], "[1:4]  SMALLINT");
    EXPECT_EQ(r[7][1], "NUMERIC(9, 2)");
    EXPECT_EQ(r[8][1], "DECIMAL(15, 4)");
    EXPECT_EQ(r[9][1], "TIMESTAMP");
    EXPECT_EQ(r[12][1], "BLOB");
    EXPECT_EQ(r[14], (Strings{"CODE", "CHAR(3)", "", "", "DEFAULT 'ab'", "Yes"}));
    // The raw rows: a plain column's type starts with one blank.
    std::string row = rows[1];
    // Fields drops the leading blank, as r[1] above shows, so the blank is checked on the raw row.
    // TakeNextField cuts the name and its separator off the copy, which leaves the type at the
    // front.
    TakeNextField(row, kFieldSeparator);
    EXPECT_EQ(row.rfind(" INTEGER~|", 0), 0u) << row;
    std::string domainRow = rows[3];
    TakeNextField(domainRow, kFieldSeparator);
    EXPECT_EQ(domainRow.rfind("(D_POSITIVE)  INTEGER~|", 0), 0u) << domainRow;
}

TEST(ReadColumnRows, SystemTableShowsSystemDomains)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadColumnRows(f->db, "RDB$ROLES", rows);
    ASSERT_TRUE(d.errors.empty());
    auto r = AllFields(rows);
    ASSERT_GE(r.size(), 3u);
    EXPECT_EQ(r[1][0], "RDB$ROLE_NAME");
    // The system domain's name is matched by its prefix and the type by a fragment, so the test
    // does not depend on which domain and length the server uses.
    EXPECT_EQ(r[1][1].rfind("(RDB$", 0), 0u) << r[1][1];
    EXPECT_NE(r[1][1].find("CHAR("), std::string::npos) << r[1][1];
}

TEST(ReadColumnRows, NamesWithQuotesAreBound)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    // The name holds both kinds of quote, so it would break a statement into which it was pasted
    // as text, whether as a string or as an identifier.
    d.dm.ReadColumnRows(f->db, "O'Brien \"Q\"", rows);
    ASSERT_TRUE(d.errors.empty());
    auto r = AllFields(rows);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1], (Strings{"a'b", "(D_POSITIVE)  INTEGER", "", "", "DEFAULT 1", "No"}));
    EXPECT_EQ(r[2], (Strings{"c\"d", "VARCHAR(5)", "", "", "", "Yes"}));
}

TEST(ReadIndexRows, UniqueDescendingInactive)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadIndexRows(f->db, "EMP", rows);
    ASSERT_TRUE(d.errors.empty());
    EXPECT_EQ(rows[0], "Name~|Unique~|Descending~|Active");
    auto r = AllFields(rows);
    // The header and six indices. The checks go by position, so they also fix the order, which is
    // by name.
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1], (Strings{"FK_EMP_DEPT", "No", "No", "Yes"}));
    EXPECT_EQ(r[2], (Strings{"IX_EMP_HIRED", "No", "Yes", "Yes"}));
    EXPECT_EQ(r[3], (Strings{"IX_EMP_RATE", "No", "No", "No"}));
    EXPECT_EQ(r[4], (Strings{"IX_EMP_ST", "Yes", "No", "Yes"}));
    EXPECT_EQ(r[5], (Strings{"PK_EMP", "Yes", "No", "Yes"}));
    EXPECT_EQ(r[6], (Strings{"UQ_EMP_LABEL", "Yes", "No", "Yes"}));
}

TEST(ReadForeignKeyRows, ReferencedTable)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadForeignKeyRows(f->db, "EMP", rows);
    ASSERT_TRUE(d.errors.empty());
    // Eight fields: the last two are the constraint's own index and the table it refers to, which
    // share no name here although the constraint and its index do.
    EXPECT_EQ(rows[0], "Name~|Can Defer~|Initially Deferred~|Match Option~|Update Rule~|"
                       "Delete Rule~|Index~|Reference Table");
    auto r = AllFields(rows);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], (Strings{"FK_EMP_DEPT", "NO", "NO", "FULL", "RESTRICT", "CASCADE",
                             "FK_EMP_DEPT", "DEPT"}));
}

TEST(ReadTriggerRows, TypesStateAndSource)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadTriggerRows(f->db, "EMP", rows);
    ASSERT_TRUE(d.errors.empty());
    // The header names three fields but the rows carry a fourth, the trigger's source. A reader of
    // these rows must not take the number of fields from the header.
    EXPECT_EQ(rows[0], "Name~|Type~|Active");
    auto r = AllFields(rows);
    ASSERT_EQ(r.size(), 4u);  // the check constraint's triggers are not listed
    EXPECT_EQ(r[1], (Strings{"TR_EMP_AU", "AFTER UPDATE", "InActive", "Not Available"}));
    EXPECT_EQ(r[2][0], "TR_EMP_BI");
    EXPECT_EQ(r[2][1], "BEFORE INSERT");
    EXPECT_EQ(r[2][2], "Active");
    EXPECT_EQ(r[2][3], "AS\nBEGIN\n  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_EMP, 1);\nEND");
    EXPECT_EQ(r[3][1], "BEFORE INSERT OR UPDATE");
}

TEST(ReadCheckConstraintRows, OneRowPerConstraint)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadCheckConstraintRows(f->db, "EMP", rows);
    ASSERT_TRUE(d.errors.empty());
    EXPECT_EQ(rows[0], "Name~|Can Defer~|Initially Deferred");
    auto r = AllFields(rows);
    // CK_SAL has two triggers and is listed once; the foreign key's action trigger is no
    // check constraint.
    ASSERT_EQ(r.size(), 2u);
    // As with triggers, the last field is the source, which the header does not name.
    EXPECT_EQ(r[1], (Strings{"CK_SAL", "NO", "NO", "CHECK (SAL >= 0)"}));

    // A table without check constraints leaves the header alone, so an empty list still has one
    // row.
    RowList none;
    d.dm.ReadCheckConstraintRows(f->db, "DEPT", none);
    EXPECT_EQ(none, (RowList{"Name~|Can Defer~|Initially Deferred"}));
}

TEST(ReadUniqueConstraintRows, NamedAndGenerated)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadUniqueConstraintRows(f->db, "EMP", rows);
    ASSERT_TRUE(d.errors.empty());
    EXPECT_EQ(rows[0], "Name~|Can Defer~|Initially Deferred~|Index");
    auto r = AllFields(rows);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1], (Strings{"UQ_EMP_LABEL", "NO", "NO", "UQ_EMP_LABEL"}));
    RowList dept;
    d.dm.ReadUniqueConstraintRows(f->db, "DEPT", dept);
    ASSERT_EQ(dept.size(), 2u);
    // The constraint was given no name, so the server made one up. Its number depends on what was
    // created before, hence the check of the prefix alone.
    EXPECT_EQ(Fields(dept[1])[0].rfind("INTEG_", 0), 0u);
}

TEST(ReadProcedureRows, WithAndWithoutParameters)
{
    auto f = OpenFixture();
    Dm d;
    RowList params, source;
    d.dm.ReadProcedureRows(f->db, "P_ARGS", params, source);
    ASSERT_TRUE(d.errors.empty());
    ASSERT_EQ(params.size(), 4u);
    EXPECT_EQ(params[0], "Parameter~|Type~|Input/Output");
    auto r = AllFields(params);
    // Sorting starts after the header, which has to stay at index 0. The order in which the
    // parameters arrive is therefore not tested.
    std::sort(r.begin() + 1, r.end());
    EXPECT_EQ(r[1], (Strings{"A", "INTEGER", "Input"}));
    EXPECT_EQ(r[2], (Strings{"B", "VARCHAR(10)", "Input"}));
    EXPECT_EQ(r[3], (Strings{"C", "NUMERIC(9, 2)", "Output"}));
    ASSERT_EQ(source.size(), 1u);
    EXPECT_EQ(source[0], "BEGIN\n  C = A;\n  SUSPEND;\nEND");

    RowList p2, s2;
    d.dm.ReadProcedureRows(f->db, "P_NOARGS", p2, s2);
    EXPECT_EQ(p2, (RowList{"Parameter~|Type~|Input/Output"}));
    // For a procedure without parameters ReadProcedureRows leaves the source empty although there
    // is one, so a caller has to fetch it with ReadProcedureSource, as the next call does.
    EXPECT_TRUE(s2.empty());
    d.dm.ReadProcedureSource(f->db, "P_NOARGS", s2);
    EXPECT_EQ(s2, (RowList{"BEGIN\n  EXIT;\nEND"}));

    RowList s3;
    d.dm.ReadProcedureSource(f->db, "P'Q\"R", s3);
    // A missing source gives one empty row, not an empty list, and is not reported as an error.
    EXPECT_EQ(s3, (RowList{""}));  // its source was removed
    EXPECT_TRUE(d.errors.empty());
}

TEST(ReadFunctionRows, ArgumentsReturnAndMechanism)
{
    auto f = OpenFixture();
    // Whether the functions exist depends on the server's settings, so the fixture records it and
    // the test is skipped, not failed, where they were refused.
    if (!f->udfDeclared)
        GTEST_SKIP() << "the server refused DECLARE EXTERNAL FUNCTION";
    Dm d;
    RowList args;
    // Filled beforehand so that an output the routine forgot to set would show up as "old".
    std::string module = "old", entry = "old", ret = "old";
    d.dm.ReadFunctionRows(f->db, "MYSTRLEN", args, module, entry, ret);
    ASSERT_TRUE(d.errors.empty());
    // The argument is numbered by its position, and the return value is not listed among the
    // arguments but comes back in ret.
    EXPECT_EQ(args, (RowList{"Parameter~|Type", "Parameter 1~|CSTRING(32767)"}));
    EXPECT_EQ(module, "ib_udf");
    EXPECT_EQ(entry, "IB_UDF_strlen");
    EXPECT_EQ(ret, "RETURNS INTEGER ");  // by value: one trailing blank

    RowList args2;
    d.dm.ReadFunctionRows(f->db, "MYLOWER", args2, module, entry, ret);
    EXPECT_EQ(args2, (RowList{"Parameter~|Type", "Parameter 1~|CSTRING(255)"}));
    EXPECT_EQ(ret, "RETURNS CSTRING(255) BY REFERENCE FREE IT");

    // The strings still hold the values of MYLOWER. An unknown function must clear them, or a
    // caller would show the previous function's details.
    d.dm.ReadFunctionRows(f->db, "NO_SUCH_FUNCTION", args2, module, entry, ret);
    EXPECT_EQ(module, "");
    EXPECT_EQ(ret, "");
}

TEST(ReadFilterRows, EachFieldTerminated)
{
    auto f = OpenFixture();
    if (!f->filterDeclared)
        GTEST_SKIP() << "the server refused DECLARE FILTER";
    Dm d;
    RowList rows;
    d.dm.ReadFilterRows(f->db, rows);
    ASSERT_TRUE(d.errors.empty());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(Fields(rows[0]), (Strings{"FILTERLIB", "desc_filter", "1", "-4"}));
    // Fields gives the same result with or without a final separator, so the raw end is checked:
    // "1~|-4~|" is exactly seven characters.
    EXPECT_EQ(rows[0].substr(rows[0].size() - 7), "1~|-4~|");  // ends with the separator
}

TEST(ReadRoleRows, OneRowPerMember)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadRoleRows(f->db, rows);
    ASSERT_TRUE(d.errors.empty());
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Owner~|Member");
    auto r = AllFields(rows);
    Strings members;
    // Starts at 1 to pass over the header. The two members are then looked up by name, so further
    // grants in the database do no harm.
    for (size_t i = 1; i < r.size(); ++i) {
        EXPECT_EQ(r[i][0], "SYSDBA");
        members.push_back(r[i][1]);
    }
    std::sort(members.begin(), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), "ALICE"), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), "BOB"), members.end());
}

TEST(ReadExceptionRows, ByNumber)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadExceptionRows(f->db, rows);
    ASSERT_TRUE(d.errors.empty());
    auto r = AllFields(rows);
    ASSERT_EQ(r.size(), 2u);
    // No header here: the first row is already data. Exception 1 is "Second failure", which shows
    // that the order is by number and not by the order suggested by the texts.
    EXPECT_EQ(r[0], (Strings{"1", "Second failure"}));
    EXPECT_EQ(r[1], (Strings{"2", "First failure"}));
    EXPECT_EQ(rows[0], "1~|Second failure~|");
}

TEST(ReadGeneratorRows, SystemFlagAndQuotedNames)
{
    auto f = OpenFixture();
    Dm d;
    RowList user, all;
    d.dm.ReadGeneratorRows(f->db, false, user);
    d.dm.ReadGeneratorRows(f->db, true, all);
    ASSERT_TRUE(d.errors.empty());
    ASSERT_EQ(user.size(), 2u);
    EXPECT_EQ(Fields(user[0])[1], "41");
    EXPECT_EQ(Fields(user[1])[1], "7");
    EXPECT_GT(all.size(), user.size());
    // With system generators included, the two user generators are still the last two rows, in the
    // same order, so the system ones come before them.
    EXPECT_EQ(all[all.size() - 2], user[0]);
    EXPECT_EQ(Fields(all[0])[0], "1");  // RDB$SECURITY_CLASS, a system generator
    // Reading does not move the generator.
    EXPECT_EQ(d.dm.ReadGeneratorValue(f->db, "GEN_EMP"), "41");
    EXPECT_EQ(d.dm.ReadGeneratorValue(f->db, "G'x\"y"), "7");
    // Unlike the list routines, which report through onError, reading a single value throws, so
    // its callers need a handler of their own.
    EXPECT_THROW(d.dm.ReadGeneratorValue(f->db, "NO_SUCH_GEN"), db::Error);
}

TEST(ReadViewRows, DescriptionThenSource)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadViewRows(f->db, rows);
    ASSERT_TRUE(d.errors.empty());
    auto r = AllFields(rows);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Strings{"", "SELECT ID, SAL FROM EMP"}));
    // The source is returned as it was written, with the quotes inside the identifier still
    // doubled; the table's real name is O'Brien "Q".
    EXPECT_EQ(r[1][1], "SELECT \"a'b\" FROM \"O'Brien \"\"Q\"\"\"");
}

TEST(ReadDomainRows, SixTerminatedFields)
{
    auto f = OpenFixture();
    Dm d;
    RowList rows;
    d.dm.ReadDomainRows(f->db, false, rows);
    ASSERT_TRUE(d.errors.empty());
    ASSERT_EQ(rows.size(), 3u);  // D_ARR, D_NAME, D_POSITIVE
    // Whole raw rows are compared because blanks and empty fields count: type, character set,
    // collation, default, nulls allowed, check. An empty field keeps its separator, so a row has
    // six of them whatever is set.
    EXPECT_EQ(rows[0], "[1:3, 0:1]  INTEGER~|~|~|~|Yes~|~|");
    EXPECT_EQ(rows[1], " VARCHAR(20)~| CHARACTER SET ISO8859_1~| CHARACTER SET ISO8859_1 COLLATE "
                       "DE_DE~|~|Yes~|~|");
    EXPECT_EQ(rows[2], " INTEGER~|~|~|DEFAULT 1~|No~|CHECK (VALUE > 0)~|");

    RowList withSystem;
    d.dm.ReadDomainRows(f->db, true, withSystem);
    EXPECT_GT(withSystem.size(), rows.size());
}

TEST(Routines, DatabaseErrorShowsNumberedMessageAndKeepsHeader)
{
    auto f = OpenFixture();
    // A name longer than any name column: the server refuses the parameter.
    const std::string tooLong(300, 'X');
    // Pointers to members let one loop run the six routines that share this signature. A null
    // header means that its text is not compared; the row itself is still required.
    struct Case {
        void (TdmMain::*fn)(db::Database&, const std::string&, RowList&);
        int number;
        const char* header;
    } cases[] = {
        {&TdmMain::ReadColumnRows, 37, "Name~|Type~|Character Set~|Collation~|Default Value~|Allow Nulls"},
        {&TdmMain::ReadIndexRows, 38, "Name~|Unique~|Descending~|Active"},
        {&TdmMain::ReadForeignKeyRows, 39, nullptr},
        {&TdmMain::ReadUniqueConstraintRows, 40, "Name~|Can Defer~|Initially Deferred~|Index"},
        {&TdmMain::ReadCheckConstraintRows, 41, "Name~|Can Defer~|Initially Deferred"},
        {&TdmMain::ReadTriggerRows, 42, "Name~|Type~|Active"},
    };
    for (const auto& c : cases) {
        // A fresh collector for each case, so that the count of one error belongs to this routine
        // alone.
        Dm d;
        RowList rows;
        (d.dm.*c.fn)(f->db, tooLong, rows);
        ASSERT_EQ(d.errors.size(), 1u) << c.number;
        EXPECT_EQ(d.errors[0].number, c.number);
        EXPECT_FALSE(d.errors[0].detail.empty());
        ASSERT_EQ(rows.size(), 1u);
        if (c.header) {
            EXPECT_EQ(rows[0], c.header);
        }
        // The routines run on the shared default transaction. One left open by a failure would be
        // carried into the next case.
        EXPECT_FALSE(f->db.defaultTransaction().active());  // left committed
    }
}

TEST(Routines, DefaultReporterIsTheMessageWindow)
{
    auto f = OpenFixture();
    ScriptedPrompter p;
    std::string summary, caption;
    // Runs while the message window is up, so the texts are copied out into strings that outlive
    // the window.
    p.onModal = [&](QDialog* dlg) {
        if (auto* m = qobject_cast<TfrmMessage*>(dlg)) {
            summary = m->SummaryText();
            caption = m->Caption();
        }
    };
    SetPrompter(&p);
    // A plain TdmMain with no onError set, unlike Dm, so the error takes the built-in way to the
    // message window.
    TdmMain dm;
    RowList rows;
    dm.ReadIndexRows(f->db, std::string(300, 'X'), rows);
    // The prompter is a local of this test, so it is taken out before it goes away; later tests
    // would otherwise reach a dead object.
    SetPrompter(nullptr);
    EXPECT_EQ(caption, "Error");
    EXPECT_EQ(summary, "Unable to retrieve a list of indices.");
}

TEST(Routines, DomainRowsReportEveryFailureAs68)
{
    db::Database closed;  // never opened
    Dm d;
    RowList rows;
    d.dm.ReadDomainRows(closed, false, rows);
    ASSERT_EQ(d.errors.size(), 1u);
    EXPECT_EQ(d.errors[0].number, 68);
    // Here a failure leaves no row at all, since domain rows have no header, whereas the routines
    // in the test above keep theirs.
    EXPECT_TRUE(rows.empty());
}
