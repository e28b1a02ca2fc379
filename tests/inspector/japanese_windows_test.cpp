// Every window of the program, and every page of the inspector for every kind of object,
// walked as an operator would see them under the C locale with the program's settings: a
// visible text (caption, label, button, tab, column head, list entry, tool tip, marker)
// must be Japanese unless it is a name, a number, a path or SQL. The same walk with the
// setting ui/language=en finds the inspector's English captions.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>

#include <set>

#include "app/windows/startup.h"
#include "common/utility.h"
#include "console/windows/frm_main.h"
#include "fixture.h"
#include "inspector/windows/blob_windows.h"
#include "inspector/windows/data_cell_delegate.h"
#include "inspector/windows/frm_object_view.h"
#include "inspector/windows/ib_table.h"
#include "inspector/windows/object_opener.h"
#include "platform/codepage.h"
#include "tablecopy/windows/frm_swap_main.h"
#include "ui/frm_anime.h"
#include "ui/frm_log.h"
#include "ui/frm_message.h"
#include "ui/frm_progress.h"
#include "ui/qt_prompter.h"
#include "ui/translation.h"

using namespace voriz;

namespace {

// Real names that are no words to translate.
const std::set<QString>& AllowedNames()
{
    static const std::set<QString> names = {"OK", "SYSDBA", "DB", "DATA", "SQL", "BLOB", "CSV", "INSERT", "NULL"};
    return names;
}

// The names of the fixture database's objects, columns, users, character sets and
// collations: what the inspector shows as it is.
std::set<QString> CatalogueNames(db::Database& db)
{
    std::set<QString> names;
    db::Transaction tr(db, {"read", "read_committed", "rec_version", "nowait"});
    tr.start();
    const char* const queries[] = {
        "select RDB$RELATION_NAME from RDB$RELATIONS", "select RDB$FIELD_NAME from RDB$RELATION_FIELDS",
        "select RDB$FIELD_NAME from RDB$FIELDS", "select RDB$INDEX_NAME from RDB$INDICES",
        "select RDB$CONSTRAINT_NAME from RDB$RELATION_CONSTRAINTS", "select RDB$TRIGGER_NAME from RDB$TRIGGERS",
        "select RDB$PROCEDURE_NAME from RDB$PROCEDURES", "select RDB$PARAMETER_NAME from RDB$PROCEDURE_PARAMETERS",
        "select RDB$FUNCTION_NAME from RDB$FUNCTIONS", "select RDB$GENERATOR_NAME from RDB$GENERATORS",
        "select RDB$EXCEPTION_NAME from RDB$EXCEPTIONS", "select RDB$ROLE_NAME from RDB$ROLES",
        "select RDB$USER from RDB$USER_PRIVILEGES", "select RDB$CHARACTER_SET_NAME from RDB$CHARACTER_SETS",
        "select RDB$COLLATION_NAME from RDB$COLLATIONS", "select RDB$FUNCTION_NAME from RDB$FILTERS",
        "select RDB$OWNER_NAME from RDB$ROLES"};
    for (const char* sql : queries) {
        db::Query q(db, tr, sql);
        for (q.open(); !q.eof(); q.next())
            if (!q.field(0).isNull())
                names.insert(QString::fromStdString(ToUtf8Lossy(q.field(0).asTrimmedText())));
        q.close();
    }
    tr.commit();
    return names;
}

// What a text may be without a Japanese character.
struct TextRules {
    std::set<QString> names;

