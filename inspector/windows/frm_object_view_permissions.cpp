// The inspector's Permissions page: the grid of privileges granted on the object.
#include "inspector/windows/frm_object_view.h"

#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cctype>

#include "db/db.h"
#include "inspector/windows/image_list.h"
#include "inspector/windows/object_view_parts.h"
#include "platform/codepage.h"

namespace voriz {

using namespace objview;

// Builds the Permissions page and fills its grid, which has one row per grantee and one column per
// privilege. FillPermissionList reads RDB$USER_PRIVILEGES sorted by user, opens a grid row when
// the user name changes and marks a cell for each privilege letter. The captions set here and the
// letter mapping there share one column order and must change together. Picture 46 marks a grant
// option both in the cells and in the legend below the grid.
void TfrmObjectView::BuildPermissionsPage()
{
    auto* l = new QVBoxLayout(tabPermissions);
    lvPermissions = NewReportList(tabPermissions, "lvPermissions");
    const QStringList captions = {tr("Object"), tr("Select"), tr("Delete"), tr("Insert"), tr("Update"),
                                  tr("Reference"), tr("Execute"), tr("Member Of")};
    lvPermissions->setHeaderLabels(captions);
    // Starts at 1 because column 0 holds the grantee's name and stays left-aligned.
    for (int i = 1; i < captions.size(); ++i)
        lvPermissions->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    lvPermissions->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid #d0d0d0; }"));
    l->addWidget(lvPermissions, 1);
    auto* legend = new QHBoxLayout;
    Image1 = new QLabel(tabPermissions);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(InspectorImage(46).pixmap(16, 16));
    legend->addWidget(Image1);
    legend->addWidget(new QLabel(tr("This permission includes GRANT OPTION"), tabPermissions));
    legend->addStretch();
    l->addLayout(legend);
}


namespace {

// Picture of a permission grid row by RDB$USER_TYPE.
int UserTypeImage(int type)
{
    // Unlisted types get 21, the same picture as types 3, 4 and 11.
    switch (type) {
    case 0: return 7;
    case 1: return 8;
    case 2: return 20;
    case 3:
    case 4:
    case 11: return 21;
    case 5: return 9;
    case 6: return 999;
    case 7: return 12;
    case 8:
    case 12: return 26;
    case 9: return 15;
    case 10: return 16;
    case 13: return 14;
    default: return 21;
    }
}

} // namespace

// ---- Permissions ------------------------------------------------------------------------

void TfrmObjectView::FillPermissionList(const std::string& name)
{
    // Cleared before the database check, so without a connection the grid is empty instead of
    // showing the previous object.
    lvPermissions->clear();
    if (!Database)
        return;
    try {
        db::Transaction tr(*Database, {"read", "read_committed", "rec_version", "nowait"});
        db::Query q(*Database, tr,
                    "select RDB$USER, RDB$PRIVILEGE, RDB$GRANT_OPTION, RDB$RELATION_NAME, RDB$USER_TYPE"
                    " from RDB$USER_PRIVILEGES where RDB$RELATION_NAME = ?"
                    " order by RDB$USER, RDB$PRIVILEGE");
        q.setParamCheck(false);
        tr.start();
        q.prepare();
        q.param(0).setText(name);
        q.execute();
        QString previous;
        bool first = true;
        QTreeWidgetItem* item = nullptr;
        const int columns = lvPermissions->columnCount();
        for (; !q.eof(); q.next()) {
            const QString user = FromDb(q.field(0).asTrimmedText());
            // Relies on the sort by RDB$USER: the privileges of one user arrive together and land
            // in one row. The picture is taken from the first of them.
            if (first || user.compare(previous, Qt::CaseInsensitive) != 0) {
                first = false;
                previous = user;
                item = new QTreeWidgetItem(lvPermissions);
                item->setText(0, user);
                SetImage(item, 0, UserTypeImage(static_cast<int>(q.field(4).asInt64())));
                for (int c = 1; c < columns; ++c) {
                    item->setText(c, QString());
                    item->setTextAlignment(c, Qt::AlignCenter);
                    item->setData(c, Qt::UserRole, -1);
                }
            }
            const bool grant = q.field(2).asInt64() == 1;
            const std::string privilege = q.field(1).asTrimmedText();
            int sub = -1;
            // The cast keeps toupper defined for bytes above 127, and an empty privilege becomes
            // 0, which matches no case.
            switch (privilege.empty() ? 0 : std::toupper(static_cast<unsigned char>(privilege[0]))) {
            case 'S': sub = 0; break;
            case 'D': sub = 1; break;
            case 'I': sub = 2; break;
            case 'U': sub = 3; break;
            case 'R': sub = 4; break;
            case 'X': sub = 5; break;
            case 'M': sub = 6; break;
            default: break;
            }
            // An unknown letter marks no cell, but its user already has a row in the grid.
            if (sub < 0)
                continue;
            // Column 0 is the name, hence the plus one. Privilege U with grant option 1 gives sub
            // 3, so column 4, Update, gets Y and picture 46.
            item->setText(sub + 1, TfrmObjectView::tr("Y"));
            SetImage(item, sub + 1, grant ? 46 : -1);
        }
        q.close();
        tr.commit();
    } catch (const std::exception& e) {
        Message(ShownError(e));
    }
    // Also reached after a failed read, so the rows added before the error are sized too.
    for (int c = 0; c < lvPermissions->columnCount(); ++c)
        lvPermissions->resizeColumnToContents(c);
}


} // namespace voriz
