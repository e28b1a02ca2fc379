// Small pieces shared by the inspector window's pages (see object_view_parts.h).
#include "inspector/windows/object_view_parts.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTreeWidget>

#include "common/db_failure.h"
#include "db/db.h"
#include "inspector/dm_main.h"
#include "inspector/windows/image_list.h"
#include "platform/codepage.h"

namespace voriz::objview {

// The fallback is built on the first call that finds no dmMain and lives until the process ends.
// Once dmMain is set, calls return that instead, so ask again rather than keep the reference.
TdmMain& Dm()
{
    if (dmMain)
        return *dmMain;
    static TdmMain fallback;
    return fallback;
}

QString FromDb(const std::string& bytes) { return Q(ToUtf8Lossy(bytes)); }

std::string ShownError(const std::exception& e)
{
    // The cast looks at the object's real type, so callers can catch std::exception and database
    // errors still get their fuller text.
    if (const auto* failure = dynamic_cast<const db::Error*>(&e))
        return DbFailureText(*failure);
    return ToUtf8Lossy(e.what());
}

QTreeWidget* NewReportList(QWidget* parent, const char* name)
{
    auto* lv = new QTreeWidget(parent);
    lv->setObjectName(QString::fromLatin1(name));
    lv->setRootIsDecorated(false);
    // Qt then measures one row and uses its height for the rest, which requires rows of equal
    // height.
    lv->setUniformRowHeights(true);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setAllColumnsShowFocus(true);
    return lv;
}

QTextEdit* NewSourceBox(QWidget* parent, const char* name)
{
    auto* re = new QTextEdit(parent);
    re->setObjectName(QString::fromLatin1(name));
    re->setReadOnly(true);
    re->setAcceptRichText(false);
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(13);
    re->setFont(f);
    re->setLineWrapMode(QTextEdit::NoWrap);
    re->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    re->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return re;
}

QLineEdit* NewReadOnlyEdit(QWidget* parent, const char* name)
{
    auto* ed = new QLineEdit(parent);
    ed->setObjectName(QString::fromLatin1(name));
    ed->setReadOnly(true);
    return ed;
}

void AddLabelled(QFormLayout* form, const QString& caption, QWidget* field)
{
    // The field must already have its parent, which the label shares. As the label's buddy, the
    // field gets the focus when a shortcut in the caption is pressed.
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
}

void SetImage(QTreeWidgetItem* item, int column, int image)
{
    // The index is kept as data because the number cannot be read back from an icon.
    item->setData(column, Qt::UserRole, image);
    item->setIcon(column, InspectorImage(image));
}

// Qt keeps override cursors on a stack, so these objects can be nested: each destructor takes off
// one entry, and the normal cursor returns with the last.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

} // namespace voriz::objview