    bool Acceptable(QString text) const
    {
        text.remove(QLatin1Char('&'));
        text = text.trimmed();
        if (text.isEmpty() || HasJapanese(text.toStdString()))
            return true;
        if (AllowedNames().count(text) || names.count(text))
            return true;
        // Numbers, dates, times, percentages, counters, markers such as "*" and "...".
        static const QRegularExpression number(QStringLiteral(R"(^[\d\s.,:;/%+\-*()…_○]*$)"));
        if (number.match(text).hasMatch())
            return true;
        // Paths and server-qualified database names.
        if (text.contains(QLatin1Char('/')) || text.endsWith(QStringLiteral(".gdb"), Qt::CaseInsensitive) ||
            text.endsWith(QStringLiteral(".fdb"), Qt::CaseInsensitive))
            return true;
        // SQL: a data type (after a domain's name in brackets), a source text, a definition.
        static const QRegularExpression sql(QStringLiteral(
            R"(^(\(.*\)\s+)?(\[[\d:, ]*\]\s+)?(SMALLINT|INTEGER|BIGINT|FLOAT|DOUBLE PRECISION|DATE|TIME|TIMESTAMP|CHAR|VARCHAR|)"
            R"(NUMERIC|DECIMAL|BLOB|BOOLEAN|CSTRING|RETURNS|DEFAULT|CHECK|AS|BEGIN|SELECT|ARRAY|CHARACTER SET|COLLATE)\b)"));
        if (sql.match(text).hasMatch() || text.contains(QLatin1Char('\n')))
            return true;
        // A name in quotes, or names joined (a key's columns).
        static const QRegularExpression quoted(QStringLiteral(R"(^"[^"]*"$)"));
        if (quoted.match(text).hasMatch())
            return true;
        return false;
    }
};

// Visible texts of a window and its children, each with where it was found.
struct Found {
    QString where;
    QString text;
};

void Add(std::vector<Found>& out, const QString& where, const QString& text)
{
    if (!text.isEmpty())
        out.push_back({where, text});
}

QString Where(const QWidget* w, const char* what)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name + QLatin1Char('.') + QLatin1String(what);
}

void CollectViewTexts(const QAbstractItemView* view, std::vector<Found>& out)
{
    const QAbstractItemModel* m = view->model();
    if (!m)
        return;
    for (int c = 0; c < m->columnCount(); ++c)
        Add(out, Where(view, "head"), m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    const bool grid = qobject_cast<const TIBTable*>(m) != nullptr;
    const int rows = std::min(m->rowCount(), 200);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < m->columnCount(); ++c) {
            const QModelIndex i = m->index(r, c);
            if (grid) {
                // The grid's values are the table's data; its markers are the program's.
                QString text;
                QColor color;
                const auto kind = static_cast<TIBTable::FieldKind>(m->data(i, TIBTable::KindRole).toInt());
                if (TDataCellDelegate::DrawnText(i, &text, &color) && m->data(i, TIBTable::NullRole).toBool())
                    Add(out, Where(view, "null marker"), text);
                else if (kind == TIBTable::FieldKind::Blob || kind == TIBTable::FieldKind::Memo ||
                         kind == TIBTable::FieldKind::Array)
                    Add(out, Where(view, "blob marker"), m->data(i, Qt::DisplayRole).toString());
                continue;
            }
            Add(out, Where(view, "cell"), m->data(i, Qt::DisplayRole).toString());
            Add(out, Where(view, "cell tip"), m->data(i, Qt::ToolTipRole).toString());
        }
    }
    if (auto* tree = qobject_cast<const QTreeWidget*>(view)) {
        // Children of tree nodes (the dependency trees).
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            for (int c = 0; c < item->columnCount(); ++c)
                Add(out, Where(view, "node"), item->text(c));
            for (int k = 0; k < item->childCount(); ++k)
                walk(item->child(k));
        };
        for (int k = 0; k < tree->topLevelItemCount(); ++k)
            walk(tree->topLevelItem(k));
    }
}

