#pragma once
// The prompter of a run without a display: message boxes are written to standard error as
// text, questions take the answer an unattended run needs (Yes / OK), pickers are
// cancelled, and a modal window is closed at once (so its closing handlers run).
#include <cstdio>

#include "common/prompter.h"

namespace voriz {

class BatchPrompter : public IPrompter {
public:
    explicit BatchPrompter(std::FILE* out = stderr) : out_(out) {}
    void Message(QWidget* parent, const std::string& caption, const std::string& text,
                 MsgIcon icon) override;
    bool AskYesNo(QWidget* parent, const std::string& caption, const std::string& text,
                  MsgIcon icon = MsgIcon::Question, bool noByDefault = false) override;
    bool AskOkCancel(QWidget* parent, const std::string& caption, const std::string& text,
                     MsgIcon icon) override;
    std::optional<std::string> OpenFile(QWidget* parent, const std::string& caption,
                                        const std::string& initialDir,
                                        const std::string& filter) override;
    std::optional<std::string> SaveFile(QWidget* parent, const std::string& caption,
                                        const std::string& initialDir,
                                        const std::string& filter) override;
    int ShowModal(QDialog* dialog) override;

    // The text written for a message box: "[caption] kind: text" with CR LF made LF.
    static std::string Format(const std::string& caption, const std::string& text, MsgIcon icon);

private:
    std::FILE* out_;
};

} // namespace voriz
