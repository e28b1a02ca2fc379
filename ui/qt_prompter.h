#pragma once
// The window face of the prompter (common/prompter.h): message boxes, questions and file
// pickers of Qt over the window that asks, the numbered message window, modal dialogs. And
// the scripted face of the tests, which answers from queues and records every call.
#include <QDialog>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/prompter.h"

class QWidget;

namespace voriz {

// The widget a WindowRef names (nullptr for none or for an object that is not a widget).
QWidget* WidgetOf(WindowRef window);

class QtPrompter : public IPrompter {
public:
    VORIZ_PROMPTER_OVERRIDES
    int AskChoice(WindowRef parent, const std::string& caption, const std::string& text,
                  const std::vector<std::string>& buttons, int defaultButton, int escapeButton) override;
};

// The process's window face; the window program (and the tests) make it the default face
// (SetDefaultPrompter).
QtPrompter& WindowPrompter();

// For tests: answers come from queues (default when a queue is empty: Yes / OK / the
// default button / cancel for pickers); every call is recorded. ShowModal runs the optional
// hook with the dialog (shown, not modal), then closes it through QDialog::done(Accepted) so
// that closing handlers run, and returns Accepted. When the hook has already closed the
// dialog (pressed one of its buttons), the dialog's own result is returned instead. A
// numbered message is made into its window and shown through ShowModal.
class ScriptedPrompter : public IPrompter {
public:
    struct Call {
        std::string kind;       // "message", "yesno", "okcancel", "choice", "open", "save", "modal"
        std::string caption;
        std::string text;       // message text; for "open"/"save" the initial folder;
                                // for "modal" the dialog's window title
        MsgIcon icon = MsgIcon::None;
        bool noByDefault = false;   // "yesno": No is the default button
        std::string filter = std::string();   // "open"/"save": the picker's filter
    };
    std::deque<bool> answers;                       // for AskYesNo / AskOkCancel
    std::deque<int> choices;                        // for AskChoice (button index)
    std::deque<std::optional<std::string>> files;   // for OpenFile / SaveFile
    std::function<void(QDialog*)> onModal;          // runs while a modal dialog is "shown"
    std::vector<Call> calls;

    VORIZ_PROMPTER_OVERRIDES
    int AskChoice(WindowRef parent, const std::string& caption, const std::string& text,
                  const std::vector<std::string>& buttons, int defaultButton, int escapeButton) override;

    // Calls of one kind, in order.
    std::vector<Call> CallsOf(const std::string& kind) const;
};

} // namespace voriz
