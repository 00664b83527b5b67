#pragma once

// Shared by the file-manager extension tests: the application's sync-tag service with a status
// table, a host that loads an extension library as the file manager does, a tools-action
// listener on a thread of its own, selection data and a configured root folder.

#include "platform/shellabi/ShellAbi.h"

#include "core/toolsOptions/ToolsOptions.h"

#include <QLibrary>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class BrandingInterface;
class EventRelay;
class SyncTagServiceInterface;
class MessageHandler;

namespace ShellTest {

/// The sample brand, loaded as the programs load it. The tests start their services under the
/// names the application derives from it, so an extension built with other names fails them.
const BrandingInterface *brand();

/// The application's sync-tag service (and its changes server) under the brand's names, running
/// on its own thread, with a status provider that answers the status set per path (unknown for
/// other paths).
class RunningSyncTagService
{
public:
    RunningSyncTagService();
    ~RunningSyncTagService();

    bool start();
    void setStatus(const QString &path, int status);
    /// Paths the service asked the provider about, in order.
    QStringList askedPaths() const;

    struct Statuses;

private:
    std::shared_ptr<Statuses> m_statuses;
    std::unique_ptr<SyncTagServiceInterface> m_service;
};

/// An extension library loaded by path, with its entry points.
struct LoadedModule
{
    explicit LoadedModule(const QString &path);
    bool loaded() const { return getClassObject && canUnloadNow; }

    QLibrary library;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    DllInstallFn install = nullptr;
};

/// Releases an interface pointer when it goes out of scope.
template <class T>
struct ComPtr
{
    T *p = nullptr;
    ~ComPtr() { reset(); }
    void reset()
    {
        if (p)
            p->Release();
        p = nullptr;
    }
    void **out() { reset(); return reinterpret_cast<void **>(&p); }
    T *operator->() const { return p; }
};

/// A listener (QLocalServerEventRelay) with its own thread and event loop.
class RelayOnThread
{
public:
    RelayOnThread(const std::string &serviceName, std::unique_ptr<MessageHandler> handler);
    ~RelayOnThread();
    bool started() const { return m_started; }

private:
    QThread m_thread;
    std::unique_ptr<EventRelay> m_relay;
    bool m_started = false;
};

/// Records every frame; a tools-options query is answered with the options set here.
class RecordingToolsService
{
public:
    /// Listens under the brand's tools-service name.
    RecordingToolsService();
    ~RecordingToolsService();
    bool started() const;

    void setOptions(const ToolsOptions &options);
    /// Frames received so far.
    std::vector<std::string> frames() const;
    /// Waits (without a time limit that matters) until n frames have come.
    bool waitForFrames(std::size_t n) const;

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<RelayOnThread> m_relay;
};

/// Category and paths of a tools-action frame.
std::pair<std::string, QStringList> parseFrame(const std::string &frame);

/// Polls a condition (for work done on other threads); the limit only ends a hung test.
bool waitFor(const std::function<bool()> &condition, int limitMs = 60000);

std::u16string wide(const QString &text);

/// Selection data as the file manager hands it over: a DROPFILES block of the paths.
class FakeDataObject : public IDataObject
{
public:
    explicit FakeDataObject(const QStringList &paths) : m_paths(paths) {}
    bool offerDrop = true;  // false: no CF_HDROP data
    bool lockable = true;   // false: the memory cannot be locked

    HRESULT QueryInterface(REFIID riid, void **object) override;
    ULONG AddRef() override { return ++m_refCount; }
    ULONG Release() override { return --m_refCount; } // lives on the test's stack
    HRESULT GetData(FORMATETC *format, STGMEDIUM *medium) override;

private:
    QStringList m_paths;
    ULONG m_refCount = 1;
};

/// The stand-in install folder (the application's program and translations), made once per
/// process and announced through $NEMBRIK_PROGRAM_FILES before any extension reads it. The
/// program writes "<program>.started" when run; the translations give START_ACTION the text
/// "Démarrer {APPNAME}" in every language.
QString programFiles();

/// A root folder configured for user "u1" in a temporary registry store, stored by the client
/// configuration under the brand's key as the application stores it (with a file and a folder
/// inside), and a folder outside it (with a file).
struct ConfiguredRootFolder
{
    ConfiguredRootFolder();
    ~ConfiguredRootFolder();
    bool ok = false;
    QTemporaryDir registry;
    QTemporaryDir dirs;
    QString root;    // holds file.txt and Folder
    QString outside; // holds out.txt
};
QString startedMarker();

} // namespace ShellTest
