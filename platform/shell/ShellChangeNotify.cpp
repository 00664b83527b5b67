#include "platform/shell/ShellChangeNotify.h"

#include <mutex>

namespace Nembrik {
namespace ShellChangeNotify {

namespace {
std::mutex &recorderMutex()
{
    static std::mutex mutex;
    return mutex;
}

Recorder &currentRecorder()
{
    static Recorder recorder;
    return recorder;
}
} // namespace

void notify(Event event, const QString &path)
{
    std::lock_guard<std::mutex> lock(recorderMutex());
    if (currentRecorder())
        currentRecorder()(event, path);
}

void setRecorder(Recorder recorder)
{
    std::lock_guard<std::mutex> lock(recorderMutex());
    currentRecorder() = std::move(recorder);
}

} // namespace ShellChangeNotify
} // namespace Nembrik
