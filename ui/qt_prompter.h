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

// A face whose boxes are windows. Called on a worker thread, it puts the box up on the window
// thread: a message or a numbered message (nothing to answer) is sent there and the worker
// goes on; a question, a picker or a modal dialog makes the worker wait for the answer.
class TWindowFace : public IPrompter {
public:
    void Message(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon) final;
    bool AskYesNo(WindowRef parent, const std::string& caption, const std::string& text,
                  MsgIcon icon = MsgIcon::Question, bool noByDefault = false) final;
    bool AskOkCancel(WindowRef parent, const std::string& caption, const std::string& text,
                     MsgIcon icon = MsgIcon::Question) final;
    int AskChoice(WindowRef parent, const std::string& caption, const std::string& text,
                  const std::vector<std::string>& buttons, int defaultButton, int escapeButton) final;
    std::optional<std::string> OpenFile(WindowRef parent, const std::string& caption,
                                        const std::string& initialDir, const std::string& filter) final;
    std::optional<std::string> SaveFile(WindowRef parent, const std::string& caption,
                                        const std::string& initialDir, const std::string& filter) final;
    void NumberedMessage(const NumberedMessageText& message) final;
    int ShowModal(WindowRef dialog) final;

protected:
    // The same, on the window thread.
    virtual void MessageHere(WindowRef parent, const std::string& caption, const std::string& text,
                             MsgIcon icon) = 0;
    virtual bool AskYesNoHere(WindowRef parent, const std::string& caption, const std::string& text,
                              MsgIcon icon, bool noByDefault) = 0;
    virtual bool AskOkCancelHere(WindowRef parent, const std::string& caption, const std::string& text,
                                 MsgIcon icon) = 0;
    virtual int AskChoiceHere(WindowRef parent, const std::string& caption, const std::string& text,
                              const std::vector<std::string>& buttons, int defaultButton, int escapeButton) = 0;
    virtual std::optional<std::string> OpenFileHere(WindowRef parent, const std::string& caption,
                                                    const std::string& initialDir, const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFileHere(WindowRef parent, const std::string& caption,
                                                    const std::string& initialDir, const std::string& filter) = 0;
    // Default: the numbered message window, shown through ShowModalHere.
    virtual void NumberedMessageHere(const NumberedMessageText& message);
    virtual int ShowModalHere(WindowRef dialog) = 0;
};

#define VORIZ_WINDOW_FACE_OVERRIDES                                                                          \
    void MessageHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon)   \
        override;                                                                                            \
    bool AskYesNoHere(WindowRef parent, const std::string& caption, const std::string& text, MsgIcon icon,  \
                      bool noByDefault) override;                                                            \
    bool AskOkCancelHere(WindowRef parent, const std::string& caption, const std::string& text,             \
                         MsgIcon icon) override;                                                             \
    int AskChoiceHere(WindowRef parent, const std::string& caption, const std::string& text,                \
                      const std::vector<std::string>& buttons, int defaultButton, int escapeButton) override; \
    std::optional<std::string> OpenFileHere(WindowRef parent, const std::string& caption,                   \
                                            const std::string& initialDir, const std::string& filter)       \
        override;                                                                                            \
    std::optional<std::string> SaveFileHere(WindowRef parent, const std::string& caption,                   \
                                            const std::string& initialDir, const std::string& filter)       \
        override;                                                                                            \
    int ShowModalHere(WindowRef dialog) override;

class QtPrompter : public TWindowFace {
protected:
    VORIZ_WINDOW_FACE_OVERRIDES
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
class ScriptedPrompter : public TWindowFace {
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

    // Calls of one kind, in order.
    std::vector<Call> CallsOf(const std::string& kind) const;

protected:
    VORIZ_WINDOW_FACE_OVERRIDES
};

} // namespace voriz
