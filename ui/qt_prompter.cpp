/*
 * Puts messages, questions, file pickers and modal dialogs before the user from whichever thread
 * asks. A call enters through a public method of TWindowFace, which passes it to the window thread
 * and runs the matching Here method there; QtPrompter answers with real Qt windows,
 * ScriptedPrompter from its queues. Messages travel with copies of their arguments, while calls
 * that return a value hold the caller until it is there. A numbered message becomes a window that
 * comes back through ShowModal of the same face.
 */
#include "ui/qt_prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <memory>

#include "ui/frm_message.h"
#include "ui/window_thread.h"

namespace voriz {

namespace {

// The length is passed along, so text with a zero byte inside is not cut there.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QMessageBox::Icon ToQt(MsgIcon icon)
{
    switch (icon) {
    case MsgIcon::Information: return QMessageBox::Information;
    case MsgIcon::Warning: return QMessageBox::Warning;
    case MsgIcon::Error: return QMessageBox::Critical;
    case MsgIcon::Question: return QMessageBox::Question;
    case MsgIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

// A box is made at least as wide as its title needs (with room for the title bar's
// buttons), so that the caption is not cut.
void FitTitle(QMessageBox& box)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    // The multiplication runs before the integer division, so the extra quarter is kept: a title
    // 200 pixels wide gives 200 * 5 / 4 + 120 = 370. The spacer below holds that width across all
    // columns in a new last row.
    const int width = QFontMetrics(QApplication::font()).horizontalAdvance(box.windowTitle()) * 5 / 4 + 120;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The file picker's kind and date columns in the windows' language: Qt's own file model
// words them by the process's locale ("Folder", "18 Dec"), which under C is English.
class FilePickerColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Other columns, and other roles such as the icon, pass through unchanged, as does
        // everything when the source is not a file model.
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != kKind && index.column() != kDate))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == kDate)
            return QLocale().toString(info.lastModified(), QStringLiteral("yyyy/MM/dd HH:mm"));
        // Folders are tested before the suffix, or a folder named data.old would be worded like a
        // file of kind "old". For files the suffix is what follows the last dot: a.tar.gz gives
        // "gz".
        if (info.isDir())
            return QCoreApplication::translate("FilePicker", "Folder");
        if (info.suffix().isEmpty())
            return QCoreApplication::translate("FilePicker", "File");
        return QCoreApplication::translate("FilePicker", "%1 File").arg(info.suffix());
    }

private:
    static constexpr int kKind = 2;   // QFileSystemModel's columns
    static constexpr int kDate = 3;
};

// Qt's own file dialog (the same on every desktop, and in the windows' language).
std::optional<std::string> PickFile(WindowRef parent, const std::string& caption, const std::string& initialDir,
                                    const std::string& filter, bool save)
{
    QFileDialog dialog(WidgetOf(parent), Q(caption), Q(initialDir), Q(filter));
    // Comes before the proxy model and the search for the tree view, since both concern the
    // widgets of Qt's own dialog, which a native one does not have.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new FilePickerColumns(&dialog));
    // Room for a whole date and a kind in words.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        const QFontMetrics fm(view->font());
        // Sections 2 and 3 are kKind and kDate of FilePickerColumns; each is as wide as a sample
        // text in the view's font plus 16 pixels.
        view->header()->resizeSection(2, fm.horizontalAdvance(QStringLiteral("txt ファイル")) + 16);
        view->header()->resizeSection(3, fm.horizontalAdvance(QStringLiteral("2024/12/31 23:59")) + 16);
    }
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening insists on an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first().toStdString();
}

// The result of exec is the standard button that was pressed, so callers compare it with a button
// value, not with QDialog::Accepted.
int RunBox(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon,
           QMessageBox::StandardButtons buttons, QMessageBox::StandardButton def)
{
    QMessageBox box(ToQt(icon), Q(caption), Q(text), buttons, WidgetOf(parent));
    box.setDefaultButton(def);
    FitTitle(box);
    return box.exec();
}

} // namespace

QtPrompter& WindowPrompter()
{
    // Made at the first call and shared from then on; the language lets this construction happen
    // once even when threads race for it.
    static QtPrompter face;
    return face;
}

QWidget* WidgetOf(WindowRef window)
{
    return qobject_cast<QWidget*>(window.object());
}

// ---- on the window thread ------------------------------------------------------------

