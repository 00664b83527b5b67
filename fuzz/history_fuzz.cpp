// History event messages: a message that reads as an event prints a message that reads back as
// the same event.

#include "FuzzSupport.h"

#include "event/HistoryEvent.h"

using Nembrik::HistoryEvent;

FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const HistoryEvent event(fuzz::text(data, size));
    if (!event.isValid())
        return 0;
    const std::string message = event.serialize();
    const HistoryEvent copy(message);
    FUZZ_CHECK(copy.isValid());
    FUZZ_CHECK(copy.getGuid() == event.getGuid());
    FUZZ_CHECK(copy.getPath() == event.getPath());
    FUZZ_CHECK(copy.getOperation() == event.getOperation());
    FUZZ_CHECK(copy.getResult() == event.getResult());
    FUZZ_CHECK(copy.getTime() == event.getTime());
    FUZZ_CHECK(copy.isFolder() == event.isFolder());
    FUZZ_CHECK(copy.serialize() == message);
    return 0;
}