// The texts an operator sees on a shown window: its title, and of each visible child
// widget its caption, tool tip, tab texts, list heads and entries. Edit fields and text
// boxes hold data (paths, values, sources, the log), not the program's words.
std::vector<Found> VisibleTexts(QWidget* window)
{
    std::vector<Found> out;
    Add(out, Where(window, "title"), window->windowTitle());
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisibleTo(window) && w != window)
            continue;
        Add(out, Where(w, "tool tip"), w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            Add(out, Where(w, "label"), l->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            Add(out, Where(w, "button"), b->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            Add(out, Where(w, "group"), g->title());
        if (auto* t = qobject_cast<QTabBar*>(w))
            for (int i = 0; i < t->count(); ++i) {
                Add(out, Where(w, "tab"), t->tabText(i));
                Add(out, Where(w, "tab tip"), t->tabToolTip(i));
            }
        if (auto* bar = qobject_cast<QToolBar*>(w))
            for (QAction* a : bar->actions()) {
                Add(out, Where(w, "action tip"), a->toolTip());
                Add(out, Where(w, "action status"), a->statusTip());
            }
        if (auto* v = qobject_cast<QAbstractItemView*>(w))
            CollectViewTexts(v, out);
    }
    return out;
}

// Each visible text that is not acceptable, as "where: text".
std::vector<std::string> EnglishTexts(QWidget* window, const TextRules& rules)
{
    std::vector<std::string> bad;
    for (const Found& f : VisibleTexts(window))
        if (!rules.Acceptable(f.text))
            bad.push_back((f.where + QStringLiteral(": ") + f.text).toStdString());
    return bad;
}

std::string Join(const std::vector<std::string>& lines)
{
    std::string s;
    for (const auto& l : lines)
        s += "  " + l + "\n";
    return s;
}

// Every page of an inspector set up for a kind, and for a table every list of its
// Properties page: the English texts found on any of them.
std::vector<std::string> WalkInspector(TfrmObjectView& w, const TextRules& rules)
{
    std::vector<std::string> bad;
    auto look = [&](const std::string& page) {
        QApplication::processEvents();
        for (const std::string& b : EnglishTexts(&w, rules))
            bad.push_back(page + " | " + b);
    };
    for (int object = 0; object < w.cbObjectList->count(); ++object) {
        w.cbObjectList->setCurrentIndex(object);
        const std::string at = w.cbObjectList->currentText().toStdString() + " ";
        for (QWidget* page : {w.tabProperties, w.tabMetadata, w.tabPermissions, w.tabData, w.tabDependencies}) {
            w.pgcProperties->setCurrentWidget(page);
            if (page == w.tabProperties && (w.ObjectType == kKindTable || w.ObjectType == kKindView)) {
                for (QAction* a : {w.ShowColumns, w.ShowTriggers, w.ShowCheckConstraints, w.ShowIndexes,
                                   w.ShowUniqueConstraints, w.ShowReferentialConstraints}) {
                    a->trigger();
                    look(at + a->objectName().toStdString());
                }
            } else if (page == w.tabDependencies) {
                w.rbDependent->click();
                look(at + "dependent");
                w.rbDependedOn->click();
                look(at + "depended on");
            } else {
                look(at + page->objectName().toStdString() + std::to_string(w.pgcProperties->currentIndex()));
            }
        }
    }
    return bad;
}

class JapaneseWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompter(&prompter);
        InstallTranslations(QLocale::c(), "ja");
    }
    void TearDown() override
    {
        InstallTranslations(QLocale::c(), "en");
        QLocale::setDefault(QLocale::c());
        SetPrompter(nullptr);
    }
    ScriptedPrompter prompter;
};

} // namespace

TEST_F(JapaneseWindows, EveryInspectorPageOfEveryKindSpeaksJapanese)
{
    auto f = inspector_test::OpenFixture();
    TextRules rules{CatalogueNames(f->db)};
    const std::string path = f->path;
    f->db.close();
    std::string report;
    for (const ObjectKindChoice& kind : ObjectKindChoices()) {
        TfrmObjectView w;
        w.resize(900, 600);
        auto db = OpenInspectedDatabase(path);
        const auto names = ListObjectNames(*db, kind.code, false);
        SetupObjectView(w, std::move(db), kind.code, false, names, 0);
        w.show();
        const std::vector<std::string> bad = WalkInspector(w, rules);
        if (!bad.empty())
            report += std::string(kind.caption) + ":\n" + Join(bad);
        w.close();
    }
    EXPECT_EQ(report, "") << report;

    // The walk sees the captions: with the setting "en" the English ones are found.
    InstallTranslations(QLocale::c(), "en");
    TfrmObjectView w;
    auto db = OpenInspectedDatabase(path);
    const auto names = ListObjectNames(*db, kKindTable, false);
    SetupObjectView(w, std::move(db), kKindTable, false, names, 0);
    w.show();
    std::string english;
    for (const std::string& b : WalkInspector(w, rules))
        english += b + "\n";
    for (const char* caption : {"tab: Properties", "tab: Data", "head: Allow Nulls", "cell: No", "cell: RESTRICT",
                                "button: Show &Dependent Objects", "head: Member Of", "null marker: <null>",
                                "blob marker: (BLOB)"})
        EXPECT_NE(english.find(caption), std::string::npos) << caption << "\n" << english;
    w.close();
}