void TWindowFace::Message(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon)
{
    // The arguments are captured by value: the caller may have returned, and its strings be gone,
    // before the box is put up. The face itself is held by pointer and must live until then.
    SendToWindow(QCoreApplication::instance(),
                 [this, parent, caption, text, icon] { MessageHere(parent, caption, text, icon); });
}

bool TWindowFace::AskYesNo(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon,
                           bool noByDefault)
{
    // Capturing by reference works because the caller waits inside this call, so its arguments
    // outlive the question. The other asking methods below rest on the same.
    return AskOnWindowThread([&] { return AskYesNoHere(parent, caption, text, icon, noByDefault); });
}

bool TWindowFace::AskOkCancel(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon)
{
    return AskOnWindowThread([&] { return AskOkCancelHere(parent, caption, text, icon); });
}

int TWindowFace::AskChoice(WindowRef parent, const std::string& caption, const std::string& text,
                           const std::vector<std::string>& buttons, int defaultButton, int escapeButton)
{
    return AskOnWindowThread(
        [&] { return AskChoiceHere(parent, caption, text, buttons, defaultButton, escapeButton); });
}

std::optional<std::string> TWindowFace::OpenFile(WindowRef parent, const std::string& caption,
                                                 const std::string& initialDir, const std::string& filter)
{
    return AskOnWindowThread([&] { return OpenFileHere(parent, caption, initialDir, filter); });
}

std::optional<std::string> TWindowFace::SaveFile(WindowRef parent, const std::string& caption,
                                                 const std::string& initialDir, const std::string& filter)
{
    return AskOnWindowThread([&] { return SaveFileHere(parent, caption, initialDir, filter); });
}

void TWindowFace::NumberedMessage(const NumberedMessageText& message)
{
    SendToWindow(QCoreApplication::instance(), [this, message] { NumberedMessageHere(message); });
}

int TWindowFace::ShowModal(WindowRef dialog)
{
    return AskOnWindowThread([&] { return ShowModalHere(dialog); });
}

void TWindowFace::NumberedMessageHere(const NumberedMessageText& message)
{
    // Passing this face on keeps the message with the one that was asked, so ScriptedPrompter
    // records it as a "modal" call, not as "message".
    ShowMessageWindow(message, *this);
}

// ---- Qt ----------------------------------------------------------------------------

