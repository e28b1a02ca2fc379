#pragma once
// Every modal question, message box, file picker, numbered message and modal display of a
// window goes through the process-wide prompter. One interface, several faces: the window
// face (ui/qt_prompter.h) puts the question to the operator in a box; the terminal face
// below writes it to standard error and takes the answer a run without a display needs;
// tests install a scripted face that answers from a queue and records what was asked.
//
// Nothing here names a widget type: the engine links Qt Core alone. A window that asks
// passes itself (any QObject-derived window, through WindowRef); the engine passes nullptr.
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/message_catalogue.h"

class QObject;

namespace voriz {

enum class MsgIcon { None, Information, Warning, Error, Question };

// The window a question is put over, or the window that ShowModal shows: a window of the
// window code (a QWidget), or none. Only the window face looks inside.
class WindowRef {
public:
    WindowRef(std::nullptr_t = nullptr) {}
    template <class W>
    WindowRef(W* window) : object_(window) {}   // W derives from QObject
    QObject* object() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    QObject* object_ = nullptr;
};

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // A message box with one OK button.
    virtual void Message(WindowRef parent, const std::string& caption, const std::string& text,
                         MsgIcon icon) = 0;
    // Yes/No question; true for Yes. noByDefault makes No the default button (the answer
    // of Enter).
    virtual bool AskYesNo(WindowRef parent, const std::string& caption, const std::string& text,
                          MsgIcon icon = MsgIcon::Question, bool noByDefault = false) = 0;
    // OK/Cancel question; true for OK.
    virtual bool AskOkCancel(WindowRef parent, const std::string& caption, const std::string& text,
                             MsgIcon icon = MsgIcon::Question) = 0;
    // A question with buttons of the caller's own texts, left to right; gives the index of
    // the button pressed. defaultButton answers Enter, escapeButton Escape and closing the
    // box. A prompter without a display answers defaultButton.
    virtual int AskChoice(WindowRef parent, const std::string& caption, const std::string& text,
                          const std::vector<std::string>& buttons, int defaultButton, int escapeButton)
    {
        return defaultButton;
    }
    // File pickers; empty optional when the operator cancels. filter in Qt's form, may be empty.
    virtual std::optional<std::string> OpenFile(WindowRef parent, const std::string& caption,
                                                const std::string& initialDir,
                                                const std::string& filter) = 0;
    virtual std::optional<std::string> SaveFile(WindowRef parent, const std::string& caption,
                                                const std::string& initialDir,
                                                const std::string& filter) = 0;
    // The numbered message window (message_catalogue.h), returning when it is closed.
    virtual void NumberedMessage(const NumberedMessageText& message) = 0;
    // Shows a dialog (a QDialog of the window code) modally and returns its result code
    // (QDialog::Accepted 1 / Rejected 0).
    virtual int ShowModal(WindowRef dialog) = 0;
};

// The prompter in force: the one installed, else the default face.
IPrompter& Prompter();
// Installs p (not owned); nullptr goes back to the default face.
void SetPrompter(IPrompter* p);
// The face used while none is installed (not owned): the window program and the tests make
// it the window face; nullptr (the start) leaves the terminal face.
void SetDefaultPrompter(IPrompter* p);

// Shows the numbered message for a number and a detail text (usually the text of a caught
// error) through the prompter, and returns when it is closed.
void ShowNumberedMessage(int number, const std::string& detail);

// The overrides every prompter declares (the pure members of IPrompter, in its order).
#define VORIZ_PROMPTER_OVERRIDES                                                             \
    void Message(WindowRef parent, const std::string& caption, const std::string& text,      \
                 MsgIcon icon) override;                                                     \
    bool AskYesNo(WindowRef parent, const std::string& caption, const std::string& text,     \
                  MsgIcon icon = MsgIcon::Question, bool noByDefault = false) override;      \
    bool AskOkCancel(WindowRef parent, const std::string& caption, const std::string& text,  \
                     MsgIcon icon) override;                                                 \
    std::optional<std::string> OpenFile(WindowRef parent, const std::string& caption,        \
                                        const std::string& initialDir,                       \
                                        const std::string& filter) override;                 \
    std::optional<std::string> SaveFile(WindowRef parent, const std::string& caption,        \
                                        const std::string& initialDir,                       \
                                        const std::string& filter) override;                 \
    void NumberedMessage(const NumberedMessageText& message) override;                       \
    int ShowModal(WindowRef dialog) override;

// The terminal face: a message box is written to a stream (standard error) as text,
// questions take the answer an unattended run needs (Yes / OK / the default button),
// pickers are cancelled, a numbered message is written with its detail, and a modal window
// is closed at once (so its closing handlers run).
class TerminalPrompter : public IPrompter {
public:
    explicit TerminalPrompter(std::FILE* out = stderr) : out_(out) {}
    VORIZ_PROMPTER_OVERRIDES

    // The text written for a message box: "[caption] kind: text" with CR LF made LF.
    static std::string Format(const std::string& caption, const std::string& text, MsgIcon icon);
    // The lines written for a numbered message: "[caption] No.number: summary", then the
    // detail's lines (when it says more than the summary), each indented by two blanks.
    virtual std::vector<std::string> NumberedMessageLines(const NumberedMessageText& message) const;

protected:
    std::FILE* out_;
};

} // namespace voriz
