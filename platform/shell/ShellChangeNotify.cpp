#include "platform/shell/ShellChangeNotify.h"

#include <map>
#include <mutex>

namespace Nembrik {
namespace ShellChangeNotify {

namespace {

struct Receivers
{
    std::recursive_mutex mutex; // a sink may notify again (or remove itself) from its call
    Recorder recorder;
    std::map<int, Sink> sinks;
    int nextId = 1;
};

Receivers &receivers()
{
    static Receivers instance;
    return instance;
}

} // namespace

void notify(Event event, const QString &path)
{
    Receivers &all = receivers();
    std::lock_guard<std::recursive_mutex> lock(all.mutex);
    if (all.recorder)
        all.recorder(event, path);
    const std::map<int, Sink> sinks = all.sinks; // a sink may change the set from its call
    for (const auto &entry : sinks)
        entry.second(event, path);
}

int addSink(Sink sink)
{
    Receivers &all = receivers();
    std::lock_guard<std::recursive_mutex> lock(all.mutex);
    const int id = all.nextId++;
    all.sinks.emplace(id, std::move(sink));
    return id;
}

void removeSink(int id)
{
    Receivers &all = receivers();
    std::lock_guard<std::recursive_mutex> lock(all.mutex);
    all.sinks.erase(id);
}

void setRecorder(Recorder recorder)
{
    Receivers &all = receivers();
    std::lock_guard<std::recursive_mutex> lock(all.mutex);
    all.recorder = std::move(recorder);
}

} // namespace ShellChangeNotify
} // namespace Nembrik