void QtPrompter::MessageHere(WindowRef parent, const std::string& caption, const std::string& text,
                         MsgIcon icon)
{
    RunBox(parent, caption, text, icon, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtPrompter::AskYesNoHere(WindowRef parent, const std::string& caption, const std::string& text,
                          MsgIcon icon, bool noByDefault)
{
    // Whatever is not Yes counts as No. noByDefault moves the default button and does not change
    // how the answer is read.
    return RunBox(parent, caption, text, icon, QMessageBox::Yes | QMessageBox::No,
                  noByDefault ? QMessageBox::No : QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtPrompter::AskOkCancelHere(WindowRef parent, const std::string& caption, const std::string& text,
                             MsgIcon icon)
{
    return RunBox(parent, caption, text, icon, QMessageBox::Ok | QMessageBox::Cancel,
                  QMessageBox::Ok) == QMessageBox::Ok;
}

int QtPrompter::AskChoiceHere(WindowRef parent, const std::string& caption, const std::string& text,
                          const std::vector<std::string>& buttons, int defaultButton, int escapeButton)
{
    QMessageBox box(QMessageBox::Question, Q(caption), Q(text), QMessageBox::NoButton, WidgetOf(parent));
    std::vector<QPushButton*> pushed;
    for (const auto& b : buttons)
        pushed.push_back(box.addButton(Q(b), QMessageBox::ActionRole));
    // An index outside the list, such as -1, is passed over and the choice is left to Qt; the
    // escape button is treated alike.
    if (defaultButton >= 0 && defaultButton < static_cast<int>(pushed.size()))
        box.setDefaultButton(pushed[defaultButton]);
    if (escapeButton >= 0 && escapeButton < static_cast<int>(pushed.size()))
        box.setEscapeButton(pushed[escapeButton]);
    FitTitle(box);
    box.exec();
    // The clicked button is found by pointer, as the result of exec is no index for custom
    // buttons. With buttons A, B and C, a click on B matches pushed[1] and returns 1.
    for (size_t i = 0; i < pushed.size(); ++i)
        if (box.clickedButton() == pushed[i])
            return static_cast<int>(i);
    // No button of the list was clicked: the escape index goes back as it was given, even when it
    // is out of range.
    return escapeButton;
}

std::optional<std::string> QtPrompter::OpenFileHere(WindowRef parent, const std::string& caption,
                                                const std::string& initialDir,
                                                const std::string& filter)
{
    return PickFile(parent, caption, initialDir, filter, false);
}

std::optional<std::string> QtPrompter::SaveFileHere(WindowRef parent, const std::string& caption,
                                                const std::string& initialDir,
                                                const std::string& filter)
{
    return PickFile(parent, caption, initialDir, filter, true);
}

int QtPrompter::ShowModalHere(WindowRef window)
{
    auto* dialog = qobject_cast<QDialog*>(window.object());
    return dialog ? dialog->exec() : QDialog::Rejected;
}

// ---- scripted (tests) ----------------------------------------------------------------

void ScriptedPrompter::MessageHere(WindowRef, const std::string& caption, const std::string& text,
                               MsgIcon icon)
{
    calls.push_back({"message", caption, text, icon});
}

bool ScriptedPrompter::AskYesNoHere(WindowRef, const std::string& caption, const std::string& text,
                                MsgIcon icon, bool noByDefault)
{
    // Recorded before the queue is looked at, so the call counts even when no answer is queued. An
    // empty queue gives true, also with noByDefault set.
    calls.push_back({"yesno", caption, text, icon, noByDefault});
    if (answers.empty())
        return true;
    bool a = answers.front();
    answers.pop_front();
    return a;
}

bool ScriptedPrompter::AskOkCancelHere(WindowRef, const std::string& caption, const std::string& text,
                                   MsgIcon icon)
{
    // Answers come from the same queue as for AskYesNoHere, so a test must queue them in the order
    // of both kinds of question together.
    calls.push_back({"okcancel", caption, text, icon});
    if (answers.empty())
        return true;
    bool a = answers.front();
    answers.pop_front();
    return a;
}

int ScriptedPrompter::AskChoiceHere(WindowRef, const std::string& caption, const std::string& text,
                                const std::vector<std::string>&, int defaultButton, int)
{
    // The button texts are not recorded, and a queued index is returned without a check against
    // their number.
    calls.push_back({"choice", caption, text, MsgIcon::Question});
    if (choices.empty())
        return defaultButton;
    const int c = choices.front();
    choices.pop_front();
    return c;
}

std::optional<std::string> ScriptedPrompter::OpenFileHere(WindowRef, const std::string& caption,
                                                       const std::string& initialDir,
                                                       const std::string& filter)
{
    // The folder goes into the call's text field. A queued nullopt plays a cancelled picker, just
    // as an empty queue does. SaveFileHere draws on the same queue.
    calls.push_back({"open", caption, initialDir, MsgIcon::None, false, filter});
    if (files.empty())
        return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

std::optional<std::string> ScriptedPrompter::SaveFileHere(WindowRef, const std::string& caption,
                                                       const std::string& initialDir,
                                                       const std::string& filter)
{
    calls.push_back({"save", caption, initialDir, MsgIcon::None, false, filter});
    if (files.empty())
        return std::nullopt;
    auto f = files.front();
    files.pop_front();
    return f;
}

int ScriptedPrompter::ShowModalHere(WindowRef window)
{
    auto* dialog = qobject_cast<QDialog*>(window.object());
    if (!dialog) {
        // Recorded even without a dialog, so a test can still count the call; onModal is not run.
        calls.push_back({"modal", "", "", MsgIcon::None});
        return QDialog::Rejected;
    }
    std::string title = dialog->windowTitle().toStdString();
    calls.push_back({"modal", title, title, MsgIcon::None});
    // show returns at once where exec would wait, so the hook acts on a visible dialog. The dialog
    // must survive the hook, as it is used again afterwards.
    dialog->show();
    if (onModal)
        onModal(dialog);
    // The hook may already have closed the dialog; closing it again keeps the result.
    if (dialog->isVisible())
        dialog->done(QDialog::Accepted);
    else
        return dialog->result();
    return QDialog::Accepted;
}

std::vector<ScriptedPrompter::Call> ScriptedPrompter::CallsOf(const std::string& kind) const
{
    // The result holds copies, so it stays valid when calls grows later. An unknown kind gives an
    // empty list.
    std::vector<Call> out;
    for (const auto& c : calls)
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

} // namespace voriz
