#pragma once
// Opening the object inspector: the kinds an operator can choose, the object names of a
// kind in the order the inspector's pages need, the inspector's setup for a kind, and the
// small dialog "データベース参照" that asks for a database and a kind.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "ui/button_edit.h"

class QCheckBox;
class QComboBox;

namespace voriz::db {
class Database;
}

namespace voriz {

class TfrmObjectView;

struct ObjectKindChoice {
    int code;              // kind code of the inspector (10 ... 26)
    const char* caption;   // shown in the dialog
};
// Domain, table, view, stored procedure, external function, generator, exception, blob
// filter, role.
const std::vector<ObjectKindChoice>& ObjectKindChoices();

// Names (raw bytes, trimmed) of the objects of a kind. Where the inspector picks a
// kind-wide row by position the order is that of the kind's query: domains by field name
// (same filter as the domain rows), views by relation id, generators by generator id
// (same filter as the generator rows), exceptions by exception number, filters by function
// name; tables, procedures, external functions and roles by name. Throws db::Error.
std::vector<std::string> ListObjectNames(db::Database& db, int kind, bool showSystem);

// Opens a connection for the inspector: the settings' user and password, no login prompt,
// SQL dialect 3 lowered to the database's own. Throws db::Error.
// A database file its owner may not write cannot be attached at all (the engine wants to
// write); with readOnlyCopy given, a copy of it in a folder of its own is opened instead and
// its path put there: the caller shows it with edits disabled and removes it afterwards
// (RemoveInspectedCopy).
std::unique_ptr<db::Database> OpenInspectedDatabase(const std::string& name,
                                                    std::string* readOnlyCopy = nullptr);
void RemoveInspectedCopy(const std::string& copy);

// Sets the inspector up and shows it: takes the connection, sets kind and show-system
// flag, fills the object list and selects `selected`, makes the kind's inner page the
// visible one, resets the per-object stores and stale flags, brings the Properties page
// to the front and shows the first object as if the operator had chosen it.
// readOnlyCopy: the copy OpenInspectedDatabase opened in place of a read-only file (the
// view removes it when done), empty otherwise.
void SetupObjectView(TfrmObjectView& view, std::unique_ptr<db::Database> db, int kind,
                     bool showSystem, const std::vector<std::string>& names, int selected = 0,
                     const std::string& readOnlyCopy = std::string());

// "データベース参照": database field, kind of object, show-system box.
class TfrmOpenInspector : public QDialog {
    Q_OBJECT
public:
    explicit TfrmOpenInspector(QWidget* parent = nullptr);
    TdxButtonEdit* edDatabase;   // its "…" picks a database file
    QComboBox* cbKind;
    QCheckBox* cbShowSystem;
    int SelectedKind() const;
    // The "…" of the database field: a file picker that opens in the folder of the
    // field's text, or the suite's root folder, showing database files.
    void PickDatabase();
};

// The whole opener: asks (through the prompter) for the database, defaulting to
// defaultDatabase, and a kind; opens the database, lists the objects and opens the
// inspector (frmObjectView, created when there is none). Failures are shown in a message
// box. Returns true when the inspector was shown.
bool OpenObjectInspector(QWidget* parent, const std::string& defaultDatabase);

} // namespace voriz