TEST_F(JapaneseWindows, EveryWindowOfTheProgramSpeaksJapanese)
{
    TextRules rules;
    std::string report;
    auto check = [&](QWidget* w, const char* name) {
        ASSERT_NE(w, nullptr) << name;
        w->show();
        QApplication::processEvents();
        EXPECT_GE(VisibleTexts(w).size(), 3u) << name;
        const auto bad = EnglishTexts(w, rules);
        if (!bad.empty())
            report += std::string(name) + ":\n" + Join(bad);
        w->hide();
    };
    CreateWindows(ParseArguments({}));
    check(frmMain, "console");
    check(frmSwapMain, "table copy");
    frmLogForm->LogStage("[ /srv/tolvex/db/tolvex.gdb ]をバックアップしました。");
    check(frmLogForm, "processing log");
    frmAnime->SetTitle("スクリプト実行中");
    frmAnime->SetDetail("/srv/tolvex/QUENMARK/UPD/SCRIPT/QUENMARK/ML00013.sqlの実行中・・・");
    check(frmAnime, "busy window");
    frmProgressBar->SetTitle("帳票データ更新中…");
    check(frmProgressBar, "progress window");
    {
        TfrmOpenInspector open;
        check(&open, "inspector opener");
    }
    for (int number : {48, 61, 37, 59, 3006, 6007, 21, 0}) {
        TfrmMessage m;
        m.Prepare(number, number == 0 ? "" : "violation of PRIMARY or UNIQUE KEY constraint");
        // The detail is the server's own text, kept for support below the Japanese lines.
        m.memDetailMsg->hide();
        if (number == 21)
            continue;   // without an entry the detail is the summary: the caller's text
        check(&m, ("message " + std::to_string(number)).c_str());
    }
    DestroyWindows();
    CreateWindows(ParseArguments({"MLXXX_TOLVEX.GDB"}));
    ASSERT_NE(frmMain, nullptr);
    int autos = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("frmAuto")) {
            check(w, "unattended window");
            ++autos;
        }
    EXPECT_EQ(autos, 1);
    DestroyWindows();
    EXPECT_EQ(report, "") << report;
}

// The program's translation is in force under the C locale and under a Japanese one, and
// the English texts come back with the setting "en".
TEST(ProgramTranslation, LoadedUnderCAndJapaneseLocalesEnglishUnderTheSetting)
{
    struct Case {
        const char* name;
        QLocale locale;
        const char* setting;
        const char* tab;
        const char* yes;
    };
    const Case cases[] = {
        {"C.UTF-8", QLocale::c(), "ja", "データ", "はい"},
        {"ja_JP.UTF-8", QLocale(QLocale::Japanese, QLocale::Japan), "ja", "データ", "はい"},
        {"ja_JP.UTF-8, following the locale", QLocale(QLocale::Japanese, QLocale::Japan), "system", "データ", "はい"},
        {"setting en", QLocale::c(), "en", "Data", "Yes"},
        {"Japanese locale, setting en", QLocale(QLocale::Japanese, QLocale::Japan), "en", "Data", "Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallTranslations(c.locale, c.setting);
        TfrmObjectView w;
        EXPECT_EQ(w.pgcProperties->tabText(w.pgcProperties->indexOf(w.tabData)), QString::fromUtf8(c.tab));
        EXPECT_EQ(QCoreApplication::translate("TdmMain", "Yes"), QString::fromUtf8(c.yes));
    }
    InstallTranslations(QLocale::c(), "en");
    QLocale::setDefault(QLocale::c());
}
