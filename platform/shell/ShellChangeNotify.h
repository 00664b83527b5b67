#pragma once

// Shell change notifications (item updates, association changes). The Linux file managers have
// no such call: a notification goes to the sinks installed here (the sync-tag service passes
// each one on to the file-manager extensions that subscribed) and to the tests' recorder.

#include <QString>

#include <functional>

namespace Nembrik {
namespace ShellChangeNotify {

enum class Event {
    UpdateItem,        // one item's state may have changed; carries its path
    AssociationChanged // redraw everything; no path
};

/// Sends one notification to every sink and the recorder. Safe from any thread; a sink runs on
/// the thread of the call, under a lock that removeSink also takes.
void notify(Event event, const QString &path = QString());

using Sink = std::function<void(Event, const QString &)>;
/// Installs a sink; the number given back removes it. Once removeSink returns, the sink is
/// never called again.
int addSink(Sink sink);
void removeSink(int id);

/// Receives every notification until replaced; an empty function removes it. For tests.
using Recorder = Sink;
void setRecorder(Recorder recorder);

} // namespace ShellChangeNotify
} // namespace Nembrik
