#pragma once
// Small interfaces through which the logic (step bodies, interpreter, copy engine,
// service control) reports to the windows. All texts are UTF-8.
#include <string>

namespace voriz {

// The processing log: red failure lines, blue completed actions, black details.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void LogError(const std::string& text) = 0;
    virtual void LogStage(const std::string& text) = 0;
    virtual void LogDetail(const std::string& text) = 0;
    virtual void ClearLog() = 0;
};

// The busy window shown while a long step runs.
class IBusyIndicator {
public:
    virtual ~IBusyIndicator() = default;
    virtual void SetTitle(const std::string& text) = 0;
    virtual void SetDetail(const std::string& text) = 0;   // repaints at once
    virtual void ShowBusy() = 0;                           // shown, not modal, repainted
    virtual void HideBusy() = 0;
    virtual void StartAnimation() = 0;
    virtual void StopAnimation() = 0;
};

// Lets pending window messages run during long work on the user-interface thread.
class IEventPump {
public:
    virtual ~IEventPump() = default;
    virtual void ProcessEvents() = 0;
};

} // namespace voriz
