#pragma once
// Small pieces shared by the inspector window's pages: the metadata module in force, text
// conversions, report lists, source boxes, read-only fields, tree pictures, a busy cursor.
#include <QString>

#include <exception>
#include <string>

class QFormLayout;
class QLineEdit;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace voriz {
class TdmMain;
}

namespace voriz::objview {

// The process-wide metadata module, or one of the window's own when there is none.
TdmMain& Dm();

inline QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
// Text from the database's bytes (decoded with the code page).
QString FromDb(const std::string& bytes);
// What a message box shows of an error: for a database error a Japanese first line saying
// what failed and the server's text below it (DbFailureText), else the error's text.
std::string ShownError(const std::exception& e);

QTreeWidget* NewReportList(QWidget* parent, const char* name);
QTextEdit* NewSourceBox(QWidget* parent, const char* name);
QLineEdit* NewReadOnlyEdit(QWidget* parent, const char* name);
void AddLabelled(QFormLayout* form, const QString& caption, QWidget* field);

// Stores an image index on a tree item column and shows its picture.
void SetImage(QTreeWidgetItem* item, int column, int image);

// The hourglass cursor for as long as the object lives.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace voriz::objview
