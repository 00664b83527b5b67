#pragma once

// Shell change notifications (item updates, association changes). The Linux file managers
// have no such call, so they do nothing; tests install a recorder to see them in order.

#include <QString>

#include <functional>

namespace Nembrik {
namespace ShellChangeNotify {

enum class Event {
    UpdateItem,        // one item's state may have changed; carries its path
    AssociationChanged // redraw everything; no path
};

/// Sends one notification (a no-op apart from the recorder). Safe from any thread.
void notify(Event event, const QString &path = QString());

/// Receives every notification until replaced; an empty function removes it. For tests.
using Recorder = std::function<void(Event, const QString &)>;
void setRecorder(Recorder recorder);

} // namespace ShellChangeNotify
} // namespace Nembrik
