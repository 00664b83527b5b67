#pragma once

#include "eventRelay/EventRelayExport.h"

#include <string>

/// Handles one message received by a listener and gives the reply, empty for none.
class EVENTRELAY_EXPORT MessageHandler
{
public:
    virtual ~MessageHandler() = default;
    /// data: the NUL-terminated text of one frame.
    virtual std::string processData(const char *data) = 0;
};
