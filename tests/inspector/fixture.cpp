/*
 * Creates a Firebird database from SQL text, keeps the finished file for reuse, and gives each
 * caller an open connection to a private copy. OpenFixture gets the kept file from CachedFixture,
 * which runs Build only when that file is absent. Build lets the external function and filter
 * declarations fail, so OpenFixture queries the catalogue of its copy to learn whether they took
 * effect.
 */
#include "fixture.h"

#include <QBuffer>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "common/utility.h"

namespace inspector_test {

namespace {

// Run in array order, so an object must stand before whatever names it: the domains before EMP,
// DEPT before the foreign key, E_ONE before TR_EMP_AU. Doubled quotes stand for one, so the oddest
// table is named O'Brien "Q". The DEPT row with ID 1 is needed by the EMP rows that Build inserts.
const char* const kSchema[] = {
    "CREATE DOMAIN D_POSITIVE AS INTEGER DEFAULT 1 NOT NULL CHECK (VALUE > 0)",
    "CREATE DOMAIN D_NAME AS VARCHAR(20) CHARACTER SET ISO8859_1 COLLATE DE_DE",
    "CREATE DOMAIN D_ARR AS INTEGER [1:3, 0:1]",
    "CREATE TABLE DEPT (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(30) CHARACTER SET WIN1252,"
    " CODE CHAR(4) UNIQUE)",
    "CREATE TABLE EMP (ID INTEGER NOT NULL, DEPT_ID INTEGER, QTY D_POSITIVE, LABEL D_NAME,"
    " GRID D_ARR, ARR2 SMALLINT [4], SAL NUMERIC(9,2), RATE DECIMAL(15,4),"
    " HIRED TIMESTAMP, T TIME, D DATE, PIC BLOB SUB_TYPE 0, NOTE BLOB SUB_TYPE 1,"
    " CODE CHAR(3) DEFAULT 'ab',"
    " CONSTRAINT PK_EMP PRIMARY KEY (ID),"
    " CONSTRAINT FK_EMP_DEPT FOREIGN KEY (DEPT_ID) REFERENCES DEPT(ID) ON DELETE CASCADE,"
    " CONSTRAINT CK_SAL CHECK (SAL >= 0), CONSTRAINT UQ_EMP_LABEL UNIQUE (LABEL))",
    "CREATE DESCENDING INDEX IX_EMP_HIRED ON EMP (HIRED)",
    "CREATE INDEX IX_EMP_RATE ON EMP (RATE)",
    "ALTER INDEX IX_EMP_RATE INACTIVE",
    "CREATE UNIQUE INDEX IX_EMP_ST ON EMP (SAL, T)",
    "CREATE TABLE \"O'Brien \"\"Q\"\"\" (\"a'b\" D_POSITIVE, \"c\"\"d\" VARCHAR(5))",
    "CREATE TABLE NOTHING_MUCH (X INTEGER, P1 D_POSITIVE, P2 D_POSITIVE)",
    "CREATE GENERATOR GEN_EMP",
    "SET GENERATOR GEN_EMP TO 41",
    "CREATE SEQUENCE \"G'x\"\"y\"",
    "SET GENERATOR \"G'x\"\"y\" TO 7",
    "CREATE EXCEPTION E_TWO 'Second failure'",
    "CREATE EXCEPTION E_ONE 'First failure'",
    "CREATE TRIGGER TR_EMP_BI FOR EMP ACTIVE BEFORE INSERT POSITION 0 AS\n"
    "BEGIN\n  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(GEN_EMP, 1);\nEND",
    "CREATE TRIGGER TR_EMP_AU FOR EMP INACTIVE AFTER UPDATE POSITION 0 AS\n"
    "BEGIN\n  IF (NEW.SAL < 0) THEN EXCEPTION E_ONE;\nEND",
    "CREATE TRIGGER TR_EMP_BIU FOR EMP ACTIVE BEFORE INSERT OR UPDATE POSITION 1 AS\n"
    "BEGIN\n  NEW.CODE = UPPER(NEW.CODE);\nEND",
    "CREATE PROCEDURE P_NOARGS AS\nBEGIN\n  EXIT;\nEND",
    "CREATE PROCEDURE P_ARGS (A INTEGER, B VARCHAR(10)) RETURNS (C NUMERIC(9,2)) AS\n"
    "BEGIN\n  C = A;\n  SUSPEND;\nEND",
    "CREATE PROCEDURE \"P'Q\"\"R\" AS\nBEGIN\n  EXIT;\nEND",
    "CREATE VIEW V_EMP AS SELECT ID, SAL FROM EMP",
    "CREATE VIEW V_QUOTE AS SELECT \"a'b\" FROM \"O'Brien \"\"Q\"\"\"",
    "CREATE ROLE R_READER",
    "CREATE ROLE R_EMPTY",
    "GRANT R_READER TO ALICE",
    "GRANT R_READER TO BOB WITH ADMIN OPTION",
    "GRANT SELECT ON EMP TO ALICE WITH GRANT OPTION",
    "GRANT UPDATE ON EMP TO ALICE",
    "GRANT SELECT ON EMP TO R_READER",
    "GRANT DELETE ON EMP TO \"Alice\"",
    "GRANT EXECUTE ON PROCEDURE P_ARGS TO BOB",
    "GRANT SELECT ON \"O'Brien \"\"Q\"\"\" TO BOB",
    "UPDATE RDB$TRIGGERS SET RDB$TRIGGER_SOURCE = NULL WHERE RDB$TRIGGER_NAME = 'TR_EMP_AU'",
    "UPDATE RDB$PROCEDURES SET RDB$PROCEDURE_SOURCE = NULL WHERE RDB$PROCEDURE_NAME = 'P''Q\"R'",
    "INSERT INTO DEPT (ID, NAME, CODE) VALUES (1, 'Sales', 'S1')",
    "INSERT INTO \"O'Brien \"\"Q\"\"\" VALUES (5, 'x')",
};

// Kept apart from kSchema because Build carries on when one of these is refused, while a refused
// schema statement ends the build.
const char* const kUdfs[] = {
    "DECLARE EXTERNAL FUNCTION MYSTRLEN CSTRING(32767) RETURNS INTEGER BY VALUE"
    " ENTRY_POINT 'IB_UDF_strlen' MODULE_NAME 'ib_udf'",
    "DECLARE EXTERNAL FUNCTION MYLOWER CSTRING(255) NULL RETURNS CSTRING(255) FREE_IT"
    " ENTRY_POINT 'IB_UDF_lower' MODULE_NAME 'ib_udf'",
};

const char* const kFilter =
    "DECLARE FILTER DESC_FILTER INPUT_TYPE 1 OUTPUT_TYPE -4 ENTRY_POINT 'desc_filter'"
    " MODULE_NAME 'FILTERLIB'";

std::string MakePng()
{
    QImage img(6, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

// Commits after each statement, so that the next one can use the object just created. An error
// from the statement skips the commit and reaches the caller.
void Exec(voriz::db::Database& db, const std::string& sql)
{
    voriz::db::Transaction tr(db);
    tr.start();
    db.executeImmediate(sql, tr);
    tr.commit();
}

void Build(const std::string& file)
{
    voriz::db::Database db(file);
    db.create("PAGE_SIZE 4096 DEFAULT CHARACTER SET NONE");
    for (const char* sql : kSchema)
        Exec(db, sql);
    for (const char* sql : kUdfs) {
        // The try sits inside the loop, so a refused declaration does not keep the next from being
        // tried.
        try {
            Exec(db, sql);
        } catch (const voriz::db::Error&) {
        }
    }
    try {
        Exec(db, kFilter);
    } catch (const voriz::db::Error&) {
    }
    voriz::db::Transaction tr(db);
    tr.start();
    {
        // Parameter numbers count only the question marks: DEPT_ID, QTY and RATE are literals, so
        // param(1) is LABEL and param(2) is SAL. CODE is left out, so its default 'ab' applies and
        // TR_EMP_BIU turns it into 'AB'.
        voriz::db::Statement ins(db, tr,
                                 "INSERT INTO EMP (ID, DEPT_ID, QTY, LABEL, SAL, RATE, HIRED, T, D,"
                                 " PIC, NOTE) VALUES (?, 1, 3, ?, ?, 1.5, ?, ?, ?, ?, ?)");
        ins.param(0).setInt64(1);
        ins.param(1).setText("first");
        ins.param(2).setText("12.50");
        ins.param(3).setText("2024-03-05 13:45:07.1230");
        ins.param(4).setText("08:09:10.4560");
        ins.param(5).setText("2024-03-05");
        ins.param(6).setBlob(MakePng(), 0);
        ins.param(7).setBlob("line one\nline two", 1);
        ins.execute();
        // The second row reuses the prepared statement and sets all eight parameters again. LABEL
        // must differ from the first row because of UQ_EMP_LABEL, and a SAL of 0 is the lowest
        // value CK_SAL accepts.
        ins.param(0).setInt64(2);
        ins.param(1).setText("second");
        ins.param(2).setText("0");
        ins.param(3).setNull();
        ins.param(4).setNull();
        ins.param(5).setNull();
        // The length 15 is two control bytes plus the 13 characters of the text.
        ins.param(6).setBlob(std::string("\x01\x02not a picture", 15), 0);
        ins.param(7).setNull();
        ins.execute();
    }
    tr.commit();
    // Closed before returning, because CachedFixture then copies the database file itself.
    db.close();
}

// The built database is kept in the build folder (one file per schema text), so that the
// test processes of one run build it once.
std::string CachedFixture()
{
    // The static initialiser runs once per process; later calls return the same path.
    static const std::string cached = [] {
        std::string key;
        for (const char* sql : kSchema)
            key += sql;
        for (const char* sql : kUdfs)
            key += sql;
        key += kFilter;
        char hash[32];
        std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(key));
        const std::string file = std::string(VORIZ_BINARY_DIR) + "/inspector-fixture-" + hash + ".fdb";
        // Parallel processes may both find no file and both build; each writes a part file named
        // after its own process id, and the later rename replaces the earlier result.
        if (!std::filesystem::exists(file)) {
            testenv::TempDir tmp;
            const std::string built = tmp.file("inspector.fdb");
            Build(built);
            // The part file lies beside its target because a rename cannot cross file systems, and
            // the temporary folder may be on another one.
            const std::string part = file + "." + std::to_string(::getpid()) + ".part";
            std::filesystem::copy_file(built, part);
            std::filesystem::rename(part, file);   // atomic: a parallel process sees all or nothing
        }
        return file;
    }();
    return cached;
}

bool Exists(voriz::db::Database& db, const char* sql)
{
    voriz::db::Transaction tr(db);
    tr.start();
    voriz::db::Query q(db, tr, sql);
    q.open();
    const bool found = !q.eof();
    q.close();
    tr.commit();
    return found;
}

} // namespace

// FixtureDb declares dir before db, so the connection is destroyed before the folder object that
// holds its file.
std::unique_ptr<FixtureDb> OpenFixture()
{
    const std::string source = CachedFixture();
    auto f = std::make_unique<FixtureDb>();
    f->path = f->dir.file("copy.fdb");
    std::filesystem::copy_file(source, f->path);
    f->pngBytes = MakePng();
    f->db.setName(f->path);
    f->db.open();
    f->udfDeclared = Exists(f->db, "select 1 from RDB$FUNCTIONS where RDB$FUNCTION_NAME = 'MYLOWER'");
    f->filterDeclared = Exists(f->db, "select 1 from RDB$FILTERS");
    return f;
}

// Takes the row by value because TakeNextField consumes it, which is also what ends the loop. An
// empty row gives no fields at all.
std::vector<std::string> Fields(std::string row)
{
    std::vector<std::string> out;
    while (!row.empty())
        out.push_back(voriz::TakeNextField(row, voriz::kFieldSeparator));
    return out;
}

} // namespace inspector_test
