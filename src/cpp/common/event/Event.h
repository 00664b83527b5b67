#pragma once

#include <string>

namespace Nembrik {

/// A message that travels between the programs as a JSON "x-category" object.
class Event
{
public:
    virtual ~Event() = default;
    virtual bool isValid() const = 0;
    /// The compact JSON message; "" for an invalid event.
    virtual std::string serialize() const = 0;
    /// Rebuilds the event from a message; false (and the event invalid) when it cannot.
    virtual bool deserialize(const std::string &message) = 0;
};

} // namespace Nembrik
