#pragma once
// Lets pending window messages run (for long work on the user-interface thread).
#include "common/interfaces.h"

namespace voriz {

class QtEventPump : public IEventPump {
public:
    void ProcessEvents() override;
};

// A process-wide instance.
IEventPump& EventPump();

} // namespace voriz
