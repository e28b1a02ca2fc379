#pragma once
// The table copy window as code that drives the copy engine itself shows it (the console's
// data copy step): the window's controls follow the engine, and it shows the run. Every
// method has an empty default (no window without a display).
namespace voriz {

class ICopyWindow {
public:
    virtual ~ICopyWindow() = default;
    // The engine's files, mode and "ログ出力する" were set: the window's controls follow.
    virtual void SettingsChanged() {}
    // The run is about to start: the window shows it with its progress.
    virtual void ShowCopy() {}
    // The driving code is done with the tool: the window closes.
    virtual void CloseCopy() {}
};

} // namespace voriz
