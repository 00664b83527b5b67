#include "ClockControl.h"

#include <stdexcept>

namespace standin {

bool clockControl(Model &model, const std::string &op, const json &body, json &reply)
{
    if (op != "clock")
        return false;
    if (body.contains("step")) {
        // {"start": ms, "step": ms}: a stepped clock from start on, no wall clock read.
        model.stepClock(body.value("start", int64_t(0)), body.value("step", int64_t(0)));
        reply = {{"clock", model.now()}};
        return true;
    }
    const int64_t advance = body.value("advanceMs", int64_t(0));
    if (advance <= 0)
        throw std::invalid_argument("advanceMs must be positive");
    reply = {{"clock", model.advanceClock(advance)}};
    return true;
}

} // namespace standin
