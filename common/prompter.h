#pragma once
// Every modal question, message box, file picker and modal display of a window goes
// through the process-wide prompter. The windows use the Qt prompter; tests install a
// scripted one that answers from a queue and records what was asked, so nothing blocks.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class QDialog;

namespace voriz {

enum class MsgIcon { None, Information, Warning, Error, Question };

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // A message box with one OK button. parent may be null.
    virtual void Message(QWidget* parent, const std::string& caption, const std::string& text,
                         MsgIcon icon) = 0;
    // Yes/No question; true for Yes. noByDefault makes No the default button (the answer
    // of Enter).
    virtual bool AskYesNo(QWidget* parent, const std::string& caption, const std::string& text,
                          MsgIcon icon = MsgIcon::Question, bool noByDefault = false) = 0;
    // OK/Cancel question; true for OK.
    virtual bool AskOkCancel(QWidget* parent, const std::string& caption, const std::string& text,
                             MsgIcon icon = MsgIcon::Question) = 0;
    // A question with buttons of the caller's own texts, left to right; gives the index of
    // the button pressed. defaultButton answers Enter, escapeButton Escape and closing the
    // box. A prompter without a display answers defaultButton.
    virtual int AskChoice(QWidget* parent, const std::string& caption, const std::string& text,
                          const std::vector<std::string>& buttons, int defaultButton, int escapeButton)
    {
        return defaultButton;
    }
    // File pickers; empty optional when the operator cancels. filter in Qt's form, may be empty.
    virtual std::optional<std::string> OpenFile(QWidget* parent, const std::string& caption,
                                                const std::string& initialDir,
                                                const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFile(QWidget* parent, const std::string& caption,
                                                const std::string& initialDir,
                                                const std::string& filter) = 0;
    // Shows a dialog modally and returns its result code (QDialog::Accepted / Rejected).
    virtual int ShowModal(QDialog* dialog) = 0;
};

// The prompter in force. Defaults to the Qt prompter.
IPrompter& Prompter();
// Installs p (not owned); nullptr restores the Qt prompter.
void SetPrompter(IPrompter* p);

// The overrides every prompter declares (the pure members of IPrompter, in its order).
#define VORIZ_PROMPTER_OVERRIDES                                                             \
    void Message(QWidget* parent, const std::string& caption, const std::string& text,       \
                 MsgIcon icon) override;                                                     \
    bool AskYesNo(QWidget* parent, const std::string& caption, const std::string& text,      \
                  MsgIcon icon = MsgIcon::Question, bool noByDefault = false) override;      \
    bool AskOkCancel(QWidget* parent, const std::string& caption, const std::string& text,   \
                     MsgIcon icon) override;                                                 \
    std::optional<std::string> OpenFile(QWidget* parent, const std::string& caption,         \
                                        const std::string& initialDir,                       \
                                        const std::string& filter) override;                 \
    std::optional<std::string> SaveFile(QWidget* parent, const std::string& caption,         \
                                        const std::string& initialDir,                       \
                                        const std::string& filter) override;                 \
    int ShowModal(QDialog* dialog) override;

class QtPrompter : public IPrompter {
public:
    VORIZ_PROMPTER_OVERRIDES
    int AskChoice(QWidget* parent, const std::string& caption, const std::string& text,
                  const std::vector<std::string>& buttons, int defaultButton, int escapeButton) override;
};

// For tests: answers come from queues (default when a queue is empty: Yes / OK / the
// default button / cancel for pickers); every call is recorded. ShowModal runs the optional hook with the dialog
// (shown, not modal), then closes it through QDialog::done(Accepted) so that closing
// handlers run, and returns Accepted. When the hook has already closed the dialog (pressed
// one of its buttons), the dialog's own result is returned instead.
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
    int AskChoice(QWidget* parent, const std::string& caption, const std::string& text,
                  const std::vector<std::string>& buttons, int defaultButton, int escapeButton) override;

    // Calls of one kind, in order.
    std::vector<Call> CallsOf(const std::string& kind) const;
};

} // namespace voriz
